// The one UTF-8 codec with the 16-bit wchar_t of Windows, checked while
// mingw-w64 compiles this file: a character above U+FFFF is a surrogate pair
// both ways, and a surrogate outside a pair is never passed on.
#include "platform/utf8.h"

static_assert(sizeof(wchar_t) == 2, "compile with a Windows compiler");

using platform::Utf8ToWide;
using platform::WideToUtf8;

static_assert(Utf8ToWide("\xF0\x9F\x98\x80") == L"\xD83D\xDE00");
static_assert(WideToUtf8(L"\xD83D\xDE00") == "\xF0\x9F\x98\x80");
static_assert(Utf8ToWide("\xF4\x8F\xBF\xBF") == L"\xDBFF\xDFFF");
static_assert(Utf8ToWide("a\xE6\xB8\xB8z") == L"a\x6E38z");
static_assert(WideToUtf8(L"a\x6E38z") == "a\xE6\xB8\xB8z");

// A lone high or low surrogate, a pair in the wrong order and a high one at
// the end.
static_assert(WideToUtf8(L"\xD83Dx") == "\xEF\xBF\xBDx");
static_assert(WideToUtf8(L"\xDE00\xD83D") == "\xEF\xBF\xBD\xEF\xBF\xBD");
static_assert(WideToUtf8(L"x\xD83D") == "x\xEF\xBF\xBD");
static_assert(WideToUtf8(L"\xD83D\xD83D\xDE00") == "\xEF\xBF\xBD\xF0\x9F\x98\x80");

// Encoded surrogates and a cut-off supplementary character.
static_assert(Utf8ToWide("\xED\xA0\xBD\xED\xB8\x80") == L"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD");
static_assert(Utf8ToWide("\xF0\x9F\x98") == L"\xFFFD");
static_assert(Utf8ToWide("\xF0\x9F\x98\xF0\x9F\x98\x80") == L"\xFFFD\xD83D\xDE00");

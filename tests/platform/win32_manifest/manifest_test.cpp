// The application manifest in force: built with it (KX_WITH_MANIFEST 1) the
// program runs with the UTF-8 code page, per-monitor density awareness and
// version 6 of the common controls; built without it, with none of these,
// which shows that the checks see the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>

namespace {

constexpr bool kWithManifest = KX_WITH_MANIFEST != 0;

TEST(Manifest, IsThePrograms) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_EQ(found != nullptr, kWithManifest);
  if (found == nullptr) return;
  const HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const std::string text(static_cast<const char*>(LockResource(loaded)),
                         SizeofResource(nullptr, found));
  EXPECT_NE(text.find("<assembly"), std::string::npos);
  EXPECT_NE(text.find("asInvoker"), std::string::npos);
}

TEST(Manifest, NarrowTextIsUtf8) {
  EXPECT_EQ(GetACP() == CP_UTF8, kWithManifest) << GetACP();
  // The narrow calls then take UTF-8 names.
  const std::string name = "\xe6\xb8\xb8\xe6\x88\x8f";  // Two ideographs.
  wchar_t wide[8] = {};
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 8), 0);
  EXPECT_EQ(std::wstring(wide) == L"\u6e38\u620f", kWithManifest);
}

// The symbol of a system DLL, by its address as a function of type F.
template <typename F>
F Symbol(const wchar_t* library, const char* name) {
  const HMODULE module = LoadLibraryW(library);
  if (module == nullptr) return nullptr;
  F function = nullptr;
  const FARPROC found = GetProcAddress(module, name);
  static_assert(sizeof function == sizeof found);
  std::memcpy(&function, &found, sizeof function);
  return function;
}

TEST(Manifest, TheProgramKnowsEachMonitorsDensity) {
  // What the loader read from the manifest for the process.
  using QuerySettings =
      BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
  const auto query = Symbol<QuerySettings>(L"kernel32.dll", "QueryActCtxSettingsW");
  ASSERT_NE(query, nullptr);
  wchar_t setting[64] = {};
  SIZE_T written = 0;
  const BOOL found = query(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                           L"dpiAwareness", setting, 64, &written);
  EXPECT_EQ(found != FALSE, kWithManifest);
  if (kWithManifest) {
    EXPECT_EQ(std::wstring(setting), L"PerMonitorV2, PerMonitor");
  }

  // And what the system made of it: 2 is per-monitor awareness. Wine gives
  // every program that, so only the program with the manifest is checked.
  using GetContext = HANDLE(WINAPI*)();
  using GetAwareness = int(WINAPI*)(HANDLE);
  const auto context = Symbol<GetContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
  const auto awareness = Symbol<GetAwareness>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  ASSERT_NE(context, nullptr);
  ASSERT_NE(awareness, nullptr);
  if (kWithManifest) {
    EXPECT_EQ(awareness(context()), 2);
  }
}

TEST(Manifest, CommonControlsAreVersionSix) {
  // Version 6 is a side-by-side assembly of its own, which only a program
  // whose manifest names it loads.
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
  std::wstring lower = path;
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
  const bool sideBySide =
      lower.find(L"\\winsxs\\") != std::wstring::npos &&
      lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::wstring::npos;
  EXPECT_EQ(sideBySide, kWithManifest) << lower.size();
}

}  // namespace

/*
 * Checks the settings store through real files: reads by the profile rules, byte-exact writes,
 * damaged or unreadable files, and writers competing as threads and processes. A typical test puts
 * raw bytes at path_, calls the store, then compares the value read back or the exact file
 * content, so reader and writer can't hide each other's mistakes. The later tests also look at
 * what lies beside the file: a write may leave its .lock file there but no temporary file, which
 * Listing makes visible.
 */
#include "app/ini.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "tests/app/support.h"

namespace app {
namespace {

using apptest::W;
using kxtest::Exists;
using kxtest::ReadFile;
using kxtest::WriteFile;

// Gives a test its own temporary directory and a settings path inside it. The file itself isn't
// created, so a test that writes nothing first starts with a missing file.
class IniTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kxtest::MakeTempDir("appcore");
    path_ = dir_ + "/Ferrel.ini";
  }
  std::wstring File() const { return W(path_); }
  // The marker default can't be mistaken for a stored value here, so a missing key is told apart
  // from a key with an empty value.
  std::wstring Read(const std::wstring& section, const std::wstring& key,
                    const std::wstring& def = L"<default>") const {
    return ReadIniString(section, key, def, File());
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, so the names are sorted before tests compare them with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  std::string path_;
};

// One file holds the competing forms together. "[ common ]" and "[COMMON]" repeat the first
// section's name, and keys found there must stay invisible: the first matching section wins, just
// as the first of two equal keys does.
TEST_F(IniTest, ReadsWithTheProfileRules) {
  WriteFile(path_,
            "; a comment\n"
            "[Common]\n"
            "Refer = Zevu \n"
            "uid=kdrs\n"
            "Eq=a=b=c\n"
            "Dq=\"quoted value\"\n"
            "Sq='single'\n"
            "Mixed=\"half'\n"
            "Lone=\"\n"
            "Inner=a \"b\" c\n"
            "Empty=\n"
            "NoEquals\n"
            "First=1\n"
            "First=2\n"
            "  Indented  =  yes  \n"
            "[ common ]\n"
            "Spaced=1\n"
            "[Other]\n"
            "Refer=other\n"
            "[COMMON]\n"
            "Late=never seen\n"
            "[\xE6\xB8\xB8\xE6\x88\x8F]\n"
            "\xE9\x94\xAE=\xE5\x80\xBC\r\n");
  struct Case {
    std::wstring section, key, expected;
  };
  // A value loses its quotes when the same quote character stands at both ends; "Mixed", "Lone"
  // and "Inner" lack such a pair and keep theirs. "Empty" gives empty text, while "NoEquals" is no
  // key at all and gives the default.
  const std::vector<Case> cases = {
      {L"Common", L"Refer", L"Zevu"},
      {L"COMMON", L"REFER", L"Zevu"},
      {L"common", L"UID", L"kdrs"},
      {L"Common", L"Eq", L"a=b=c"},
      {L"Common", L"Dq", L"quoted value"},
      {L"Common", L"Sq", L"single"},
      {L"Common", L"Mixed", L"\"half'"},
      {L"Common", L"Lone", L"\""},
      {L"Common", L"Inner", L"a \"b\" c"},
      {L"Common", L"Empty", L""},
      {L"Common", L"NoEquals", L"<default>"},
      {L"Common", L"First", L"1"},
      {L"Common", L"Indented", L"yes"},
      {L"Other", L"Refer", L"other"},
      {L"Common", L"Spaced", L"<default>"},
      {L"Common", L"Late", L"<default>"},
      {L"Missing", L"Refer", L"<default>"},
      {L"Common", L"Missing", L"<default>"},
      {L"游戏", L"键", L"值"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.section, c.key), c.expected)
        << apptest::N(c.section) << "/" << apptest::N(c.key);
  }
}

// The limit applies to stored values and to the caller's default alike; a value of exactly 259
// characters must come through whole.
TEST_F(IniTest, CutsValuesAndDefaultsTo259Characters) {
  const std::wstring longValue(300, L'v');
  const std::wstring exact(259, L'e');
  WriteFile(path_,
            "[S]\nLong=" + std::string(300, 'v') + "\nExact=" + std::string(259, 'e') + "\n");
  EXPECT_EQ(Read(L"S", L"Long"), longValue.substr(0, 259));
  EXPECT_EQ(Read(L"S", L"Exact"), exact);
  EXPECT_EQ(Read(L"S", L"Absent", longValue), longValue.substr(0, 259));
  // Characters, not bytes, are counted.
  std::string chinese;
  // This character takes three bytes in UTF-8, so 259 of them fill 777 bytes; a limit counted in
  // bytes would stop after 86.
  for (int i = 0; i < 300; ++i) chinese += "\xE6\xB8\xB8";
  WriteFile(path_, "[S]\nWide=" + chinese + "\n");
  EXPECT_EQ(Read(L"S", L"Wide"), std::wstring(259, L'游'));
}

TEST_F(IniTest, DefaultsForMissingFileAndTrailingBlanksOfTheDefault) {
  EXPECT_EQ(Read(L"Common", L"Refer", L"fallback"), L"fallback");
  // A default loses its trailing blanks just as a stored value does.
  EXPECT_EQ(Read(L"Common", L"Refer", L"fallback  "), L"fallback");
  EXPECT_EQ(ReadIniInt(L"Common", L"RunCount", 17, File()), 17);
  // Reading must not create the file.
  EXPECT_FALSE(Exists(path_));
}

TEST_F(IniTest, ReadsUtf8FilesWithAByteOrderMarkAndCrLf) {
  // An unskipped byte order mark would stand before the "[" and hide the first section; a CR left
  // in place would end up in the value.
  WriteFile(path_, "\xEF\xBB\xBF[Common]\r\nRefer=bom\r\n");
  EXPECT_EQ(Read(L"Common", L"Refer"), L"bom");
}

// UTF-16 code units of `text`, each character above U+FFFF as a surrogate
// pair; lone surrogates stay as they are.
std::string Utf16(const std::wstring& text, bool bigEndian = false) {
  std::string out;
  // Writes one 16-bit unit as two bytes, low byte first unless bigEndian is set.
  const auto put = [&](std::uint32_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (const wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x10000) {
      put(c);
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The expected values are what the platform's profile functions read from
// the same files.
TEST_F(IniTest, ReadsEveryLineBreakPaddedNamesAndUtf16Files) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string content;
    std::wstring section, key, expected;
  };
  const std::wstring text = L"[Common]\r\nRefer=\u6E38x\r\nUID=u\r\n";
  // Uses all three line breaks in one file: A's line ends with CR, B's with LF and C's with CR LF,
  // so a reader that settles on one style for the whole file fails.
  const std::string mixed = "[Common]\nA=1\rB=2\nC=3\r\n";
  // UTF-16 is recognised by its byte order mark, so the same text without one gives the default.
  // Lone surrogates read as U+FFFD. Their literals are split because a hex escape takes in
  // following hex digits: "\xD800b" would be one longer escape. The s suffix keeps text after an
  // embedded NUL.
  const std::vector<Case> cases = {
      {"padded_header", "[ Common ]\r\nRefer=x\r\n", L"Common", L"Refer", L"x"},
      {"tab_padded_header", "[\tCommon\t]\nRefer=x\n", L"common", L"Refer", L"x"},
      {"cr_only_first", "[Common]\rRefer=x\rUID=y\r", L"Common", L"Refer", L"x"},
      {"cr_only_second", "[Common]\rRefer=x\rUID=y\r", L"Common", L"UID", L"y"},
      {"cr_only_next_section", "[A]\rk=a\r[B]\rk=b", L"B", L"k", L"b"},
      {"mixed_after_lf", mixed, L"Common", L"A", L"1"},
      {"mixed_after_cr", mixed, L"Common", L"B", L"2"},
      {"mixed_after_crlf", mixed, L"Common", L"C", L"3"},
      {"padded_caller_names", "[Common]\r\nRefer=x\r\n", L" Common ", L"  Refer\t", L"x"},
      {"utf16le", Utf16(L"\uFEFF" + text), L"Common", L"Refer", L"\u6E38x"},
      {"utf16le_last_key", Utf16(L"\uFEFF" + text), L"Common", L"UID", L"u"},
      {"utf16be", Utf16(L"\uFEFF" + text, true), L"Common", L"Refer", L"\u6E38x"},
      {"utf16le_without_bom", Utf16(text), L"Common", L"Refer", L"<default>"},
      {"utf16_cr_only_and_pair", Utf16(L"\uFEFF[Common]\rRefer=\U0001F600\r", true), L"Common",
       L"Refer", L"\U0001F600"},
      {"utf16_lone_surrogates",
       Utf16(L"\uFEFF[Common]\nRefer=a\xD800"
             L"b\xDC00"
             L"c\n"),
       L"Common", L"Refer", L"a\uFFFDb\uFFFDc"},
      {"utf16_nul_ends_value", Utf16(L"\uFEFF[Common]\nRefer=ab\0cd\nUID=u\n"s), L"Common",
       L"Refer", L"ab"},
      {"utf16_stray_last_byte", Utf16(L"\uFEFF[Common]\nRefer=x") + "\x41", L"Common", L"Refer",
       L"x"},
      {"unnamed_after_utf8_bom", "\xEF\xBB\xBFk=1\r\n[A]\r\nx=2\r\n", L"", L"k", L"1"},
      // A caller's name cannot hold a NUL, so a name in the file that does
      // matches nothing, not even its part before the NUL.
      {"nul_in_header", "[\xE6\xB8\xB8\0x]\nk=1\n"s, L"\u6E38", L"k", L"<default>"},
      {"nul_in_key", "[A]\n\xE9\x94\xAE\0x=1\n"s, L"A", L"\u952E", L"<default>"},
      {"unnamed_utf16", Utf16(L"\uFEFFk=1\r\n[A]\r\n"), L"", L"k", L"1"},
  };
  // WriteFile puts each case's content at the same path, and the trace names the case in a failure
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, c.content);
    EXPECT_EQ(Read(c.section, c.key), c.expected);
  }
}

// Each write changes one place and keeps every other byte, the encoding and
// the line breaks of the file. Where the platform's profile functions keep a
// file's layout, the expected bytes are theirs; they also rewrite every line
// break as CR LF, drop blank lines and tidy padded headers, which this store
// leaves alone.
TEST_F(IniTest, WritesKeepTheEncodingAndLineBreaks) {
  // An empty "before" means that no file exists, so that case covers creation as well.
  struct Case {
    const char* name;
    std::string before;
    std::wstring section, key, value;
    std::string after;
  };
  const std::wstring text = L"\uFEFF[Common]\r\nRefer=\u6E38x\r\nUID=u\r\n";
  // A CR LF whose halves arrive in different reads of the file.
  const std::string longLine(64 * 1024 - 1, 'x');
  // The mark and 32766 units fill 65534 bytes; CR takes the last two bytes of the first 64 KiB and
  // LF starts the next. In the byte version 65535 characters put CR at the last byte of that
  // block.
  const std::wstring longUnits(32 * 1024 - 2, L'x');
  // The expected bytes show where things go: a new key after the last key of its section and
  // before a blank line, a new section at the end, an unnamed key at the top behind the byte order
  // mark. A missing final line break is added first, in the file's own style. A stray odd byte
  // must stay last, since text placed after it would have its units shifted by one byte.
  const std::vector<Case> cases = {
      {"utf8_bom_unnamed_section", "\xEF\xBB\xBF[A]\r\nx=1\r\n", L"", L"k", L"v",
       "\xEF\xBB\xBFk=v\r\n[A]\r\nx=1\r\n"},
      {"utf8_bom_unnamed_key_changed", "\xEF\xBB\xBFk=1\r\n[A]\r\nx=1\r\n", L"", L"k", L"v",
       "\xEF\xBB\xBFk=v\r\n[A]\r\nx=1\r\n"},
      {"utf8_bom_new_key", "\xEF\xBB\xBF[A]\r\nx=1\r\n", L"A", L"k", L"v",
       "\xEF\xBB\xBF[A]\r\nx=1\r\nk=v\r\n"},
      {"crlf_new_section", "[Common]\r\nRefer=x\r\n", L"New", L"K", L"v",
       "[Common]\r\nRefer=x\r\n[New]\r\nK=v\r\n"},
      {"crlf_new_key", "[Common]\r\nRefer=x\r\n[B]\r\ny=1\r\n", L"Common", L"K", L"v",
       "[Common]\r\nRefer=x\r\nK=v\r\n[B]\r\ny=1\r\n"},
      {"crlf_no_final_break", "[A]\r\nx=1", L"B", L"k", L"v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"crlf_no_final_break_same_section", "[A]\r\nx=1", L"A", L"k", L"v", "[A]\r\nx=1\r\nk=v\r\n"},
      {"crlf_blank_line_kept", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", L"A", L"k", L"v",
       "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n"},
      {"lf_new_section", "[Common]\nRefer=x\n", L"New", L"K", L"v",
       "[Common]\nRefer=x\n[New]\nK=v\n"},
      {"cr_new_key", "[Common]\rRefer=x\r[B]\ry=1\r", L"Common", L"K", L"v",
       "[Common]\rRefer=x\rK=v\r[B]\ry=1\r"},
      {"cr_changed", "[Common]\rRefer=x\rUID=y\r", L"Common", L"UID", L"z",
       "[Common]\rRefer=x\rUID=z\r"},
      {"cr_new_section", "[A]\rx=1", L"B", L"k", L"v", "[A]\rx=1\r[B]\rk=v\r"},
      {"mixed_changed", "[Common]\nA=1\rB=2\nC=3\r\n", L"Common", L"B", L"9",
       "[Common]\nA=1\rB=9\nC=3\r\n"},
      {"padded_header_new_key", "[ Common ]\r\nRefer=x\r\n", L"Common", L"K", L"v",
       "[ Common ]\r\nRefer=x\r\nK=v\r\n"},
      {"padded_header_changed", "[ Common ]\r\nRefer=x\r\n", L"Common", L"Refer", L"y",
       "[ Common ]\r\nRefer=y\r\n"},
      {"padded_caller_names", "[Common]\r\nRefer=x\r\n", L" Common ", L"\tK ", L"v",
       "[Common]\r\nRefer=x\r\nK=v\r\n"},
      {"padded_caller_names_new_file", "", L" Common ", L" K ", L"v", "[Common]\nK=v\n"},
      {"crlf_split_between_reads", longLine + "\r\n[A]\r\n", L"", L"k", L"v",
       "k=v\r\n" + longLine + "\r\n[A]\r\n"},
      {"utf16le_changed", Utf16(text), L"Common", L"UID", L"v",
       Utf16(L"\uFEFF[Common]\r\nRefer=\u6E38x\r\nUID=v\r\n")},
      {"utf16le_new_section", Utf16(text), L"New", L"K", L"\u00E4\U0001F600",
       Utf16(text + L"[New]\r\nK=\u00E4\U0001F600\r\n")},
      {"utf16be_changed", Utf16(text, true), L"Common", L"UID", L"v",
       Utf16(L"\uFEFF[Common]\r\nRefer=\u6E38x\r\nUID=v\r\n", true)},
      {"utf16be_unnamed_section", Utf16(L"\uFEFF[A]\nx=1\n", true), L"", L"k", L"v",
       Utf16(L"\uFEFFk=v\n[A]\nx=1\n", true)},
      {"utf16_lone_surrogates_kept", Utf16(L"\uFEFF[A]\nx=\xDC00\n[B]\ny=\xD800"), L"A", L"k", L"v",
       Utf16(L"\uFEFF[A]\nx=\xDC00\nk=v\n[B]\ny=\xD800")},
      {"utf16_stray_last_byte_stays_last", Utf16(L"\uFEFF[A]\r\nx=1") + "\x41", L"B", L"k", L"v",
       Utf16(L"\uFEFF[A]\r\nx=1\r\n[B]\r\nk=v\r\n") + "\x41"},
      {"utf16_crlf_split_between_reads", Utf16(L"\uFEFF" + longUnits + L"\r\n[A]\r\n"), L"", L"k",
       L"v", Utf16(L"\uFEFFk=v\r\n" + longUnits + L"\r\n[A]\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file; otherwise the case with an empty "before" would write into
    // it instead of creating one.
    unlink(path_.c_str());
    if (!c.before.empty()) WriteFile(path_, c.before);
    // A refused write ends the test here, as the comparisons below would then look at the old
    // content.
    ASSERT_TRUE(WriteIniString(c.section, c.key, c.value, File()));
    // The bytes are compared before reading back, so a layout error is caught even when the reader
    // would accept it.
    EXPECT_EQ(ReadFile(path_), c.after);
    EXPECT_EQ(Read(c.section, c.key), c.value);
  }
}

TEST_F(IniTest, ReadIniIntTakesSignAndLeadingDigits) {
  WriteFile(
      path_,
      "[N]\nPlain=42\nTrail=7x\nYes=yes\nEmpty=\nNeg=-5\nPlus=+3\nSpace= 12 \nQuoted=\"9\"\n");
  struct Case {
    std::wstring key;
    std::int32_t expected;
  };
  // The default is -1 so that it differs from 0: "yes" has no leading digits and gives 0, while an
  // empty value gives the default, like an absent key. "7x" stops at the first non-digit, and
  // quotes are removed before conversion.
  const std::vector<Case> cases = {
      {L"Plain", 42}, {L"Trail", 7},  {L"Yes", 0},    {L"Empty", -1},  {L"Neg", -5},
      {L"Plus", 3},   {L"Space", 12}, {L"Quoted", 9}, {L"Absent", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIniInt(L"N", c.key, -1, File()), c.expected) << apptest::N(c.key);
  }
}

TEST_F(IniTest, WriteCreatesTheFileSectionAndKey) {
  // Three writes cover a new file, a new section in an existing file and a new key in an existing
  // section; the expected content lists them in the order of writing.
  EXPECT_TRUE(WriteIniString(L"Install", L"InstallTime", L"2026-12-18 10:00:00", File()));
  EXPECT_TRUE(WriteIniString(L"Common", L"RunCount", L"1", File()));
  EXPECT_TRUE(WriteIniString(L"Common", L"ActiveCount", L"1", File()));
  EXPECT_EQ(ReadFile(path_),
            "[Install]\nInstallTime=2026-12-18 10:00:00\n[Common]\nRunCount=1\nActiveCount=1\n");
  // The temporary file is gone; only the lock file stays beside it.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Ferrel.ini", "Ferrel.ini.lock"}));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // A newly created file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniTest, WriteChangesOnlyItsLineAndKeepsTheRest) {
  const std::string before =
      "; kept comment\r\n"
      "[common]\r\n"
      "runcount = 4\r\n"
      "Refer=x\r\n"
      "\r\n"
      "[Install]\r\n"
      "GUID=ABC\r\n"
      "junk line without equals\r\n";
  WriteFile(path_, before);
  // This mode differs from the 0600 of a new file, so the check at the end shows that a write
  // carries the old mode over.
  chmod(path_.c_str(), 0640);
  // "RunCount" matches "runcount = 4" in either case. The rewritten line keeps the file's spelling
  // of the key but loses the blanks around the equals sign, giving "runcount=5".
  EXPECT_TRUE(WriteIniString(L"Common", L"RunCount", L"5", File()));
  EXPECT_TRUE(WriteIniString(L"COMMON", L"TopMost", L"1", File()));
  // The new key follows GUID and not the junk line, because a line without an equals sign doesn't
  // count as a key when the insertion place is chosen.
  EXPECT_TRUE(WriteIniString(L"Install", L"InstallType", L"0", File()));
  EXPECT_EQ(ReadFile(path_),
            "; kept comment\r\n"
            "[common]\r\n"
            "runcount=5\r\n"
            "Refer=x\r\n"
            "TopMost=1\r\n"
            "\r\n"
            "[Install]\r\n"
            "GUID=ABC\r\n"
            "InstallType=0\r\n"
            "junk line without equals\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniTest, WriteIntoAFileWithoutFinalNewline) {
  // Without an added line break the new key would join the last line as "Refer=xUID=u", spoiling
  // both keys.
  WriteFile(path_, "[Common]\nRefer=x");
  EXPECT_TRUE(WriteIniString(L"Common", L"UID", L"u", File()));
  // The address holds further equals signs; it comes back whole because the first one alone
  // separates key from value.
  EXPECT_TRUE(WriteIniString(L"Error", L"ErrorUrl", L"http://h/p?a=1&b=2", File()));
  EXPECT_EQ(Read(L"Common", L"Refer"), L"x");
  EXPECT_EQ(Read(L"Common", L"UID"), L"u");
  EXPECT_EQ(Read(L"Error", L"ErrorUrl"), L"http://h/p?a=1&b=2");
}

TEST_F(IniTest, AValueCannotAddLines) {
  // If the line breaks were kept, the value would open a second "[Common]" and set TopMost there.
  // They are removed, and the rest stays together on one line.
  EXPECT_TRUE(WriteIniString(L"Error", L"ErrorUrl", L"http://h/\r\n[Common]\nTopMost=1", File()));
  EXPECT_EQ(ReadIniInt(L"Common", L"TopMost", 0, File()), 0);
  EXPECT_EQ(Read(L"Error", L"ErrorUrl"), L"http://h/[Common]TopMost=1");
}

TEST_F(IniTest, WritesAndReadsNonAsciiNamesAndValues) {
  EXPECT_TRUE(WriteIniString(L"游戏", L"键", L"值 ä", File()));
  EXPECT_EQ(Read(L"游戏", L"键"), L"值 ä");
  // These three bytes are the UTF-8 form of the value's first character, so a new file is written
  // as UTF-8.
  EXPECT_NE(ReadFile(path_).find("\xE5\x80\xBC"), std::string::npos);
}

// Bad settings files: every read gives its default or the value that is
// still readable, nothing crashes, and a later write keeps every key that
// could be read before it.
struct BadFile {
  const char* name;
  std::string content;
  std::vector<std::pair<std::wstring, std::wstring>> readable;  // "Section/Key" -> value
};

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  // N includes the literal's closing NUL, hence N - 1. The length must be passed because building
  // a string from a plain pointer stops at the first NUL.
  return std::string(text, N - 1);
}

// Each entry pairs damaged content with the keys that must still be readable. In the invalid UTF-8
// one, 0xFF and 0xFE become one U+FFFD each, and 0xC3 without its second byte becomes one while
// the "(" after it survives.
std::vector<BadFile> BadFiles() {
  const std::string nuls =
      Bytes("[Common]\nRefer=ab\0cd\nUID=u\0\n\0\0\0\n[Install]\nInstallTime=T\n");
  return {
      {"cut_mid_line",
       "[Common]\nRefer=abc\nUID=xy",
       {{L"Common/Refer", L"abc"}, {L"Common/UID", L"xy"}}},
      {"cut_in_header", "[Install]\nInstallTime=T\n[Comm", {{L"Install/InstallTime", L"T"}}},
      {"nul_bytes",
       nuls,
       {{L"Common/Refer", L"ab"}, {L"Common/UID", L"u"}, {L"Install/InstallTime", L"T"}}},
      {"invalid_utf8",
       "[Common]\nRefer=\xFF\xFEok\nUID=\xC3(\n[\xC0\xAF]\nK=v\n[Install]\nInstallTime=T\n",
       {{L"Common/Refer", L"\uFFFD\uFFFDok"},
        {L"Common/UID", L"\uFFFD("},
        {L"Install/InstallTime", L"T"}}},
      {"binary_garbage",
       Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xff\n[Common]\nUID=g\n"),
       {{L"Common/UID", L"g"}}},
  };
}

// Splits at the first slash: "Common/Refer" gives "Common" and "Refer". The name must contain a
// slash; without one, npos + 1 wraps to 0 and both halves are the whole name.
std::pair<std::wstring, std::wstring> SplitName(const std::wstring& name) {
  const auto slash = name.find(L'/');
  return {name.substr(0, slash), name.substr(slash + 1)};
}

TEST_F(IniTest, BadFilesGiveDefaultsAndSurviveAWrite) {
  for (const auto& bad : BadFiles()) {
    SCOPED_TRACE(bad.name);
    WriteFile(path_, bad.content);
    // TopMost and RunCount occur in none of the bad files, so both must give their defaults before
    // the write.
    EXPECT_EQ(Read(L"Common", L"TopMost"), L"<default>");
    EXPECT_EQ(ReadIniInt(L"Common", L"RunCount", 0, File()), 0);
    for (const auto& [name, value] : bad.readable) {
      const auto [section, key] = SplitName(name);
      EXPECT_EQ(Read(section, key), value) << apptest::N(name);
    }
    ASSERT_TRUE(WriteIniString(L"Common", L"RunCount", L"1", File()));
    EXPECT_EQ(ReadIniInt(L"Common", L"RunCount", 0, File()), 1);
    // The same pairs are read again because a write copies the damaged lines along with the good
    // ones, and that must not change what they mean.
    for (const auto& [name, value] : bad.readable) {
      const auto [section, key] = SplitName(name);
      EXPECT_EQ(Read(section, key), value) << apptest::N(name) << " after the write";
    }
  }
}

TEST_F(IniTest, InvalidBytesOfOtherLinesAreKeptExactly) {
  // The invalid bytes stand in a value and in a section name, lines that the write below doesn't
  // touch.
  const std::string odd = Bytes("[Common]\nRefer=\xFF\xFE\x00z\n[\xC0\xAF]\nK=v\n");
  WriteFile(path_, odd);
  ASSERT_TRUE(WriteIniString(L"Install", L"GUID", L"G", File()));
  const std::string after = ReadFile(path_);
  // The new section goes to the end, so the old content must be an exact prefix of the new file;
  // bytes replaced by U+FFFD during copying would show here.
  EXPECT_EQ(after.substr(0, odd.size()), odd);
}

TEST_F(IniTest, AHundredMegabyteFileIsReadAndWrittenInBoundedMemory) {
  {
    // Written piece by piece through stdio, so the test itself doesn't hold the whole file in
    // memory.
    FILE* f = fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[Common]\nRefer=r1\n", f);
    // One line of 60 MB, then 40 MB of short junk lines.
    const std::string chunk(1 << 20, 'x');
    // The chunk has no line break, so 60 copies form a single line of 62,914,560 bytes.
    for (int i = 0; i < 60; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fputs("\n", f);
    std::string lines;
    // "junk=0123456789" and its line break take 16 bytes, so 65536 of them make exactly 1 MiB.
    for (int i = 0; i < (1 << 20) / 16; ++i) lines += "junk=0123456789\n";
    for (int i = 0; i < 40; ++i) fwrite(lines.data(), 1, lines.size(), f);
    fputs("[Install]\nInstallTime=T\n", f);
    fclose(f);
  }
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  const off_t size = st.st_size;
  // The hundred 1 MiB pieces come to 104,857,600 bytes, so a short write, for instance on a full
  // disk, is noticed here.
  ASSERT_GT(size, 100 * 1000 * 1000);

  // Refer stands before the huge line and InstallTime after it, so the second read has to pass
  // through everything between. GUID is absent, which takes the search to the end of the file.
  EXPECT_EQ(Read(L"Common", L"Refer"), L"r1");
  EXPECT_EQ(Read(L"Install", L"InstallTime"), L"T");
  EXPECT_EQ(Read(L"Install", L"GUID"), L"<default>");
  ASSERT_TRUE(WriteIniString(L"Common", L"RunCount", L"3", File()));
  EXPECT_EQ(ReadIniInt(L"Common", L"RunCount", 0, File()), 3);
  EXPECT_EQ(Read(L"Common", L"Refer"), L"r1");
  EXPECT_EQ(Read(L"Install", L"InstallTime"), L"T");
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The file must grow by exactly the 11 bytes of the new line; a dropped or altered stretch of
  // another length would change the sum.
  EXPECT_EQ(st.st_size, size + static_cast<off_t>(std::string("RunCount=3\n").size()));
}

TEST_F(IniTest, ADirectoryGivesDefaultsAndIsNotReplaced) {
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  // The inner file is the witness: if it can still be read afterwards, the directory was neither
  // emptied nor replaced.
  WriteFile(path_ + "/inside", "x");
  EXPECT_EQ(Read(L"Common", L"Refer"), L"<default>");
  // A default of 5 shows that the caller's number comes back, not a zero from a failed conversion.
  EXPECT_EQ(ReadIniInt(L"Common", L"TopMost", 5, File()), 5);
  EXPECT_FALSE(WriteIniString(L"Common", L"RunCount", L"1", File()));
  EXPECT_EQ(ReadFile(path_ + "/inside"), "x");
  // No temporary file is left behind.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Ferrel.ini", "Ferrel.ini.lock"}));
}

TEST_F(IniTest, AFifoGivesDefaultsWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a store that
  // opened it in the plain way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(Read(L"Common", L"Refer"), L"<default>");
  EXPECT_FALSE(WriteIniString(L"Common", L"RunCount", L"1", File()));
}

TEST_F(IniTest, AnUnreadableFileGivesDefaultsAndIsNeverReplaced) {
  const std::string content = "[Common]\nRefer=secret\nRunCount=9\n";
  WriteFile(path_, content);
  // Mode 0 takes reading away from the owner too. The directory is then opened to everyone, so
  // that a refused write comes from the unreadable file and not from a lack of rights to create
  // files beside it.
  ASSERT_EQ(chmod(path_.c_str(), 0), 0);
  // Root reads any file, so the reading side then runs as an ordinary user.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const auto result = apptest::InChild([this] {
    // The group is changed first, because the process loses the right to do so once it has given
    // up the root user. In an ordinary user's run nothing needs to change.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      return std::string("nosetuid");
    std::string out = apptest::N(Read(L"Common", L"Refer"));
    out += "|" + std::to_string(ReadIniInt(L"Common", L"RunCount", 0, File()));
    out += WriteIniString(L"Common", L"RunCount", L"1", File()) ? "|written" : "|refused";
    return out;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "<default>|0|refused");
  // The mode is restored so that the parent can read the file even when it isn't root, and show
  // that the content is untouched.
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(ReadFile(path_), content);
}

// Two processes each write their own key 500 times at once. After every
// write the file must parse with both keys readable in their latest form,
// and at the end each key holds its last value and no other key is lost.
TEST_F(IniTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 500;
  std::string seed = "[Common]\n";
  // Neither process writes these twenty keys, so a write based on an outdated copy of the file
  // would show up as a missing or changed one.
  for (int i = 0; i < 20; ++i) seed += "Keep" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  WriteFile(path_, seed);

  // The pipe is the starting gate. No byte is sent through it: a child waits in read() until the
  // last write end is closed, then gets end of file.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* who : {"A", "B"}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must close its own copy of the write end, or read() would never see end of file.
      close(go[1]);
      char byte;
      // End of file returns 0 and is the start signal, so just a negative result is an error.
      if (read(go[0], &byte, 1) < 0) _exit(10);
      const std::wstring mine = W(std::string("Key") + who);
      const std::wstring other = W(std::string("Key") + (who[0] == 'A' ? "B" : "A"));
      int lastOther = -1;
      for (int i = 0; i < kWrites; ++i) {
        if (!WriteIniString(L"Common", mine, std::to_wstring(i), File())) _exit(11);
        // The other process doesn't write this key, so another value here means that its write put
        // back an older version of the file.
        if (ReadIniInt(L"Common", mine, -1, File()) != i) _exit(12);
        // The other process's value only ever grows.
        const int seen = ReadIniInt(L"Common", other, -1, File());
        if (seen < lastOther) _exit(13);
        lastOther = seen;
        if (ReadIniString(L"Common", L"Keep19", L"", File()) != L"19") _exit(14);
      }
      // _exit ends the child without running the test framework's remaining steps a second time.
      // The exit code carries the outcome, as failures recorded in a child wouldn't reach the
      // parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // releases both children at once
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 read, 11 write, 12 own key, 13 other key, 14 kept key";
  }
  // The loops count from 0, so the last value of both keys is 499.
  EXPECT_EQ(ReadIniInt(L"Common", L"KeyA", -1, File()), kWrites - 1);
  EXPECT_EQ(ReadIniInt(L"Common", L"KeyB", -1, File()), kWrites - 1);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadIniInt(L"Common", W("Keep" + std::to_string(i)), -1, File()), i);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Ferrel.ini", "Ferrel.ini.lock"}));
}

// A writer killed at any moment leaves the file whole: the old version or
// the new one, never a torn mix. Its half-written new file is cleared away by
// the next write.
TEST_F(IniTest, AWriterKilledMidWriteNeverTearsTheFile) {
  std::string seed = "[Common]\n";
  // The fifty small keys are written before the first round and not changed again, so each must
  // read back exactly after each kill.
  for (int i = 0; i < 50; ++i) seed += "Keep" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  WriteFile(path_, seed);
  const std::wstring filler(200, L'f');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child writes until it is killed. It cycles through seven keys, so the file soon stops
      // gaining lines and later writes replace existing values.
      for (int i = 0;; ++i) {
        WriteIniString(L"Common", L"Big" + std::to_wstring(i % 7), filler + std::to_wstring(i),
                       File());
      }
    }
    // The delay grows from 2000 to 15300 microseconds over the twenty rounds, so that the kill
    // lands at different moments of a write.
    usleep(static_cast<useconds_t>(2000 + round * 700));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(ReadIniInt(L"Common", W("Keep" + std::to_string(i)), -1, File()), i);
    }
    for (int k = 0; k < 7; ++k) {
      const std::wstring big = Read(L"Common", L"Big" + std::to_wstring(k));
      // A key may still be missing when the kill came before its first write; that is a whole old
      // version, not damage.
      if (big == L"<default>") continue;
      ASSERT_TRUE(big.starts_with(filler)) << apptest::N(big);
      // A complete value is 200 filler characters followed by the loop number.
      ASSERT_GE(ToInt(big.substr(filler.size())), 0);
    }
  }
  // The last round may have left a temporary file and a lock held by the killed process. This
  // write must still succeed, and the listing then shows that the leftover is gone.
  ASSERT_TRUE(WriteIniString(L"Common", L"After", L"1", File()));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Ferrel.ini", "Ferrel.ini.lock"}));
}

// Threads of one process are serialised the same way (the UI thread and the
// transfer workers both write settings).
TEST_F(IniTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; each
    // thread writes its own key.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kWrites; ++i) {
        WriteIniString(L"Common", L"Thread" + std::to_wstring(t), std::to_wstring(i), File());
      }
    });
  }
  // The results are read after all threads have ended, so each key must hold its last value, 99.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ReadIniInt(L"Common", L"Thread" + std::to_wstring(t), -1, File()), kWrites - 1);
  }
}

TEST_F(IniTest, OnlyItsOwnLeftoversAreCleared) {
  // Of the four files just the first goes: it has this settings file's name, ".tmp-" and a
  // random-looking ending. ".tmp-keep" has an ending of another form, ".bak" isn't a temporary
  // name, and the last belongs to Other.ini, so a broader clean-up would delete files the store
  // doesn't own.
  WriteFile(path_ + ".tmp-a1B2c3", "stale");
  WriteFile(path_ + ".tmp-keep", "not ours");
  WriteFile(path_ + ".bak", "backup");
  WriteFile(dir_ + "/Other.ini.tmp-a1B2c3", "another file's");
  ASSERT_TRUE(WriteIniString(L"Common", L"RunCount", L"1", File()));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Ferrel.ini", "Ferrel.ini.bak", "Ferrel.ini.lock",
                                                 "Ferrel.ini.tmp-keep", "Other.ini.tmp-a1B2c3"}));
}

}  // namespace
}  // namespace app

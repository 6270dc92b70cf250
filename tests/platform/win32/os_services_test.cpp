// The Windows backend of the operating-system services, against the real
// system calls: run under Wine by ctest.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/user_folders.h"
#include "platform/utf8.h"
#include "platform/win32/command_line.h"

namespace {

namespace fs = std::filesystem;

// The flag that makes this program, started by a test, write the arguments
// it was given to a file and end.
constexpr char kEchoFlag[] = "--kx-echo-arguments";

// The conversion goes through wide text in both directions. On Windows a path built from narrow
// characters would be read in the active code page, not as UTF-8.
std::string Utf8(const fs::path& path) { return platform::WideToUtf8(path.wstring()); }
fs::path PathOf(const std::string& utf8) { return fs::path(platform::Utf8ToWide(utf8)); }

// Reads in binary mode, so line ends are compared as stored. A file that cannot be opened gives an
// empty string, just like an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the file is written out
// and no longer held open when the next call uses it. Existing content is replaced.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Directory order is unspecified, so the names are sorted before a test compares them with a list.
// Subfolders are named but not entered.
std::vector<std::wstring> Names(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::wstring> Environment(const wchar_t* name) {
  // Room for the longest value Windows allows, 32,767 characters and a terminator, so no second
  // call with a larger buffer is needed.
  std::array<wchar_t, 32768> value{};
  const DWORD length = GetEnvironmentVariableW(name, value.data(), value.size());
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::wstring(value.data(), length);
}

// A null pointer deletes the variable, while an empty string sets it to an empty value. The
// optional keeps these two states apart when the fixture restores them.
void SetEnvironment(const wchar_t* name, const std::optional<std::wstring>& value) {
  SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// Whether another handle could lock the file at `path` right now.
bool CanLock(const fs::path& path) {
  // Opened with full sharing, so this handle does not itself keep others out. A file that cannot
  // be opened counts as one that cannot be locked.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  // The two length halves at their maximum cover the whole file, and a range may reach past the
  // end, so an empty file can be locked too. Failing immediately turns a lock held elsewhere into
  // false instead of a wait.
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 MAXDWORD, MAXDWORD, &whole);
  // Closing the handle also gives up a lock just obtained, so the probe leaves the file as free as
  // it found it.
  CloseHandle(file);
  return locked;
}

// A private folder, and the environment variables a test changes put back
// as they were.
class OsServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 6> bytes{};
    ASSERT_TRUE(platform::FillRandom(bytes));
    std::wstring name = L"kx-platform-win32-";
    for (const auto byte : bytes) name += L"0123456789abcdef"[byte & 15];
    root_ = fs::temp_directory_path() / name;
    // create_directory returns false for a folder that already exists, so a name clash stops the
    // test instead of mixing its files with older ones.
    ASSERT_TRUE(fs::create_directory(root_));
    // The values are saved in the order of kVariables, and TearDown matches them by index.
    for (const wchar_t* variable : kVariables) saved_.push_back(Environment(variable));
  }
  void TearDown() override {
    // Runs over the saved values and not over kVariables: if SetUp stopped early, nothing was
    // saved and no variable is touched. gtest calls TearDown in that case as well.
    for (std::size_t i = 0; i < saved_.size(); ++i) SetEnvironment(kVariables[i], saved_[i]);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static constexpr const wchar_t* kVariables[] = {L"APPDATA", L"USERPROFILE", L"TMP", L"TEMP"};
  fs::path root_;
  std::vector<std::optional<std::wstring>> saved_;
};

// The cases every backend shares are in tests/platform/file_io; these are
// the Windows system's own.
TEST_F(OsServicesTest, AReplacementGivesUpOnAHolderWithoutDeleteSharing) {
  const fs::path target = root_ / L"Ferrel.ini";
  WriteAll(target, "kept");
  // Held by another program without FILE_SHARE_DELETE: after the retries
  // the replacement fails, the target keeps its bytes and nothing is left.
  HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the holder the replacement would be expected to succeed, so the test stops here if the
  // file could not be opened.
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::ReplaceFileContent(Utf8(target), std::string_view("lost"), 0600));
  CloseHandle(holder);
  EXPECT_EQ(ReadAll(target), "kept");
  // The listing would also show a temporary file left over from the failed replacement.
  EXPECT_EQ(Names(root_), std::vector<std::wstring>{L"Ferrel.ini"});
}

TEST_F(OsServicesTest, PathsTakeEitherSeparator) {
  const std::string base = Utf8(root_);
  EXPECT_TRUE(platform::CreateFolderPath(base + "\\one/two\\three"));
  EXPECT_TRUE(fs::is_directory(root_ / L"one" / L"two" / L"three"));
  // Creating a path that already exists counts as success, and so does one with a separator at its
  // end. The file in the middle of the path further down makes it fail.
  EXPECT_TRUE(platform::CreateFolderPath(base + "\\one\\two\\three\\"));
  WriteAll(root_ / L"one" / L"two" / L"file", "x");
  EXPECT_FALSE(platform::CreateFolderPath(base + "\\one\\two\\file\\below"));
  {
    // The block closes the opened file before RemoveFolder runs. On Windows a handle still open
    // can keep a folder from being deleted.
    platform::InputFile input;
    EXPECT_EQ(input.Open(base + "\\one/two\\file"), platform::InputFile::OpenResult::Opened);
    platform::InputFile missing;
    // The parent folder is absent here as well as the file, and the result must still be Missing.
    EXPECT_EQ(missing.Open(base + "\\absent\\absent"), platform::InputFile::OpenResult::Missing);
  }
  platform::RemoveFolder(base + "\\one");
  EXPECT_FALSE(fs::exists(root_ / L"one"));
}

TEST_F(OsServicesTest, TheLockExcludesEveryOtherHandle) {
  const fs::path path = root_ / L"settings.lock";
  // The optional lets the test release the lock at a chosen point with reset, so it can probe the
  // file both before and after.
  auto lock = std::make_optional<platform::FileLock>(Utf8(path));
  ASSERT_TRUE(lock->Locked());
  // Windows ties such a lock to the handle that took it, so a second handle is refused even within
  // the same process.
  EXPECT_FALSE(CanLock(path));
  lock.reset();
  EXPECT_TRUE(CanLock(path));
}

TEST_F(OsServicesTest, UserFoldersFollowAbsoluteVariablesOnly) {
  SetEnvironment(L"APPDATA", std::nullopt);
  // With APPDATA unset this is the fallback folder. The rows below expect the same answer whenever
  // the variable is relative, empty or missing.
  const std::string known = platform::UserDataFolder();
  ASSERT_FALSE(known.empty());
  EXPECT_TRUE(PathOf(known).is_absolute()) << known;
  struct Case {
    std::optional<std::wstring> appData;
    std::string expected;
  };
  // A network share counts as absolute just like a path with a drive letter, so both are returned
  // unchanged.
  const Case cases[] = {
      {L"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Roaming"},
      {L"\\\\server\\share\\roaming", "\\\\server\\share\\roaming"},
      // A relative value would name a folder below the current one.
      {L"relative\\roaming", known},
      {L"", known},
      {std::nullopt, known},
  };
  for (const auto& c : cases) {
    SetEnvironment(L"APPDATA", c.appData);
    EXPECT_EQ(platform::UserDataFolder(), c.expected);
    EXPECT_EQ(platform::UserConfigFolder(), c.expected);
  }
  EXPECT_FALSE(platform::HomeFolder().empty());

  // The UTF-8 bytes spell a word with accented letters, which shows that the value is converted
  // from wide text and not read in the code page.
  SetEnvironment(L"KX_TEST_VALUE", platform::Utf8ToWide("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(platform::EnvironmentValue("KX_TEST_VALUE"), "\xc3\xa9t\xc3\xa9");
  SetEnvironment(L"KX_TEST_VALUE", L"");
  EXPECT_EQ(platform::EnvironmentValue("KX_TEST_VALUE"), "");
  // This variable is not in kVariables, so the test has to remove it itself. The last check also
  // shows that an unset variable differs from the empty one above.
  SetEnvironment(L"KX_TEST_VALUE", std::nullopt);
  EXPECT_EQ(platform::EnvironmentValue("KX_TEST_VALUE"), std::nullopt);
}

TEST_F(OsServicesTest, ThePrivateTempFolderIsARealFolderUnderTmp) {
  const std::wstring tmp = (root_ / L"tmp").wstring();
  fs::create_directory(tmp);
  // Both variables point below root_, so TearDown removes whatever the calls create, whichever of
  // the two is consulted.
  SetEnvironment(L"TMP", tmp);
  SetEnvironment(L"TEMP", tmp);
  const std::string made = platform::PrivateTempFolder("quenmoor");
  EXPECT_EQ(PathOf(made), root_ / L"tmp" / L"quenmoor");
  EXPECT_TRUE(fs::is_directory(PathOf(made)));
  // A second call finds the folder already there and has to return the same path, not make another
  // one.
  EXPECT_EQ(platform::PrivateTempFolder("quenmoor"), made);

  // A file in the folder's place: a fresh folder beside it instead.
  fs::remove(PathOf(made));
  WriteAll(PathOf(made), "planted");
  const std::string fresh = platform::PrivateTempFolder("quenmoor");
  EXPECT_NE(fresh, made);
  EXPECT_TRUE(fs::is_directory(PathOf(fresh)));
  EXPECT_EQ(PathOf(fresh).parent_path(), root_ / L"tmp");

  // An empty name would mean the temporary folder itself. The others contain a separator or a
  // drive colon, which could lead to a place other than a direct subfolder.
  for (const char* bad : {"", "a\\b", "a/b", "c:x"}) {
    EXPECT_EQ(platform::PrivateTempFolder(bad), "") << bad;
  }
}

TEST(OsServices, RandomBytesAndLocalTime) {
  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  ASSERT_TRUE(platform::FillRandom(first));
  ASSERT_TRUE(platform::FillRandom(second));
  EXPECT_NE(first, second);
  std::vector<std::uint8_t> large(1 << 20);
  ASSERT_TRUE(platform::FillRandom(large));
  // Among 1,048,576 random bytes about 4,096 are zero. The upper limit of 8,192 is twice that, so
  // a large stretch left unfilled would exceed it, while a buffer without a single zero would not
  // look random either.
  EXPECT_GT(std::count(large.begin(), large.end(), 0), 0);
  EXPECT_LT(std::count(large.begin(), large.end(), 0), 1 << 13);

  // The same moment converted by the system's own time zone rules.
  const std::time_t moment = 1'700'000'000;
  std::tm local{};
  ASSERT_TRUE(platform::ToLocalTime(moment, local));
  FILETIME file{};
  // A FILETIME counts steps of 100 nanoseconds from 1601. The first constant is the number of
  // seconds from there to 1970, the second the number of steps in a second.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(moment) + 11'644'473'600ULL) * 10'000'000ULL;
  file.dwLowDateTime = static_cast<DWORD>(ticks);
  file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME expected{};
  ASSERT_TRUE(FileTimeToSystemTime(&file, &utc));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &expected));
  // The tm fields count years from 1900 and months from 0, while SYSTEMTIME holds the calendar
  // numbers.
  EXPECT_EQ(local.tm_year + 1900, expected.wYear);
  EXPECT_EQ(local.tm_mon + 1, expected.wMonth);
  EXPECT_EQ(local.tm_mday, expected.wDay);
  EXPECT_EQ(local.tm_hour, expected.wHour);
  EXPECT_EQ(local.tm_min, expected.wMinute);

  // Converted from several threads at once, each gets its own moments.
  std::vector<std::time_t> moments;
  std::vector<int> days;
  for (int i = 0; i < 64; ++i) {
    // Steps of 37 days spread the 64 moments over more than six years. Neighbouring moments fall
    // on different days of the year, so a result taken from another thread's conversion shows up
    // in tm_yday.
    moments.push_back(moment + i * 86'400 * 37);
    std::tm once{};
    ASSERT_TRUE(platform::ToLocalTime(moments.back(), once));
    days.push_back(once.tm_yday);
  }
  std::array<bool, 8> same{};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < same.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      bool all = true;
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < moments.size(); ++i) {
          std::tm out{};
          // The conversion stands first and the running result last, so a failure does not skip
          // the calls that follow. Adding t makes the threads start at different moments.
          all = platform::ToLocalTime(moments[(i + t) % moments.size()], out) &&
                out.tm_yday == days[(i + t) % moments.size()] && all;
        }
      }
      // Each element of this array is a separate object, so the threads can write without a lock.
      // A std::vector<bool> packs its elements into shared words and would not allow that.
      same[t] = all;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(std::all_of(same.begin(), same.end(), [](bool b) { return b; }));
}

TEST(OsServices, ArgumentsSurviveTheCommandLine) {
  // The values cover what quoting has to deal with: spaces, tabs, nothing at all, quotes, and
  // backslashes before a quote or at the end. A backslash ahead of the closing quote must be
  // doubled, or the quote would be read as part of the text.
  const std::vector<std::wstring> args = {L"plain",
                                          L"two words",
                                          L"",
                                          L"quote\"inside",
                                          L"tail\\",
                                          L"tail space\\",
                                          L"\\\\server\\share",
                                          L"back\\\"slash",
                                          L"tab\there",
                                          L"\x00e9\xd83c\xdfb2"};
  const auto line = platform::win32::CommandLine(L"C:\\Program Files\\Game\\launcher.exe", args);
  ASSERT_TRUE(line);
  int count = 0;
  // The system's own parser splits the line, so the result is checked against the rules Windows
  // programs commonly use.
  LPWSTR* split = CommandLineToArgvW(line->c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::wstring> got(split, split + count);
  LocalFree(split);
  ASSERT_EQ(got.size(), args.size() + 1) << *line;
  EXPECT_EQ(got[0], L"C:\\Program Files\\Game\\launcher.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(got[i + 1], args[i]) << i;
  // The program name is read up to the next quote and has no escape for one, so a path containing
  // a quote cannot be expressed and is refused.
  EXPECT_FALSE(platform::win32::CommandLine(L"C:\\a\"b.exe", {}));
}

TEST_F(OsServicesTest, AStartedProgramGetsEveryArgumentAsGiven) {
  const std::string self = platform::OwnExecutablePath();
  ASSERT_TRUE(PathOf(self).is_absolute()) << self;
  ASSERT_TRUE(platform::FileExists(self));
  const fs::path out = root_ / L"arguments";
  // The first two entries tell main what to do and where to write. The echoed arguments begin at
  // index 2, which is where the expected text starts as well.
  const std::vector<std::string> args = {kEchoFlag,
                                         Utf8(out),
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "tail\\",
                                         "\xc3\xa9\xf0\x9f\x8e\xb2",
                                         "&& echo injected"};
  ASSERT_TRUE(platform::StartProgram(self, args));
  // StartProgram gives back no handle to wait on, so the test polls for the file, for up to 30
  // seconds in steps of 10 milliseconds.
  for (int i = 0; i < 3000 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string expected;
  for (std::size_t i = 2; i < args.size(); ++i) expected += args[i] + '\n';
  EXPECT_EQ(ReadAll(out), expected);

  EXPECT_FALSE(platform::StartProgram(Utf8(root_ / L"absent.exe"), {}));
  EXPECT_FALSE(platform::StartProgram("kx-no-such-program", {}));
  // The length of 3 keeps the NUL. A command line ends at its first NUL, so such an argument could
  // not arrive whole.
  EXPECT_FALSE(platform::StartProgram(self, {std::string("a\0b", 3)}));
  EXPECT_EQ(platform::NativeOsBits(), 64);
}

TEST_F(OsServicesTest, AnElevatedStartReportsHowTheProgramEnded) {
  const std::string self = platform::OwnExecutablePath();
  const fs::path out = root_ / L"elevated";
  // The program's status decides: 0 is a start, anything else a refusal.
  EXPECT_EQ(platform::StartElevated(self, {kEchoFlag, Utf8(out), "two words", "tail\\"}),
            platform::ElevatedStart::Started);
  // No polling is needed here, unlike after StartProgram: the result depends on the exit status,
  // so the program has already ended.
  EXPECT_EQ(ReadAll(out), "two words\ntail\\\n");
  // The folder for the output does not exist, so main cannot write the file and returns 1. A
  // program that cannot be started at all gives the same result below.
  EXPECT_EQ(platform::StartElevated(self, {kEchoFlag, Utf8(root_ / L"missing" / L"out")}),
            platform::ElevatedStart::Refused);
  EXPECT_EQ(platform::StartElevated(Utf8(root_ / L"absent.exe"), {}),
            platform::ElevatedStart::Refused);
}

// Both functions have to turn down local paths, other schemes, a network share and "http:" without
// a host. Since they all are refused, the test itself opens nothing.
TEST(OsServices, OnlyWebAddressesGoToTheShell) {
  // Anything else would have the shell open a file or start a program.
  for (const char* address : {"C:\\Windows\\System32\\cmd.exe", "cmd.exe", "file:///C:/Windows/",
                              "javascript:alert(1)", "http:", "ftp://host/", "\\\\host\\share"}) {
    EXPECT_FALSE(platform::StartSystemBrowser(address)) << address;
    EXPECT_FALSE(platform::StartDefaultHandler(address)) << address;
  }
}

TEST(OsServices, TheAutoStartEntryIsTheRunValue) {
  // A random name keeps the test away from start-up entries that already exist under the user's
  // account.
  std::array<std::uint8_t, 4> bytes{};
  ASSERT_TRUE(platform::FillRandom(bytes));
  std::string name = "KxTest";
  for (const auto byte : bytes) name += "0123456789abcdef"[byte & 15];
  const platform::AutoStartEntry entry{.name = name,
                                       .title = "Quenmoor",
                                       .icon = "quenmoor",
                                       .program = "C:\\Program Files\\My Game\\launcher.exe",
                                       .args = {"/autorun", "two words", "tail\\"}};
  EXPECT_EQ(platform::AutoStartLocation(name),
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + name);
  EXPECT_FALSE(platform::IsAutoStartSet(name));
  // Removing an entry that is not there reports false, both here and after the real removal at the
  // end.
  EXPECT_FALSE(platform::RemoveAutoStart(name));

  ASSERT_TRUE(platform::SetAutoStart(entry));
  EXPECT_TRUE(platform::IsAutoStartSet(name));
  const std::wstring valueName = platform::Utf8ToWide(name);
  std::array<wchar_t, 1024> value{};
  // RegGetValueW takes the buffer size in bytes, here 2,048 for 1,024 characters, and makes sure
  // the text it returns is terminated.
  DWORD size = sizeof(value);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                         valueName.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &size),
            ERROR_SUCCESS);
  // The path and "two words" are quoted for their spaces, while /autorun needs no quotes. The last
  // argument is quoted too, with its backslash doubled so that the closing quote keeps its
  // meaning.
  EXPECT_EQ(std::wstring(value.data()),
            L"\"C:\\Program Files\\My Game\\launcher.exe\" /autorun \"two words\" \"tail\\\\\"");

  // What cannot be one command line is refused and the entry kept.
  const std::function<void(platform::AutoStartEntry&)> spoil[] = {
      [](auto& e) { e.args.push_back("a\nb"); },
      [](auto& e) { e.program.clear(); },
      [](auto& e) { e.program = "C:\\a\"b.exe"; },
      [](auto& e) { e.name = "a\\b"; },
  };
  for (const auto& change : spoil) {
    // Each change is made to a fresh copy, so a refusal can be traced to that one change.
    platform::AutoStartEntry bad = entry;
    change(bad);
    EXPECT_FALSE(platform::SetAutoStart(bad));
  }
  EXPECT_TRUE(platform::IsAutoStartSet(name));

  EXPECT_TRUE(platform::RemoveAutoStart(name));
  EXPECT_FALSE(platform::IsAutoStartSet(name));
  EXPECT_FALSE(platform::RemoveAutoStart(name));
}

}  // namespace

// Started by a test with the echo flag, the program writes the arguments
// after the flag's file name to that file, one a line, and ends.
int main(int argc, char** argv) {
  int count = 0;
  // The arguments are taken from the wide command line, because argv holds them in the active code
  // page and could lose characters.
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  // Three entries are needed: the program, the flag and the output file. In an ordinary run the
  // flag is missing and control goes on to the tests.
  if (args != nullptr && count >= 3 && platform::WideToUtf8(args[1]) == kEchoFlag) {
    std::string text;
    // Each argument ends with a newline, so an empty one still leaves an empty line and is not
    // lost from the comparison.
    for (int i = 3; i < count; ++i) text += platform::WideToUtf8(args[i]) + '\n';
    const bool written = platform::ReplaceFileContent(platform::WideToUtf8(args[2]), text, 0600);
    LocalFree(args);
    // The exit status is what StartElevated turns into Started or Refused, so a failed write must
    // not end with 0.
    return written ? 0 : 1;
  }
  LocalFree(args);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

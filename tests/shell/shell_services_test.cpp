/*
 * Checks how a web address is handed to an outside browser, using small shell scripts in a
 * temporary folder as the browsers. OpenUrlInBrowser starts a script by its full path or through
 * PATH, the script writes its arguments to a file named after itself, and the test waits for that
 * file. What the call leaves in the hand-off record and which report it sends are checked next to
 * that. A script must be in place before the call that should start it. Further tests cover the
 * browser path lookup, the pay address, system facts and cache clearing. PATH, KX_RECORD and the
 * web store belong to the whole process, so the tests can't share one process in parallel.
 */
#include "app/shell_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/browser_programs.h"
#include "platform/linux/system_keys_xdg.h"
#include "platform/web_store.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A program that writes its argument count, its arguments and "END", one a
// line, to $KX_RECORD/<its own name>.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" END > \"$KX_RECORD/${0##*/}\"\n";

// GoogleTest builds a new fixture for each test, so the folders, the hand-off record and the
// counters start fresh.
class ShellServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = root_ / "bin";
    record_ = root_ / "record";
    fs::create_directories(bin_);
    fs::create_directories(record_);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Started scripts inherit this variable and find their output folder through it, so it has to
    // be set before the first start.
    setenv("KX_RECORD", record_.c_str(), 1);
    // Only the stand-ins are on PATH, so no real browser is ever started.
    setenv("PATH", bin_.c_str(), 1);
    reports_.platform = [this] { ++platformReports_; };
    reports_.other = [this] { ++otherReports_; };
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // Works with the narrowed PATH because the script names /bin/sh in full and printf is built into
  // the usual shells.
  fs::path AddRecorder(const fs::path& path) {
    // The unnamed stream closes at the end of this statement. Linux refuses to run a file that is
    // still open for writing.
    std::ofstream(path) << kRecorder;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The lines a stand-in recorded, waiting for it to finish writing; empty
  // when it did not run within the time limit.
  std::vector<std::string> Recorded(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(record_ / name);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // The shell creates the file before it writes to it, so a file that exists may still be
      // empty or half written. The closing END line proves it is complete. It is then removed,
      // which leaves the argument count followed by the arguments.
      if (!lines.empty() && lines.back() == "END") {
        lines.pop_back();
        return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  kxtest::TempDir temp_{"shell"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path root_ = temp_.Path();
  fs::path bin_, record_;
  std::string oldPath_;
  app::HandOff handOff_;
  app::UnionReports reports_;
  int platformReports_ = 0;
  int otherReports_ = 0;
};

// Holds what tends to break on the way to a program: capitals in scheme and host, a space, quotes,
// something that looks like an option, and an ampersand. The expected argument has scheme and host
// in lower case and the space and quotes escaped, with the rest unchanged.
const std::wstring kAwkwardUrl = L"HTTP://LocalHost:17801/a b?q=\"x\" --y=1&z";
const std::string kAwkwardArgument = "http://localhost:17801/a%20b?q=%22x%22%20--y=1&z";

TEST_F(ShellServicesTest, PortalBrowserGetsTheAddressAsOneArgumentAndItsReport) {
  const fs::path browser = AddRecorder(root_ / "OrloExplorer.exe");
  // The system browser is available as well, so the portal browser is not picked for want of
  // another.
  AddRecorder(bin_ / platform::kSystemBrowser);

  app::OpenUrlInBrowser(kAwkwardUrl, browser.wstring(), handOff_, reports_);

  EXPECT_THAT(Recorded("OrloExplorer.exe"), ElementsAre("1", kAwkwardArgument));
  EXPECT_EQ(platformReports_, 1);
  EXPECT_EQ(otherReports_, 0);
  // The record's fields are read under its own lock. The remembered address is the one passed in,
  // not the escaped form the browser got.
  std::lock_guard guard(handOff_.lock);
  EXPECT_TRUE(handOff_.openedInPlatformBrowser);
  EXPECT_EQ(handOff_.lastOpenedUrl, kAwkwardUrl);
}

TEST_F(ShellServicesTest, DeletedPortalBrowserFallsBackToTheSystemBrowser) {
  const fs::path browser = AddRecorder(root_ / "OrloExplorer.exe");
  fs::remove(browser);
  AddRecorder(bin_ / platform::kSystemBrowser);
  AddRecorder(bin_ / platform::kDefaultHandler);
  // Starts as true so that the check below sees the call clear it; a fresh record might hold false
  // anyway.
  handOff_.openedInPlatformBrowser = true;

  app::OpenUrlInBrowser(kAwkwardUrl, browser.wstring(), handOff_, reports_);

  EXPECT_THAT(Recorded(platform::kSystemBrowser), ElementsAre("1", kAwkwardArgument));
  // Checked after the system browser has finished recording: once one program has started, the
  // next in line is not tried.
  EXPECT_FALSE(fs::exists(record_ / platform::kDefaultHandler));
  EXPECT_EQ(platformReports_, 0);
  EXPECT_EQ(otherReports_, 1);
  std::lock_guard guard(handOff_.lock);
  EXPECT_FALSE(handOff_.openedInPlatformBrowser);
  EXPECT_EQ(handOff_.lastOpenedUrl, kAwkwardUrl);
}

TEST_F(ShellServicesTest, NoSystemBrowserUsesTheDefaultHandler) {
  AddRecorder(bin_ / platform::kDefaultHandler);

  app::OpenUrlInBrowser(kAwkwardUrl, L"", handOff_, reports_);

  EXPECT_THAT(Recorded(platform::kDefaultHandler), ElementsAre("1", kAwkwardArgument));
  EXPECT_EQ(otherReports_, 1);
}

// PATH leads to an empty folder and no portal browser is given, so no start can succeed. The
// report and the remembered address don't depend on one.
TEST_F(ShellServicesTest, ReportIsSentEvenWhenNothingCouldBeStarted) {
  app::OpenUrlInBrowser(L"http://localhost/", L"", handOff_, reports_);
  EXPECT_EQ(otherReports_, 1);
  std::lock_guard guard(handOff_.lock);
  EXPECT_EQ(handOff_.lastOpenedUrl, L"http://localhost/");
}

TEST_F(ShellServicesTest, OnlyWebAddressesReachAnOutsideProgram) {
  const fs::path browser = AddRecorder(root_ / "OrloExplorer.exe");
  AddRecorder(bin_ / platform::kDefaultHandler);
  // This one keeps every start, so one start among several would show.
  std::ofstream(bin_ / platform::kSystemBrowser)
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$KX_RECORD/starts\"\n"
      << "printf '%s\\n' \"$#\" \"$@\" END > \"$KX_RECORD/${0##*/}\"\n";
  // This script is written by hand instead of through AddRecorder, so it needs its execute
  // permission set here.
  fs::permissions(bin_ / platform::kSystemBrowser, fs::perms::owner_all);
  // A known value, so that a refused address that overwrote it would show.
  handOff_.lastOpenedUrl = L"http://portal.example/before";
  // Besides foreign schemes, the list holds texts that a program would read as options and an
  // address with a backslash before the @, where parsers disagree about which part is the host.
  const std::vector<std::wstring> refused = {
      L"ssh://portal.example/",
      L"smb://server/share",
      L"apt:evil-package",
      L"magnet:?xt=urn:btih:0",
      L"data:text/html,x",
      L"file:///home/user/evil.desktop?.exe",
      L"javascript:alert(1)",
      L"about:blank",
      L"",
      L"--help",
      L"http://evil\\@portal.example/",
      L"-http://portal.example/",
  };
  for (const std::wstring& url : refused) {
    // Each address is tried with and without a portal browser, so both ways out are covered.
    for (const std::wstring& path : {browser.wstring(), std::wstring()}) {
      app::OpenUrlInBrowser(url, path, handOff_, reports_);
    }
  }
  {
    std::lock_guard guard(handOff_.lock);
    EXPECT_EQ(handOff_.lastOpenedUrl, L"http://portal.example/before");
    EXPECT_FALSE(handOff_.openedInPlatformBrowser);
  }
  // Starts are processes of their own: one more that must happen, then
  // every start so far has had its time to write.
  app::OpenUrlInBrowser(L"http://portal.example/after", L"", handOff_, reports_);
  EXPECT_THAT(Recorded(platform::kSystemBrowser), ElementsAre("1", "http://portal.example/after"));
  std::ifstream starts(record_ / "starts");
  const std::string all((std::istreambuf_iterator<char>(starts)), std::istreambuf_iterator<char>());
  // One line from the last call means that none of the 24 refused calls started the system
  // browser. The single report below likewise belongs to that last call.
  EXPECT_EQ(all, "http://portal.example/after\n");
  EXPECT_FALSE(fs::exists(record_ / "OrloExplorer.exe"));
  EXPECT_FALSE(fs::exists(record_ / platform::kDefaultHandler));
  EXPECT_EQ(platformReports_, 0);
  EXPECT_EQ(otherReports_, 1);
}

TEST_F(ShellServicesTest, PortalBrowserPathComesFromTheKeyForThisWordSize) {
  const fs::path keys = root_ / "keys";
  const fs::path key = app::GetOsBits() == 64 ? keys / "SOFTWARE" / "Wow6432Node" / "OrloExplorer"
                                              : keys / "SOFTWARE" / "OrloExplorer";
  const platform::linux_fs::XdgSystemKeys lookup(keys);
  // Three steps follow: no key gives an empty path even with a suffix, a key without a Path value
  // gives the suffix alone, and a stored folder is put before the suffix.
  EXPECT_EQ(app::ReadPlatformBrowserPath(lookup, app::kPlatformBrowserSuffix), L"");

  fs::create_directories(key);
  EXPECT_EQ(app::ReadPlatformBrowserPath(lookup, app::kPlatformBrowserSuffix),
            app::kPlatformBrowserSuffix);

  const std::string folder = "/opt/" + std::string(254, 'f');  // 259 characters
  std::ofstream(key / "Path") << folder << "\n";
  EXPECT_EQ(app::ReadPlatformBrowserPath(lookup, app::kPlatformBrowserSuffix),
            std::wstring(folder.begin(), folder.end()) + app::kPlatformBrowserSuffix);

  // The stored folder is now 262 characters long and is cut back to 259, which drops the xyz. The
  // case before shows that the suffix is added after the cut and doesn't count towards it.
  std::ofstream(key / "Path") << folder << "xyz\n";
  EXPECT_EQ(app::ReadPlatformBrowserPath(lookup, L""), std::wstring(folder.begin(), folder.end()));
}

// Empty values keep their parameter names, and the space and the Chinese characters stay
// unescaped.
TEST(ShellServices, PayUrlInsertsServerAndUserAsTheyAre) {
  EXPECT_EQ(app::GetPayUrl(L"localhost:17801", L"", L""),
            L"http://localhost:17801/pay.html?gid=1049&sid=&uid=");
  EXPECT_EQ(app::GetPayUrl(L"localhost:17801", L"s12", L"玩家 1"),
            L"http://localhost:17801/pay.html?gid=1049&sid=s12&uid=玩家 1");
}

TEST(ShellServices, SystemFacts) {
  EXPECT_EQ(app::IsProcessElevated(), geteuid() == 0);
  const int bits = app::GetOsBits();
  EXPECT_TRUE(bits == 32 || bits == 64);
#if defined(__x86_64__) || defined(__aarch64__)
  // A 64-bit program needs a 64-bit system, so the answer is certain here. A 32-bit build may run
  // on either, hence the looser check above.
  EXPECT_EQ(bits, 64);
#endif
}

class CountingStore : public platform::WebStore {
 public:
  bool SetCookie(const std::wstring&, const std::wstring&) override { return true; }
  bool ClearCache() override {
    ++clears;
    return true;
  }
  int clears = 0;
};

TEST(ShellServices, ClearUrlCacheGoesToTheWebStoreFromAnyThread) {
  // The store is one pointer for the whole process. It is cleared here to start from a known
  // state, and again at the end because it points to a local object.
  platform::SetWebStore(nullptr);
  app::ClearUrlCache();  // no store yet: nothing happens, nothing breaks
  CountingStore store;
  platform::SetWebStore(&store);
  // Joining before the count is read makes the other thread's plain int update visible here.
  std::thread([] { app::ClearUrlCache(); }).join();
  platform::SetWebStore(nullptr);
  EXPECT_EQ(store.clears, 1);
}

}  // namespace

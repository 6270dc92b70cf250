/*
 * Runs the settings loading as a series of simulated launcher starts and checks the resulting
 * fields, the login address and the ini file left on disk. A test may first seed the ini file or
 * name a deployment file, then calls Start, which loads the settings in a child and returns the
 * fields as text. Field picks single values out of that text, while SettingsIni reads the file
 * from the parent. What carries over from one start to the next within a test is the folder under
 * root_, so the run counter and install time persist there.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/ini.h"
#include "app/paths.h"
#include "tests/app/support.h"

namespace app {
namespace {

using apptest::N;
using kxtest::ReadFile;
using kxtest::WriteFile;

// Each start of the launcher is a child process with `root` as its home, so
// the once-per-process values (folders, deployment, run counter) are fresh.
class SettingsTest : public testing::Test {
 protected:
  // Each test gets a new folder, so the counters of one test never reach another. The ini path is
  // spelled out here because asking the app for it in the parent would fix the data folder for the
  // whole test process.
  void SetUp() override {
    root_ = kxtest::MakeTempDir("appcore");
    settingsFile_ = root_ + "/data/Orlo游戏/kdrs/Ferrel.ini";
  }

  // Starts the launcher's settings with `commandLine`; returns the fields,
  // one "Name=value" line each.
  std::string Start(const std::string& commandLine = "launcher", const std::string& browser = "") {
    const auto result = apptest::InChild([&] {
      kxtest::UsePrivateHome(root_);
      // Has to be set before LoadSettings runs; when deployment_ is empty the variable is left
      // alone.
      if (!deployment_.empty()) setenv("QUENMOOR_DEPLOYMENT", deployment_.c_str(), 1);
      std::wstring askedSuffix;
      Settings s;
      LoadSettings(s, apptest::W(commandLine), [&](const std::wstring& suffix) {
        askedSuffix = suffix;
        return browser.empty() ? std::wstring() : apptest::W(browser) + suffix;
      });
      return "LoginUrl=" + N(s.LoginUrl) + "\nVersionCheckUrl=" + N(s.VersionCheckUrl) +
             "\nVersionDownloadUrl=" + N(s.VersionDownloadUrl) + "\nRefer=" + N(s.Refer) +
             "\nUID=" + N(s.UID) + "\nTopMost=" + std::to_string(s.TopMost) +
             "\nBrowserPath=" + N(s.BrowserPath) + "\nRunCount=" + std::to_string(s.RunCount) +
             "\nSuffix=" + N(askedSuffix) + "\nDataFolder=" + N(GetDataFolder()) + "\n";
    });
    EXPECT_TRUE(result.has_value()) << "the start crashed";
    return result.value_or("");
  }

  // Returns the text between "name=" and the next line break: for "UID=kdrs" the value starts 4
  // characters in and is 4 long. The search is case-sensitive, so "RunCount=" does not stop at
  // "runcount=" inside the login address.
  static std::string Field(const std::string& fields, const std::string& name) {
    const std::string key = name + "=";
    const auto pos = fields.find(key);
    if (pos == std::string::npos) return "<absent>";
    return fields.substr(pos + key.size(), fields.find('\n', pos) - pos - key.size());
  }

  // A missing key reads as "<absent>", which keeps it apart from a key stored with an empty value.
  std::string SettingsIni(const std::string& section, const std::string& key) const {
    return N(ReadIniString(apptest::W(section), apptest::W(key), L"<absent>",
                           apptest::W(settingsFile_)));
  }

  // Replaces the whole ini file. The folders must exist first, and they are made in a child so
  // that the parent never settles on a data folder.
  void Seed(const std::string& content) {
    // The folders are created the way the launcher creates them.
    apptest::InChild([&] {
      kxtest::UsePrivateHome(root_);
      return N(GetDataFolder());
    });
    WriteFile(settingsFile_, content);
  }

  std::string root_;
  std::string settingsFile_;
  std::string deployment_;
};

TEST_F(SettingsTest, FirstAndSecondStart) {
  const std::string first = Start();
  const std::string login = Field(first, "LoginUrl");
  EXPECT_TRUE(
      apptest::HasShape(login,
                        "http://localhost:17801/kdrs/wd/index.html?referer=Zevuruvurir&frm=kdrs"
                        "&version=3000&installtime=########&runcount=1&curtime=##############"
                        "&showlogintype=3&regtimes=1"))
      << login;
  EXPECT_EQ(Field(first, "VersionCheckUrl"), "http://localhost:17804/Orlo/kdrs/official/app.ini");
  EXPECT_EQ(Field(first, "VersionDownloadUrl"),
            "http://localhost:17804/Orlo/kdrs/official/Orlokdrs.exe");
  EXPECT_EQ(Field(first, "Refer"), "Zevuruvurir");
  EXPECT_EQ(Field(first, "UID"), "kdrs");
  EXPECT_EQ(Field(first, "TopMost"), "0");
  EXPECT_EQ(Field(first, "RunCount"), "1");
  EXPECT_EQ(Field(first, "DataFolder"), root_ + "/data/Orlo游戏/kdrs/");

  // The file holds exactly the install time and the counter.
  const std::string installTime = SettingsIni("Install", "InstallTime");
  EXPECT_TRUE(apptest::HasShape(installTime, "####-##-## ##:##:##")) << installTime;
  // Compares the whole file, so any extra key or a changed section order fails here.
  EXPECT_EQ(ReadFile(settingsFile_),
            "[Install]\nInstallTime=" + installTime + "\n[Common]\nRunCount=1\n");
  // The login address carries the install date.
  const std::string date =
      installTime.substr(0, 4) + installTime.substr(5, 2) + installTime.substr(8, 2);
  // The date is the stored time without its dashes: "2025-03-04 05:06:07" gives 2025, 03 and 04,
  // joined to "20250304".
  EXPECT_NE(login.find("&installtime=" + date + "&"), std::string::npos);

  const std::string second = Start();
  EXPECT_EQ(SettingsIni("Common", "RunCount"), "2");
  EXPECT_EQ(SettingsIni("Install", "InstallTime"), installTime);
  EXPECT_EQ(Field(second, "RunCount"), "2");
  const std::string login2 = Field(second, "LoginUrl");
  EXPECT_NE(login2.find("&runcount=2&"), std::string::npos) << login2;
  // The regtimes parameter belongs to the first counted run only, so the second address ends with
  // showlogintype.
  EXPECT_EQ(login2.find("regtimes"), std::string::npos) << login2;
  EXPECT_TRUE(login2.ends_with("&showlogintype=3")) << login2;
}

// The stored counter 41 is raised before the address is built, hence 42 in both the address and
// the file. Quotes around a stored value are dropped, as the download address shows.
TEST_F(SettingsTest, ValuesFromTheFileGoInUnencoded) {
  Seed(
      "[Common]\n"
      "Refer=ch&evil=1\n"
      "UID=u 1\n"
      "TopMost=1\n"
      "VersionCheck=http://v.example/app.ini\n"
      "VersionDownLoad=\"http://v.example/setup.exe\"\n"
      "RunCount=41\n");
  const std::string fields = Start();
  const std::string login = Field(fields, "LoginUrl");
  EXPECT_NE(login.find("?referer=ch&evil=1&frm=u 1&version=3000&"), std::string::npos) << login;
  EXPECT_NE(login.find("&runcount=42&"), std::string::npos) << login;
  EXPECT_EQ(Field(fields, "TopMost"), "1");
  EXPECT_EQ(Field(fields, "VersionCheckUrl"), "http://v.example/app.ini");
  EXPECT_EQ(Field(fields, "VersionDownloadUrl"), "http://v.example/setup.exe");
  EXPECT_EQ(SettingsIni("Common", "RunCount"), "42");
}

TEST_F(SettingsTest, TopMostYesReadsAsZero) {
  Seed("[Common]\nTopMost=yes\n");
  EXPECT_EQ(Field(Start(), "TopMost"), "0");
}

TEST_F(SettingsTest, InstallTimeFormsGiveTheInstallDate) {
  struct Case {
    std::string stored, installtime;
  };
  // Each expected value equals the first ten characters of the stored one without dashes. That is
  // why "20250304050607" gives "2025030405", with two digits of the hour, and "2025-3-4" gives
  // only six digits.
  const std::vector<Case> cases = {
      {"2025-03-04 05:06:07", "20250304"},
      {"20250304", "20250304"},
      {"20250304050607", "2025030405"},
      {"2025-3-4", "202534"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Seed("[Install]\nInstallTime=" + c.stored + "\n");
    const std::string login = Field(Start(), "LoginUrl");
    EXPECT_NE(login.find("&installtime=" + c.installtime + "&"), std::string::npos) << login;
    // A stored install time is never rewritten.
    EXPECT_EQ(SettingsIni("Install", "InstallTime"), c.stored);
  }
}

TEST_F(SettingsTest, NotificationAndDesktopStartsAreNotCounted) {
  struct Case {
    std::string commandLine;
    bool counted;
  };
  // The order matters, as all cases share one ini file: the first four leave the counter absent
  // and the last three bring it to 1, 2 and 3. The switches are matched by case, so /SETUPSUCC
  // counts, while the longer /setupsuccess is treated like /setupsucc.
  const std::vector<Case> cases = {
      {"/usr/bin/launcher /setupsucc", false},
      {"/usr/bin/launcher /setupsuccess", false},
      {"/usr/bin/launcher /ShowDeskTop", false},
      {"/usr/bin/launcher /uninstallsucc /ShowDeskTop", false},
      {"/usr/bin/launcher /SETUPSUCC", true},
      {"/usr/bin/launcher /uninstallsucc", true},
      {"/usr/bin/launcher /autorun", true},
  };
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const std::string fields = Start(c.commandLine);
    if (c.counted) ++expected;
    EXPECT_EQ(Field(fields, "RunCount"), c.counted ? std::to_string(expected) : "0");
    const std::string login = Field(fields, "LoginUrl");
    EXPECT_NE(login.find("&runcount=" + std::to_string(c.counted ? expected : 0) + "&"),
              std::string::npos)
        << login;
    // An uncounted start reports run 0 and carries no regtimes; of the counted ones only the first
    // does.
    EXPECT_EQ(login.find("regtimes") != std::string::npos, c.counted && expected == 1);
    EXPECT_EQ(SettingsIni("Common", "RunCount"),
              expected == 0 ? "<absent>" : std::to_string(expected));
  }
}

TEST_F(SettingsTest, TheRunIsCountedOncePerProcess) {
  const auto result = apptest::InChild([&] {
    kxtest::UsePrivateHome(root_);
    std::int32_t cache = 0;
    // The first call raises the counter and fills the cache; the second finds 1 in the cache and
    // leaves the file alone.
    const int a = CountRun(cache, L"launcher");
    const int b = CountRun(cache, L"launcher");
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(cache);
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "1,1,1");
  EXPECT_EQ(SettingsIni("Common", "RunCount"), "1");
}

// 2147483647 is the largest 32-bit signed value, so one more run must leave it as it is.
TEST_F(SettingsTest, ADamagedCounterDoesNotOverflow) {
  Seed("[Common]\nRunCount=2147483647\n");
  EXPECT_EQ(Field(Start(), "RunCount"), "2147483647");
}

TEST_F(SettingsTest, BrowserPathComesFromTheLookup) {
  const std::string with = Start("launcher", "/opt/orlo");
  EXPECT_EQ(Field(with, "BrowserPath"), "/opt/orlo/OrloExplorer.exe");
  EXPECT_EQ(Field(with, "Suffix"), "/OrloExplorer.exe");
  // With no browser found the path stays empty; the suffix alone is not used.
  EXPECT_EQ(Field(Start(), "BrowserPath"), "");
}

TEST_F(SettingsTest, TheDeploymentFileMovesTheHosts) {
  deployment_ = root_ + "/deployment.ini";
  WriteFile(deployment_, "[Hosts]\nWeb=www.test:8080\nDownload=dl.test\n");
  const std::string fields = Start();
  EXPECT_TRUE(Field(fields, "LoginUrl").starts_with("http://www.test:8080/kdrs/wd/index.html?"));
  EXPECT_EQ(Field(fields, "VersionCheckUrl"), "http://dl.test/Orlo/kdrs/official/app.ini");
}

TEST_F(SettingsTest, AnUnusableSettingsFileStillGivesAStart) {
  // The settings file is a folder: defaults, no crash, and still a date.
  Seed("");
  // A folder in place of the file makes both reading and writing fail, so the values must come
  // from defaults and the current run.
  ASSERT_EQ(remove(settingsFile_.c_str()), 0);
  ASSERT_EQ(mkdir(settingsFile_.c_str(), 0700), 0);
  const std::string fields = Start();
  const std::string login = Field(fields, "LoginUrl");
  const auto at = login.find("&installtime=");
  ASSERT_NE(at, std::string::npos) << login;
  // The 33 characters are 13 for "&installtime=", 8 for the date and 12 for "&runcount=1&".
  EXPECT_TRUE(apptest::HasShape(login.substr(at, 33), "&installtime=########&runcount=1&"))
      << login;
  EXPECT_EQ(Field(fields, "Refer"), "Zevuruvurir");
}

}  // namespace
}  // namespace app

/*
 * Checks how deployment settings are loaded and where their file is looked for. The load tests
 * write a small file, load it and compare fields with the expected or built-in values, so a
 * refused value shows up as an unchanged default. The location test changes the environment in a
 * child, away from the other tests.
 */
#include "app/deployment.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/support.h"

namespace app {
namespace {

using apptest::W;

TEST(DeploymentTest, DefaultsPointAtTheDemoPortal) {
  const Deployment d = LoadDeployment(L"");
  EXPECT_EQ(d.WebHost, L"localhost:17801");
  EXPECT_EQ(d.LoginHost, L"localhost:17802");
  EXPECT_EQ(d.GameListHost, L"localhost:17803");
  EXPECT_EQ(d.DownloadHost, L"localhost:17804");
  EXPECT_EQ(d.StatisticsHost, L"localhost:17805");
  EXPECT_EQ(d.UnionStatisticsHost, L"localhost:17806");
  EXPECT_EQ(d.WeChatHost, L"localhost:17807");
  // Just the length of the default account id is pinned, not its letters.
  EXPECT_EQ(d.UnionAccountId.size(), 10u);
  EXPECT_EQ(HttpUrl(d.WebHost, L"/pay.html"), L"http://localhost:17801/pay.html");
  // The directory exists but the file doesn't, and the result must match that of an empty path.
  const std::string dir = kxtest::MakeTempDir("appcore");
  const Deployment missing = LoadDeployment(W(dir + "/none.ini"));
  EXPECT_EQ(missing.WebHost, d.WebHost);
  EXPECT_EQ(missing.UnionAccountId, d.UnionAccountId);
}

TEST(DeploymentTest, TheFileOverridesEveryValue) {
  const std::string file = (kxtest::MakeTempDir("appcore") / "deployment.ini").string();
  // The lower-case "[hosts]" shows that section names match in either case. The hosts cover a name
  // with and without a port, an IPv4 address and a bracketed IPv6 address.
  kxtest::WriteFile(file,
                    "[hosts]\nWeb=www.portal.example\nLogin=login.portal.example:8443\n"
                    "GameList=10.0.0.5:80\nDownload=[::1]:17804\nStatistics=stats\n"
                    "UnionStatistics=union.example\nWeChat=open.example\n"
                    "[Ids]\nUnionAccount=ABCDEFGHIJ\nCafeVendorDomain=vendor.example\n");
  const Deployment d = LoadDeployment(W(file));
  EXPECT_EQ(d.WebHost, L"www.portal.example");
  EXPECT_EQ(d.LoginHost, L"login.portal.example:8443");
  EXPECT_EQ(d.GameListHost, L"10.0.0.5:80");
  EXPECT_EQ(d.DownloadHost, L"[::1]:17804");
  EXPECT_EQ(d.StatisticsHost, L"stats");
  EXPECT_EQ(d.UnionStatisticsHost, L"union.example");
  EXPECT_EQ(d.WeChatHost, L"open.example");
  EXPECT_EQ(d.UnionAccountId, L"ABCDEFGHIJ");
  EXPECT_EQ(d.CafeVendorDomain, L"vendor.example");
}

TEST(DeploymentTest, MalformedValuesKeepTheirDefaults) {
  const std::string file = (kxtest::MakeTempDir("appcore") / "deployment.ini").string();
  const Deployment defaults;
  // Ports 0 and 65536 lie just outside the accepted range 1 to 65535; "x:80:90" has a second colon
  // without the brackets that would allow it.
  const std::vector<std::string> badHosts = {
      "",
      "http://x.example",
      "x.example/path",
      "x.example?q=1",
      "user@x.example",
      "x.example:0",
      "x.example:65536",
      "x.example:",
      "a b",
      "[::1",
      ".x",
      "x.example#frag",
      "[]:80",
      "x:80:90",
  };
  // The same text goes into all three keys, so one load checks both hosts' and ids' rules.
  for (const auto& bad : badHosts) {
    SCOPED_TRACE(bad);
    kxtest::WriteFile(file, "[Hosts]\nWeb=" + bad + "\n[Ids]\nUnionAccount=" + bad +
                                "\nCafeVendorDomain=" + bad + "\n");
    const Deployment d = LoadDeployment(W(file));
    EXPECT_EQ(d.WebHost, defaults.WebHost);
    EXPECT_EQ(d.UnionAccountId, defaults.UnionAccountId);
    EXPECT_EQ(d.CafeVendorDomain, defaults.CafeVendorDomain);
  }
  // Nine letters, eleven letters, lower case and a digit each break one part of the rule: ten
  // upper-case letters.
  for (const char* bad : {"ABCDEFGHI", "ABCDEFGHIJK", "abcdefghij", "ABCDEFGHI1"}) {
    kxtest::WriteFile(file, std::string("[Ids]\nUnionAccount=") + bad + "\n");
    EXPECT_EQ(LoadDeployment(W(file)).UnionAccountId, defaults.UnionAccountId) << bad;
  }
}

TEST(DeploymentTest, FileLocation) {
  const auto result = apptest::InChild([] {
    std::string out;
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUENMOOR_DEPLOYMENT");
    // The variables are set one after another and stay set, so each result shows the newer one
    // winning: HOME, then XDG_CONFIG_HOME, then QUENMOOR_DEPLOYMENT, which names the file itself
    // rather than a directory.
    out += apptest::N(GetDeploymentFilePath()) + "|";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    out += apptest::N(GetDeploymentFilePath()) + "|";
    setenv("QUENMOOR_DEPLOYMENT", "/srv/d.ini", 1);
    out += apptest::N(GetDeploymentFilePath());
    return out;
  });
  // A child that gives no result yields an empty string, which fails the comparison.
  EXPECT_EQ(result.value_or(""),
            "/home/u/.config/quenmoor/deployment.ini|/cfg/quenmoor/deployment.ini|/srv/d.ini");
}

}  // namespace
}  // namespace app

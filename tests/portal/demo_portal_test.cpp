// The demo portal as tests and players use it: started as its own process
// on free ports, talked to over loopback, its request log read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/portal/portal_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sign-installer/installer_signing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Parses every log line with a real JSON parser and returns, per line, the
// fields the tests look at as one JSON array text (ASCII, escapes as Python
// writes them); "BAD" for a line that is not valid JSON.
std::vector<std::string> ParsedLog(const fs::path& log) {
  // The path travels in the environment, so no character of it has to be quoted inside the shell
  // command below.
  setenv("KX_PORTAL_LOG", log.c_str(), 1);
  // The script sits in single quotes for the shell, so its own strings use double quotes only. A
  // record without one of the required fields raises an exception too and comes out as BAD; an
  // absent a or x-test comes out as an empty string.
  FILE* p = popen(
      "python3 -c 'import json, os\n"
      "for line in open(os.environ[\"KX_PORTAL_LOG\"], encoding=\"utf-8\"):\n"
      "    try:\n"
      "        r = json.loads(line)\n"
      "        print(json.dumps([r[\"host\"], r[\"method\"], r[\"path\"], r[\"query\"],\n"
      "            r[\"params\"].get(\"a\", \"\"), r[\"headers\"].get(\"x-test\", \"\"),\n"
      "            r[\"body\"]]))\n"
      "    except Exception:\n"
      "        print(\"BAD\")\n'",
      "r");
  std::vector<std::string> out;
  if (p == nullptr) return out;
  // fgets would split a longer line into several entries; the longest body the tests send is 4096
  // characters, far below this.
  char buf[65536];
  while (fgets(buf, sizeof buf, p) != nullptr) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(line);
  }
  pclose(p);
  return out;
}

class DemoPortalTest : public ::testing::Test {
 protected:
  // Must stay above dir_: members are initialised in order of declaration, and dir_ takes its path
  // from this one.
  kxtest::TempDir temp_{"portal"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(DemoPortalTest, LogsEveryRequestOnAnyHostAsOneJsonLine) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl"));
  {
    httplib::Client stats("localhost", portal.Port("statistics"));
    const auto res = stats.Get("/ps.gif?id=2&a=x%20y", {{"X-Test", "t1"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/gif");
    httplib::Client unions("127.0.0.1", portal.Port("union"));
    const std::string body = std::string("a=\"q\"\n\\") + '\xff' + "&b=1";
    ASSERT_TRUE(unions.Post("/web/ajax71?uId2=X", {{"X-Test", "t2"}}, body,
                            "application/x-www-form-urlencoded"));
    httplib::Client wechat("127.0.0.1", portal.Port("wechat"));
    const auto missing = wechat.Get("/connect/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
  }
  // ElementsAre also fixes the number and order of lines, so the 404 is logged as well. The query
  // stays as sent, x%20y, while the parameter is decoded to x y; parameters come from a form body
  // too.
  EXPECT_THAT(
      ParsedLog(dir_ / "log.jsonl"),
      ElementsAre(
          R"(["statistics", "GET", "/ps.gif", "id=2&a=x%20y", "x y", "t1", ""])",
          R"(["union", "POST", "/web/ajax71", "uId2=X", "\"q\"\n\\\u00ff", "t2", "a=\"q\"\n\\\u00ff&b=1"])",
          R"(["wechat", "GET", "/connect/nothing-here", "", "", "", ""])"));
}

TEST_F(DemoPortalTest, ConcurrentRequestsEachGetAWholeLine) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl"));
  // 8 threads with 25 requests make 200 lines, and each body of 4096 equal letters tells which
  // thread sent it.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&portal, t] {
      httplib::Client client("127.0.0.1", portal.Port(t % 2 ? "statistics" : "union"));
      for (int i = 0; i < kEach; ++i) {
        client.Post("/ps.gif", std::string(4096, static_cast<char>('a' + t)), "text/plain");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = ParsedLog(dir_ / "log.jsonl");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    ASSERT_NE(line, "BAD");
    // The body is the last field, so a line ends in its last letter, a quote and a bracket, and
    // size - 3 is that letter. Finding 4096 of it in a row shows that no other request wrote into
    // the body.
    EXPECT_THAT(line, HasSubstr(std::string(4096, line[line.size() - 3])));
  }
}

TEST_F(DemoPortalTest, ServesTheVersionFileAndInstallersAsConfigured) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(
      portal.Start(dir_ / "log.jsonl", {"--version-offer", "3.0.0.7", "--upgrade-range",
                                        "2000-3000,3005", "--installer-variant", "wrongkey"}));
  httplib::Client client("localhost", portal.Port("download"));
  auto ini = client.Get("/Orlo/kdrs/official/app.ini");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->body, "[version]\r\ncurrentversion=3.0.0.7\r\nupgraderange=2000-3000,3005\r\n");

  const auto served = client.Get("/Orlo/kdrs/official/Orlokdrs.exe");
  const auto wrongkey = client.Get("/demo/installer/wrongkey.exe");
  const auto good = client.Get("/demo/installer/good.exe");
  ASSERT_TRUE(served && wrongkey && good);
  EXPECT_EQ(served->body, wrongkey->body);
  EXPECT_NE(served->body, good->body);
  EXPECT_EQ(served->get_header_value("Content-Length"), std::to_string(served->body.size()));

  // Each installer carries the version it is signed for just before the
  // trailer's magic text.
  EXPECT_THAT(good->body, HasSubstr("3.0.0.7KXSIGED2"));
  EXPECT_THAT(client.Get("/demo/installer/replay.exe")->body, HasSubstr("3006KXSIGED2"));

  const auto changed = client.Get("/demo/config?version=3.0.0.9&variant=good");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  ini = client.Get("/Orlo/kdrs/official/app.ini");
  ASSERT_TRUE(ini);
  EXPECT_THAT(ini->body, HasSubstr("currentversion=3.0.0.9\r\n"));
  const auto resigned = client.Get("/Orlo/kdrs/official/Orlokdrs.exe");
  EXPECT_EQ(resigned->body, client.Get("/demo/installer/good.exe")->body);
  EXPECT_THAT(resigned->body, HasSubstr("3.0.0.9KXSIGED2"));
  EXPECT_THAT(client.Get("/demo/installer/replay.exe")->body, HasSubstr("3008KXSIGED2"));

  // Refused changes change nothing, not even the parts that were fine.
  for (const char* query : {"/demo/config?variant=nonsense&version=3.0.1.0",
                            "/demo/config?version=latest&variant=tampered"}) {
    // Each query pairs one bad value with a good one, once the variant and once the version, so a
    // portal that applied either before checking the other would be caught.
    EXPECT_EQ(client.Get(query)->status, 400) << query;
  }
  EXPECT_EQ(client.Get("/Orlo/kdrs/official/app.ini")->body, ini->body);
  EXPECT_EQ(client.Get("/Orlo/kdrs/official/Orlokdrs.exe")->body, resigned->body);
  EXPECT_EQ(client.Get("/demo/installer/nonsense.exe")->status, 404);
}

TEST_F(DemoPortalTest, ServesAPublishersSignedInstallerAsItIsAndItsVariantsAroundIt) {
  std::ifstream keyFile(KX_TEST_DEMO_KEY);
  const std::string key((std::istreambuf_iterator<char>(keyFile)), {});
  // The payload's length, 17 + 200 = 217, is where the signature trailer begins, and the checks
  // below cut the served files there.
  const std::string payload = "MZ setup program " + std::string(200, 'x');
  const std::string signedFile = signing::SignInstaller(payload, "3001", key);
  ASSERT_FALSE(signedFile.empty());
  {
    // Each temporary stream is closed at the end of its statement, so the file is complete before
    // the portal reads it.
    std::ofstream(dir_ / "setup.exe", std::ios::binary) << signedFile;
    std::ofstream(dir_ / "plain.exe", std::ios::binary) << payload;
  }

  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl", {"--version-offer", "3001", "--installer",
                                                (dir_ / "setup.exe").string()}));
  httplib::Client client("localhost", portal.Port("download"));
  const auto served = client.Get("/Orlo/kdrs/official/Orlokdrs.exe");
  const auto tampered = client.Get("/demo/installer/tampered.exe");
  const auto replay = client.Get("/demo/installer/replay.exe");
  const auto unsignedOne = client.Get("/demo/installer/unsigned.exe");
  ASSERT_TRUE(served && tampered && replay && unsignedOne);
  EXPECT_EQ(served->body, signedFile);
  // Equal sizes come first, so that the two tails compared below line up. The tampered file
  // differs from the signed one, yet everything from byte 217 on is the same, so the change lies
  // in the payload and the trailer is still the publisher's.
  ASSERT_EQ(tampered->body.size(), signedFile.size());
  EXPECT_NE(tampered->body, signedFile);
  EXPECT_EQ(tampered->body.substr(payload.size()), signedFile.substr(payload.size()));
  EXPECT_EQ(unsignedOne->body, payload);
  // The publisher's payload is kept but signed again for 3000, one below the offered 3001.
  EXPECT_EQ(replay->body.substr(0, payload.size()), payload);
  EXPECT_THAT(replay->body, HasSubstr("3000KXSIGED2"));

  // A new offer re-signs the variants but serves the publisher's file as it
  // is, so the launcher sees a setup program signed for another version.
  ASSERT_EQ(client.Get("/demo/config?version=3002")->status, 200);
  EXPECT_EQ(client.Get("/Orlo/kdrs/official/Orlokdrs.exe")->body, signedFile);
  EXPECT_THAT(client.Get("/demo/installer/replay.exe")->body, HasSubstr("3001KXSIGED2"));
  EXPECT_EQ(portal.Stop(), 0);

  // A file that is not in the signed layout is refused at the start.
  kxtest::DemoPortal refused;
  // Start reports failure, and Stop then still gives the exit status of the process, 1 here; a
  // version refused on the command line gives 2.
  EXPECT_FALSE(refused.Start(dir_ / "log2.jsonl", {"--installer", (dir_ / "plain.exe").string()}));
  EXPECT_EQ(refused.Stop(), 1);
}

TEST_F(DemoPortalTest, RefusesToOfferAVersionNoInstallerCanBeSignedFor) {
  for (const char* version : {"latest", "", "0"}) {
    kxtest::DemoPortal portal;
    EXPECT_FALSE(portal.Start(dir_ / "log.jsonl", {"--version-offer", version})) << version;
    EXPECT_EQ(portal.Stop(), 2) << version;
  }
}

TEST_F(DemoPortalTest, ServesPagesFromItsPagesFolderAndNothingOutsideIt) {
  const fs::path pages = dir_ / "pages";
  fs::create_directories(pages / "kdrs/wd");
  fs::create_directories(pages / "server/wan");
  std::ofstream(pages / "kdrs/wd/index.html") << "<p>login</p>";
  std::ofstream(pages / "server/wan/index.html") << "<p>list</p>";
  std::ofstream(pages / "qq.html") << "<p>qq</p>";
  // The secret lies beside the pages folder, one step up from it, where a path with dot-dot would
  // find it if it were followed.
  std::ofstream(dir_ / "secret.txt") << "secret";
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl", {"--pages", pages.string()}));
  httplib::Client client("localhost", portal.Port("login"));

  const auto login = client.Get("/kdrs/wd/index.html?referer=a&frm=b");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body, "<p>login</p>");
  EXPECT_THAT(login->get_header_value("Content-Type"), HasSubstr("text/html"));
  EXPECT_EQ(client.Get("/server/wan/?forward=x")->body, "<p>list</p>");
  EXPECT_EQ(client.Get("/qq?code=1")->body, "<p>qq</p>");
  // The same climb is tried plainly, percent-encoded and from inside an existing folder:
  // /kdrs/../../ goes up to pages and then out of it. Any answer will do except the secret's text,
  // so the status is not checked.
  for (const char* outside : {"/../secret.txt", "/%2e%2e/secret.txt", "/kdrs/../../secret.txt"}) {
    const auto res = client.Get(outside);
    ASSERT_TRUE(res) << outside;
    EXPECT_NE(res->body, "secret") << outside;
  }
}

TEST_F(DemoPortalTest, TheBuiltInLoginPageIsServed) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl"));
  httplib::Client client("localhost", portal.Port("login"));
  const auto res = client.Get("/kdrs/wd/index.html");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_THAT(res->body, HasSubstr("<html"));
}

TEST_F(DemoPortalTest, WritesADeploymentFileWithTheChosenPorts) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(
      portal.Start(dir_ / "log.jsonl", {"--write-deployment", (dir_ / "deployment.ini").string()}));
  std::ifstream in(dir_ / "deployment.ini");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto host = [&](const char* name) { return "localhost:" + std::to_string(portal.Port(name)); };
  // ElementsAre allows no extra line, so the file names these seven hosts in this order and
  // nothing else, with the ports the running portal reports.
  EXPECT_THAT(lines, ElementsAre("[Hosts]", "Web=" + host("web"), "Login=" + host("login"),
                                 "GameList=" + host("gamelist"), "Download=" + host("download"),
                                 "Statistics=" + host("statistics"),
                                 "UnionStatistics=" + host("union"), "WeChat=" + host("wechat")));
  std::set<int> distinct;
  for (const char* name :
       {"web", "login", "gamelist", "download", "statistics", "union", "wechat"}) {
    distinct.insert(portal.Port(name));
  }
  EXPECT_EQ(distinct.size(), 7u);
}

TEST_F(DemoPortalTest, FaultHostsStallOrRefuseAndShutdownStillEndsCleanly) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl", {"--down", "statistics", "--stall", "download"}));

  // A host that is down yields no response at all, while a stalled one accepts the request and
  // leaves it unanswered.
  httplib::Client down("127.0.0.1", portal.Port("statistics"));
  down.set_connection_timeout(2);
  const auto refused = down.Get("/ps.gif");
  EXPECT_FALSE(refused);

  std::atomic<bool> answered{false};
  std::thread stalled([&] {
    httplib::Client client("127.0.0.1", portal.Port("download"));
    // Longer than the 10 seconds allowed below, so the stalled thread can end in time only because
    // the portal stops, not because the client gives up.
    client.set_read_timeout(30);
    answered = static_cast<bool>(client.Get("/Orlo/kdrs/official/app.ini"));
  });
  httplib::Client web("127.0.0.1", portal.Port("web"));
  web.set_read_timeout(1);
  EXPECT_FALSE(web.Get("/demo/stall"));
  // The stalled request was accepted and logged, but got no answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(answered);
  const auto start = std::chrono::steady_clock::now();
  // Stop has to end the stalled request itself. The log is read only afterwards, when the process
  // has finished writing.
  EXPECT_EQ(portal.Stop(), 0);
  stalled.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const auto lines = ParsedLog(dir_ / "log.jsonl");
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("\"/demo/stall\"")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("\"/Orlo/kdrs/official/app.ini\"")));
}

TEST_F(DemoPortalTest, StandInPagesReplaceTheLoginAndSignInPagesUntilSwitchedBack) {
  const fs::path pages = dir_ / "pages";
  fs::create_directories(pages / "kdrs/wd");
  fs::create_directories(pages / "hostile");
  std::ofstream(pages / "kdrs/wd/index.html") << "<p>login</p>";
  std::ofstream(pages / "qq.html") << "<p>qq</p>";
  std::ofstream(pages / "hostile/login.html") << "<p>hostile login</p>";
  std::ofstream(pages / "hostile/sign-in.html") << "<p>hostile sign-in</p>";
  std::ofstream(dir_ / "secret.txt") << "secret";
  kxtest::DemoPortal portal;
  // The login page's path is relative to the pages folder. It replaces the login page alone; /qq
  // keeps its own page until sign-in-page is set.
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl",
                           {"--pages", pages.string(), "--login-page", "hostile/login.html"}));
  httplib::Client web("localhost", portal.Port("web"));
  httplib::Client login("localhost", portal.Port("login"));
  httplib::Client wechat("localhost", portal.Port("wechat"));
  // A failed request becomes a text that matches no page, instead of a read through an empty
  // result.
  const auto body = [](httplib::Client& client, const char* path) {
    const auto res = client.Get(path);
    return res ? res->body : std::string("no answer");
  };

  EXPECT_EQ(body(web, "/kdrs/wd/index.html?referer=a&frm=b"), "<p>hostile login</p>");
  EXPECT_EQ(body(login, "/qq?client=launcher"), "<p>qq</p>");
  ASSERT_EQ(web.Get("/demo/config?sign-in-page=hostile/sign-in.html")->status, 200);
  // No weibo page was put in the folder, yet /weibo gets the same replacement page, as does the
  // WeChat address on its own host.
  for (const char* path : {"/qq?client=launcher", "/weibo?client=launcher"}) {
    EXPECT_EQ(body(login, path), "<p>hostile sign-in</p>") << path;
  }
  EXPECT_EQ(body(wechat, "/connect/qrconnect?appid=x"), "<p>hostile sign-in</p>");
  EXPECT_EQ(body(login, "/qq/other"), "not found\n");

  // The first file exists but lies outside the pages folder, the second would lie inside but does
  // not exist. Both are refused and the page in force stays.
  for (const char* refused :
       {"/demo/config?login-page=../secret.txt", "/demo/config?login-page=hostile/missing.html"}) {
    EXPECT_EQ(web.Get(refused)->status, 400) << refused;
  }
  EXPECT_EQ(body(web, "/kdrs/wd/index.html"), "<p>hostile login</p>");
  ASSERT_EQ(web.Get("/demo/config?login-page=&sign-in-page=")->status, 200);
  EXPECT_EQ(body(web, "/kdrs/wd/index.html"), "<p>login</p>");
  EXPECT_EQ(body(login, "/qq?client=launcher"), "<p>qq</p>");
}

TEST_F(DemoPortalTest, ACaseIsAnsweredAtOnceOrWhenTheNextOneIsPutUp) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl", {"--case", R"({"name":"first"})"}));
  httplib::Client web("localhost", portal.Port("web"));
  const auto first = web.Get("/demo/case");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"id":1,"case":{"name":"first"}})");
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  // Waiting after an older case than the current one ends at once.
  EXPECT_EQ(web.Get("/demo/case?after=0")->body, first->body);

  // waited is a plain string, written by the reader and read here only after join; answered is
  // looked at while the thread runs and so has to be atomic.
  std::string waited;
  std::atomic<bool> answered{false};
  std::thread reader([&portal, &waited, &answered] {
    httplib::Client login("localhost", portal.Port("login"));
    login.set_read_timeout(30);
    const auto res = login.Get("/demo/case?after=1");
    waited = res ? res->body : "no answer";
    answered = true;
  });
  // Time for the reader to reach the portal and wait: the current id is 1, so after=1 has nothing
  // newer to return.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(answered);
  // The case is set through the web host while the reader waits on the login host, so the two
  // share one case. The escaped text decodes to {"name":"second"} and gets the next id, 2.
  const auto set = web.Get("/demo/config?case=%7B%22name%22%3A%22second%22%7D");
  ASSERT_TRUE(set);
  EXPECT_THAT(set->body, HasSubstr("case=2\n"));
  reader.join();
  EXPECT_EQ(waited, R"({"id":2,"case":{"name":"second"}})");

  // A page still waiting when the portal stops does not hold it up.
  std::thread late([&portal] {
    httplib::Client web("localhost", portal.Port("web"));
    web.set_read_timeout(30);
    // 2 is the current id and no further case is set, so this request is still open when Stop is
    // called. With a 30 second read timeout, only the portal can release it within 5.
    web.Get("/demo/case?after=2");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(portal.Stop(), 0);
  late.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DemoPortalTest, AnswersAttachmentsRedirectsAndReportsAndAddsTheOutsideHost) {
  kxtest::DemoPortal portal;
  ASSERT_TRUE(portal.Start(dir_ / "log.jsonl",
                           {"--outside", "0", "--write-deployment", (dir_ / "d.ini").string()}));
  ASSERT_NE(portal.Port("outside"), 0);
  std::ifstream deployment(dir_ / "d.ini");
  const std::string ini((std::istreambuf_iterator<char>(deployment)), {});
  EXPECT_THAT(ini, Not(HasSubstr(std::to_string(portal.Port("outside")))));

  httplib::Client outside("localhost", portal.Port("outside"));
  const auto attachment = outside.Get("/demo/attachment/kx-a.bin?type=application/octet-stream");
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->get_header_value("Content-Disposition"),
            "attachment; filename=\"kx-a.bin\"");
  EXPECT_EQ(attachment->get_header_value("Content-Type"), "application/octet-stream");
  // %22 decodes to a quote, which would end the filename early in the header, and %0d%0a to a line
  // break, which would start a new header. The last address has no name at all.
  for (const char* bad : {"/demo/attachment/a%22b.txt",
                          "/demo/attachment/a.txt?type=text/html%0d%0aX:1", "/demo/attachment/"}) {
    const auto res = outside.Get(bad);
    ASSERT_TRUE(res) << bad;
    EXPECT_EQ(res->status, 400) << bad;
  }
  // The client follows no redirects unless told to, so the 302 and its decoded target can be seen
  // as they are.
  const auto redirect = outside.Get("/demo/redirect?to=javascript%3Avoid(0)");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "javascript:void(0)");
  const auto beacon = outside.Get("/hostile/beacon?case=c&from=target");
  ASSERT_TRUE(beacon);
  EXPECT_EQ(beacon->get_header_value("Content-Type"), "image/gif");
  EXPECT_THAT(ParsedLog(dir_ / "log.jsonl"),
              ::testing::Contains(HasSubstr(R"(["outside", "GET", "/hostile/beacon")")));
}

}  // namespace

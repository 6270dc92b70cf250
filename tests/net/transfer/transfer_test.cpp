// One transfer attempt against real servers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/text.h"
#include "platform/web_store.h"
#include "tests/net/support/servers.h"
#include "tests/net/transfer/transfer_fixture.h"
#include "tests/support/sockets.h"
#include "tests/support/system.h"

namespace {

using namespace std::chrono_literals;
using net::DownloadRequest;
using net::HTTPDownloader;
using nettest::Event;
using nettest::Pattern;
using nettest::RawServer;
using nettest::TransferTest;

// An HTTP server with the ordinary answers the cases below ask for.
class HttpTransferTest : public TransferTest {
 protected:
  // The routes must be in place before Start at the end, because requests can be served from then
  // on. Routes whose requests a test inspects call Note; the others leave no trace in Requests().
  void SetUp() override {
    TransferTest::SetUp();
    httplib::Server& s = http.Server();
    s.Get("/file.bin", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content(body, "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // A chunked reply carries no Content-Length, which is what the tests use this route for.
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        sink.done();
        return true;
      });
    });
    s.Get("/redirect",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file.bin"); });
    s.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    // The reply names the path without its query, so a request for /a/d.ini?v=2 yields
    // "named:/a/d.ini". A test can thus tell which address produced a file.
    s.Get(R"(/a/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content("named:" + req.path, "text/plain");
    });
    s.Get("/x.gif", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("GIF89a", "image/gif");
    });
    s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content("posted", "text/plain");
    });
    s.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content("page", "text/plain");
    });
    http.Start();
  }

  // Copies of the parts a test looks at, since the request itself belongs to the server and is
  // gone once the handler returns.
  struct Seen {
    std::string method;
    std::string target;
    std::string body;
    httplib::Headers headers;
  };

  // Runs on the server's threads while the test thread may be reading, hence the lock.
  void Note(const httplib::Request& req) {
    const std::lock_guard guard(seenLock);
    seen.push_back({req.method, req.target, req.body, req.headers});
  }

  // Returns a copy, so the caller can examine it without holding the lock while further requests
  // arrive.
  std::vector<Seen> Requests() {
    const std::lock_guard guard(seenLock);
    return seen;
  }

  const std::string body = Pattern(100000);
  nettest::HttpServer http;
  std::mutex seenLock;
  std::vector<Seen> seen;
};

TEST_F(HttpTransferTest, SavesTheWholeBodyAndReportsProgressUpToOneHundred) {
  EXPECT_EQ(Download(http.Url("/file.bin"), nettest::Wide(dir / "out.bin")), net::DL_OK);
  EXPECT_EQ(kxtest::ReadFile(dir / "out.bin"), body);

  // One progress event per block of at most 10,240 bytes, rising to 100.
  ASSERT_GE(events.size(),
            (body.size() + HTTPDownloader::kReadBlock - 1) / HTTPDownloader::kReadBlock);
  // The bound above rounds up: (100,000 + 10,239) / 10,240 gives 10, so at least ten events are
  // needed. Starting from 0 and requiring each value to be no lower than the one before allows
  // equal neighbours but no step back.
  std::intptr_t last = 0;
  for (const Event& e : events) {
    EXPECT_EQ(e.tag, 42);
    EXPECT_EQ(e.event, net::DL_EVENT_PROGRESS);
    EXPECT_EQ(e.result, 0);
    EXPECT_GE(e.argument, last);
    last = e.argument;
  }
  EXPECT_EQ(last, 100);
  const auto requests = Requests();
  // One entry shows that the download took a single request, with no retry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "HTTPDownloader");
}

TEST_F(HttpTransferTest, RejectsResponsesThatCannotBeSavedBeforeCreatingTheFile) {
  struct Case {
    const char* path;
    const char* why;
  } const cases[] = {
      {"/missing", "status 404"},
      {"/chunked", "no Content-Length"},
  };
  // Both rows use the same target name, so a file left behind by the first would also fail the
  // second.
  for (const Case& c : cases) {
    EXPECT_EQ(Download(http.Url(c.path), nettest::Wide(dir / "out.bin")), net::DL_ERR_RESPONSE)
        << c.why;
    EXPECT_FALSE(kxtest::Exists(dir / "out.bin")) << c.why;
  }
}

// An empty file name means nothing is saved. The chunked reply, refused when a file is wanted,
// then passes because its status is 200, while 404 still fails. No progress is reported in either
// case.
TEST_F(HttpTransferTest, WithoutALocalFileTheStatusAloneDecides) {
  EXPECT_EQ(Download(http.Url("/chunked"), L""), net::DL_OK);
  EXPECT_EQ(Download(http.Url("/missing"), L""), net::DL_ERR_RESPONSE);
  EXPECT_TRUE(events.empty());
}

TEST_F(HttpTransferTest, FollowsARedirectToTheFile) {
  // A download host may move a file; the saved body must be the file, not
  // the redirect's page. The name still comes from the address asked for.
  DownloadRequest request = Request(http.Url("/redirect"), nettest::Wide(dir.Path()));
  // With this flag strFile goes in as the folder and comes back as the full path, which is why the
  // request is kept here and not made through Download.
  request.bNameFromUrl = true;
  EXPECT_EQ(worker->Download(request), net::DL_OK);
  EXPECT_EQ(std::filesystem::path(request.strFile), dir / "redirect");
  EXPECT_EQ(kxtest::ReadFile(dir / "redirect"), body);

  // The route redirects to itself, so the worker has to give up by its own count. The failure is
  // reported as a bad response and leaves no file.
  EXPECT_EQ(Download(http.Url("/loop"), nettest::Wide(dir / "loop")), net::DL_ERR_RESPONSE);
  EXPECT_FALSE(kxtest::Exists(dir / "loop"));
}

// The rows cover a folder without and with a trailing slash, which must not double the separator
// or change the name, and an address ending in a slash. The last segment of "/a/" is empty, so the
// target is the folder itself and creating a file there fails.
TEST_F(HttpTransferTest, NamesTheFileAfterTheLastSegmentOfTheAddress) {
  struct Case {
    std::wstring folder;
    std::string path;
    std::int32_t result;
    std::string name;  // expected file in the folder; empty: none
  } const cases[] = {
      {nettest::Wide(dir.Path()), "/a/b.ini", net::DL_OK, "b.ini"},
      {nettest::Wide(dir.Path()) + L"/", "/a/c.ini", net::DL_OK, "c.ini"},
      {nettest::Wide(dir.Path()), "/a/", net::DL_ERR_CREATE_FILE, ""},
  };
  for (const Case& c : cases) {
    DownloadRequest request = Request(http.Url(c.path), c.folder);
    request.bNameFromUrl = true;
    EXPECT_EQ(worker->Download(request), c.result) << c.path;
    EXPECT_EQ(std::filesystem::path(request.strFile), dir / c.name) << c.path;
    if (!c.name.empty()) {
      EXPECT_EQ(kxtest::ReadFile(dir / c.name), "named:" + c.path.substr(0, c.path.find('?')))
          << c.path;
    }
  }
  // The query is part of the name; a system whose file names cannot hold
  // a "?" refuses to create the file, and nothing is saved.
  DownloadRequest query = Request(http.Url("/a/d.ini?v=2"), nettest::Wide(dir.Path()));
  query.bNameFromUrl = true;
  const bool allowed = kxtest::FileNameAllowed("d.ini?v=2");
  EXPECT_EQ(worker->Download(query), allowed ? net::DL_OK : net::DL_ERR_CREATE_FILE);
  EXPECT_EQ(std::filesystem::path(query.strFile), dir / "d.ini?v=2");
  if (allowed) {
    EXPECT_EQ(kxtest::ReadFile(dir / "d.ini?v=2"), "named:/a/d.ini");
    // Comparing the whole listing also proves that the failed row above left nothing in the
    // folder.
    EXPECT_THAT(kxtest::ListFolder(dir.Path()),
                testing::UnorderedElementsAre("b.ini", "c.ini", "d.ini?v=2"));
  } else {
    EXPECT_THAT(kxtest::ListFolder(dir.Path()), testing::UnorderedElementsAre("b.ini", "c.ini"));
  }
}

// The same address is fetched twice into the same folder. The GUID keeps the second file from
// replacing the first, and the loop below reads both back to show that each still holds its body.
TEST_F(HttpTransferTest, AUniqueNameIsAGuidAnUnderscoreAndTheLastSegment) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 2; ++i) {
    DownloadRequest request = Request(http.Url("/x.gif"), nettest::Wide(dir.Path()));
    request.bUniqueName = true;
    ASSERT_EQ(worker->Download(request), net::DL_OK);
    names.push_back(request.strFile);
  }
  // Upper-case hex digits in groups of 8, 4, 4, 4 and 12 without braces, then the underscore and
  // the name. regex_match needs the whole name to fit, so nothing may come before or after.
  const std::wregex shape(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_x\\.gif");
  for (const std::wstring& name : names) {
    EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.Path()) << app::WideToAnsi(name);
    EXPECT_TRUE(std::regex_match(std::filesystem::path(name).filename().wstring(), shape))
        << app::WideToAnsi(name);
    EXPECT_EQ(kxtest::ReadFile(app::WideToAnsi(name)), "GIF89a");
  }
  EXPECT_NE(names[0], names[1]);
}

// The query stays in the request target while the post data travels as the body. The "%E4" must
// arrive as written: decoding it or escaping its percent sign again would change what the form
// means.
TEST_F(HttpTransferTest, PostsTheBodyAsAFormWithItsContentType) {
  DownloadRequest request = Request(http.Url("/form?k=1"), nettest::Wide(dir / "reply"));
  request.SetPostData("a=1&b=%E4");
  EXPECT_EQ(worker->Download(request), net::DL_OK);
  EXPECT_EQ(kxtest::ReadFile(dir / "reply"), "posted");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/form?k=1");
  EXPECT_EQ(requests[0].body, "a=1&b=%E4");
  EXPECT_EQ(requests[0].headers.find("Content-Type")->second,
            "application/x-www-form-urlencoded; charset=UTF-8;");
  // An Expect header would ask the server for an interim reply before the body is sent, which
  // costs a wait when the server does not give one.
  EXPECT_EQ(requests[0].headers.count("Expect"), 0u);
}

// A raw blank would end the target early, because blanks separate the parts of a request line. The
// colons, the equals signs and the ampersand must stay as they are, so the address is not escaped
// as a whole.
TEST_F(HttpTransferTest, SendsBlanksInTheAddressAsPercentTwenty) {
  // A report's time of day carries a blank inside its query.
  EXPECT_EQ(Download(http.Url("/page?e9=2026-12-18 09:30:05&at=2"), L""), net::DL_OK);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/page?e9=2026-12-18%2009:30:05&at=2");
}

// Stands in for the platform's cookie store and keeps the calls in order, so a test can check both
// that a cookie was set and that none was.
class RecordingStore : public platform::WebStore {
 public:
  bool SetCookie(const std::wstring& url, const std::wstring& cookie) override {
    cookies.emplace_back(url, cookie);
    return true;
  }
  bool ClearCache() override { return true; }
  std::vector<std::pair<std::wstring, std::wstring>> cookies;
};

// The portal's web host is portal.example in these tests; the cookie for a
// handed-over page depends on it.
class PortalDeployment : public testing::Environment {
 public:
  // Runs once before the first test of the program, so the variable is in place before any worker
  // exists. The process id in the file name keeps test processes running side by side from
  // overwriting or deleting each other's file.
  void SetUp() override {
    file_ =
        testing::TempDir() + "kx-net-deployment-" + std::to_string(kxtest::ProcessId()) + ".ini";
    kxtest::WriteFile(file_, "[Hosts]\nWeb=portal.example\n");
    kxtest::SetEnvironment("QUENMOOR_DEPLOYMENT", file_);
  }
  void TearDown() override { std::remove(file_.c_str()); }

 private:
  std::string file_;
};
// Registered during static initialization, before the tests are run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
testing::Environment* const g_portalDeployment =
    testing::AddGlobalTestEnvironment(new PortalDeployment);

class ReferrerTest : public HttpTransferTest {
 protected:
  void SetUp() override {
    HttpTransferTest::SetUp();
    platform::SetWebStore(&store);
  }
  // The store is a member of the fixture, so the global pointer has to be cleared before the
  // fixture is destroyed.
  void TearDown() override { platform::SetWebStore(nullptr); }

  // Puts the hand-over state where it would be after a page was opened: the flag and the address
  // change together under the lock that FlagSet also takes.
  void OpenInPlatformBrowser(const std::wstring& url) {
    const std::lock_guard guard(handOff.lock);
    handOff.openedInPlatformBrowser = true;
    handOff.lastOpenedUrl = url;
  }
  bool FlagSet() {
    const std::lock_guard guard(handOff.lock);
    return handOff.openedInPlatformBrowser;
  }
  // The index counts requests that went through Note, in order of arrival; at() throws when there
  // are fewer. "(none)" tells a missing header from an empty one.
  std::string RefererOf(std::size_t i) {
    const auto requests = Requests();
    const auto found = requests.at(i).headers.find("Referer");
    return found == requests.at(i).headers.end() ? "(none)" : found->second;
  }

  RecordingStore store;
};

// Three requests in a row: a POST, which leaves the flag alone, a GET, which uses it up, and a
// second GET, which finds it cleared. The digest has 32 characters and the expected cookie is its
// first 28.
TEST_F(ReferrerTest, OnlyTheFirstGetAfterThePortalBrowserCarriesTheReferrer) {
  handOff.adapterDigest = L"0123456789abcdef0123456789abcdef";
  OpenInPlatformBrowser(L"http://portal.example/game?id=7");

  DownloadRequest post = Request(http.Url("/form"), L"");
  post.SetPostData("x=1");
  EXPECT_EQ(worker->Download(post), net::DL_OK);
  EXPECT_TRUE(FlagSet()) << "a POST neither uses nor clears the flag";

  EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);
  EXPECT_FALSE(FlagSet());
  EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);

  EXPECT_EQ(RefererOf(0), "(none)");
  EXPECT_EQ(RefererOf(1), "http://portal.example/game?id=7");
  EXPECT_EQ(RefererOf(2), "(none)");
  ASSERT_EQ(store.cookies.size(), 1u);
  EXPECT_EQ(store.cookies[0].first, L"http://portal.example/game?id=7");
  EXPECT_EQ(store.cookies[0].second, L"0123456789abcdef0123456789ab");
}

// The portal's name appears in the path, as the start of a longer host, with another port and as
// the user part before the @; the last two pages are not web addresses. A plain substring or
// prefix test on the address would let several of these through.
TEST_F(ReferrerTest, TheCookieGoesOnlyToAPageOnTheDeploymentsHosts) {
  handOff.adapterDigest = L"0123456789abcdef0123456789abcdef";
  const std::wstring pages[] = {
      L"http://evil.example/portal.example",
      L"http://portal.example.evil.example/",
      L"http://portal.example:8080/",
      L"http://portal.example@evil.example/",
      L"javascript:alert(1)",
      L"file:///etc/passwd",
  };
  // Each round sends exactly one noted request, so the page's index is also the index of its
  // request.
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    SCOPED_TRACE(app::WideToAnsi(pages[i]));
    OpenInPlatformBrowser(pages[i]);
    EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);
    // The referrer is sent as before; only the cookie is withheld.
    EXPECT_FALSE(FlagSet());
    EXPECT_NE(RefererOf(i), "(none)");
  }
  EXPECT_TRUE(store.cookies.empty());
  // A last page that does qualify shows that the store works and the empty list above means
  // something. It also fixes that https is accepted and that the host is compared without regard
  // to case.
  OpenInPlatformBrowser(L"https://PORTAL.example/pay.html");
  EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);
  ASSERT_EQ(store.cookies.size(), 1u);
  EXPECT_EQ(store.cookies[0].first, L"https://PORTAL.example/pay.html");
}

// A line break inside the address would end the Referer line and turn the rest into a header. The
// value is cut at the break, so the part before it is still sent.
TEST_F(ReferrerTest, AReferrerNeverStartsAHeaderOfItsOwn) {
  OpenInPlatformBrowser(L"http://portal.example/p\r\nX-Injected: 1");
  EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);
  EXPECT_EQ(RefererOf(0), "http://portal.example/p");
  EXPECT_EQ(Requests()[0].headers.count("X-Injected"), 0u);
}

// ReferrerTest's SetUp installed a store; it is taken away here to show that sending the referrer
// and clearing the flag do not depend on it.
TEST_F(ReferrerTest, WithoutAStoreTheReferrerIsStillSentAndTheFlagCleared) {
  platform::SetWebStore(nullptr);
  OpenInPlatformBrowser(L"http://portal.example/q");
  EXPECT_EQ(Download(http.Url("/page"), L""), net::DL_OK);
  EXPECT_EQ(RefererOf(0), "http://portal.example/q");
  EXPECT_FALSE(FlagSet());
}

TEST_F(HttpTransferTest, TheStopFlagEndsTheBodyAndLeavesThePartialFile) {
  // The hook runs from the first progress event, after one block and well before the 100,000 bytes
  // are in. The single event expected below means that no further block is reported once the flag
  // is set.
  onEvent = [this] { worker->Thread().SetStop(true); };
  EXPECT_EQ(Download(http.Url("/file.bin"), nettest::Wide(dir / "out.bin")), net::DL_CANCELLED);
  EXPECT_EQ(events.size(), 1u);
  // The pool deletes it; a single attempt leaves it.
  ASSERT_TRUE(kxtest::Exists(dir / "out.bin"));
  EXPECT_LT(kxtest::ReadFile(dir / "out.bin").size(), body.size());
}

TEST_F(HttpTransferTest, AStopFlagSetBeforehandSendsNothing) {
  // Set after SetUp, because RecreateWorker clears the flag on the worker it builds.
  worker->Thread().SetStop(true);
  EXPECT_EQ(Download(http.Url("/file.bin"), nettest::Wide(dir / "out.bin")), net::DL_CANCELLED);
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(kxtest::Exists(dir / "out.bin"));
}

TEST_F(HttpTransferTest, LocalFileFailures) {
  // Missing parent folders are not created on the way; the attempt fails instead.
  EXPECT_EQ(Download(http.Url("/file.bin"), nettest::Wide(dir / "no/such/folder/out.bin")),
            net::DL_ERR_CREATE_FILE);
  // /dev/full is a Linux device that opens normally but refuses writes for lack of space, so the
  // attempt gets past creating the file. Systems without it skip this part.
  if (kxtest::Exists("/dev/full")) {
    // The body is one block, so the failing write is the last one.
    EXPECT_EQ(Download(http.Url("/x.gif"), L"/dev/full"), net::DL_ERR_WRITE);
  }
}

TEST_F(TransferTest, AddressesThatCannotBeSplitFailWithoutTouchingTheNetwork) {
  // This server would answer any request with a valid reply and count the connection. The
  // addresses naming its port could therefore succeed if they were tried, and the count of 0 shows
  // that they were not.
  RawServer raw([](RawServer&, kxtest::Socket fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const std::string port = std::to_string(raw.Port());
  // Each of these makes one part of an otherwise ordinary address too long: the host, the path or
  // the user name.
  const std::string longHost(3000, 'h');
  const std::string longPath(3000, 'p');
  const std::string longUser(600, 'u');
  const std::vector<std::string> addresses = {
      "",
      "not an address",
      "ftp://127.0.0.1:" + port + "/x",
      "file:///etc/hostname",
      "gopher://127.0.0.1:" + port + "/x",
      "http://" + longHost + "/x",
      "http://127.0.0.1:" + port + "/" + longPath,
      "http://" + longUser + ":pw@127.0.0.1:" + port + "/x"};
  for (const std::string& url : addresses) {
    EXPECT_EQ(Download(nettest::Wide(url), nettest::Wide(dir / "out")), net::DL_ERR_CONNECT) << url;
  }
  EXPECT_EQ(raw.Connections(), 0);
  EXPECT_FALSE(kxtest::Exists(dir / "out"));
}

TEST_F(TransferTest, NoServerIsAConnectFailure) {
  int port = 0;
  // Binding lets the system pick a free port and report it through the argument; closing the
  // socket then leaves a number on which a connect is refused.
  const kxtest::Socket probe = kxtest::BindLoopback(-1, port);
  ASSERT_NE(probe, kxtest::kNoSocket);
  kxtest::CloseSocket(probe);  // nobody listens on that port now
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(Download(nettest::Wide(url), nettest::Wide(dir / "out")), net::DL_ERR_CONNECT);
}

TEST_F(TransferTest, AServerThatNeverAcceptsFailsAtTheConnectTimeout) {
  limits.connectTimeout = 500ms;
  // Raised so that the low-speed limit cannot be what ends the attempt within the three seconds
  // allowed below.
  limits.lowSpeedTime = 60s;
  RecreateWorker();
  // A listener whose queue is full: the kernel drops further handshakes, so
  // a connect neither succeeds nor is refused.
  int port = 0;
  const kxtest::Socket listener = kxtest::BindLoopback(0, port);
  ASSERT_NE(listener, kxtest::kNoSocket);
  std::vector<kxtest::Socket> fillers;
  // These connects are started but not accepted, so they take up the queue's places. The pause
  // gives their handshakes time to arrive before the download tries, and they stay open until it
  // is over.
  for (int i = 0; i < 4; ++i) fillers.push_back(kxtest::StartConnect(port));
  std::this_thread::sleep_for(100ms);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download(nettest::Wide(url), nettest::Wide(dir / "out")), net::DL_ERR_CONNECT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  for (const kxtest::Socket fd : fillers) kxtest::CloseSocket(fd);
  kxtest::CloseSocket(listener);
}

// Replies that a well-behaved server never sends, written byte for byte.
TEST_F(TransferTest, MalformedAndUnusualReplies) {
  struct Case {
    const char* what;
    std::string reply;
    std::int32_t result;
    bool fileExists;
    std::string content;
  } const cases[] = {
      {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", net::DL_OK, true, ""},
      {"HTTP/1.0 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", net::DL_OK,
       true, "hello"},
      {"closes before the announced length",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + Pattern(500), net::DL_ERR_READ, true,
       Pattern(500)},
      {"closes right after the headers", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       net::DL_ERR_READ, true, ""},
      {"more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + Pattern(20),
       net::DL_ERR_READ, true, ""},
      {"garbage status line", "FOO BAR BAZ\r\n\r\nhello", net::DL_ERR_RESPONSE, false, ""},
      {"status that is not a number", "HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok",
       net::DL_ERR_RESPONSE, false, ""},
      {"nothing at all", "", net::DL_ERR_RESPONSE, false, ""},
      {"no length, body until close", "HTTP/1.1 200 OK\r\n\r\nhello", net::DL_ERR_RESPONSE, false,
       ""},
      {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nxy",
       net::DL_ERR_RESPONSE, false, ""},
      {"a length beyond any file", "HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999\r\n\r\nab",
       net::DL_ERR_RESPONSE, false, ""},
      {"two different lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc", net::DL_ERR_RESPONSE,
       false, ""},
      {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nno", net::DL_ERR_RESPONSE,
       false, ""},
  };
  for (const Case& c : cases) {
    // The server lives inside the loop body, so its destructor joins the thread before the case it
    // refers to changes. Each row also gets its own port.
    RawServer raw(
        [&c](RawServer&, kxtest::Socket fd, const std::string&) { RawServer::Send(fd, c.reply); });
    const std::filesystem::path file = dir / "out";
    EXPECT_EQ(Download(raw.Url("/f"), nettest::Wide(file)), c.result) << c.what;
    EXPECT_EQ(kxtest::Exists(file), c.fileExists) << c.what;
    // Contents are compared after a success; a failed attempt is held to whether the file exists.
    // The rows show where creation happens: once the headers are accepted, even if no body byte
    // follows.
    if (c.fileExists && c.result == net::DL_OK) {
      EXPECT_EQ(kxtest::ReadFile(file), c.content) << c.what;
    }
    // Without this, a file from one row would make the next row's existence check meaningless.
    // Removing a file that is not there is no error.
    std::filesystem::remove(file);
  }
}

TEST_F(TransferTest, ASilentServerIsAbandonedAtTheLowSpeedLimit) {
  struct Case {
    const char* what;
    std::string sent;
    std::int32_t result;
  } const cases[] = {
      {"never answers", "", net::DL_ERR_RESPONSE},
      {"stalls in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
       net::DL_ERR_READ},
      // The whole announced body is in; only the closing is missing.
      {"keeps the connection open after the body",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", net::DL_OK},
  };
  for (const Case& c : cases) {
    RawServer raw([&c](RawServer& server, kxtest::Socket fd, const std::string&) {
      RawServer::Send(fd, c.sent);
      // Holds the connection open without sending, so the client has to be the one that gives up.
      // The server's destructor ends this wait early, so a row does not take the full 20 seconds.
      server.WaitForShutdown(20s);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(raw.Url("/f"), nettest::Wide(dir / "out")), c.result) << c.what;
    // libcurl averages the speed over its last five seconds, so after some
    // bytes the limit bites that much later.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << c.what;
  }
  // The rows share one file. Finding just "hello" shows that the last download replaced whatever
  // the stalled one had left.
  EXPECT_EQ(kxtest::ReadFile(dir / "out"), "hello");
}

// Ends with the blank line that closes the headers, so a body can be appended directly. The length
// is a mere claim and need not match what follows.
std::string Announcing(std::int64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_F(TransferTest, ABodyOverTheRequestsCapIsNeverSaved) {
  // A body of exactly 1000 bytes passes and an announced 1001 is refused, so the cap is inclusive.
  // The chunked row's size line is hexadecimal: 1388 is 5000 bytes, five times the cap.
  constexpr std::int64_t kCap = 1000;
  struct Case {
    const char* what;
    std::string reply;
    std::int32_t result;
    bool fileExists;
  } const cases[] = {
      {"exactly at the cap", Announcing(kCap) + Pattern(kCap), net::DL_OK, true},
      {"announced one byte over", Announcing(kCap + 1) + Pattern(kCap + 1), net::DL_ERR_RESPONSE,
       false},
      {"announced far over, nothing sent", Announcing(512 << 20), net::DL_ERR_RESPONSE, false},
      {"no length, over the cap until close", "HTTP/1.1 200 OK\r\n\r\n" + Pattern(5 * kCap),
       net::DL_ERR_RESPONSE, false},
      {"chunked, over the cap",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + Pattern(5000) +
           "\r\n0\r\n\r\n",
       net::DL_ERR_RESPONSE, false},
      // Within the cap by its word, over it in fact.
      {"a lying length", Announcing(kCap / 2) + Pattern(5 * kCap), net::DL_ERR_READ, true},
  };
  for (const Case& c : cases) {
    RawServer raw(
        [&c](RawServer&, kxtest::Socket fd, const std::string&) { RawServer::Send(fd, c.reply); });
    const std::filesystem::path file = dir / "out";
    DownloadRequest request = Request(raw.Url("/f"), nettest::Wide(file));
    // Replaces the fixture's larger default for this one request; the cap belongs to the request
    // and not to the worker's limits.
    request.maxBytes = kCap;
    EXPECT_EQ(worker->Download(request), c.result) << c.what;
    EXPECT_EQ(kxtest::Exists(file), c.fileExists) << c.what;
    if (c.result == net::DL_OK) {
      // Here 500 bytes are announced and 5000 sent. The headers pass the cap, so the file exists,
      // but it may hold no more than those 500.
      EXPECT_EQ(kxtest::ReadFile(file), Pattern(kCap)) << c.what;
    } else if (c.fileExists) {
      // Left for the pool to delete, and never past what was announced.
      EXPECT_LE(kxtest::ReadFile(file).size(), static_cast<std::size_t>(kCap / 2)) << c.what;
    }
    std::filesystem::remove(file);
  }
}

TEST_F(TransferTest, ATricklingServerIsCutOffAtTheRequestsTimeLimit) {
  // Fast enough for the low-speed limit never to bite: only the time limit
  // can end these. Without it each would complete, after half a minute.
  limits.lowSpeedTime = 60s;
  RecreateWorker();
  std::string padding;
  // Each line has 19 bytes, so 40 lines and the four closing bytes make 764; at 50 ms apiece they
  // would take about 38 seconds. The 600 bytes of the body row would take 30.
  for (int i = 0; i < 40; ++i) padding += "X-Pad: 0123456789\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string trickled;
    std::int32_t result;
  } const cases[] = {
      {"in the headers", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", padding + "\r\nok",
       net::DL_ERR_RESPONSE},
      {"in the body", Announcing(600), Pattern(600), net::DL_ERR_READ},
  };
  for (const Case& c : cases) {
    RawServer raw([&c](RawServer& server, kxtest::Socket fd, const std::string&) {
      // The head goes out at once and the rest byte by byte. Trickle returns early when the client
      // has hung up or the server shuts down, so the row ends soon after the time limit.
      if (RawServer::Send(fd, c.head)) server.Trickle(fd, c.trickled, 50ms);
    });
    DownloadRequest request = Request(raw.Url("/f"), nettest::Wide(dir / "out"));
    // About twenty bytes arrive in this time. In the first row that is still inside the headers,
    // hence a response error; in the second the headers are complete, hence a read error.
    request.timeLimit = 1s;
    EXPECT_EQ(worker->Download(request), c.result) << c.what;
  }
}

TEST_F(TransferTest, TheStopFlagIsSeenInsideABlockedTransfer) {
  // With this limit at a minute and the server silent for up to 20 seconds, the flag alone can end
  // the download within the 2.5 seconds checked below.
  limits.lowSpeedTime = 60s;
  RecreateWorker();
  RawServer raw([](RawServer& server, kxtest::Socket fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    server.WaitForShutdown(20s);
  });
  // The flag has to come from another thread because Download blocks this one. After 300 ms the
  // ten bytes are long in and the transfer is waiting for more.
  std::thread stopper([this] {
    std::this_thread::sleep_for(300ms);
    worker->Thread().SetStop(true);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download(raw.Url("/f"), nettest::Wide(dir / "out")), net::DL_CANCELLED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  // A thread must be joined before its object is destroyed, or the program terminates; it also
  // uses the fixture's worker.
  stopper.join();
}

}  // namespace

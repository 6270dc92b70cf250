// The two-worker pool and the module's request operations, against real
// servers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/handoff.h"
#include "app/text.h"
#include "net/download_pool.h"
#include "net/download_request.h"
#include "net/requests.h"
#include "tests/net/support/servers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using net::CDownloadPool;
using net::DownloadRequest;
using nettest::RawServer;

// Tags as a caller gives them; none is 0, the tag of a request that names none.
constexpr std::int32_t kVersionFileTag = 20;
constexpr std::int32_t kInstallerTag = 21;
constexpr std::int32_t kInstallReportTag = 23;
constexpr std::int32_t kActivityReportTag = 25;

// Every callback the pool makes, from whichever worker makes it.
class Recorder {
 public:
  // Holds copies, so an entry stays readable after the callback has returned and the request is
  // gone.
  struct Entry {
    std::int32_t tag;
    std::int32_t event;
    std::int32_t result;
    std::wstring file;  // of the finished request
    std::thread::id thread;
  };

  static void Callback(void* context, std::int32_t tag, std::int32_t event, std::int32_t result,
                       std::intptr_t argument) {
    auto* self = static_cast<Recorder*>(context);
    std::function<void(std::int32_t, std::int32_t)> hook;
    {
      const std::lock_guard guard(self->m_lock);
      Entry entry{tag, event, result, {}, std::this_thread::get_id()};
      // The argument is read as a request for a finished event alone; the other events carry
      // something else there.
      if (event == net::DL_EVENT_FINISHED) entry.file = net::RequestFromArgument(argument)->strFile;
      self->m_entries.push_back(entry);
      // Copied under the lock but run after it is released. A hook that blocks while m_lock is
      // held would stall Count, WaitForCount and the other worker's callbacks.
      hook = self->m_hook;
    }
    // Waiters are woken before the hook runs, so a test can see a finish event whose hook is still
    // blocking.
    self->m_cv.notify_all();
    if (hook) hook(tag, event);
  }

  // Runs on the worker inside each callback, after it is recorded.
  void SetHook(std::function<void(std::int32_t, std::int32_t)> hook) {
    const std::lock_guard guard(m_lock);
    m_hook = std::move(hook);
  }

  // A negative tag counts the event under every tag, which leaves 0 and up free as real tags:
  // Count(event, 2) counts tag 2 alone.
  int Count(std::int32_t event, std::int32_t tag = -1) {
    const std::lock_guard guard(m_lock);
    return CountLocked(event, tag);
  }

  // True once at least that many events are recorded, false on timeout. To prove that no more
  // came, a test has to look again with Count.
  bool WaitForCount(std::int32_t event, int count, std::chrono::milliseconds timeout,
                    std::int32_t tag = -1) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, timeout, [&] { return CountLocked(event, tag) >= count; });
  }

  std::vector<Entry> Entries() {
    const std::lock_guard guard(m_lock);
    return m_entries;
  }

 private:
  // The caller must hold m_lock. The mutex is not recursive, so the public methods share this
  // helper instead of calling each other.
  int CountLocked(std::int32_t event, std::int32_t tag) const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
      return e.event == event && (tag < 0 || e.tag == tag);
    }));
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Entry> m_entries;
  std::function<void(std::int32_t, std::int32_t)> m_hook;
};

// Holds server handlers until the test lets them answer.
class Gate {
 public:
  // Runs on a server thread: the handler counts itself active, then waits for an open gate or a
  // permit. A permit is used up by the one handler it lets through, while an open gate spends
  // none.
  void Pass() {
    std::unique_lock lock(m_lock);
    ++m_active;
    m_maxActive = std::max(m_maxActive, m_active);
    // Wakes WaitForActive, which waits on the same condition variable as the held handlers;
    // notify_all is needed because both kinds of waiter share it.
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_open || m_permits > 0; });
    if (!m_open) --m_permits;
    --m_active;
    m_cv.notify_all();
  }
  // Permits add up and stay until used, so one released early lets a later handler pass at once.
  void Release(int count) {
    const std::lock_guard guard(m_lock);
    m_permits += count;
    m_cv.notify_all();
  }
  // Lasting: nothing closes the gate again, so handlers that arrive later pass straight through.
  void Open() {
    const std::lock_guard guard(m_lock);
    m_open = true;
    m_cv.notify_all();
  }
  // Waits for exactly this number of held handlers, not for at least as many.
  bool WaitForActive(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, timeout, [&] { return m_active == count; });
  }
  int MaxActive() {
    const std::lock_guard guard(m_lock);
    return m_maxActive;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  int m_active = 0;
  int m_maxActive = 0;
  int m_permits = 0;
  bool m_open = false;
};

// Serves one route for each behaviour the tests need: /gate holds its answer, /file.bin sends the
// body, /fail notes the time and answers 500, /form keeps what was posted. The tests start the
// pool themselves, because starting it is part of what they check.
class PoolTest : public testing::Test {
 protected:
  // A proxy named in the environment could otherwise take the requests meant for loopback.
  PoolTest() { nettest::ClearProxyEnvironment(); }

  void SetUp() override {
    httplib::Server& s = http.Server();
    s.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
      gate.Pass();
      res.set_content("through", "text/plain");
    });
    s.Get("/file.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    s.Get("/fail", [this](const httplib::Request&, httplib::Response& res) {
      {
        // Handlers can run on different server threads, so failTimes and postedBody share this
        // lock, and the tests take it before they read either.
        const std::lock_guard guard(failLock);
        failTimes.push_back(Clock::now());
      }
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    s.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
      {
        const std::lock_guard guard(failLock);
        postedBody = req.body;
      }
      res.set_content("ok", "text/plain");
    });
    // Started after the routes are in place, so the handler table does not change while requests
    // are served.
    http.Start();
  }

  // The gate opens first, or handlers still waiting in Pass() would never return and the server
  // could not finish. The pool is then stopped while the recorder its callbacks write to still
  // exists.
  void TearDown() override {
    gate.Open();
    pool.Stop();
  }

  // The tag and the retry count keep the record's defaults, so a test sets just what it is about.
  DownloadRequest Request(const std::string& path, const std::wstring& file) {
    DownloadRequest request;
    request.strUrl = http.Url(path);
    request.strFile = file;
    request.pfnCallback = &Recorder::Callback;
    request.pContext = &recorder;
    // Above every body served here; the cap has cases of its own.
    request.maxBytes = 4 << 20;
    return request;
  }

  Recorder recorder;
  Gate gate;
  kxtest::TempDir dir{"kx-net"};
  // Within the cap of every kind of request, and more than one read block.
  const std::string body = std::string(12000, 'z');
  std::mutex failLock;
  std::vector<Clock::time_point> failTimes;
  std::string postedBody;
  nettest::HttpServer http;
  app::HandOff handOff;
  // Declared last and so destroyed first, before the recorder, hand-off and server that its
  // workers use.
  CDownloadPool pool{&handOff};
};

TEST_F(PoolTest, TwoRequestsRunAtOnceAndAThirdWaitsForAFreeWorker) {
  ASSERT_TRUE(pool.Start());
  EXPECT_TRUE(pool.Start()) << "a second start keeps the running workers";
  for (int i = 0; i < 3; ++i) {
    DownloadRequest request = Request("/gate", nettest::Wide(dir / ("out" + std::to_string(i))));
    // The tags 0, 1 and 2 give the queue order, so the third request can be counted by itself.
    request.nTag = i;
    ASSERT_TRUE(pool.AddRequest(request));
  }
  ASSERT_TRUE(gate.WaitForActive(2, 5s));
  // Two handlers now hold both workers. The pause gives a third start, if the pool wrongly made
  // one, time to show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(recorder.Count(net::DL_EVENT_STARTED), 2);
  EXPECT_EQ(recorder.Count(net::DL_EVENT_STARTED, 2), 0) << "requests are served in order";

  // One permit frees one worker, and that worker must take up tag 2. The two permits released next
  // cover the handlers still held: 1 + 2 passes for three requests.
  gate.Release(1);
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_STARTED, 1, 5s, 2));
  gate.Release(2);
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 3, 5s));
  // The peak is taken at the server, so it also rules out a third connection that made no start
  // event.
  EXPECT_EQ(gate.MaxActive(), 2);
  for (const auto& e : recorder.Entries()) {
    if (e.event == net::DL_EVENT_FINISHED) {
      EXPECT_EQ(e.result, net::DL_OK);
    }
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kxtest::ReadFile(dir / ("out" + std::to_string(i))), "through");
  }
}

TEST_F(PoolTest, ReportsStartProgressAndFinishOnAWorkerThread) {
  // The path is a folder here. With bNameFromUrl the last part of the address is added to it,
  // which gives file.bin inside the folder.
  DownloadRequest request = Request("/file.bin", nettest::Wide(dir.Path()));
  request.bNameFromUrl = true;
  request.nTag = kVersionFileTag;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(request));
  request = DownloadRequest();  // the pool keeps its own copy
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 1, 5s));

  const auto entries = recorder.Entries();
  // One start, at least one progress and one finish. The loop below requires everything between
  // the first and last entries to be progress.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries.front().event, net::DL_EVENT_STARTED);
  EXPECT_EQ(entries.front().result, 0);
  EXPECT_EQ(entries.back().event, net::DL_EVENT_FINISHED);
  EXPECT_EQ(entries.back().result, net::DL_OK);
  EXPECT_EQ(std::filesystem::path(entries.back().file), dir / "file.bin");
  for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
    EXPECT_EQ(entries[i].event, net::DL_EVENT_PROGRESS);
  }
  for (const auto& e : entries) {
    EXPECT_EQ(e.tag, kVersionFileTag);
    EXPECT_NE(e.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(kxtest::ReadFile(dir / "file.bin"), body);
}

TEST_F(PoolTest, RetriesAboutASecondApartThenFinishesOnceAndDeletesTheOlderFile) {
  // An older file of the same name, say a previous installer.
  kxtest::WriteFile(dir / "setup.exe", "old installer");
  DownloadRequest request = Request("/fail", nettest::Wide(dir / "setup.exe"));
  // Counts the attempts after the first, so 2 means three requests at the server.
  request.nRetry = 2;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(request));
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 1, 10s));
  // The file is removed after the finish callback returns, so the check has to wait a little. A
  // wrong second finish would also show in this time.
  std::this_thread::sleep_for(200ms);

  {
    const std::lock_guard guard(failLock);
    ASSERT_EQ(failTimes.size(), 3u);
    for (std::size_t i = 1; i < failTimes.size(); ++i) {
      const auto gap = failTimes[i] - failTimes[i - 1];
      // Measured between arrivals at the server, so the bounds leave slack around the one-second
      // pause.
      EXPECT_GE(gap, 900ms);
      EXPECT_LT(gap, 2s);
    }
  }
  EXPECT_EQ(recorder.Count(net::DL_EVENT_FINISHED), 1);
  EXPECT_EQ(recorder.Entries().back().result, net::DL_ERR_RESPONSE);
  EXPECT_FALSE(kxtest::Exists(dir / "setup.exe"));
}

TEST_F(PoolTest, AFailedRequestKeepsItsFileWhenAskedAndNeverRemovesAFolder) {
  kxtest::WriteFile(dir / "keep.txt", "keep me");
  DownloadRequest keep = Request("/fail", nettest::Wide(dir / "keep.txt"));
  // Keeps the existing file through the failure; the retry test shows that without this setting it
  // is deleted.
  keep.bDeleteOnFail = false;
  // Fails before naming, so the path is still the folder.
  const std::filesystem::path folder = dir / "named";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  DownloadRequest named = Request("/fail", nettest::Wide(folder));
  named.bNameFromUrl = true;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(keep));
  ASSERT_TRUE(pool.AddRequest(named));
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 2, 5s));
  // A wrong deletion would come after the finish events, so checking at once could miss it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(kxtest::ReadFile(dir / "keep.txt"), "keep me");
  EXPECT_TRUE(kxtest::Exists(folder));
}

TEST_F(PoolTest, ABodyAgainstItsLengthOrOverItsCapFailsAndItsFileIsDeleted) {
  constexpr std::int64_t kCap = 1000;
  struct Case {
    const char* what;
    std::string reply;
    std::int32_t result;
  } const cases[] = {
      {"closes early", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + std::string(600, 's'),
       net::DL_ERR_READ},
      {"sends more", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(200, 'm'),
       net::DL_ERR_READ},
      {"announces more than the cap",
       "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'o'),
       net::DL_ERR_RESPONSE},
      {"no length, over the cap until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'n'),
       net::DL_ERR_RESPONSE},
  };
  ASSERT_TRUE(pool.Start());
  // Runs on over the rows, because the recorder keeps its entries: row one waits for the first
  // finish, row two for the second.
  int finished = 0;
  for (const Case& c : cases) {
    // An older file of the name goes too, as with any failure.
    kxtest::WriteFile(dir / "body.bin", "older");
    RawServer raw(
        [&c](RawServer&, kxtest::Socket fd, const std::string&) { RawServer::Send(fd, c.reply); });
    DownloadRequest request = Request("/", nettest::Wide(dir / "body.bin"));
    request.strUrl = raw.Url("/body.bin");
    request.maxBytes = kCap;
    ASSERT_TRUE(pool.AddRequest(request));
    ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, ++finished, 5s)) << c.what;
    EXPECT_EQ(recorder.Entries().back().result, c.result) << c.what;
    // Polled because the deletion follows the finish event on the worker.
    const auto deadline = Clock::now() + 2s;
    while (kxtest::Exists(dir / "body.bin") && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(kxtest::Exists(dir / "body.bin")) << c.what;
  }
}

TEST_F(PoolTest, TheTimeLimitCoversEveryAttemptOfARequest) {
  // A hundred retries a second apart would take well over the wait below,
  // which is also shorter than the default limit.
  DownloadRequest request = Request("/fail", nettest::Wide(dir / "retried"));
  request.nRetry = 100;
  request.timeLimit = 3s;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(request));
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 1, 20s));
  // When the time runs out between attempts, the result is the last attempt's error, here the 500
  // answer.
  EXPECT_EQ(recorder.Entries().back().result, net::DL_ERR_RESPONSE);
  // Pauses of at least a second leave room for three attempts at most; none
  // starts once the time is up.
  const std::lock_guard guard(failLock);
  EXPECT_GE(failTimes.size(), 2u) << "retries still run within the limit";
  EXPECT_LE(failTimes.size(), 3u);
}

TEST_F(PoolTest, PostDataIsCopiedIntoTheQueue) {
  {
    DownloadRequest request = Request("/form", L"");
    request.SetPostData("report=1&x=%20");
    ASSERT_TRUE(pool.Start());
    ASSERT_TRUE(pool.AddRequest(request));
  }  // the caller's record and its buffer are gone
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 1, 5s));
  const std::lock_guard guard(failLock);
  // The %20 must arrive as three characters: the data is sent as given, neither decoded nor
  // encoded again.
  EXPECT_EQ(postedBody, "report=1&x=%20");
}

TEST_F(PoolTest, StopDuringTheBodyCancelsWithoutAFinishAndDeletesThePartialFile) {
  RawServer raw([](RawServer& server, kxtest::Socket fd, const std::string&) {
    // Sends 50000 of the announced 1000000 bytes and then keeps the connection open, so the worker
    // is still inside the body when Stop comes.
    RawServer::Send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(50000, 'p'));
    server.WaitForShutdown(30s);
  });
  DownloadRequest request = Request("/", nettest::Wide(dir / "partial.bin"));
  request.strUrl = raw.Url("/big.bin");
  // Retries are allowed on purpose; a single connection at the end then proves that the stop, not
  // a lack of retries, ended the request.
  request.nRetry = 3;
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(request));
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_PROGRESS, 1, 5s));
  // The file is seen during the transfer, so its absence later means it was deleted and not that
  // it was never created.
  ASSERT_TRUE(kxtest::Exists(dir / "partial.bin"));

  const auto start = Clock::now();
  pool.Stop();
  // The server would hold the connection for up to 30 seconds, so a return within 2 shows that
  // Stop breaks off a waiting read.
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(pool.IsStarted());
  EXPECT_EQ(recorder.Count(net::DL_EVENT_FINISHED), 0);
  EXPECT_FALSE(kxtest::Exists(dir / "partial.bin"));
  EXPECT_EQ(raw.Connections(), 1) << "a stopped request is not retried";
}

TEST_F(PoolTest, StopDiscardsQueuedRequestsAndReturnsPromptlyWhenIdle) {
  ASSERT_TRUE(pool.Start());
  for (int i = 0; i < 3; ++i) {
    DownloadRequest request = Request("/gate", nettest::Wide(dir / ("q" + std::to_string(i))));
    request.nTag = i;
    ASSERT_TRUE(pool.AddRequest(request));
  }
  ASSERT_TRUE(gate.WaitForActive(2, 5s));
  auto start = Clock::now();
  pool.Stop();
  EXPECT_LT(Clock::now() - start, 2s);
  // Opened after Stop, so the held handlers now answer. The pause shows that these late answers
  // cause no further event and that the third request never started.
  gate.Open();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(recorder.Count(net::DL_EVENT_STARTED), 2);
  EXPECT_EQ(recorder.Count(net::DL_EVENT_FINISHED), 0);

  // Built without a hand-off. The short sleep lets its workers settle into waiting for requests,
  // and Stop then has to wake them.
  CDownloadPool idle;
  ASSERT_TRUE(idle.Start());
  std::this_thread::sleep_for(100ms);
  start = Clock::now();
  idle.Stop();
  EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(PoolTest, StopLetsGoOfAWorkerBlockedInItsCallbackAfterTheBound) {
  // Shared with the worker, which may outlive this test's stack frame.
  struct Hold {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    bool returned = false;
  };
  const auto hold = std::make_shared<Hold>();
  // The hook holds its own reference to the shared state, which keeps the mutex alive for as long
  // as the worker needs it. Events before the finish pass through unblocked.
  recorder.SetHook([hold](std::int32_t, std::int32_t event) {
    if (event != net::DL_EVENT_FINISHED) return;
    std::unique_lock held(hold->lock);
    hold->cv.wait(held, [&] { return hold->release; });
    hold->returned = true;
    hold->cv.notify_all();
  });
  kxtest::WriteFile(dir / "stuck", "old");
  ASSERT_TRUE(pool.Start());
  ASSERT_TRUE(pool.AddRequest(Request("/fail", nettest::Wide(dir / "stuck"))));
  // Returns although the hook is blocking, because the recorder notifies its waiters before it
  // runs the hook.
  ASSERT_TRUE(recorder.WaitForCount(net::DL_EVENT_FINISHED, 1, 5s));

  const auto start = Clock::now();
  pool.Stop();
  const auto took = Clock::now() - start;
  // The lower bound shows that Stop really waited for the worker, with 100 ms of slack; the upper
  // one shows that it then gave up.
  EXPECT_GE(took, CDownloadPool::kStopWait - 100ms);
  EXPECT_LT(took, CDownloadPool::kStopWait + 1s);
  // Still there because the worker deletes the file after its callback returns, and the callback
  // has not returned yet.
  EXPECT_TRUE(kxtest::Exists(dir / "stuck"));

  // Let go, the worker still finishes its request safely on its own.
  {
    std::unique_lock held(hold->lock);
    hold->release = true;
    hold->cv.notify_all();
    // wait_for gives up the lock while it waits, which lets the hook wake, set returned and
    // notify.
    ASSERT_TRUE(hold->cv.wait_for(held, 5s, [&] { return hold->returned; }));
  }
  const auto deadline = Clock::now() + 5s;
  while (kxtest::Exists(dir / "stuck") && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(kxtest::Exists(dir / "stuck"));
}

// The module's request operations, reporting through a callback that hands
// finished requests on and ignores the other events.
class RequestOperationsTest : public PoolTest {
 protected:
  // Keeps the request's time limit as well, so a test can check the bound that each operation has
  // set.
  struct Finished {
    std::int32_t tag;
    std::int32_t result;
    std::wstring file;
    std::chrono::milliseconds timeLimit;
  };

  // The request is read inside the callback and its fields copied; the pointer itself is not kept.
  static void OnFinished(void* context, std::int32_t tag, std::int32_t result,
                         const DownloadRequest* request) {
    auto* self = static_cast<RequestOperationsTest*>(context);
    {
      const std::lock_guard guard(self->m_lock);
      self->m_finished.push_back({tag, result, request->strFile, request->timeLimit});
    }
    self->m_cv.notify_all();
  }

  static void ModuleCallback(void* context, std::int32_t tag, std::int32_t event,
                             std::int32_t result, std::intptr_t argument) {
    if (event != net::DL_EVENT_FINISHED) return;
    OnFinished(context, tag, result, net::RequestFromArgument(argument));
  }

  // Returns what has arrived even when the bound runs out, so callers check the size before they
  // index. With enough entries already there it returns at once.
  std::vector<Finished> WaitForFinished(std::size_t count, std::chrono::seconds bound = 5s) {
    std::unique_lock lock(m_lock);
    m_cv.wait_for(lock, bound, [&] { return m_finished.size() >= count; });
    return m_finished;
  }

  // Counts its calls, so a test can show that the folder is not asked for when no request is made.
  net::PathSource Folder(const std::wstring& folder) {
    return [this, folder] {
      ++folderCalls;
      return folder;
    };
  }

  net::RequestTarget Target() { return {&pool, &ModuleCallback, this}; }

  int folderCalls = 0;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Finished> m_finished;
};

TEST_F(RequestOperationsTest, TheVersionFileIsRequestedOncePerProcess) {
  bool requested = false;
  // A null pool must leave the flag unset, or a later call with a pool would wrongly count as a
  // repeat.
  net::RequestVersionFile({nullptr, &ModuleCallback, this}, requested, kVersionFileTag,
                          http.Url("/file.bin"), Folder(nettest::Wide(dir.Path())));
  EXPECT_FALSE(requested) << "without a pool nothing is queued and the flag stays unset";
  EXPECT_EQ(folderCalls, 0);

  net::RequestVersionFile(Target(), requested, kVersionFileTag, http.Url("/file.bin"),
                          Folder(nettest::Wide(dir.Path())));
  // The flag is already set by the call above, so this one must queue nothing and must not ask for
  // the folder.
  net::RequestVersionFile(Target(), requested, kVersionFileTag, http.Url("/file.bin"),
                          Folder(nettest::Wide(dir.Path())));
  EXPECT_TRUE(requested);
  EXPECT_TRUE(pool.IsStarted());
  WaitForFinished(1);
  // Leaves time for a wrong second finish. The next WaitForFinished(1) then returns the current
  // list without waiting.
  std::this_thread::sleep_for(300ms);
  const auto finished = WaitForFinished(1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(folderCalls, 1);
  EXPECT_EQ(finished[0].tag, kVersionFileTag);
  EXPECT_EQ(finished[0].result, net::DL_OK);
  EXPECT_EQ(std::filesystem::path(finished[0].file), dir / "file.bin");
  EXPECT_EQ(kxtest::ReadFile(dir / "file.bin"), body);
}

TEST_F(RequestOperationsTest, TheInstallerGoesToItsPathUnchanged) {
  // The source gives a full file path, so the file is named Upgrade.exe although the address ends
  // in file.bin.
  net::RequestInstaller(Target(), kInstallerTag, http.Url("/file.bin"),
                        Folder(nettest::Wide(dir / "Upgrade.exe")));
  const auto finished = WaitForFinished(1);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].tag, kInstallerTag);
  EXPECT_EQ(finished[0].result, net::DL_OK);
  EXPECT_EQ(std::filesystem::path(finished[0].file), dir / "Upgrade.exe");
  EXPECT_EQ(kxtest::ReadFile(dir / "Upgrade.exe"), body);
}

TEST_F(RequestOperationsTest, TempFileDownloadsAreNamedOrTakeTheAddressName) {
  const std::wstring temp = nettest::Wide(dir.Path()) + L"/";
  // An empty name takes file.bin from the address, while the next call's report.gif is used as
  // given. Both land in the temp folder.
  net::RequestToTempFile(Target(), http.Url("/file.bin"), kActivityReportTag, L"", Folder(temp));
  net::RequestToTempFile(Target(), http.Url("/fail"), kInstallReportTag, L"report.gif",
                         Folder(temp));
  auto finished = WaitForFinished(2);
  ASSERT_EQ(finished.size(), 2u);
  // Two workers finish in either order; sorted by tag, the install report (23) comes before the
  // activity report (25).
  std::sort(finished.begin(), finished.end(),
            [](const Finished& a, const Finished& b) { return a.tag < b.tag; });
  EXPECT_EQ(finished[0].tag, kInstallReportTag);
  EXPECT_EQ(finished[0].result, net::DL_ERR_RESPONSE) << "a failed report is still reported";
  EXPECT_EQ(std::filesystem::path(finished[0].file), dir / "report.gif");
  EXPECT_EQ(finished[1].tag, kActivityReportTag);
  EXPECT_EQ(std::filesystem::path(finished[1].file), dir / "file.bin");
  EXPECT_TRUE(kxtest::Exists(dir / "file.bin"));
}

TEST_F(RequestOperationsTest, EachKindOfRequestHasItsOwnBounds) {
  // A body at the cap is taken (here it breaks off, so the read fails); one
  // byte more is refused before the file is created.
  struct Case {
    const char* what;
    std::function<void(const std::wstring& url)> queue;
    std::int64_t cap;
    std::chrono::milliseconds timeLimit;
  } const cases[] = {
      {"version file",
       [this](const std::wstring& url) {
         // A fresh flag for each call. With a shared one the second round would be skipped as
         // already requested.
         bool requested = false;
         net::RequestVersionFile(Target(), requested, kVersionFileTag, url,
                                 Folder(nettest::Wide(dir.Path())));
       },
       64 << 10, 30s},
      {"installer",
       [this](const std::wstring& url) {
         net::RequestInstaller(Target(), kInstallerTag, url,
                               Folder(nettest::Wide(dir / "Upgrade.exe")));
       },
       std::int64_t{1} << 30, 30min},
      {"report",
       [this](const std::wstring& url) {
         net::RequestToTempFile(Target(), url, kActivityReportTag, L"ActiveStat.tmp",
                                Folder(nettest::Wide(dir.Path()) + L"/"));
       },
       16 << 10, 30s},
  };
  // Grows over both loops because m_finished is never emptied: three kinds with two sizes each
  // make six finishes.
  std::size_t finished = 0;
  for (const Case& c : cases) {
    // For the report, 16384 announced bytes are accepted and the three sent bytes then end in a
    // read error, while 16385 is refused as a bad response. The two results show on which side of
    // the cap the request fell.
    for (const std::int64_t announced : {c.cap, c.cap + 1}) {
      RawServer raw([announced](RawServer&, kxtest::Socket fd, const std::string&) {
        RawServer::Send(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\nabc");
      });
      c.queue(raw.Url("/app.ini"));
      const auto all = WaitForFinished(++finished);
      ASSERT_EQ(all.size(), finished) << c.what;
      EXPECT_EQ(all.back().result, announced == c.cap ? net::DL_ERR_READ : net::DL_ERR_RESPONSE)
          << c.what << " announcing " << announced;
      EXPECT_EQ(all.back().timeLimit, c.timeLimit) << c.what;
    }
  }
}

TEST_F(RequestOperationsTest, TricklingHostsHoldTheWorkersOnlyUntilTheirTimeLimit) {
  // Each trickle would last close to a minute, and the wait below is shorter
  // than the default limit; a request queued behind two of them still
  // finishes once their time is up.
  const auto trickle = [](RawServer& server, kxtest::Socket fd, const std::string&) {
    if (RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) {
      // 1000 bytes with a 50 ms pause after each take about 50 seconds, and data keeps arriving
      // throughout, so a limit on silence alone would not end the transfer.
      server.Trickle(fd, std::string(1000, 't'), 50ms);
    }
  };
  RawServer first(trickle);
  RawServer second(trickle);
  ASSERT_TRUE(pool.Start());
  int i = 0;
  for (RawServer* host : {&first, &second}) {
    // Built by hand because the report operation sets 30 seconds, and this test needs a limit of
    // one.
    DownloadRequest report;
    report.strUrl = host->Url("/ps.gif");
    report.strFile = nettest::Wide(dir / ("report" + std::to_string(i++)));
    report.nTag = kActivityReportTag;
    report.pfnCallback = &ModuleCallback;
    report.pContext = this;
    report.timeLimit = 1s;
    ASSERT_TRUE(pool.AddRequest(report));
  }
  const auto deadline = Clock::now() + 10s;
  while ((first.Connections() == 0 || second.Connections() == 0) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Checked before the version file is queued, so that it really has to wait behind two busy
  // workers.
  ASSERT_EQ(first.Connections() + second.Connections(), 2) << "both workers are held";

  bool requested = false;
  net::RequestVersionFile(Target(), requested, kVersionFileTag, http.Url("/file.bin"),
                          Folder(nettest::Wide(dir.Path())));
  // Three finishes: two reports cut off by their limit, which count as read errors, and the
  // version file that ran once a worker was free.
  const auto finished = WaitForFinished(3, 20s);
  ASSERT_EQ(finished.size(), 3u);
  for (const Finished& f : finished) {
    if (f.tag == kVersionFileTag) {
      EXPECT_EQ(f.result, net::DL_OK);
    } else {
      EXPECT_EQ(f.result, net::DL_ERR_READ);
    }
  }
  EXPECT_EQ(kxtest::ReadFile(dir / "file.bin"), body);
  // The cut reports' files go right after their finish events.
  const auto removed = Clock::now() + 5s;
  // Polls until one entry is left, which must be the version file; the partial reports are deleted
  // by their workers.
  while (kxtest::ListFolder(dir.Path()).size() > 1 && Clock::now() < removed) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_THAT(kxtest::ListFolder(dir.Path()), testing::ElementsAre("file.bin"));
}

}  // namespace

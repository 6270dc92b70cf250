// The reports through the real request pool to a statistics server on
// loopback: what the server receives, and how the completion ends a
// notification run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ini.h"
#include "net/download_pool.h"
#include "net/requests.h"
#include "stats/report_completion.h"
#include "stats/statistics.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Answers any GET with a tiny picture and records its target. The handler runs on the server's
// threads while the test reads, so targets_ is touched only under mutex_.
class StatisticsServer {
 public:
  StatisticsServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        const std::lock_guard lock(mutex_);
        // The target is the path with its query as sent, still percent-encoded, so tests can check
        // the encoding itself.
        targets_.push_back(request.target);
      }
      changed_.notify_all();
      response.set_content("GIF89a", "image/gif");
    });
    // Bound before the thread starts, so port_ is already set when Host() is called. The system
    // picks a free port, which lets test runs go side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StatisticsServer() {
    // Stopping makes listen_after_bind return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }
  std::wstring Host() const { return L"localhost:" + std::to_wstring(port_); }
  // Returns a copy, so the caller can examine it without holding the lock.
  std::vector<std::string> Targets() {
    const std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> targets_;
};

// Completions the pool reports, as the module's handler would see them.
struct Completions {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int32_t> tags;
  int closeLogins = 0;

  static void OnFinished(void* context, std::int32_t tag, std::int32_t /*event*/,
                         std::int32_t result, const net::DownloadRequest* /*request*/) {
    auto* self = static_cast<Completions*>(context);
    // Held across both the tag and the report handling, so a test woken by WaitFor finds
    // closeLogins already updated for that tag.
    const std::lock_guard lock(self->mutex);
    self->tags.push_back(tag);
    stats::OnReportFinished(tag, result, [self] { ++self->closeLogins; });
    self->changed.notify_all();
  }
  // The callback given to the pool. RouteRequestEvent sorts the raw event and its argument, with
  // OnFinished as the handler for finished requests.
  static void Callback(void* context, std::int32_t tag, std::int32_t event, std::int32_t result,
                       std::intptr_t argument) {
    net::RouteRequestEvent(&OnFinished, context, tag, event, result, argument);
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    // The condition is checked before waiting, so completions that arrived earlier count. After 20
    // seconds without enough of them the result is false and the test fails instead of hanging.
    return changed.wait_for(lock, 20s, [&] { return tags.size() >= count; });
  }
};

// Connects the report services to a real pool and the loopback server. Identity values are fixed,
// so the complete address can be compared. Tests may change `services` before they create a
// CStatistics from it.
class LoopbackReports : public testing::Test {
 protected:
  LoopbackReports() {
    const std::wstring settings = (tree.Path() / "Ferrel.ini").wstring();
    app::WriteIniString(L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF", settings);
    // A date without a time of day: an address holding a space is the
    // transfer's own matter, tested with the transfer.
    app::WriteIniString(L"Install", L"InstallTime", L"2026-12-18", settings);
    const std::wstring temp = (tree.Folder("tmp")).wstring() + L"/";
    services.settingsFile = settings;
    services.statisticsHost = server.Host();
    services.unionStatisticsHost = server.Host();
    services.unionAccountId = L"ABCDEFGHIJ";
    services.machineIdText = [] { return std::wstring(L"abc"); };
    services.adapterIdText = [] { return std::wstring(L"a"); };
    services.detectNetcafe = [] { return false; };
    services.handOff = &handOff;
    // `temp` is captured by value because it is a local of this constructor, while the function is
    // called later from the tests.
    services.requestToTempFile = [this, temp](const std::wstring& url, std::int32_t tag,
                                              const std::wstring& file) {
      net::RequestToTempFile({&pool, &Completions::Callback, &completions}, url, tag, file,
                             [temp] { return temp; });
    };
  }

  kxtest::TempDir tree{"stats"};
  StatisticsServer server;
  app::HandOff handOff;
  // Declared after handOff, whose address it receives, so handOff is built first and outlives the
  // pool.
  net::CDownloadPool pool{&handOff};
  Completions completions;
  stats::ReportServices services;
};

TEST_F(LoopbackReports, OneActivityReportReachesTheServerHoweverOftenThePageCompletes) {
  stats::CStatistics record(services);
  // Four calls on one record must lead to a single request.
  for (int i = 0; i < 4; ++i) record.SendActivityReport();
  ASSERT_TRUE(completions.WaitFor(1));
  std::this_thread::sleep_for(200ms);  // Room for a wrong second report to arrive.
  const auto targets = server.Targets();
  ASSERT_EQ(targets.size(), 1u);
  // e4 is the GUID from the settings file, e5 the MD5 of the machine text "abc", and e9 the
  // InstallTime entry.
  EXPECT_EQ(targets[0],
            "/ps.gif?id=2&gid=1049&e1=wd&e2=Zevuruvurir&e3=kdrs"
            "&e4=0123456789ABCDEF0123456789ABCDEF&e5=900150983cd24fb0d6963f7d28e17f72"
            "&e6=2&e8=3000&e9=2026-12-18&at=5");
  EXPECT_EQ(completions.tags, std::vector<std::int32_t>{net::REQ_ACTIVITY_REPORT});
  // An activity report belongs to a normal run, so its completion must not ask for the end of the
  // run.
  EXPECT_EQ(completions.closeLogins, 0);
}

TEST_F(LoopbackReports, TheInstallReportEndsTheRunWhenItIsDone) {
  stats::CStatistics record(services);
  record.SendInstallReport();
  ASSERT_TRUE(completions.WaitFor(1));
  EXPECT_EQ(completions.closeLogins, 1);
  ASSERT_EQ(server.Targets().size(), 1u);
  // Only the ending is compared: `at` is 2 here and 5 in the activity report.
  EXPECT_TRUE(server.Targets()[0].ends_with("&at=2")) << server.Targets()[0];
}

TEST_F(LoopbackReports, AnUninstallReportThatFailsStillEndsTheRun) {
  // Changed before the record is created from `services`. The refused connection still has to
  // produce a completion, or a notification run would never end.
  services.statisticsHost = L"localhost:1";  // Nothing listens there.
  stats::CStatistics record(services);
  record.SendUninstallReport();
  ASSERT_TRUE(completions.WaitFor(1));
  EXPECT_EQ(completions.tags, std::vector<std::int32_t>{net::REQ_UNINSTALL_REPORT});
  EXPECT_EQ(completions.closeLogins, 1);
}

TEST_F(LoopbackReports, TheUnionReportCarriesTheEncodedPage) {
  {
    // The inner block frees the lock before the report is made, so the sender can take it to read
    // the address.
    const std::lock_guard lock(handOff.lock);
    handOff.lastOpenedUrl = L"a b";
  }
  stats::SendUnionReportOther(services);
  ASSERT_TRUE(completions.WaitFor(1));
  ASSERT_EQ(server.Targets().size(), 1u);
  // The space in "a b" arrives as %20, and uId2 carries the account id from the services.
  EXPECT_EQ(server.Targets()[0], "/web/ajax71?uId2=ABCDEFGHIJ&r=a%20b&lO=Zentogame");
}

}  // namespace

// The reports through the real request pool to a statistics server on
// loopback and back through the module's dispatcher: what the server
// receives, and how the completion ends a notification run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/custom_messages.h"
#include "app/ini.h"
#include "app/module/request_dispatch.h"
#include "net/download_pool.h"
#include "net/requests.h"
#include "platform/headless/headless_window_system.h"
#include "stats/statistics.h"
#include "tests/support/http_library.h"
#include "tests/support/temp_dir.h"
#include "tests/upgrade/recording_host.h"

namespace {

using namespace std::chrono_literals;

class StatisticsServer {
 public:
  // Binding here, on the constructing thread, fixes port_ before the listening thread exists, so
  // Host() gives a usable address as soon as the object is built. The handler runs on the server's
  // threads while the test reads from its own, hence the mutex around targets_.
  StatisticsServer() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        // The target is recorded before the response is filled in, so once a client has seen its
        // request answered, Targets() already holds it and the tests need no wait of their own.
        const std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
      }
      changed_.notify_all();
      response.set_content("GIF89a", "image/gif");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StatisticsServer() {
    // stop() makes listen_after_bind() return. A join before it would wait for ever, and
    // destroying a thread that is still joinable would end the process.
    server_.stop();
    thread_.join();
  }
  std::wstring Host() const { return L"localhost:" + std::to_wstring(port_); }
  // Hands out a copy made under the lock, so a test can index it while handlers go on appending.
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

// The module's request callback: every finished request's tag is noted, then
// the event goes to the dispatcher; the login window notes WM_CLOSE_LOGIN.
class Completions {
 public:
  Completions() {
    windows_->RegisterClass({.name = L"LoopbackLogin",
                             .proc = [this](platform::WindowHandle, std::uint32_t message,
                                            platform::WParam, platform::LParam) {
                               if (message == WM_CLOSE_LOGIN) ++closeLogins;
                               return platform::LResult{0};
                             }});
    platform::CreateParams params;
    params.className = L"LoopbackLogin";
    params.rect = {0, 0, 100, 100};
    host_.login = windows_->CreateWindow(params);
    // Installs this window system for the whole process. The destructor body clears the pointer
    // before windows_ is destroyed as a member, so it never points at a dead object.
    platform::SetWindows(windows_.get());
  }
  ~Completions() { platform::SetWindows(nullptr); }

  static void Callback(void* context, std::int32_t tag, std::int32_t event, std::int32_t result,
                       std::intptr_t argument) {
    // The context is the Completions object that the fixture puts into the request target. It must
    // outlive the pool, whose workers make this call.
    auto* self = static_cast<Completions*>(context);
    if (event == net::DL_EVENT_FINISHED) {
      const std::lock_guard lock(self->mutex_);
      self->tags_.push_back(tag);
    }
    DispatchRequestEvent(self->host_, self->host_.login, tag, event, result, argument);
  }

  // Waits for `count` finished requests, running the login window's queue
  // meanwhile, and delivers what their completions posted.
  bool WaitFor(std::size_t count) {
    // A run whose requests never finish gives false after 20 seconds, which the tests' ASSERT_TRUE
    // turns into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Tags().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      windows_->ProcessPending();
      std::this_thread::sleep_for(1ms);
    }
    windows_->ProcessPending();
    return true;
  }
  std::vector<std::int32_t> Tags() {
    const std::lock_guard lock(mutex_);
    return tags_;
  }

  // Counted on this (the UI) thread only.
  int closeLogins = 0;

 private:
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_ =
      platform::headless::CreateHeadlessWindowSystem();
  kxtest::RecordingHost host_;
  std::mutex mutex_;
  std::vector<std::int32_t> tags_;
};

// Joins the report services to the real pool, the loopback server and the dispatcher. The identity
// values are fixed texts, so a test can compare a whole address with a literal. The server is
// declared first because the constructor body needs its port.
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
    // Both report hosts lead to the same server, so one list of targets shows whichever kind of
    // report was sent.
    services.statisticsHost = server.Host();
    services.unionStatisticsHost = server.Host();
    services.unionAccountId = L"ABCDEFGHIJ";
    services.machineIdText = [] { return std::wstring(L"abc"); };
    services.adapterIdText = [] { return std::wstring(L"a"); };
    services.detectNetcafe = [] { return false; };
    services.handOff = &handOff;
    // The step from a report to the pool: ReportTag picks the tag that later comes back to
    // Callback. The variable temp is local to the constructor, so both lambdas hold copies of it
    // instead of references.
    services.requestToTempFile = [this, temp](const std::wstring& url, stats::Report report,
                                              const std::wstring& file) {
      net::RequestToTempFile({&pool, &Completions::Callback, &completions}, url, ReportTag(report),
                             file, [temp] { return temp; });
    };
  }

  kxtest::TempDir tree{"stats"};
  StatisticsServer server;
  app::HandOff handOff;
  Completions completions;
  // Stopped before the completions go: no callback outlives them.
  net::CDownloadPool pool{&handOff};
  stats::ReportServices services;
};

TEST_F(LoopbackReports, OneActivityReportReachesTheServerHoweverOftenThePageCompletes) {
  stats::CStatistics record(services);
  // Four calls stand for four page completions. The record has to remember that it has reported,
  // so exactly one request and one tag may come out.
  for (int i = 0; i < 4; ++i) record.SendActivityReport();
  ASSERT_TRUE(completions.WaitFor(1));
  std::this_thread::sleep_for(200ms);  // Room for a wrong second report to arrive.
  const auto targets = server.Targets();
  ASSERT_EQ(targets.size(), 1u);
  // The fixture's values show up here: e4 is the GUID and e9 the InstallTime from the settings
  // file, and e5 is the MD5 digest of "abc", the machine text.
  EXPECT_EQ(targets[0],
            "/ps.gif?id=2&gid=1049&e1=wd&e2=Zevuruvurir&e3=kdrs"
            "&e4=0123456789ABCDEF0123456789ABCDEF&e5=900150983cd24fb0d6963f7d28e17f72"
            "&e6=2&e8=3000&e9=2026-12-18&at=5");
  EXPECT_EQ(completions.Tags(), std::vector<std::int32_t>{REQ_ACTIVITY_REPORT});
  EXPECT_EQ(completions.closeLogins, 0);
}

TEST_F(LoopbackReports, TheInstallReportEndsTheRunWhenItIsDone) {
  stats::CStatistics record(services);
  record.SendInstallReport();
  ASSERT_TRUE(completions.WaitFor(1));
  EXPECT_EQ(completions.closeLogins, 1);
  ASSERT_EQ(server.Targets().size(), 1u);
  // The tail tells the reports apart: this one ends in at=2, where the activity report ends in
  // at=5.
  EXPECT_TRUE(server.Targets()[0].ends_with("&at=2")) << server.Targets()[0];
}

TEST_F(LoopbackReports, AnUninstallReportThatFailsStillEndsTheRun) {
  // Changed before the record is built from the services. The connection fails, yet the pool still
  // makes a finished callback, and that callback is what ends the run.
  services.statisticsHost = L"localhost:1";  // Nothing listens there.
  stats::CStatistics record(services);
  record.SendUninstallReport();
  ASSERT_TRUE(completions.WaitFor(1));
  EXPECT_EQ(completions.Tags(), std::vector<std::int32_t>{REQ_UNINSTALL_REPORT});
  EXPECT_EQ(completions.closeLogins, 1);
}

TEST_F(LoopbackReports, TheUnionReportCarriesTheEncodedPage) {
  {
    // The URL is written under the hand-off's lock, and the inner block gives the lock back before
    // the report is sent.
    const std::lock_guard lock(handOff.lock);
    handOff.lastOpenedUrl = L"a b";
  }
  stats::SendUnionReportOther(services);
  ASSERT_TRUE(completions.WaitFor(1));
  ASSERT_EQ(server.Targets().size(), 1u);
  // The space in "a b" must arrive as %20, while uId2 is the fixture's account id unchanged.
  EXPECT_EQ(server.Targets()[0], "/web/ajax71?uId2=ABCDEFGHIJ&r=a%20b&lO=Zentogame");
}

}  // namespace

// The module's request dispatcher on the headless window system: which side
// each tag and event reaches, and which completions end a notification run.
#include "app/module/request_dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/custom_messages.h"
#include "net/download_request.h"
#include "platform/headless/headless_window_system.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/upgrade/recording_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the dispatcher two windows of one class, a recording host and a version file on disk.
// Because the window procedure notes which handle got WM_CLOSE_LOGIN, a close sent to the
// backdrop, or sent twice, shows up as clearly as a missing one.
class RequestDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = platform::headless::CreateHeadlessWindowSystem();
    platform::SetWindows(windows_.get());
    windows_->RegisterClass({.name = L"DispatchTest",
                             .proc = [this](platform::WindowHandle w, std::uint32_t message,
                                            platform::WParam, platform::LParam) {
                               if (message == WM_CLOSE_LOGIN) closeLoginTo_.push_back(w);
                               return platform::LResult{0};
                             }});
    platform::CreateParams params;
    params.className = L"DispatchTest";
    params.rect = {0, 0, 100, 100};
    host_.login = windows_->CreateWindow(params);
    host_.backdrop = windows_->CreateWindow(params);
    // Both windows start visible, so a login window found hidden later was hidden by the
    // dispatched event.
    windows_->ShowWindow(host_.backdrop, platform::SW_SHOW);
    windows_->ShowWindow(host_.login, platform::SW_SHOW);
    host_.lastUpgradeIni = (dir_ / "LastUpgrade.ini").wstring();
    versionFile_.strFile = (dir_ / "app.ini").wstring();
    kxtest::WriteFile(dir_ / "app.ini", "[version]\ncurrentversion=3.0.0.1\nupgraderange=\n");
  }
  // Clears the process-wide pointer while windows_ is still alive; the member is destroyed after
  // TearDown.
  void TearDown() override { platform::SetWindows(nullptr); }

  // Dispatches one event on a thread of its own, as a pool worker would,
  // while this (the UI) thread keeps the window system's queue going.
  void Dispatch(std::int32_t tag, std::int32_t event, std::int32_t result, std::intptr_t argument) {
    // Capturing by reference works because done.get() below returns before the parameters go out
    // of scope.
    auto done = std::async(std::launch::async, [&] {
      DispatchRequestEvent(host_, host_.login, tag, event, result, argument);
    });
    // The wait is cut into 1 ms slices so that the queue keeps moving. If the worker waits for
    // this thread to handle a message, a plain wait would leave both stuck.
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      windows_->ProcessPending();
    }
    // Runs once more after the worker has returned, to deliver what it posted after the last
    // slice. The get() then passes on an exception thrown on the worker.
    windows_->ProcessPending();
    done.get();
  }
  // The event carries the request as a bare address, so the record must stay alive during the
  // dispatch. Records on a test's stack do, since Dispatch returns after the worker is done.
  std::intptr_t Argument(const net::DownloadRequest& request) {
    return reinterpret_cast<std::intptr_t>(&request);
  }

  kxtest::TempDir dir_{"dispatch"};
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_;
  kxtest::RecordingHost host_;
  net::DownloadRequest versionFile_;
  std::vector<platform::WindowHandle> closeLoginTo_;
};

TEST_F(RequestDispatch, OnlyTheInstallAndUninstallReportsEndTheRunWhateverTheResult) {
  const struct {
    std::int32_t tag;
    std::int32_t result;
    bool closes;
  } cases[] = {
      {REQ_INSTALL_REPORT, net::DL_OK, true},
      {REQ_INSTALL_REPORT, net::DL_ERR_CONNECT, true},
      {REQ_UNINSTALL_REPORT, net::DL_OK, true},
      {REQ_UNINSTALL_REPORT, net::DL_ERR_RESPONSE, true},
      {REQ_ACTIVITY_REPORT, net::DL_OK, false},
      {REQ_UNION_PLATFORM, net::DL_ERR_CONNECT, false},
      {REQ_UNION_OTHER, net::DL_OK, false},
      {REQ_VERSION_CHECK, net::DL_ERR_CONNECT, false},
      // Tags no request carries.
      {2, net::DL_OK, false},
      {6, net::DL_ERR_CONNECT, false},
      {-1, net::DL_OK, false},
  };
  const net::DownloadRequest request;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << " result " << c.result);
    // Emptied for each row, so the list shows this row's messages alone and ElementsAre can demand
    // exactly one.
    closeLoginTo_.clear();
    Dispatch(c.tag, net::DL_EVENT_FINISHED, c.result, Argument(request));
    if (c.closes) {
      EXPECT_THAT(closeLoginTo_, ElementsAre(host_.login));
    } else {
      EXPECT_THAT(closeLoginTo_, IsEmpty());
    }
  }
  // A report's start or progress ends nothing.
  closeLoginTo_.clear();
  Dispatch(REQ_INSTALL_REPORT, net::DL_EVENT_STARTED, 0, 0);
  Dispatch(REQ_UNINSTALL_REPORT, net::DL_EVENT_PROGRESS, 0, 50);
  EXPECT_THAT(closeLoginTo_, IsEmpty());
  // These hold over the whole table as well: even the failed version check brought up no message
  // box and noted no version.
  EXPECT_THAT(windows_->MessageBoxCalls(), IsEmpty());
  EXPECT_THAT(host_.Progress(), IsEmpty());
  EXPECT_EQ(host_.LatestVersion(), L"");
}

TEST_F(RequestDispatch, EachReportCarriesItsOwnTag) {
  const struct {
    stats::Report report;
    std::int32_t tag;
  } cases[] = {
      {stats::Report::Install, 3},    {stats::Report::Uninstall, 4},
      {stats::Report::Activity, 5},   {stats::Report::UnionPlatform, 7},
      {stats::Report::UnionOther, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportTag(c.report), c.tag) << static_cast<int>(c.report);
  }
}

TEST_F(RequestDispatch, OnlyTheVersionFilesEndRunsTheUpgradeRule) {
  Dispatch(REQ_VERSION_CHECK, net::DL_EVENT_STARTED, 0, 0);
  Dispatch(REQ_VERSION_CHECK, net::DL_EVENT_PROGRESS, 0, 50);
  // The same file under another tag is no version file.
  Dispatch(REQ_ACTIVITY_REPORT, net::DL_EVENT_FINISHED, net::DL_OK, Argument(versionFile_));
  EXPECT_EQ(host_.LatestVersion(), L"");
  EXPECT_THAT(windows_->MessageBoxCalls(), IsEmpty());

  Dispatch(REQ_VERSION_CHECK, net::DL_EVENT_FINISHED, net::DL_OK, Argument(versionFile_));
  EXPECT_EQ(host_.LatestVersion(), L"3.0.0.1");
  EXPECT_EQ(windows_->MessageBoxCalls().size(), 1u);
  EXPECT_EQ(host_.InstallerRequests(), 1);
  // The login window is hidden but gets no WM_CLOSE_LOGIN: the upgrade goes on and the run has not
  // ended.
  EXPECT_FALSE(windows_->IsVisible(host_.login));
  EXPECT_THAT(closeLoginTo_, IsEmpty());
}

TEST_F(RequestDispatch, OnlyTheInstallersProgressIsShownAndItsEndClosesIt) {
  Dispatch(REQ_INSTALLER, net::DL_EVENT_STARTED, 0, 0);
  Dispatch(REQ_INSTALLER, net::DL_EVENT_PROGRESS, 0, 40);
  Dispatch(REQ_VERSION_CHECK, net::DL_EVENT_PROGRESS, 0, 50);
  Dispatch(REQ_ACTIVITY_REPORT, net::DL_EVENT_PROGRESS, 0, 60);
  Dispatch(REQ_INSTALLER, net::DL_EVENT_PROGRESS, 0, 100);
  // 50 and 60 came under other tags and are dropped, and the start event adds no entry.
  EXPECT_THAT(host_.Progress(), ElementsAre(40, 100));

  // A failed download: its end reaches the upgrade, which brings the
  // windows back and tells the player.
  windows_->ShowWindow(host_.login, platform::SW_HIDE);
  net::DownloadRequest installer;
  Dispatch(REQ_INSTALLER, net::DL_EVENT_FINISHED, net::DL_ERR_READ, Argument(installer));
  // The end of the download adds the -1 after the two percentages; the failure itself is told in
  // the message box.
  EXPECT_THAT(host_.Progress(), ElementsAre(40, 100, -1));
  EXPECT_TRUE(windows_->IsVisible(host_.login));
  const auto boxes = windows_->MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, upgrade::kUpgradeFailedText);
  EXPECT_THAT(closeLoginTo_, IsEmpty());
}

}  // namespace

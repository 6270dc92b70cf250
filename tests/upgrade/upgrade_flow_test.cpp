// The upgrade flow with the platform's headless window system: the prompt,
// the hidden windows, the installer's start, "LastUpgrade.ini", the closing
// message and the recovery after a failure.
#include "upgrade/upgrade_flow.h"

#include "app/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "app/ini.h"
#include "net/download_request.h"
#include "platform/headless/headless_window_system.h"
#include "platform/messages.h"
#include "tests/portal/portal_process.h"
#include "tests/upgrade/test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the upgrade flow's callbacks the way a download pool would: on a worker thread, while the
// test thread serves a headless window system. A version file comes first and may lead to a
// prompt, hidden windows and a request for the installer; a finished installer file then leads to
// a start or to recovery. Tests read the outcome from the windows, the recorded message boxes, the
// recording host and the "LastUpgrade.ini" file. The portal fixture further down adds real
// downloads to the same sequence.
class UpgradeFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kxtest::MakeTempDir("flow");
    record_ = dir_ / "record";
    fs::create_directories(record_);
    fs::create_directories(dir_ / "Upgrade");
    setenv("KX_INSTALLER_RECORD", record_.c_str(), 1);

    windows_ = platform::headless::CreateHeadlessWindowSystem();
    // Makes this window system the one the platform code uses. It is a plain pointer to an object
    // the fixture owns.
    platform::SetWindows(windows_.get());
    windows_->RegisterClass({.name = L"UpgradeTest",
                             .proc = [this](platform::WindowHandle w, std::uint32_t message,
                                            platform::WParam, platform::LParam) {
                               // Keeps the receiving window, so tests can tell that the login
                               // window, and not the backdrop, was asked to close, and how often.
                               if (message == WM_CLOSE_LOGIN) closeLoginTo_.push_back(w);
                               return platform::LResult{0};
                             }});
    platform::CreateParams params;
    params.className = L"UpgradeTest";
    params.rect = {0, 0, 100, 100};
    params.title = L"login";
    host_.login = windows_->CreateWindow(params);
    params.title = L"backdrop";
    host_.backdrop = windows_->CreateWindow(params);
    // Both windows start out visible; otherwise a test could not see the flow hide them.
    windows_->ShowWindow(host_.backdrop, platform::SW_SHOW);
    windows_->ShowWindow(host_.login, platform::SW_SHOW);
    // Names the file without creating it, so a test that writes no version starts with no recorded
    // upgrade.
    host_.lastUpgradeIni = (dir_ / "Upgrade" / "LastUpgrade.ini").wstring();
  }
  void TearDown() override {
    // Cleared while windows_ is still alive, so that the global pointer does not outlive the
    // object.
    platform::SetWindows(nullptr);
    unsetenv("KX_INSTALLER_RECORD");
    kxtest::RemoveStartedCopy(record_);
    fs::remove_all(dir_);
  }

  // Runs `work` on a thread of its own, as a pool worker would, while this
  // (the UI) thread keeps the window system's queue going.
  template <typename Work>
  auto OnWorker(Work work) {
    // The launch policy matters: a deferred task would never report ready, and the loop below
    // would not end.
    auto future = std::async(std::launch::async, work);
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      // Serves the window queue between the short waits, so work that depends on the UI thread can
      // go on while the worker runs.
      windows_->ProcessPending();
    }
    // Picks up messages that were posted just before the worker ended, such as the close message.
    windows_->ProcessPending();
    return future.get();
  }

  fs::path VersionFile(const std::string& current, const std::string& range) {
    const fs::path path = dir_ / "Upgrade" / "app.ini";
    kxtest::WriteFile(path,
                      "[version]\ncurrentversion=" + current + "\nupgraderange=" + range + "\n");
    return path;
  }

  // Fills in just the target file and leaves the other fields at their defaults.
  net::DownloadRequest Finished(const fs::path& file) {
    net::DownloadRequest request;
    request.strFile = file.wstring();
    return request;
  }

  std::wstring LastUpgradeVer() {
    return app::ReadIniString(L"version", L"lastUpgradeVer", L"<none>", host_.lastUpgradeIni);
  }

  // The state the player must be left in after a failure: both windows visible again, a failure
  // message owned by the login window, and no request to close it.
  void ExpectRecovered() {
    EXPECT_TRUE(windows_->IsVisible(host_.login));
    EXPECT_TRUE(windows_->IsVisible(host_.backdrop));
    const auto boxes = windows_->MessageBoxCalls();
    // Stops here when there is no box, since back() on an empty list is undefined. The last box is
    // checked because the prompt may have come before it.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, L"升级提醒");
    EXPECT_EQ(boxes.back().text, upgrade::kUpgradeFailedText);
    EXPECT_EQ(boxes.back().owner, host_.login);
    EXPECT_THAT(closeLoginTo_, IsEmpty());
  }

  fs::path dir_, record_;
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_;
  kxtest::RecordingHost host_;
  std::vector<platform::WindowHandle> closeLoginTo_;
};

TEST_F(UpgradeFlow, NewVersionPromptsOnceHidesTheWindowsAndQueuesTheInstaller) {
  const auto request = Finished(VersionFile("3.0.0.1", ""));
  OnWorker([&] { upgrade::OnVersionFileFinished(host_, net::DL_OK, &request); });

  const auto boxes = windows_->MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"检测到最新版本[3.0.0.1]，确认更新！");
  EXPECT_EQ(boxes[0].caption, L"升级提醒");
  EXPECT_EQ(boxes[0].flags, platform::MB_OK);
  EXPECT_EQ(boxes[0].owner, host_.login);
  // The box is opened from the worker's thread, which is why OnWorker has to keep the queue
  // moving.
  EXPECT_FALSE(boxes[0].onUiThread);
  EXPECT_FALSE(windows_->IsVisible(host_.login));
  EXPECT_FALSE(windows_->IsVisible(host_.backdrop));
  EXPECT_EQ(host_.InstallerRequests(), 1);
  EXPECT_EQ(host_.LatestVersion(), L"3.0.0.1");
}

TEST_F(UpgradeFlow, NoOfferLeavesEverythingButLatestVersion) {
  app::WriteIniString(L"version", L"lastUpgradeVer", L"3.0.0.1", host_.lastUpgradeIni);
  for (const auto& [current, range] : std::vector<std::pair<std::string, std::string>>{
           {"3000", ""}, {"3.0.1", ""}, {"3.0.0.1", ""}, {"3.0.0.2", "3001-4000"}}) {
    SCOPED_TRACE(current + " " + range);
    const auto request = Finished(VersionFile(current, range));
    OnWorker([&] { upgrade::OnVersionFileFinished(host_, net::DL_OK, &request); });
    // The version is stored as the file spells it, with or without dots. Widening char by char is
    // enough, because the texts are ASCII.
    EXPECT_EQ(host_.LatestVersion(), std::wstring(current.begin(), current.end()));
  }
  // Checked once after the loop: the window system and the host gather calls from the four rounds.
  EXPECT_THAT(windows_->MessageBoxCalls(), IsEmpty());
  EXPECT_TRUE(windows_->IsVisible(host_.login));
  EXPECT_EQ(host_.InstallerRequests(), 0);
}

TEST_F(UpgradeFlow, AFailedVersionFileChangesNothing) {
  const auto request = Finished(VersionFile("3.0.0.1", ""));
  OnWorker([&] {
    upgrade::OnVersionFileFinished(host_, net::DL_ERR_CONNECT, &request);
    // A missing request is treated like a failed download even when the result says DL_OK.
    upgrade::OnVersionFileFinished(host_, net::DL_OK, nullptr);
  });
  EXPECT_THAT(windows_->MessageBoxCalls(), IsEmpty());
  EXPECT_EQ(host_.LatestVersion(), L"");
  EXPECT_EQ(host_.InstallerRequests(), 0);
}

TEST_F(UpgradeFlow, InstallerProgressReachesTheHostWithinItsRange) {
  net::DownloadRequest request;
  OnWorker([&] {
    // Values outside 0 to 100 are clamped: -5 arrives as 0 and 250 as 100.
    for (const std::intptr_t percent : {0, 40, 100, -5, 250}) {
      upgrade::OnInstallerProgress(host_, percent);
    }
    upgrade::OnInstallerFinished(host_, net::DL_ERR_READ, &request);
  });
  // -1: the download is over.
  EXPECT_THAT(host_.Progress(), ElementsAre(0, 40, 100, 0, 100, -1));
}

TEST_F(UpgradeFlow, AFailedInstallerDownloadIsDeletedBeforeThePlayerIsTold) {
  // The data folder's name is not ASCII.
  const std::string folder = (dir_ / "Orlo\xE6\xB8\xB8\xE6\x88\x8F").string();
  fs::create_directories(folder);
  const std::string partial = folder + "/ZentoFerrelUpgrade.exe";
  kxtest::WriteFile(partial, "half an installer");
  net::DownloadRequest request;
  // The request holds a wide path. The file is deleted only if the flow turns it back into the
  // same bytes, which a plain ASCII name would not show.
  request.strFile = app::AnsiToWide(partial);
  OnWorker([&] { upgrade::OnInstallerFinished(host_, net::DL_ERR_READ, &request); });
  EXPECT_FALSE(fs::exists(partial));
  ExpectRecovered();
}

// Adds a demo portal of its own to each test, so the files come over HTTP from the paths the
// portal serves.
class UpgradeFlowWithPortal : public UpgradeFlow {
 protected:
  void SetUp() override {
    // Comes first because the portal's log goes into dir_, which the base creates.
    UpgradeFlow::SetUp();
    ASSERT_TRUE(portal_.Start(dir_ / "portal.log", {"--version-offer", "3.0.0.1"}));
  }
  // Downloads a path of the download host to a file, as the pool would.
  fs::path Fetch(const std::string& path, const fs::path& to) {
    httplib::Client client("127.0.0.1", portal_.Port("download"));
    const auto res = client.Get(path.c_str());
    EXPECT_TRUE(res && res->status == 200) << path;
    // The expectation above does not stop the function, so a failed request must not be
    // dereferenced here.
    if (res) kxtest::WriteFile(to, res->body);
    return to;
  }
  // Runs the flow on the portal's version file, or on one offering `offer`
  // when given, and then on the portal's installer `variant`.
  void OfferAndDownload(const std::string& variant, const std::string& offer = "") {
    const auto version =
        Finished(offer.empty() ? Fetch("/Orlo/kdrs/official/app.ini", dir_ / "Upgrade/app.ini")
                               : VersionFile(offer, ""));
    // Requests add up over a test, and one test calls this twice, so the new request is counted
    // from here.
    const int queued = host_.InstallerRequests();
    OnWorker([&] { upgrade::OnVersionFileFinished(host_, net::DL_OK, &version); });
    // Without a request there would be no installer download, so the second half is not run.
    ASSERT_EQ(host_.InstallerRequests(), queued + 1);
    installer_ =
        Fetch("/demo/installer/" + variant + ".exe", dir_ / "Upgrade" / "ZentoFerrelUpgrade.exe");
    const auto request = Finished(installer_);
    OnWorker([&] { upgrade::OnInstallerFinished(host_, net::DL_OK, &request); });
  }
  // Started per test, so a test that changes the portal's configuration does not affect the
  // others.
  kxtest::DemoPortal portal_;
  fs::path installer_;
};

TEST_F(UpgradeFlowWithPortal, GoodInstallerStartsRecordsTheVersionAndClosesTheLogin) {
  if (geteuid() != 0) GTEST_SKIP() << "starts the installer as root";
  OfferAndDownload("good");
  const auto args = kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, "/S\n/KXUPGRADE\n");
  EXPECT_EQ(LastUpgradeVer(), L"3.0.0.1");
  EXPECT_THAT(kxtest::ReadFile(host_.lastUpgradeIni),
              ::testing::HasSubstr("lastUpgradeVer=3.0.0.1"));
  EXPECT_THAT(closeLoginTo_, ElementsAre(host_.login));
  EXPECT_EQ(windows_->MessageBoxCalls().size(), 1u);  // the prompt only
  EXPECT_FALSE(windows_->IsVisible(host_.login));
}

class RefusedInstaller : public UpgradeFlowWithPortal,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedInstaller, BringsTheWindowsBackAndKeepsTheLastVersion) {
  // An older version is recorded first, so an overwrite by a refused installer would show.
  app::WriteIniString(L"version", L"lastUpgradeVer", L"3.0.0.0", host_.lastUpgradeIni);
  OfferAndDownload(GetParam());
  EXPECT_FALSE(fs::exists(installer_));
  EXPECT_EQ(LastUpgradeVer(), L"3.0.0.0");
  ExpectRecovered();
  EXPECT_EQ(windows_->MessageBoxCalls().size(), 2u);  // the prompt, then the failure
  // Absence needs a wait: a wrongly started installer might write its record only a little later.
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(300)).has_value());
}

// These are the portal's variants other than "good"; each must end in the same recovery.
INSTANTIATE_TEST_SUITE_P(Variants, RefusedInstaller,
                         ::testing::Values("tampered", "wrongkey", "truncated", "unsigned",
                                           "replay", "relabelled", "oldformat"));

TEST_F(UpgradeFlowWithPortal, LastUpgradeVerIsTheInstallersSignedVersionNotTheVersionFilesText) {
  if (geteuid() != 0) GTEST_SKIP() << "starts the installer as root";
  // The installer is signed for "3001"; the version file offers the same
  // number as "3.0.0.1".
  httplib::Client client("127.0.0.1", portal_.Port("download"));
  ASSERT_EQ(client.Get("/demo/config?version=3001")->status, 200);
  OfferAndDownload("good", "3.0.0.1");
  ASSERT_TRUE(kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10)));
  EXPECT_EQ(LastUpgradeVer(), L"3001");
  EXPECT_THAT(closeLoginTo_, ElementsAre(host_.login));
}

TEST_F(UpgradeFlowWithPortal, AnOfferTheInstallerIsNotSignedForRunsAndRecordsNothing) {
  // A version file that offers 99999 with the genuine installer of 3.0.0.1
  // would otherwise run it and keep every later upgrade away.
  app::WriteIniString(L"version", L"lastUpgradeVer", L"3.0.0.0", host_.lastUpgradeIni);
  OfferAndDownload("good", "99999");
  // The offered text is kept as the latest version even though its installer is refused;
  // lastUpgradeVer is what must stay untouched.
  EXPECT_EQ(host_.LatestVersion(), L"99999");
  EXPECT_FALSE(fs::exists(installer_));
  EXPECT_EQ(LastUpgradeVer(), L"3.0.0.0");
  ExpectRecovered();
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(300)).has_value());
}

TEST_F(UpgradeFlowWithPortal, UnelevatedUpgradeRecordsOnlyWhatTheElevatedSideStarted) {
  // The host now reports no root rights, so the start goes through pkexec, for which scripts stand
  // in. They merely exit, so this test needs no root.
  host_.elevated = false;
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  // The verifying side refuses (a file swapped during the password prompt).
  kxtest::WriteScript(bin / "pkexec", "#!/bin/sh\nexit 1\n");
  OfferAndDownload("good");
  EXPECT_EQ(LastUpgradeVer(), L"<none>");
  ExpectRecovered();
  // It starts the installer.
  kxtest::WriteScript(bin / "pkexec", "#!/bin/sh\nexit 0\n");
  OfferAndDownload("good");
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(LastUpgradeVer(), L"3.0.0.1");
  // One message in total: the failed round sent none, the successful one sent one.
  EXPECT_THAT(closeLoginTo_, ElementsAre(host_.login));
}

TEST_F(UpgradeFlow, FailedDownloadOrQueueBringsTheWindowsBack) {
  const auto version = Finished(VersionFile("3.0.0.1", ""));
  // The host refuses to queue the download after the windows were hidden, so the flow has to bring
  // them back at once.
  host_.queueSucceeds = false;
  OnWorker([&] { upgrade::OnVersionFileFinished(host_, net::DL_OK, &version); });
  ExpectRecovered();

  // Hidden by hand, because the first recovery left them visible and the second check would
  // otherwise pass without any work by the flow.
  windows_->ShowWindow(host_.login, platform::SW_HIDE);
  windows_->ShowWindow(host_.backdrop, platform::SW_HIDE);
  const auto installer = Finished(dir_ / "Upgrade" / "ZentoFerrelUpgrade.exe");
  // The installer file was never written here, so recovery must also work when there is no partial
  // file to delete.
  OnWorker([&] { upgrade::OnInstallerFinished(host_, net::DL_ERR_RESPONSE, &installer); });
  ExpectRecovered();
  EXPECT_EQ(LastUpgradeVer(), L"<none>");
}

}  // namespace

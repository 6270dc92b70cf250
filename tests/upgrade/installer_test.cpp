// The signed installer against the real demo portal: each variant it serves
// is fetched over loopback, checked, and started or refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include "app/text.h"
#include "tests/portal/portal_process.h"
#include "tests/upgrade/test_support.h"
#include "upgrade/installer_format.h"
#include "upgrade/installer_launch.h"
#include "upgrade/signed_installer.h"

namespace {

namespace fs = std::filesystem;
using upgrade::InstallerCheck;
using upgrade::LaunchResult;

// Fetches eight installer variants once from a running demo portal and holds their bytes in a map
// shared by the suite. Tests either run the signature check on those bytes directly, or save a
// variant to disk and pass its path to LaunchInstaller, elevated or not. A started installer, or a
// script standing in for pkexec, leaves files in the test's record folder, so a test proves a
// start by what appears there and a refusal by what does not. The record folder reaches those
// programs through KX_INSTALLER_RECORD, which has to be set before a launch.
constexpr char kExpectedArgs[] = "/S\n/KXUPGRADE\n";
// The portal's default offer, 3.0.0.1.
constexpr std::int32_t kOffered = 3001;

class SignedInstaller : public ::testing::Test {
 protected:
  // Runs once for the suite. GoogleTest builds a new fixture object per test, so the portal and
  // the fetched bytes have to live in static members.
  static void SetUpTestSuite() {
    dir_ = new fs::path(kxtest::MakeTempDir("installer"));
    portal_ = new kxtest::DemoPortal;
    // The log goes into dir_, so the folder has to exist before the portal starts.
    ASSERT_TRUE(portal_->Start(*dir_ / "portal.log")) << kxtest::DemoPortalPath();
    httplib::Client client("127.0.0.1", portal_->Port("download"));
    variants_ = new std::map<std::string, std::string>;
    for (const char* name : {"good", "tampered", "wrongkey", "truncated", "unsigned", "replay",
                             "relabelled", "oldformat"}) {
      const auto res = client.Get((std::string("/demo/installer/") + name + ".exe").c_str());
      // An httplib result is empty when the connection failed, so `res` is tested before its
      // status is read.
      ASSERT_TRUE(res && res->status == 200) << name;
      (*variants_)[name] = res->body;
    }
    // The path of the official download must serve the same bytes as "good", which makes the tests
    // on "good" hold for the normal offer too.
    const auto served = client.Get("/Orlo/kdrs/official/Orlokdrs.exe");
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_EQ(served->body, (*variants_)["good"]);
  }
  // The portal was given a log file inside dir_, so it is deleted before the folder is removed.
  static void TearDownTestSuite() {
    delete portal_;
    delete variants_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  void SetUp() override {
    case_ = kxtest::MakeTempDir(dir_->filename().string() + "-case");
    record_ = case_ / "record";
    fs::create_directories(record_);
    setenv("KX_INSTALLER_RECORD", record_.c_str(), 1);
    // Kept because StandInPkexec and some tests change PATH for the whole process. TearDown puts
    // it back.
    path_ = std::getenv("PATH");
  }
  // RemoveStartedCopy reads the copy's location from record_, which lies inside case_, so it has
  // to run before case_ is removed.
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("KX_INSTALLER_RECORD");
    // The root-owned copy a test started goes with the test.
    kxtest::RemoveStartedCopy(record_);
    fs::remove_all(case_);
  }

  // The variant saved where the download would have put it.
  fs::path Download(const std::string& variant) {
    const fs::path path = case_ / "Upgrade" / "ZentoFerrelUpgrade.exe";
    fs::create_directories(path.parent_path());
    // Writes the file anew on each call. A refused installer is deleted by the launch, so loops
    // call Download again for every round.
    kxtest::WriteFile(path, (*variants_)[variant]);
    return path;
  }

  // Puts a stand-in pkexec with the shell text `body` first on PATH.
  void StandInPkexec(const std::string& body) {
    const fs::path bin = case_ / "bin";
    fs::create_directories(bin);
    kxtest::WriteScript(bin / "pkexec", "#!/bin/sh\n" + body);
    // Builds on the saved path_ and not on the current PATH, so repeated calls in one test do not
    // pile up entries.
    setenv("PATH", (bin.string() + ":" + path_).c_str(), 1);
  }

  // Shared by the tests of the suite. The members from case_ on belong to a single test.
  static fs::path* dir_;
  static kxtest::DemoPortal* portal_;
  static std::map<std::string, std::string>* variants_;
  fs::path case_, record_;
  std::string path_;
};

fs::path* SignedInstaller::dir_ = nullptr;
kxtest::DemoPortal* SignedInstaller::portal_ = nullptr;
std::map<std::string, std::string>* SignedInstaller::variants_ = nullptr;

// A missing trailer and a bad signature are told apart: a cut or unsigned file gives NoTrailer,
// while changed bytes, a foreign key or a changed label give BadSignature.
TEST_F(SignedInstaller, OnlyThePublishersInstallerForTheOfferPasses) {
  const std::pair<const char*, InstallerCheck> cases[] = {
      {"good", InstallerCheck::Ok},
      {"tampered", InstallerCheck::BadSignature},
      {"wrongkey", InstallerCheck::BadSignature},
      {"truncated", InstallerCheck::NoTrailer},
      {"unsigned", InstallerCheck::NoTrailer},
      {"replay", InstallerCheck::VersionMismatch},
      {"relabelled", InstallerCheck::BadSignature},
      {"oldformat", InstallerCheck::OldFormat},
  };
  for (const auto& [variant, expected] : cases) {
    // The replay carries the release before, 3000, so against the offer 3001 it ends in
    // VersionMismatch even though its signature is genuine.
    EXPECT_EQ(kxtest::Check((*variants_)[variant], kOffered), expected) << variant;
  }
  upgrade::CheckedInstaller found;
  ASSERT_EQ(kxtest::Check((*variants_)["good"], kOffered, &found), InstallerCheck::Ok);
  // The payload handed back equals the unsigned variant byte for byte, so the check strips what
  // signing added and nothing more.
  EXPECT_EQ(std::string(found.payload.begin(), found.payload.end()), (*variants_)["unsigned"]);
  EXPECT_EQ(found.version, "3.0.0.1");
  // The replay is a genuine installer, for the release before.
  EXPECT_EQ(kxtest::Check((*variants_)["replay"], kOffered - 1), InstallerCheck::NotNewer);
}

TEST_F(SignedInstaller, GoodInstallerRunsAsARootOwnedCopyWithExactlyTheTwoSwitches) {
  // The elevated start makes a root-owned copy under /run, which needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const fs::path download = Download("good");
  const auto outcome = upgrade::LaunchInstaller(download.wstring(), kOffered, true,
                                                upgrade::PublisherPublicKeyPem());
  EXPECT_EQ(outcome.result, LaunchResult::Started);
  EXPECT_EQ(outcome.version, "3.0.0.1");
  // The installer is a process of its own, so its record is polled for. The copy's location is
  // read only after the arguments have appeared.
  const auto args = kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, kExpectedArgs);
  const fs::path copy = kxtest::ExpectRootPrivateCopy(record_);
  // The copy holds the bare payload without the signing trailer, hence the comparison with
  // "unsigned".
  EXPECT_EQ(kxtest::ReadFile(copy), (*variants_)["unsigned"]);
  // A checked download stays where it was saved.
  EXPECT_EQ(kxtest::ReadFile(download), (*variants_)["good"]);
}

TEST_F(SignedInstaller, FailingInstallersAreDeletedAndNeverStarted) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"tampered", kOffered},  {"wrongkey", kOffered}, {"truncated", kOffered},
      {"unsigned", kOffered},  {"replay", kOffered},   {"relabelled", kOffered},
      {"oldformat", kOffered}, {"good", kOffered + 1}, {"good", 99999},
  };
  // Both ways of starting must refuse alike. "good" is also tried for 3002 and 99999, since a
  // genuine installer is still wrong for another offer.
  for (const bool elevated : {true, false}) {
    for (const auto& [variant, offered] : cases) {
      SCOPED_TRACE(std::string(variant) + " for " + std::to_string(offered) +
                   (elevated ? " as root" : " unelevated"));
      // If the flow turned to pkexec before its own check had passed, this script would leave
      // pkexec-asked behind.
      StandInPkexec("echo asked > \"$KX_INSTALLER_RECORD/pkexec-asked\"\n");
      const fs::path download = Download(variant);
      const auto outcome = upgrade::LaunchInstaller(download.wstring(), offered, elevated,
                                                    upgrade::PublisherPublicKeyPem());
      EXPECT_EQ(outcome.result, LaunchResult::Rejected);
      EXPECT_EQ(outcome.version, "");
      EXPECT_FALSE(fs::exists(download));
    }
  }
  // A path with no file counts as rejected, not as a failed start.
  EXPECT_EQ(upgrade::LaunchInstaller((case_ / "missing.exe").wstring(), kOffered, true,
                                     upgrade::PublisherPublicKeyPem())
                .result,
            LaunchResult::Rejected);
  // Nothing that was refused ran, not even later, and nobody was asked for
  // a password for it.
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(500)).has_value());
  EXPECT_FALSE(fs::exists(record_ / "pkexec-asked"));
}

TEST_F(SignedInstaller, UnelevatedStartAsksPkexecToVerifyWithTheLauncherItself) {
  // A stand-in for pkexec that records what it was asked to run as root.
  StandInPkexec("printf '%s\\n' \"$@\" > \"$KX_INSTALLER_RECORD/pkexec-args\"\n");
  const fs::path download = Download("good");
  const auto outcome = upgrade::LaunchInstaller(download.wstring(), kOffered, false,
                                                upgrade::PublisherPublicKeyPem());
  ASSERT_EQ(outcome.result, LaunchResult::Started);
  EXPECT_EQ(outcome.version, "3.0.0.1");
  // This test program stands where the launcher's executable would.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(kxtest::ReadFile(record_ / "pkexec-args"),
            self.string() + "\n/VerifyInstaller\n" + download.string() + "\n3001\n");
  // The downloaded file itself is never what pkexec is asked to run.
  EXPECT_FALSE(fs::exists(record_ / "installer-args"));
  EXPECT_EQ(kxtest::ReadFile(download), (*variants_)["good"]);
}

TEST_F(SignedInstaller, RefusedElevationOrARefusalOnTheElevatedSideIsAFailedStart) {
  const fs::path bin = case_ / "bin";
  fs::create_directories(bin);
  // No pkexec at all.
  setenv("PATH", bin.c_str(), 1);
  // PATH names just an empty folder, so no pkexec can be found. The file itself passed its check,
  // which is why the result is StartFailed and not Rejected.
  EXPECT_EQ(upgrade::LaunchInstaller(Download("good").wstring(), kOffered, false,
                                     upgrade::PublisherPublicKeyPem())
                .result,
            LaunchResult::StartFailed);
  // The user said no (126), and the verifying side refused the file (1).
  for (const char* status : {"126", "1"}) {
    SCOPED_TRACE(status);
    StandInPkexec(std::string("exit ") + status + "\n");
    // The version stays empty on a failed start, so a caller cannot record a version that was not
    // started.
    const auto outcome = upgrade::LaunchInstaller(Download("good").wstring(), kOffered, false,
                                                  upgrade::PublisherPublicKeyPem());
    EXPECT_EQ(outcome.result, LaunchResult::StartFailed);
    EXPECT_EQ(outcome.version, "");
  }
  EXPECT_FALSE(fs::exists(record_ / "installer-args"));
}

}  // namespace

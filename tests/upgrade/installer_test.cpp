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

constexpr char kExpectedArgs[] = "/S\n/KXUPGRADE\n";

class SignedInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(kxtest::MakeTempDir("installer"));
    portal_ = new kxtest::DemoPortal;
    ASSERT_TRUE(portal_->Start(*dir_ / "portal.log")) << kxtest::DemoPortalPath();
    httplib::Client client("127.0.0.1", portal_->Port("download"));
    variants_ = new std::map<std::string, std::string>;
    for (const char* name : {"good", "tampered", "wrongkey", "truncated", "unsigned"}) {
      const auto res = client.Get((std::string("/demo/installer/") + name + ".exe").c_str());
      ASSERT_TRUE(res && res->status == 200) << name;
      (*variants_)[name] = res->body;
    }
    const auto served = client.Get("/Orlo/kdrs/official/Orlokdrs.exe");
    ASSERT_TRUE(served && served->status == 200);
    EXPECT_EQ(served->body, (*variants_)["good"]);
  }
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
  }
  void TearDown() override {
    unsetenv("KX_INSTALLER_RECORD");
    fs::remove_all(case_);
  }

  static std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  static InstallerCheck Check(const std::string& bytes) {
    std::span<const std::uint8_t> payload;
    return upgrade::VerifySignedInstaller(Bytes(bytes), upgrade::PublisherPublicKeyPem(), payload);
  }
  // The variant saved where the download would have put it.
  fs::path Download(const std::string& variant) {
    const fs::path path = case_ / "Upgrade" / "ZentoFerrelUpgrade.exe";
    fs::create_directories(path.parent_path());
    kxtest::WriteAll(path, (*variants_)[variant]);
    return path;
  }

  static fs::path* dir_;
  static kxtest::DemoPortal* portal_;
  static std::map<std::string, std::string>* variants_;
  fs::path case_, record_;
};

fs::path* SignedInstaller::dir_ = nullptr;
kxtest::DemoPortal* SignedInstaller::portal_ = nullptr;
std::map<std::string, std::string>* SignedInstaller::variants_ = nullptr;

TEST_F(SignedInstaller, OnlyThePublishersSignatureOverTheseBytesPasses) {
  EXPECT_EQ(Check((*variants_)["good"]), InstallerCheck::Ok);
  EXPECT_EQ(Check((*variants_)["tampered"]), InstallerCheck::BadSignature);
  EXPECT_EQ(Check((*variants_)["wrongkey"]), InstallerCheck::BadSignature);
  EXPECT_EQ(Check((*variants_)["truncated"]), InstallerCheck::NoTrailer);
  EXPECT_EQ(Check((*variants_)["unsigned"]), InstallerCheck::NoTrailer);
  EXPECT_EQ(Check(""), InstallerCheck::NoTrailer);
  // A byte slipped in before the signature no longer matches the trailer.
  std::string longer = (*variants_)["good"];
  longer.insert(longer.begin(), 'x');
  EXPECT_EQ(Check(longer), InstallerCheck::BadLength);
  // A signed installer followed by a second trailer still ends in the
  // magic text, but its length is wrong.
  std::string doubled = (*variants_)["good"];
  doubled += doubled.substr(doubled.size() - upgrade::kSignedOverhead);
  EXPECT_EQ(Check(doubled), InstallerCheck::BadLength);
}

TEST_F(SignedInstaller, PayloadIsTheInstallerWithoutSignatureAndTrailer) {
  const std::string& good = (*variants_)["good"];
  std::span<const std::uint8_t> payload;
  ASSERT_EQ(upgrade::VerifySignedInstaller(Bytes(good), upgrade::PublisherPublicKeyPem(), payload),
            InstallerCheck::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()), payload.size()),
            (*variants_)["unsigned"]);
}

TEST_F(SignedInstaller, AKeyThatIsNotAnEd25519PublicKeyRejectsEverything) {
  std::span<const std::uint8_t> payload;
  EXPECT_EQ(upgrade::VerifySignedInstaller(Bytes((*variants_)["good"]), "not a key", payload),
            InstallerCheck::BadKey);
  EXPECT_TRUE(payload.empty());
}

TEST_F(SignedInstaller, GoodInstallerStartsWithExactlyTheTwoSwitches) {
  const fs::path download = Download("good");
  EXPECT_EQ(upgrade::LaunchInstaller(download.wstring(), true, upgrade::PublisherPublicKeyPem()),
            LaunchResult::Started);
  const auto args = kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, kExpectedArgs);
  // A checked download stays where it was saved.
  EXPECT_EQ(kxtest::ReadAll(download), (*variants_)["good"]);
}

TEST_F(SignedInstaller, FailingInstallersAreDeletedAndNeverStarted) {
  for (const char* variant : {"tampered", "wrongkey", "truncated", "unsigned"}) {
    SCOPED_TRACE(variant);
    const fs::path download = Download(variant);
    EXPECT_EQ(upgrade::LaunchInstaller(download.wstring(), true, upgrade::PublisherPublicKeyPem()),
              LaunchResult::Rejected);
    EXPECT_FALSE(fs::exists(download));
  }
  // Nothing that was refused ran; not even later.
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(500)).has_value());
  EXPECT_EQ(upgrade::LaunchInstaller((case_ / "missing.exe").wstring(), true,
                                     upgrade::PublisherPublicKeyPem()),
            LaunchResult::Rejected);
}

TEST_F(SignedInstaller, UnelevatedStartGoesThroughPkexecWithTheCheckedCopy) {
  const fs::path bin = case_ / "bin";
  fs::create_directories(bin);
  // A stand-in for pkexec that records its arguments and runs the program,
  // as pkexec does once the user agreed.
  kxtest::WriteScript(bin / "pkexec",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KX_INSTALLER_RECORD/pkexec-args\"\n"
                      "exec \"$@\"\n");
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const fs::path download = Download("good");
  const LaunchResult result =
      upgrade::LaunchInstaller(download.wstring(), false, upgrade::PublisherPublicKeyPem());
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(result, LaunchResult::Started);

  const auto args = kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, kExpectedArgs);
  const auto pkexecArgs = kxtest::ReadAll(record_ / "pkexec-args");
  const std::string program = pkexecArgs.substr(0, pkexecArgs.find('\n'));
  EXPECT_EQ(pkexecArgs, program + "\n" + kExpectedArgs);
  // What runs is a private copy of exactly the checked bytes.
  EXPECT_NE(fs::path(program), download);
  EXPECT_EQ(kxtest::ReadAll(program), (*variants_)["unsigned"]);
  struct stat st {};
  ASSERT_EQ(stat(fs::path(program).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(SignedInstaller, RefusedOrImpossibleElevationIsAFailedStart) {
  const fs::path bin = case_ / "bin";
  fs::create_directories(bin);
  const std::string oldPath = std::getenv("PATH");
  // First no pkexec at all, then one whose user said no.
  setenv("PATH", bin.c_str(), 1);
  EXPECT_EQ(
      upgrade::LaunchInstaller(Download("good").wstring(), false, upgrade::PublisherPublicKeyPem()),
      LaunchResult::StartFailed);
  kxtest::WriteScript(bin / "pkexec", "#!/bin/sh\nexit 126\n");
  EXPECT_EQ(
      upgrade::LaunchInstaller(Download("good").wstring(), false, upgrade::PublisherPublicKeyPem()),
      LaunchResult::StartFailed);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(record_ / "installer-args"));
  // No private copy is left behind after a failed start.
  for (const auto& entry : fs::directory_iterator(case_ / "Upgrade")) {
    EXPECT_FALSE(entry.is_directory()) << entry.path();
  }
}

}  // namespace

// The publisher's signing tool: what it signs with the demo key for a
// version passes the launcher's check for exactly that offer; what it signs
// with a key of its own making does not, unless checked against that key.
#include <gtest/gtest.h>

#include "tests/upgrade/test_support.h"
#include "upgrade/signed_installer.h"

namespace {

namespace fs = std::filesystem;

// Runs the signing tool as a separate process and feeds its output to the launcher's own check, so
// both sides must agree on the format. The fixture writes a small input file, Sign turns it into a
// signed one, and the tests compare exit statuses, file modes and check results. The check runs
// against the demo publisher's key or, through CheckWith, against a key the test names.
int RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), KX_SIGN_INSTALLER);
  return kxtest::RunToEnd(args);
}

// Takes the public key as a parameter, which lets a test accept installers signed with a key pair
// it made itself.
upgrade::InstallerCheck CheckWith(const std::string& bytes, std::string_view key,
                                  std::int32_t offered) {
  upgrade::CheckedInstaller checked;
  return upgrade::CheckSignedInstaller(kxtest::Bytes(bytes), key, offered, checked);
}

class SignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kxtest::MakeTempDir("sign");
    // The length is given because the text holds a zero byte: 1 + 13 + 1 + 5 = 20. The literal is
    // split after \x7f, since the E and F that follow would otherwise be read as hex digits.
    kxtest::WriteFile(dir_ / "setup", std::string("\x7f"
                                                  "ELF installer\0bytes",
                                                  20));
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Sign(const fs::path& key, const std::string& version, const fs::path& out) {
    return RunTool({"--key", key.string(), "--version", version, "--in", (dir_ / "setup").string(),
                    "--out", out.string()});
  }

  const fs::path demoKey_ = fs::path(KX_DEMO_KEYS_DIR) / "demo-publisher-private.pem";
  fs::path dir_;
};

TEST_F(SignTool, SignsTheInstallerWithItsVersion) {
  ASSERT_EQ(Sign(demoKey_, "3.0.0.1", dir_ / "signed"), 0);
  const std::string demoSigned = kxtest::ReadFile(dir_ / "signed");
  upgrade::CheckedInstaller found;
  EXPECT_EQ(kxtest::Check(demoSigned, 3001, &found), upgrade::InstallerCheck::Ok);
  EXPECT_EQ(found.version, "3.0.0.1");
  // The installer's own 20 bytes stay unchanged at the front; what signing adds comes after them.
  EXPECT_EQ(demoSigned.substr(0, 20), kxtest::ReadFile(dir_ / "setup"));
  EXPECT_EQ(kxtest::Check(demoSigned, 3002), upgrade::InstallerCheck::VersionMismatch);
  // The signed file has mode 0755, so it can be executed.
  EXPECT_EQ(fs::status(dir_ / "signed").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

TEST_F(SignTool, RefusesToSignWithoutAVersionOrWithOneTheLauncherCannotRead) {
  EXPECT_EQ(RunTool({"--key", demoKey_.string(), "--in", (dir_ / "setup").string(), "--out",
                     (dir_ / "no-version").string()}),
            2);
  // The last value does not fit the 32-bit number that offers are held in. Such input ends with
  // status 2 and leaves no output file.
  for (const char* version : {"", "latest", "3.0.0.1-beta", "0.0", "99999999999"}) {
    EXPECT_EQ(Sign(demoKey_, version, dir_ / "bad-version"), 2) << version;
  }
  EXPECT_FALSE(fs::exists(dir_ / "no-version"));
  EXPECT_FALSE(fs::exists(dir_ / "bad-version"));
}

TEST_F(SignTool, MakesKeyPairsWhoseInstallersOnlyTheirOwnPublicKeyAccepts) {
  ASSERT_EQ(
      RunTool({"--new-key", (dir_ / "own.pem").string(), "--public", (dir_ / "own.pub").string()}),
      0);
  ASSERT_EQ(Sign(dir_ / "own.pem", "3.0.0.1", dir_ / "own-signed"), 0);
  const std::string ownSigned = kxtest::ReadFile(dir_ / "own-signed");
  // The signature is valid for its own key, yet the default check must refuse it.
  EXPECT_EQ(kxtest::Check(ownSigned, 3001), upgrade::InstallerCheck::BadSignature);
  EXPECT_EQ(CheckWith(ownSigned, kxtest::ReadFile(dir_ / "own.pub"), 3001),
            upgrade::InstallerCheck::Ok);
  // Mode 0600: a new private key is readable by its owner alone.
  EXPECT_EQ(fs::status(dir_ / "own.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A public key is no signing key.
  EXPECT_NE(Sign(dir_ / "own.pub", "3.0.0.1", dir_ / "bad"), 0);
}

}  // namespace

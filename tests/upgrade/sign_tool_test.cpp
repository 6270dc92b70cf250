// The publisher's signing tool: what it signs with the demo key passes the
// launcher's check; what it signs with a key of its own making does not,
// unless checked against that key.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/upgrade/test_support.h"
#include "upgrade/signed_installer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), KX_SIGN_INSTALLER);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

upgrade::InstallerCheck Check(const std::string& bytes, std::string_view key) {
  std::span<const std::uint8_t> payload;
  return upgrade::VerifySignedInstaller(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, key, payload);
}

TEST(SignTool, SignsWithTheGivenKeyAndMakesKeyPairs) {
  const fs::path dir = kxtest::MakeTempDir("sign");
  kxtest::WriteAll(dir / "setup", std::string("\x7f"
                                              "ELF installer\0bytes",
                                              20));

  ASSERT_EQ(RunTool({"--key", std::string(KX_DEMO_KEYS_DIR) + "/demo-publisher-private.pem", "--in",
                     (dir / "setup").string(), "--out", (dir / "signed").string()}),
            0);
  const std::string demoSigned = kxtest::ReadAll(dir / "signed");
  EXPECT_EQ(Check(demoSigned, upgrade::PublisherPublicKeyPem()), upgrade::InstallerCheck::Ok);
  EXPECT_EQ(demoSigned.substr(0, 20), kxtest::ReadAll(dir / "setup"));

  ASSERT_EQ(
      RunTool({"--new-key", (dir / "own.pem").string(), "--public", (dir / "own.pub").string()}),
      0);
  ASSERT_EQ(RunTool({"--key", (dir / "own.pem").string(), "--in", (dir / "setup").string(), "--out",
                     (dir / "own-signed").string()}),
            0);
  const std::string ownSigned = kxtest::ReadAll(dir / "own-signed");
  EXPECT_EQ(Check(ownSigned, upgrade::PublisherPublicKeyPem()),
            upgrade::InstallerCheck::BadSignature);
  EXPECT_EQ(Check(ownSigned, kxtest::ReadAll(dir / "own.pub")), upgrade::InstallerCheck::Ok);
  EXPECT_EQ(fs::status(dir / "own.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A public key is no signing key.
  EXPECT_NE(RunTool({"--key", (dir / "own.pub").string(), "--in", (dir / "setup").string(), "--out",
                     (dir / "bad").string()}),
            0);
  fs::remove_all(dir);
}

}  // namespace

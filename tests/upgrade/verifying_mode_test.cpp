// The launcher's verifying mode, run for real: the launcher executable is
// started as pkexec would start it, as root with a bare environment and no
// display, on a downloaded installer and the offered version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/upgrade/test_support.h"
#include "tools/sign-installer/installer_signing.h"
#include "upgrade/installer_format.h"

namespace {

namespace fs = std::filesystem;

// An installer that records where it ran from and its arguments.
const std::string kPayload =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$0\" > \"$KX_INSTALLER_RECORD/installer-path\"\n"
    "printf '%s\\n' \"$@\" > \"$KX_INSTALLER_RECORD/.args\"\n"
    "mv -f \"$KX_INSTALLER_RECORD/.args\" \"$KX_INSTALLER_RECORD/installer-args\"\n";

// Reads the key file on first use and keeps it for later calls.
const std::string& DemoKey() {
  static const std::string key =
      kxtest::ReadFile(std::string(KX_DEMO_KEYS_DIR) + "/demo-publisher-private.pem");
  return key;
}

// Signs in this process with the demo key. `version` is the text put under the signature; the
// offer is given separately to the launcher, so tests can make the two disagree.
std::string Signed(const std::string& version, const std::string& payload = kPayload) {
  return signing::SignInstaller(payload, version, DemoKey());
}

// Starts the real launcher and judges it by its exit status and by what the payload records. As
// the cases below show, 0 means started, 1 a refused file, 2 unusable arguments and 3 no root
// rights. Files are placed under dir_, and the payload writes to record_.
class VerifyingMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves dir_ empty, and TearDown still runs, so it tests for that before it
    // cleans up.
    if (geteuid() != 0) GTEST_SKIP() << "the verifying mode runs as root";
    dir_ = kxtest::MakeTempDir("verifying");
    record_ = dir_ / "record";
    fs::create_directories(record_);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    kxtest::RemoveStartedCopy(record_);
    fs::remove_all(dir_);
  }

  // Runs the launcher with `args` after the program name, as pkexec does:
  // a bare environment, no display.
  int Launcher(std::vector<std::string> args) {
    args.insert(args.begin(), KX_LAUNCHER);
    // A non-empty list replaces the whole environment, so the child gets these two variables and
    // no DISPLAY.
    return kxtest::RunToEnd(
        args, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "KX_INSTALLER_RECORD=" + record_.string()});
  }

  fs::path Place(const fs::path& relative, const std::string& bytes) {
    // `relative` may hold folders, which are created as needed.
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    kxtest::WriteFile(path, bytes);
    return path;
  }

  fs::path dir_, record_;
};

TEST_F(VerifyingMode, StartsARootOwnedCopyOfTheCheckedBytesWithTheTwoSwitches) {
  // The path holds other modes' switches; the verifying mode still decides.
  const fs::path download =
      Place("ShowDeskTop/setupsucc/ZentoFerrelUpgrade.exe", Signed("3.0.0.1"));
  ASSERT_EQ(Launcher({"/VerifyInstaller", download.string(), "3001"}), 0);
  const auto args = kxtest::WaitForFile(record_ / "installer-args", std::chrono::seconds(10));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, "/S\n/KXUPGRADE\n");
  const fs::path copy = kxtest::ExpectRootPrivateCopy(record_);
  ASSERT_FALSE(copy.empty());
  // The program that ran must not be the downloaded file, which its owner could still change.
  EXPECT_NE(copy, download);

  // Whatever the player's processes now put at the downloaded path, the
  // copy that ran is the checked installer and nothing else starts.
  fs::remove(record_ / "installer-args");
  kxtest::WriteFile(download, "#!/bin/sh\necho swapped > \"$KX_INSTALLER_RECORD/swapped\"\n");
  // The copy is separate from the download: after the overwrite it still holds the checked
  // payload.
  EXPECT_EQ(kxtest::ReadFile(copy), kPayload);
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(300)).has_value());
  EXPECT_FALSE(fs::exists(record_ / "swapped"));
}

TEST_F(VerifyingMode, RefusesAnythingElseAndStartsNothing) {
  const struct {
    const char* name;
    // A function and not a ready list, so a case's files are made only when its turn comes.
    std::function<std::vector<std::string>()> args;
    int exitCode;
  } cases[] = {
      {"tampered",
       [&] {
         std::string bytes = Signed("3.0.0.1");
         // Byte 12 is the i of "printf", after the ten bytes of "#!/bin/sh" and its line end and
         // the letters p and r. Flipping 0x20 turns it into I, a change of one bit inside the
         // signed payload.
         bytes[12] ^= 0x20;
         return std::vector<std::string>{Place("tampered", bytes).string(), "3001"};
       },
       1},
      {"other key",
       [&] {
         return std::vector<std::string>{
             Place("wrongkey",
                   signing::SignInstaller(kPayload, "3.0.0.1", signing::GeneratePrivateKeyPem()))
                 .string(),
             "3001"};
       },
       1},
      {"replay under a newer offer",
       [&] {
         return std::vector<std::string>{Place("replay", Signed("3.0.0.1")).string(), "99999"};
       },
       1},
      {"not newer than this client",
       [&] {
         // Signature and offer agree on 3000 here, so what refuses it is the rule that the version
         // must be newer than the client.
         return std::vector<std::string>{Place("old", Signed("3.0.0.0")).string(), "3000"};
       },
       1},
      {"unsigned",
       [&] {
         return std::vector<std::string>{Place("unsigned", kPayload).string(), "3001"};
       },
       1},
      {"missing",
       [&] {
         return std::vector<std::string>{(dir_ / "missing").string(), "3001"};
       },
       1},
      {"folder",
       [&] {
         return std::vector<std::string>{dir_.string(), "3001"};
       },
       1},
      {"pipe",
       [&] {
         const fs::path fifo = dir_ / "fifo";
         // A pipe without a writer would block a plain open for reading. The launcher has to end
         // with status 1 instead of hanging.
         mkfifo(fifo.c_str(), 0600);
         return std::vector<std::string>{fifo.string(), "3001"};
       },
       1},
      {"link to a good installer",
       [&] {
         const fs::path link = dir_ / "link";
         // The target would pass every check by itself, so this case shows that a link is refused
         // for being a link.
         fs::create_symlink(Place("target", Signed("3.0.0.1")), link);
         return std::vector<std::string>{link.string(), "3001"};
       },
       1},
      {"no arguments", [] { return std::vector<std::string>{}; }, 2},
      {"no version", [&] { return std::vector<std::string>{Place("a", Signed("3001")).string()}; },
       2},
      {"version not a number",
       [&] {
         return std::vector<std::string>{Place("b", Signed("3001")).string(), "latest"};
       },
       2},
      {"one argument too many",
       [&] {
         return std::vector<std::string>{Place("c", Signed("3001")).string(), "3001", "extra"};
       },
       2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args();
    // Copied before the mode switch is put in front, so given[0] is still the file under test.
    const std::vector<std::string> given = args;
    args.insert(args.begin(), "/VerifyInstaller");
    EXPECT_EQ(Launcher(args), c.exitCode) << c.name;
    // The elevated side never deletes or changes the file it was given.
    if (!given.empty() && fs::is_regular_file(given[0])) {
      EXPECT_FALSE(kxtest::ReadFile(given[0]).empty()) << c.name;
    }
  }
  // One wait after the loop covers the cases together, since they share a record folder.
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(500)).has_value());
}

TEST_F(VerifyingMode, WithoutRootNothingStarts) {
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const fs::path download = Place("ZentoFerrelUpgrade.exe", Signed("3.0.0.1"));
  // Opens both folders to the unprivileged user, so a missing start comes from the lack of root
  // and not from an unreadable download or a record that could not be written.
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(record_, fs::perms::all);
  // setpriv drops to user and group 65534 before it runs the launcher. The installer and arguments
  // are the ones root could start, so status 3 stands for the missing rights alone.
  EXPECT_EQ(
      kxtest::RunToEnd({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        KX_LAUNCHER, "/VerifyInstaller", download.string(), "3001"},
                       {"PATH=/usr/bin:/bin", "KX_INSTALLER_RECORD=" + record_.string()}),
      3);
  EXPECT_FALSE(
      kxtest::WaitForFile(record_ / "installer-args", std::chrono::milliseconds(300)).has_value());
}

}  // namespace

/*
 * Checks how the app picks and creates its data, settings, upgrade and temp folders, and with
 * which permissions. Folder lookups run in a forked child, where the environment is set before the
 * first call; the child's text goes back to the parent, which then inspects the disk. The separate
 * process matters because the data folder is kept once looked up, so a later lookup in the same
 * process would not see a new environment. Folder modes are compared as short strings such as
 * "d700".
 */
#include "app/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/app/support.h"

namespace app {
namespace {

using apptest::InChild;
using apptest::N;
using apptest::W;

// Uses lstat, so a symbolic link is reported as itself and not as its target. Whatever is not a
// folder gets "f", links included; a folder with mode 0700 gives "d700".
std::string ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char text[16];
  std::snprintf(text, sizeof text, "%s%o", S_ISDIR(st.st_mode) ? "d" : "f", st.st_mode & 07777);
  return text;
}

TEST(PathsTest, DataFolderUnderXdgDataHome) {
  const std::string root = kxtest::MakeTempDir("appcore");
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    return N(GetDataFolder()) + "|" + N(GetSettingsIniPath()) + "|" + N(GetUpgradeFolder()) + "|" +
           N(GetLastUpgradeIniPath()) + "|" + N(GetUpgradeInstallerPath());
  });
  ASSERT_TRUE(result.has_value());
  const std::string data = root + "/data/Orlo游戏/kdrs/";
  EXPECT_EQ(*result, data + "|" + data + "Ferrel.ini|" + data + "Upgrade/|" + data +
                         "Upgrade/LastUpgrade.ini|" + data + "Upgrade/ZentoFerrelUpgrade.exe");
  EXPECT_EQ(ModeOf(root + "/data/Orlo游戏"), "d700");
  EXPECT_EQ(ModeOf(data), "d700");
  EXPECT_EQ(ModeOf(data + "Upgrade"), "d700");
}

TEST(PathsTest, DataFolderDefaultsToLocalShare) {
  const std::string root = kxtest::MakeTempDir("appcore");
  // An empty and a relative value must both count as unset. Both rounds share one root, so the
  // second also meets folders that already exist.
  for (const char* xdg : {"", "relative/path"}) {
    SCOPED_TRACE(xdg);
    const auto result = InChild([&] {
      kxtest::UsePrivateHome(root);
      // Must follow UsePrivateHome, which sets up the environment that this line overrides.
      setenv("XDG_DATA_HOME", xdg, 1);
      return N(GetDataFolder());
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, root + "/.local/share/Orlo游戏/kdrs/");
    EXPECT_EQ(ModeOf(*result), "d700");
  }
}

TEST(PathsTest, DataFolderIsKeptForTheProcess) {
  const std::string root = kxtest::MakeTempDir("appcore");
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    const std::wstring first = GetDataFolder();
    setenv("XDG_DATA_HOME", (root + "/elsewhere").c_str(), 1);
    return std::string(first == GetDataFolder() ? "kept" : "changed");
  });
  EXPECT_EQ(result.value_or(""), "kept");
}

TEST(PathsTest, CreateFolderPath) {
  const std::string root = kxtest::MakeTempDir("appcore");
  EXPECT_TRUE(CreateFolderPath(W(root + "/a/b/c")));
  EXPECT_EQ(ModeOf(root + "/a/b/c"), "d700");
  // A trailing slash and a folder that is already there both count as success.
  EXPECT_TRUE(CreateFolderPath(W(root + "/a/b/c/")));
  EXPECT_TRUE(CreateFolderPath(W(root + "/a/b/c")));
  kxtest::WriteFile(root + "/file", "x");
  // A plain file in the way fails, both as the last part and as a parent.
  EXPECT_FALSE(CreateFolderPath(W(root + "/file")));
  EXPECT_FALSE(CreateFolderPath(W(root + "/file/sub")));
  EXPECT_FALSE(CreateFolderPath(L""));
}

TEST(TempFolderTest, PrivateFolderUnderRuntimeDir) {
  const std::string root = kxtest::MakeTempDir("appcore");
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    return N(GetTempFolder());
  });
  EXPECT_EQ(result.value_or(""), root + "/run/quenmoor/");
  EXPECT_EQ(ModeOf(root + "/run/quenmoor"), "d700");
}

TEST(TempFolderTest, FallsBackToTmpdirAndTightensAnOwnFolder) {
  const std::string root = kxtest::MakeTempDir("appcore");
  const std::string expected = root + "/tmp/quenmoor-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(expected.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so chmod makes sure the folder really starts as 0755 and the
  // later "d700" proves a change.
  ASSERT_EQ(chmod(expected.c_str(), 0755), 0);
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    unsetenv("XDG_RUNTIME_DIR");
    return N(GetTempFolder());
  });
  EXPECT_EQ(result.value_or(""), expected + "/");
  EXPECT_EQ(ModeOf(expected), "d700");
}

TEST(TempFolderTest, NeverFollowsAPlantedLink) {
  const std::string root = kxtest::MakeTempDir("appcore");
  const std::string target = kxtest::MakeTempDir("appcore");
  // The target starts at 0755, so a tightening that went through the link would show as "d700".
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0700), 0);
  const std::string planted = root + "/tmp/quenmoor-" + std::to_string(geteuid());
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    unsetenv("XDG_RUNTIME_DIR");
    return N(GetTempFolder());
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->starts_with(planted + "-")) << *result;
  // The trailing slash is cut off because with it lstat would follow a link; without it a link
  // would show up as "f".
  EXPECT_EQ(ModeOf(result->substr(0, result->size() - 1)), "d700");
  // The link's target was left as it was.
  EXPECT_EQ(ModeOf(target), "d755");
  EXPECT_EQ(ModeOf(planted).front(), 'f');
}

TEST(TempFolderTest, IgnoresAFolderOfAnotherUser) {
  // The fixed name "quenmoor-0" below relies on this check, as the folder name ends in the
  // effective user id.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const std::string root = kxtest::MakeTempDir("appcore");
  ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0700), 0);
  const std::string planted = root + "/tmp/quenmoor-0";
  ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  const auto result = InChild([&] {
    kxtest::UsePrivateHome(root);
    unsetenv("XDG_RUNTIME_DIR");
    return N(GetTempFolder());
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->starts_with(planted + "-")) << *result;
  // The foreign folder keeps its mode: it is passed over, not repaired.
  EXPECT_EQ(ModeOf(planted), "d777");
}

}  // namespace
}  // namespace app

/*
 * Checks file replacement, file opening, user folders and autostart entries on Linux against the
 * real file system. The fixture gives each test a temporary folder and saves the environment
 * variables that decide where user folders lie. Tests may then change those variables freely,
 * since teardown puts them back and deletes the folder. Small helpers read contents, modes and
 * folder listings directly, so results are not judged by the functions under test alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that can't be opened, so a missing file and an empty one look
// alike here.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before the next line of a test runs.
  std::ofstream(path, std::ios::binary) << text;
}

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  // Keeps the permission bits and drops the file type. stat follows links, and a path it can't
  // read gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The order of directory iteration is unspecified, so the names are sorted to make comparisons
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

// A private folder, and the environment variables a test changes put back
// as they were.
class FilesAndFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/kx-platform-linux-XXXXXX";
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // Copied, because a later setenv may invalidate the pointer from getenv. nullopt keeps an
      // unset variable apart from an empty one.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    // Bounded by saved_ and not by kVariables: TearDown also runs after a failed SetUp, and
    // variables that were never saved must then be left alone.
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
    std::error_code ec;
    // The error_code form keeps a failed clean-up from throwing.
    fs::remove_all(root_, ec);
  }

  // saved_ holds its values in this same order; the two are matched by index.
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  fs::path root_;
  std::vector<std::optional<std::string>> saved_;
};

// The cases every backend shares are in tests/platform/file_io; these are
// the Linux system's own.
TEST_F(FilesAndFoldersTest, AReplacementHasItsOwnMode) {
  const fs::path target = root_ / "Ferrel.ini";
  WriteAll(target, "old");
  // The old mode differs from the requested one, so the check below can tell whether the
  // replacement took its mode from the argument or from the old file.
  chmod(target.c_str(), 0600);
  ASSERT_TRUE(platform::ReplaceFileContent(target, std::string_view("new content"), 0640));
  EXPECT_EQ(ReadAll(target), "new content");
  EXPECT_EQ(ModeOf(target), 0640u);
}

TEST_F(FilesAndFoldersTest, OnlyRegularFilesOpenAndPipesAreNeverWaitedOn) {
  WriteAll(root_ / "file", "0123456789");
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root_ / "file", root_ / "link");
  struct Case {
    const char* name;
    platform::InputFile::OpenResult expected;
  };
  const Case cases[] = {
      {"link", platform::InputFile::OpenResult::Opened},
      // A pipe without a writer is refused at once, never waited on.
      {"fifo", platform::InputFile::OpenResult::Failed},
  };
  for (const auto& c : cases) {
    platform::InputFile file;
    EXPECT_EQ(file.Open(root_ / c.name), c.expected) << c.name;
    // IsOpen must agree with the result that Open returned.
    EXPECT_EQ(file.IsOpen(), c.expected == platform::InputFile::OpenResult::Opened) << c.name;
  }
}

TEST_F(FilesAndFoldersTest, UserFoldersFollowAbsoluteVariablesOnly) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    std::string expectedConfig;
    std::string expectedData;
  };
  // With HOME unset, HomeFolder has to fall back on the account's home, which the last two cases
  // then expect.
  const std::string account = [] {
    unsetenv("HOME");
    return platform::HomeFolder();
  }();
  ASSERT_FALSE(account.empty());
  const Case cases[] = {
      {"/home/u", nullptr, nullptr, "/home/u/.config", "/home/u/.local/share"},
      {"/home/u/", "/cfg", "/dat", "/cfg", "/dat"},
      {"/home/u", "relative/cfg", "", "/home/u/.config", "/home/u/.local/share"},
      // A home that is not absolute is the account's, never the current folder.
      {"relative", nullptr, nullptr, account + "/.config", account + "/.local/share"},
      {nullptr, nullptr, nullptr, account + "/.config", account + "/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(no HOME)");
    const auto set = [](const char* name, const char* value) {
      // A null value removes the variable, while "" sets it to empty. Both lead to the default
      // folder, but they are different inputs.
      value ? setenv(name, value, 1) : unsetenv(name);
    };
    set("HOME", c.home);
    set("XDG_CONFIG_HOME", c.config);
    set("XDG_DATA_HOME", c.data);
    // Compared as paths, so a doubled separator, as a HOME ending in a slash could cause, makes no
    // difference.
    EXPECT_EQ(fs::path(platform::UserConfigFolder()), fs::path(c.expectedConfig));
    EXPECT_EQ(fs::path(platform::UserDataFolder()), fs::path(c.expectedData));
    EXPECT_EQ(fs::path(platform::AutoStartLocation("Quenmoor")),
              fs::path(c.expectedConfig) / "autostart" / "Quenmoor.desktop");
  }
}

TEST_F(FilesAndFoldersTest, AutoStartEntryIsWrittenWholeAndRemoved) {
  // This folder doesn't exist yet, so SetAutoStart has to create it along with the autostart
  // folder inside.
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  const platform::AutoStartEntry entry{.name = "Quenmoor",
                                       .title = "Quenmoor",
                                       .icon = "com.orlo.Quenmoor",
                                       .program = "/opt/my game/launcher",
                                       .args = {"/autorun", "two words"}};
  const fs::path path = platform::AutoStartLocation(entry.name);
  EXPECT_FALSE(platform::IsAutoStartSet(entry.name));
  // Removing an entry that isn't there reports false.
  EXPECT_FALSE(platform::RemoveAutoStart(entry.name));

  ASSERT_TRUE(platform::SetAutoStart(entry));
  EXPECT_TRUE(platform::IsAutoStartSet(entry.name));
  // Only the parts of the command that contain a space are quoted; /autorun stays bare.
  EXPECT_EQ(ReadAll(path),
            "[Desktop Entry]\nType=Application\nName=Quenmoor\nIcon=com.orlo.Quenmoor\n"
            "Exec=\"/opt/my game/launcher\" /autorun \"two words\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(ModeOf(path), 0644u);
  // Nothing else may remain in the folder, such as a temporary file from writing the entry.
  EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"Quenmoor.desktop"});

  // What cannot be one line of the entry is refused and the entry kept.
  const std::function<void(platform::AutoStartEntry&)> spoil[] = {
      [](auto& e) { e.args.push_back("a\nb"); },
      [](auto& e) { e.title = "x\ny"; },
      [](auto& e) { e.program.clear(); },
  };
  for (const auto& change : spoil) {
    // A fresh copy for each round, so every refusal comes from a single spoiled field.
    platform::AutoStartEntry bad = entry;
    change(bad);
    EXPECT_FALSE(platform::SetAutoStart(bad));
  }
  // The good entry must outlive the three refused writes.
  EXPECT_NE(ReadAll(path).find("Exec=\"/opt/my game/launcher\""), std::string::npos);

  EXPECT_TRUE(platform::RemoveAutoStart(entry.name));
  EXPECT_FALSE(platform::IsAutoStartSet(entry.name));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace

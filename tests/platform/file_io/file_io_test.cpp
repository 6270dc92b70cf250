// What every backend's files must do, whatever the system: the same cases
// run against the Linux backend and, under Wine, the Windows one. Paths are
// UTF-8 with "/" between folders, which both systems take.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 6> bytes{};
    ASSERT_TRUE(platform::FillRandom(bytes));
    std::string name = "kx-file-io-";
    for (const auto byte : bytes) name += "0123456789abcdef"[byte & 15];
    root_ = fs::temp_directory_path() / name;
    ASSERT_TRUE(fs::create_directory(root_));
    base_ = Utf8(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_;
  std::string base_;  // The folder as UTF-8.
};

TEST_F(FileIoTest, AReplacementIsWholeAndByteExact) {
  // Line breaks, a NUL and the old end-of-file mark: a text mode anywhere
  // would change them.
  const std::string bytes("one\r\ntwo\nthree\r\0\x1a four", 22);
  const std::string target = base_ + "/Ferrel.ini";
  WriteAll(PathOf(target), "old");

  // Abandoned before its commit: the old file stays, nothing is left beside it.
  {
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Create(target, 0640));
    ASSERT_TRUE(file.Write(std::string_view("half")));
  }
  EXPECT_EQ(ReadAll(PathOf(target)), "old");
  EXPECT_EQ(Names(root_), std::vector<std::string>{"Ferrel.ini"});

  ASSERT_TRUE(platform::ReplaceFileContent(target, bytes, 0600));
  EXPECT_EQ(ReadAll(PathOf(target)), bytes);
  EXPECT_EQ(Names(root_), std::vector<std::string>{"Ferrel.ini"});

  // A target in a missing folder is refused and leaves nothing.
  EXPECT_FALSE(platform::ReplaceFileContent(base_ + "/missing/f", std::string_view("x"), 0600));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// Run apart on Windows: see tests/platform/CMakeLists.txt.
TEST_F(FileIoTest, AReplacementLandsOnAFileItsReadersHoldOpen) {
  const std::string target = base_ + "/Ferrel.ini";
  WriteAll(PathOf(target), "old");
  // Committed while the backend's own reader holds the old file open: the
  // reader keeps the old bytes, every later open sees the new file whole.
  platform::InputFile reader;
  ASSERT_EQ(reader.Open(target), platform::InputFile::OpenResult::Opened);
  ASSERT_TRUE(platform::ReplaceFileContent(target, std::string_view("new content"), 0600));
  EXPECT_EQ(ReadAll(PathOf(target)), "new content");
  EXPECT_EQ(Names(root_), std::vector<std::string>{"Ferrel.ini"});
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "old");
}

TEST_F(FileIoTest, StaleReplacementsAreTheOnlyFilesRemoved) {
  for (const char* name :
       {"a.ini", "a.ini.tmp-Ab3dE9", "a.ini.tmp-short", "a.ini.tmp-toolong1", "b.ini.tmp-Ab3dE9"}) {
    WriteAll(root_ / name, "x");
  }
  platform::RemoveStaleReplacements(base_ + "/a.ini");
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"a.ini", "a.ini.tmp-short",
                                                    "a.ini.tmp-toolong1", "b.ini.tmp-Ab3dE9"}));
}

TEST_F(FileIoTest, FilesOpenByTheirUtf8NamesAndTellMissingFromUnreadable) {
  // A name outside every ANSI code page, one character above U+FFFF among them.
  const std::string name = "\xe6\x95\xb0\xe6\x8d\xae \xc3\xa9 \xf0\x9f\x8e\xb2.bin";
  const std::string file = base_ + "/" + name;
  WriteAll(PathOf(file), "0123456789");
  fs::create_directory(root_ / "folder");
  struct Case {
    std::string name;
    platform::InputFile::OpenResult expected;
  };
  const Case cases[] = {
      {name, platform::InputFile::OpenResult::Opened},
      {"absent", platform::InputFile::OpenResult::Missing},
      {"absent-folder/absent", platform::InputFile::OpenResult::Missing},
      {"folder", platform::InputFile::OpenResult::Failed},
      {std::string("file\0name", 9), platform::InputFile::OpenResult::Failed},
  };
  for (const auto& c : cases) {
    platform::InputFile input;
    EXPECT_EQ(input.Open(base_ + "/" + c.name), c.expected) << c.name;
    EXPECT_EQ(input.IsOpen(), c.expected == platform::InputFile::OpenResult::Opened) << c.name;
  }

  platform::InputFile input;
  ASSERT_EQ(input.Open(file), platform::InputFile::OpenResult::Opened);
  EXPECT_EQ(input.Size(), 10u);
  char at[4] = {};
  EXPECT_EQ(input.ReadAt(6, at), 4u);
  EXPECT_EQ(std::string(at, 4), "6789");
  // Reading at an offset leaves the current position where it was.
  char start[3] = {};
  EXPECT_EQ(input.Read(start), 3u);
  EXPECT_EQ(std::string(start, 3), "012");
  EXPECT_EQ(input.ReadAt(10, at), 0u);

  std::vector<std::uint8_t> whole;
  EXPECT_TRUE(platform::ReadRegularFile(file, 10, whole));
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "0123456789");
  EXPECT_FALSE(platform::ReadRegularFile(file, 9, whole));
  EXPECT_TRUE(whole.empty());
  EXPECT_FALSE(platform::ReadRegularFile(base_ + "/folder", 100, whole));

  // A new file is created only where nothing is.
  const std::vector<std::uint8_t> content{'\r', '\n', 0, 0x1a};
  EXPECT_TRUE(platform::WriteNewFile(base_ + "/new", content, 0600));
  EXPECT_EQ(ReadAll(root_ / "new"), std::string("\r\n\0\x1a", 4));
  EXPECT_FALSE(platform::WriteNewFile(file, content, 0600));
  EXPECT_EQ(ReadAll(PathOf(file)), "0123456789");
  EXPECT_TRUE(platform::RemoveFile(base_ + "/new"));
  EXPECT_TRUE(platform::RemoveFile(base_ + "/new"));
  EXPECT_FALSE(fs::exists(root_ / "new"));

  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_FALSE(platform::FileExists(base_ + "/folder"));
  EXPECT_FALSE(platform::FileExists(base_ + "/absent"));
}

TEST_F(FileIoTest, FoldersAreMadeAlongThePath) {
  EXPECT_TRUE(platform::CreateFolderPath(base_ + "/one/two/three"));
  EXPECT_TRUE(fs::is_directory(root_ / "one" / "two" / "three"));
  // Already there, with or without a final separator.
  EXPECT_TRUE(platform::CreateFolderPath(base_ + "/one/two/three/"));
  EXPECT_TRUE(platform::CreateFolderPath(base_ + "/one"));

  WriteAll(root_ / "file", "x");
  EXPECT_FALSE(platform::CreateFolderPath(base_ + "/file"));
  EXPECT_FALSE(platform::CreateFolderPath(base_ + "/file/below"));
  EXPECT_FALSE(platform::CreateFolderPath(std::string("x\0y", 3)));

  platform::RemoveFolder(base_ + "/one");
  EXPECT_FALSE(fs::exists(root_ / "one"));
}

TEST_F(FileIoTest, AFolderIsRemovedWhileAReaderHoldsAFileInIt) {
  ASSERT_TRUE(platform::CreateFolderPath(base_ + "/tree/below"));
  WriteAll(root_ / "tree" / "below" / "held", "held bytes");
  WriteAll(root_ / "tree" / "other", "x");
  WriteAll(root_ / "file", "x");
  auto reader = std::make_optional<platform::InputFile>();
  ASSERT_EQ(reader->Open(base_ + "/tree/below/held"), platform::InputFile::OpenResult::Opened);
  // Returns, though the held file may stay until its reader is done.
  platform::RemoveFolder(base_ + "/tree/");
  EXPECT_FALSE(fs::exists(root_ / "tree" / "other"));
  char buffer[16] = {};
  EXPECT_EQ(reader->Read(buffer), 10u);
  reader.reset();
  EXPECT_FALSE(fs::exists(root_ / "tree" / "below" / "held"));
  // A file is removed as well.
  platform::RemoveFolder(base_ + "/file");
  EXPECT_FALSE(fs::exists(root_ / "file"));
  platform::RemoveFolder(base_ + "/absent");
}

TEST_F(FileIoTest, ALockWaitsForTheLockBeforeIt) {
  const std::string path = base_ + "/settings.lock";
  auto first = std::make_optional<platform::FileLock>(path);
  ASSERT_TRUE(first->Locked());
  // A second lock of this process waits for the first and gets the file
  // once the first goes.
  std::atomic<bool> acquired = false;
  std::thread other([&] {
    const platform::FileLock second(path);
    acquired = second.Locked();
  });
  EXPECT_FALSE(acquired);
  first.reset();
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(platform::FileLock(std::string("a\0b", 3)).Locked());
}

}  // namespace

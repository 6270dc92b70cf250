// Private folders for tests, under GoogleTest's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace kxtest {

// A fresh empty folder named after `prefix`, removed with its content when
// the process exits normally (forked children leave through _exit and keep
// it). For folders a whole test program shares, such as a private home.
std::filesystem::path MakeTempDir(const std::string& prefix);

// A fresh empty folder removed with its content when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kx");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // A folder at `relative`, made with its parents.
  std::filesystem::path Folder(const std::filesystem::path& relative) const;
  // A file at `relative` holding `content`, its folders made first.
  std::filesystem::path File(const std::filesystem::path& relative,
                             const std::string& content) const;
  // A symbolic link at `relative` whose target text is `target` as given.
  void Link(const std::filesystem::path& relative, const std::string& target) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kxtest

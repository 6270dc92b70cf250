// Shared pieces of the upgrade tests: private folders, whole-file reads and
// writes, and an upgrade host that records what the flow asked of it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "upgrade/signed_installer.h"
#include "upgrade/upgrade_flow.h"

namespace kxtest {

inline std::filesystem::path MakeTempDir(const std::string& name) {
  std::string pattern = testing::TempDir() + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void WriteScript(const std::filesystem::path& path, const std::string& text) {
  WriteAll(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Waits up to `limit` for a file to appear; its content, or nothing.
inline std::optional<std::string> WaitForFile(const std::filesystem::path& path,
                                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return ReadAll(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

class RecordingHost : public upgrade::UpgradeHost {
 public:
  platform::WindowHandle login = 0;
  platform::WindowHandle backdrop = 0;
  std::wstring lastUpgradeIni;
  bool elevated = true;
  bool queueSucceeds = true;

  platform::WindowHandle LoginWindow() const override { return login; }
  platform::WindowHandle BackdropWindow() const override { return backdrop; }
  std::wstring LatestVersion() const override {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  void SetLatestVersion(const std::wstring& version) override {
    std::lock_guard lock(mutex_);
    latest_ = version;
  }
  bool RequestInstaller() override {
    std::lock_guard lock(mutex_);
    ++installerRequests_;
    return queueSucceeds;
  }
  void OnReportFinished(std::int32_t tag, std::int32_t result) override {
    std::lock_guard lock(mutex_);
    reports_.emplace_back(tag, result);
  }
  void OnInstallerProgress(int percent) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(percent);
  }
  std::wstring LastUpgradeIniPath() const override { return lastUpgradeIni; }
  bool IsElevated() const override { return elevated; }

  int InstallerRequests() const {
    std::lock_guard lock(mutex_);
    return installerRequests_;
  }
  std::vector<std::pair<int, int>> Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<int> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

 private:
  mutable std::mutex mutex_;
  std::wstring latest_;
  int installerRequests_ = 0;
  std::vector<std::pair<int, int>> reports_;
  std::vector<int> progress_;
};

}  // namespace kxtest

// An upgrade host that records what the upgrade flow asked of it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "upgrade/upgrade_flow.h"

namespace kxtest {

// Keeps what the upgrade flow reports or asks for, so a test can run the flow on a worker thread
// and inspect the outcome afterwards. The public fields are the answers a test prepares; the calls
// made by the flow end up in private members behind one mutex.
class RecordingHost : public upgrade::UpgradeHost {
 public:
  platform::WindowHandle login = 0;
  platform::WindowHandle backdrop = 0;
  std::wstring lastUpgradeIni;
  bool elevated = true;
  // When false, RequestInstaller reports failure but still counts the request.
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
  std::vector<int> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

 private:
  // Mutable so that const readers can lock it. It does not cover the public fields, so set those
  // before a worker starts.
  mutable std::mutex mutex_;
  std::wstring latest_;
  int installerRequests_ = 0;
  std::vector<int> progress_;
};

}  // namespace kxtest

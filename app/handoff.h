// State handed from the UI thread to the transfer workers: whether the last
// page went to the portal's own browser, which page that was, and the
// adapter digest a transfer sends as a cookie. Guarded by one lock.
#pragma once

#include <mutex>
#include <string>

namespace app {

struct HandOff {
  std::mutex lock;
  bool openedInPlatformBrowser = false;
  std::wstring lastOpenedUrl;
  std::wstring adapterDigest;
};

}  // namespace app

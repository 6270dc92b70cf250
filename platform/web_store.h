// The launcher's persistent website data: the cookie store shared by every
// browser view, and its cache.
#pragma once

#include <string>

namespace platform {

class WebStore {
 public:
  virtual ~WebStore() = default;
  // Sets a cookie for an address, as a "name=value; attributes" text.
  virtual bool SetCookie(const std::wstring& url, const std::wstring& cookie) = 0;
  // Removes every cached item except cookies and history; blocks until done.
  // Callable from any thread.
  virtual bool ClearCache() = 0;
};

// The process's web store; null until the web host installs one.
WebStore* GetWebStore();
void SetWebStore(WebStore* store);

}  // namespace platform

#include <windows.h>
// The rest of the Windows headers after <windows.h>.
#include <wininet.h>

#include "platform/windows/names_fence.h"
// The platform headers after the fence.
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/web/web_engine_win32.h"

namespace platform::win32 {
namespace {

constexpr DWORD kFirstBufferSize = 4096;

bool HasNul(const std::wstring& text) { return text.find(L'\0') != std::wstring::npos; }

// Cookies and the history live in the URL cache too; their entries stay.
bool IsCookieOrHistory(const INTERNET_CACHE_ENTRY_INFOW& entry) {
  if ((entry.CacheEntryType & (COOKIE_CACHE_ENTRY | URLHISTORY_CACHE_ENTRY)) != 0) return true;
  const std::wstring_view name = entry.lpszSourceUrlName != nullptr ? entry.lpszSourceUrlName : L"";
  return name.find(L"Cookie") != std::wstring_view::npos ||
         name.find(L"Visited") != std::wstring_view::npos;
}

class WinInetStore : public WebStore {
 public:
  bool SetCookie(const std::wstring& url, const std::wstring& cookie) override {
    if (url.empty() || cookie.empty() || HasNul(url) || HasNul(cookie)) return false;
    // The flag lets an HttpOnly cookie in; WinINet refuses one without it.
    const DWORD state =
        InternetSetCookieExW(url.c_str(), nullptr, cookie.c_str(), INTERNET_COOKIE_HTTPONLY, 0);
    return state == COOKIE_STATE_ACCEPT || state == COOKIE_STATE_LEASH ||
           state == COOKIE_STATE_DOWNGRADE;
  }

  bool ClearCache() override {
    std::vector<std::uint64_t> buffer(kFirstBufferSize / sizeof(std::uint64_t));
    auto entry = [&buffer] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    // Grows the buffer to what a call reported and lets the call be tried
    // once more; false when it reported nothing larger.
    auto grow = [&buffer](DWORD needed) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
      if (needed <= buffer.size() * sizeof(std::uint64_t)) return false;
      buffer.resize((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
      return true;
    };

    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    HANDLE walk = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    if (walk == nullptr && grow(size)) {
      size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
      walk = FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    }
    // An empty cache is a clean one.
    if (walk == nullptr) return GetLastError() == ERROR_NO_MORE_ITEMS;

    bool complete = false;
    while (true) {
      const INTERNET_CACHE_ENTRY_INFOW& found = *entry();
      // An entry in use stays; the cleaning goes on with the others.
      if (found.lpszSourceUrlName != nullptr && !IsCookieOrHistory(found)) {
        DeleteUrlCacheEntryW(found.lpszSourceUrlName);
      }
      size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
      if (FindNextUrlCacheEntryW(walk, entry(), &size)) continue;
      if (GetLastError() == ERROR_NO_MORE_ITEMS) {
        complete = true;
        break;
      }
      if (!grow(size)) break;
      size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
      if (FindNextUrlCacheEntryW(walk, entry(), &size)) continue;
      complete = GetLastError() == ERROR_NO_MORE_ITEMS;
      break;
    }
    FindCloseUrlCache(walk);
    return complete;
  }
};

}  // namespace

std::unique_ptr<WebStore> CreateWinInetStore() { return std::make_unique<WinInetStore>(); }

}  // namespace platform::win32

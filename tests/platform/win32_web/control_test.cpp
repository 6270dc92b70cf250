// The engine on the real browser control and the store on WinINet, in a
// window of the test's own, against a loopback server. Under Wine the
// control fetches but has no HTML engine to show what it fetched, so the
// load, title and new-window events are covered by the site's tests.
#include <windows.h>
// The rest of the Windows headers after <windows.h>.
#include <wininet.h>

#include "platform/windows/names_fence.h"
// The platform headers after the fence.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loopback_server.h"
#include "platform/win32/web/web_engine_win32.h"
#include "recording_events.h"

namespace {

using webtest::LoopbackServer;
using webtest::PumpUntil;
using webtest::RecordingEvents;

// A made-up handle: the engine turns it into the real window through the lambda given to Create,
// so no HWND passes through CreateView.
constexpr platform::WindowHandle kParent = 7;
// An upper bound, not a delay: each wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;

// Each test registers the class again. From the second call on RegisterClassW fails because the
// class exists, and CreateWindowExW finds the one already registered, so the result is not
// checked.
HWND MakeParent() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KxWebTestParent";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"KxWebTestParent", L"web test",
                         platform::WS_OVERLAPPED | platform::WS_VISIBLE, 0, 0, 640, 480, nullptr,
                         nullptr, windowClass.hInstance, nullptr);
}

// Wine adds this export to its own ntdll, so finding the name is enough and it is never called.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A port nothing listens on: bound, then closed.
std::wstring RefusedUrl() {
  auto server = std::make_unique<LoopbackServer>();
  // The address must be taken while the server lives: returning destroys it and closes the
  // listener, which leaves the port number in the string only.
  const std::wstring url = server->Url(L"/down");
  return url;
}

class ControlTest : public ::testing::Test {
 protected:
  // The control needs a single-threaded OLE apartment on the thread that hosts it. One call serves
  // the suite, as the tests run on this same thread.
  static void SetUpTestSuite() { OleInitialize(nullptr); }

  void SetUp() override {
    parent_ = MakeParent();
    ASSERT_NE(parent_, nullptr);
    // Handles other than kParent give 0, meaning no window; the first test uses that with 99.
    engine_ = platform::win32::Win32WebEngine::Create([this](platform::WindowHandle window) {
      return window == kParent ? reinterpret_cast<std::intptr_t>(parent_) : 0;
    });
    ASSERT_TRUE(server_.Started());
  }

  void TearDown() override {
    // The view goes first, while its parent window still exists, since DestroyWindow would take
    // the child windows down with it. The pump between them delivers what closing the view left in
    // the queue, without waiting for more.
    view_.reset();
    webtest::PumpMessages(0);
    DestroyWindow(parent_);
  }

  void Open() {
    view_ = engine_->CreateView(kParent, platform::Rect{10, 20, 410, 320}, owner_);
    ASSERT_NE(view_, nullptr) << "the browser control could not be created";
  }

  // Looks at direct children of the parent only. Null means that no host window exists, which is
  // how the tests see that a view has closed.
  HWND Host() const { return FindWindowExW(parent_, nullptr, L"KxWebHost", nullptr); }

  // Looks for the exact line anywhere in the log, so other events may come before or after it. The
  // log is filled on this thread while messages are pumped, so it needs no lock.
  bool Announced(const std::wstring& line) {
    return PumpUntil(
        [&] {
          for (const std::wstring& seen : owner_.lines) {
            if (seen == line) return true;
          }
          return false;
        },
        kWaitMs);
  }

  HWND parent_ = nullptr;
  LoopbackServer server_;
  RecordingEvents owner_;
  std::unique_ptr<platform::win32::Win32WebEngine> engine_;
  std::unique_ptr<platform::WebView> view_;
};

TEST_F(ControlTest, AViewSitsInItsParentAndOnlyThere) {
  // 99 has no window behind it, so creation must fail instead of making a stray top-level window.
  EXPECT_EQ(engine_->CreateView(99, platform::Rect{0, 0, 10, 10}, owner_), nullptr);
  Open();
  const HWND host = Host();
  ASSERT_NE(host, nullptr);
  RECT placed{};
  GetWindowRect(host, &placed);
  // GetWindowRect answers in screen coordinates. The RECT is passed as two points, its corners,
  // and becomes relative to the parent: left 10, top 20, width 410 - 10 = 400.
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right - placed.left, 400);
  view_->Move(platform::Rect{0, 0, 200, 100});
  GetClientRect(host, &placed);
  EXPECT_EQ(placed.right, 200);
  EXPECT_EQ(placed.bottom, 100);
  view_->Show(false);
  EXPECT_FALSE(IsWindowVisible(host));
  view_.reset();
  // No messages are pumped after the reset, so the host window must be gone by the time the view's
  // destructor returns.
  EXPECT_EQ(Host(), nullptr);
}

TEST_F(ControlTest, TheOwnerLoadsOnlyWebPages) {
  Open();
  // Each of these must be turned down by Navigate itself. The check further down that the first
  // recorded line is the one for /plain also shows that none of them was announced.
  for (const wchar_t* url : {L"file:///C:/windows/win.ini", L"javascript:alert(1)",
                             L"data:text/html,x", L"about:settings", L"res://ieframe.dll/x"}) {
    EXPECT_FALSE(view_->Navigate(url, std::string(), std::wstring())) << url;
  }
  ASSERT_TRUE(view_->Navigate(server_.Url(L"/plain"), std::string(), std::wstring()));
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));
  const auto requests = server_.Requests();
  // The wait is satisfied by one or more requests; this also rules out a second one so far.
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/plain");
  // Announced first, and not as the user's act.
  EXPECT_EQ(owner_.lines.front(), L"before " + server_.Url(L"/plain"));
  EXPECT_EQ(view_->GetUrl(), server_.Url(L"/plain"));
}

TEST_F(ControlTest, APostedBodyGoesOutByteForByte) {
  Open();
  // The body is what makes this a POST: the other tests pass an empty one and a GET goes out.
  ASSERT_TRUE(view_->Navigate(server_.Url(L"/form"), "a=1&b=2",
                              L"Content-Type: application/x-www-form-urlencoded\r\n"));
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));
  const webtest::Request request = server_.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "a=1&b=2");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  // Stops the test here if nothing was announced, as front() on an empty vector is undefined.
  ASSERT_FALSE(owner_.posted.empty());
  // Wine 8 announces a posted navigation with a body of the right length
  // that holds the bytes of the array's descriptor instead of its data; the
  // bytes on the wire are right. Windows announces the body as sent.
  if (!RunningUnderWine()) {
    EXPECT_EQ(owner_.posted.front(), "a=1&b=2");
  }
}

TEST_F(ControlTest, TheOwnerCancelsANavigationBeforeItGoesOut) {
  Open();
  owner_.cancelNavigation = true;
  ASSERT_TRUE(view_->Navigate(server_.Url(L"/cancelled"), std::string(), std::wstring()));
  // The flag is cleared before the test pumps a message, so the owner's refusal counts only if it
  // is asked during Navigate itself. Navigate still returns true for a navigation the owner
  // cancelled.
  owner_.cancelNavigation = false;
  ASSERT_TRUE(view_->Navigate(server_.Url(L"/after"), std::string(), std::wstring()));
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));
  const auto requests = server_.Requests();
  // /after is sent second, so a /cancelled that had slipped out would normally show up here as an
  // extra or earlier request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/after");
  EXPECT_EQ(owner_.lines.front(), L"before " + server_.Url(L"/cancelled"));
}

TEST_F(ControlTest, AnAddressThatCannotBeReachedFailsTheTopFrame) {
  Open();
  const std::wstring down = RefusedUrl();
  ASSERT_TRUE(view_->Navigate(down, std::string(), std::wstring()));
  ASSERT_TRUE(Announced(L"failed " + down));
  // A recorded failure also pushes its frame, so back() has an element once Announced has
  // succeeded.
  EXPECT_NE(owner_.frames.back(), 0u);
}

TEST_F(ControlTest, AViewDroppedWhileItAnnouncesANavigationCloses) {
  Open();
  ASSERT_NE(Host(), nullptr);
  // The view is destroyed from inside its own event, with Navigate still on the stack. The result
  // of Navigate is therefore not checked, and view_ is null afterwards.
  owner_.onEvent = [this] { view_.reset(); };
  view_->Navigate(server_.Url(L"/dropped"), std::string(), std::wstring());
  EXPECT_EQ(owner_.lines.size(), 1u);
  // Unlike a plain reset, closing in the middle of an event may finish later, so the host window
  // gets time to go.
  ASSERT_TRUE(PumpUntil([this] { return Host() == nullptr; }, kWaitMs));
  // Gives a late event the chance to arrive before the count is checked again.
  webtest::PumpMessages(100);
  EXPECT_EQ(owner_.lines.size(), 1u);
}

TEST_F(ControlTest, CookiesTheStoreSetsGoOutWithTheControlsRequests) {
  std::unique_ptr<platform::WebStore> store = platform::win32::CreateWinInetStore();
  const std::wstring page = server_.Url(L"/with-cookie");
  ASSERT_TRUE(store->SetCookie(page, L"kxid=abc123"));
  ASSERT_TRUE(store->SetCookie(page, L"kxsession=s1; path=/; HttpOnly"));
  struct Refused {
    std::wstring url;
    std::wstring cookie;
  };
  // An empty address, an empty cookie, text that is no address, and a NUL inside each of the two.
  // The explicit lengths keep the text after the NUL: 17 + 1 + 1 = 19 and 3 + 1 + 3 = 7.
  const Refused refused[] = {
      {L"", L"a=b"},
      {page, L""},
      {L"not an address", L"a=b"},
      {std::wstring(L"http://127.0.0.1/\0x", 19), L"a=b"},
      {page, std::wstring(L"a=b\0c=d", 7)},
  };
  for (const Refused& r : refused) EXPECT_FALSE(store->SetCookie(r.url, r.cookie)) << r.url;

  Open();
  ASSERT_TRUE(view_->Navigate(page, std::string(), std::wstring()));
  ASSERT_TRUE(server_.WaitForRequests(1, kWaitMs));
  const std::string cookies = server_.Requests()[0].Header("Cookie");
  EXPECT_NE(cookies.find("kxid=abc123"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("kxsession=s1"), std::string::npos) << cookies;
  // The last refused cookie was meant for this very page. Had it been cut at its NUL instead of
  // refused, a=b would be sent here.
  EXPECT_EQ(cookies.find("a=b"), std::string::npos) << cookies;
}

// Puts a cached copy of `url` into the URL cache, as a fetch would.
bool CacheEntry(const std::wstring& url) {
  // WinINet picks the file name, the caller writes the file, and only the commit makes it an entry
  // for the address.
  wchar_t file[MAX_PATH] = {};
  if (!CreateUrlCacheEntryW(url.c_str(), 0, L"png", file, 0)) return false;
  const HANDLE handle =
      CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(handle, "png!", 4, &written, nullptr);
  // The file was opened without sharing, so it has to be closed before WinINet can open it.
  CloseHandle(handle);
  FILETIME none{};
  return CommitUrlCacheEntryW(url.c_str(), file, none, none, NORMAL_CACHE_ENTRY, nullptr, 0,
                              nullptr, nullptr) != FALSE;
}

// Asks with no buffer, so the call fails either way and the error tells which case it is: too
// small a buffer means there is an entry to describe, another error means there is none.
bool IsCached(const std::wstring& url) {
  DWORD size = 0;
  GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

TEST_F(ControlTest, ClearingTheCacheKeepsTheCookies) {
  std::unique_ptr<platform::WebStore> store = platform::win32::CreateWinInetStore();
  // Two different hosts, so clearing has to reach past a single site. Neither address is fetched;
  // the entries are made locally.
  const std::wstring picture = L"http://127.0.0.1:9/cached.png";
  const std::wstring script = L"http://portal.example/app.js";
  ASSERT_TRUE(CacheEntry(picture));
  ASSERT_TRUE(CacheEntry(script));
  ASSERT_TRUE(IsCached(picture));
  // The expiry date makes this a persistent cookie, which WinINet stores on disk as it does the
  // cache, and not one that ends with the session.
  ASSERT_TRUE(store->SetCookie(L"http://portal.example/",
                               L"kept=1; expires=Fri, 01 Jan 2100 00:00:00 GMT"));

  EXPECT_TRUE(store->ClearCache());
  EXPECT_FALSE(IsCached(picture));
  EXPECT_FALSE(IsCached(script));
  wchar_t cookies[256] = {};
  DWORD size = sizeof(cookies);
  ASSERT_TRUE(InternetGetCookieW(L"http://portal.example/", nullptr, cookies, &size));
  EXPECT_NE(std::wstring(cookies).find(L"kept=1"), std::wstring::npos);
  // Nothing left to clear is a clean cache too.
  EXPECT_TRUE(store->ClearCache());
}

}  // namespace

// The browser view: a child window that shows a web page inside a launcher
// window. It drives a page engine view, applies the launcher's fixed
// navigation policy (which addresses it loads, which it refuses and hands to
// its owner, which new windows it suppresses) and reports what happens
// through m_notify.
//
// Usage: construct as a member of the owning window; Create; register the
// owner's OnWebNotify on m_notify; set m_bBlockNewWindow; Navigate. Or
// register and set first and Create on the first address, which loads it
// as that Navigate would. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/deployment.h"
#include "platform/types.h"
#include "platform/web_engine.h"
#include "web/web_notify.h"

class CBrowserView : public platform::WebEvents {
 public:
  // The class name of the view's window.
  static constexpr const wchar_t* kClassName = L"TabBrowser";

  CBrowserView();
  CBrowserView(const CBrowserView&) = delete;
  CBrowserView& operator=(const CBrowserView&) = delete;
  // Destroys the window (if still there) and the page; deletes the handlers
  // of m_notify.
  ~CBrowserView() override;

  // Creates the view's visible child window in `parent` at `rect` (client
  // coordinates of the parent) with the page engine inside, loading `url`:
  // the blank page as it is, any other address as Navigate loads it (a
  // plain request, recorded so its first completion is reported). Returns
  // the window handle, 0 when the window or the page could not be made.
  platform::WindowHandle Create(const std::wstring& url, platform::WindowHandle parent,
                                const platform::Rect& rect);

  // Loads `url`; a non-empty `postData` is posted as a form body with
  // exactly those bytes. True when the request was handed to the engine.
  // Only http and https addresses and the blank page are ever loaded: any
  // other address is refused (false) and leaves the view as it was.
  bool Navigate(const std::wstring& url, const std::string& postData);
  std::wstring GetCurrentUrl() const;
  // Reloads the page; nothing without a page.
  void Refresh();
  // For a keyboard or mouse message aimed at the view or a window inside
  // it: sends it to the view as WM_FORWARDMSG and returns the answer
  // (nonzero: consumed, do not dispatch). Any other message gives 0.
  platform::LResult PreTranslateMessage(platform::Message* msg);

  // Placement of the view's window; the page follows it.
  bool SetWindowPos(platform::InsertAfter insertAfter, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t flags);
  bool ShowWindow(int command);
  void DestroyWindow();
  // The engine's page, null before Create and after the window is gone.
  platform::WebView* Page() const { return m_pPage.get(); }

  platform::WindowHandle m_hWnd = 0;

  CWebNotify m_notify;
  bool m_bNavigatePending = false;
  // The frame recorded when m_bNavigatePending was cleared; identity only.
  platform::WebFrame m_pTopFrame = 0;
  std::wstring m_strCurrentUrl;
  std::string m_strPostData;
  bool m_bNoScroll = true;
  bool m_bCancelNavigate = false;
  bool m_bBlockNewWindow = false;
  // A refused new window's address is being loaded, to be handed to the
  // owner when the engine announces it (m_strDivertUrl).
  bool m_bDivertNext = false;
  std::wstring m_strDivertUrl;
  // The navigation last announced came from the user's own click or key;
  // for a diverted new window, the window's request did.
  bool m_bUserGesture = false;
  // The deployment whose hosts may open new windows on this machine; null
  // for the process's own.
  const app::Deployment* m_pDeployment = nullptr;

 private:
  // Page engine events.
  bool OnBeforeNavigate(const std::wstring& url, const std::string& postData,
                        bool userGesture) override;
  void OnNewWindow(const std::wstring& url, bool userGesture) override;
  void OnLoadCommitted(platform::WebFrame frame, const std::wstring& url) override;
  void OnLoadFinished(platform::WebFrame frame, const std::wstring& url) override;
  void OnLoadFailed(platform::WebFrame frame, const std::wstring& url,
                    platform::WebLoadStatus status) override;
  void OnTitleChanged(const std::wstring& title) override;

  // The view's event handlers; the boolean results are the cancel outputs.
  bool OnBeforeNavigate2(const std::wstring& url, const std::string& postData, bool userGesture);
  bool OnNewWindow2();
  bool OnNewWindow3(const std::wstring& url, bool userGesture);
  void OnNavigateComplete2(platform::WebFrame frame, const std::wstring& url);
  void OnDocumentComplete(platform::WebFrame frame, const std::wstring& url);
  bool OnNavigateError(platform::WebFrame frame, const std::wstring& url,
                       platform::WebLoadStatus status);
  void OnTitleChange(const std::wstring& text);

  static void RegisterWindowClass();
  platform::LResult WindowProc(platform::WindowHandle window, std::uint32_t message,
                               platform::WParam wParam, platform::LParam lParam);
  // Sizes and shows the page as the view's window now stands.
  void FollowWindow();
  std::intptr_t Self() { return reinterpret_cast<std::intptr_t>(this); }
  const app::Deployment& Hosts() const;
  bool m_bDivertGesture = false;

  std::unique_ptr<platform::WebView> m_pPage;
  platform::Rect m_rcCreate;
  std::wstring m_strInitialUrl;
};

// The login window: a frameless colour-keyed window that lies exactly over
// the backdrop and shows the portal's login page, six link and command
// buttons and a status label that doubles as a retry link. Its web events
// hold the login address rules: the user name and server id, entering the
// game, the social sign-in pages, the network-error panel and the work of
// the first load (version check, activity report).
#pragma once

#include <cstdint>
#include <string>

#include "forms/form_hosts.h"
#include "platform/types.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"
#include "web/browser_view.h"

class CFormLogin : public skin::CKXForm {
 public:
  explicit CFormLogin(forms::LoginHost& host) : host_(host) {}
  ~CFormLogin() override = default;

  // Drag on the background, presses on the buttons.
  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  // Runs the click action of the button or the retry label released on.
  bool OnLButtonUp(std::uint32_t flags, const platform::Point& point) override;
  // Carries the backdrop along when the desktop moves this window by itself
  // (a window manager's drag), as the backdrop carries this window.
  void OnMove() override;
  int HandleMessage(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                    platform::LParam lParam) override;
  // Nonzero when the page consumed the message.
  int PreTranslateMessage(platform::Message& message) override;

  // Creates the window with its controls and starts loading the login page;
  // the form rectangle must be set first.
  virtual bool CreateLogin();

  // A window that only receives messages: no owner, no controls, no page.
  bool CreateHidden();

  std::wstring GetGameUrl() const { return m_strGameUrl; }
  std::wstring GetSocialUrl() const { return m_strSocialUrl; }
  // Reloads the login page after the game; its errors and completions are
  // ignored from then on.
  void ReturnToLogin();
  // Loads a page the social sign-in forwarded to.
  void LoadForwardedPage(const std::wstring& url);

  // The view's events.
  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam);

  skin::CKXImage m_imgBackground;
  skin::CKXButton m_btnMinimize;
  skin::CKXButton m_btnClose;
  skin::CKXButton m_btnOfficialSite;
  skin::CKXButton m_btnTopUp;
  skin::CKXButton m_btnCustomerService;
  skin::CKXButton m_btnForum;
  CBrowserView m_view;
  skin::CKXLabel m_lblStatus;
  bool m_bRetried = false;
  std::wstring m_strGameUrl;
  bool m_bReturned = false;
  std::wstring m_strLastUrl;
  std::wstring m_strSocialUrl;

 private:
  // Places the view (or shows the error panel) and centres and shows the window.
  void ShowLoginState(bool error);
  void Retry();
  // Minimises the backdrop, which carries this window, and the sign-in window.
  void Minimize();
  void AskExit();
  void OnBeforeNavigate();
  void OnNavigateBlocked();
  platform::InsertAfter TopOrTopMost() const;

  forms::LoginHost& host_;
};

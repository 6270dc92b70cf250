// The social sign-in window: a small resizable skinned window over the login
// window that shows an outside service's sign-in page (QQ, Weibo or the
// WeChat QR code). When that page redirects to the portal's game list, it
// hands the forwarded address to the login window's view and closes.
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

class CFormQQLogin : public skin::CKXForm {
 public:
  // The modes of the window: the caption it shows.
  static constexpr int kModeAccount = 0;  // QQ and Weibo
  static constexpr int kModeWeChat = 1;   // WeChat QR code

  explicit CFormQQLogin(forms::SocialHost& host) : host_(host) {}
  ~CFormQQLogin() override = default;

  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  bool OnLButtonUp(std::uint32_t flags, const platform::Point& point) override;
  bool OnMouseMove(std::uint32_t flags, const platform::Point& point) override;
  int HandleMessage(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                    platform::LParam lParam) override;
  int PreTranslateMessage(platform::Message& message) override;

  // Creates the window owned by the host's owner window and starts loading `url`.
  virtual bool CreateSocialLogin(const std::wstring& url, int mode);

  // The open window takes a new sign-in: it loads `url`, shows the caption
  // of `mode` and comes to the front where the player left it.
  void Reuse(const std::wstring& url, int mode);

  // Centres the window on the work area at the form rectangle's size and
  // shows it; false when there is no window.
  bool ShowCentred();
  void LayOut();

  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam);

  // The caption for a mode.
  static std::wstring CaptionFor(int mode);

  skin::CKXImage m_imgTitleBar;
  skin::CKXImage m_imgLeftBorder;
  skin::CKXImage m_imgRightBorder;
  skin::CKXImage m_imgBottomBorder;
  skin::CKXButton m_btnClose;
  skin::CKXLabel m_lblCaption;
  CBrowserView m_view;

 private:
  // Closes the window once the page engine's callback has returned.
  void CloseLater();
  platform::InsertAfter TopOrTopMost() const;

  forms::SocialHost& host_;
};

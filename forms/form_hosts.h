// What the launcher's windows need of the application around them. Each
// window is given its host when it is made and asks nothing else: no window
// knows the module, and none touches another window's members; where one
// window acts on another (the sign-in hands an address to the login page,
// the login window minimises the sign-in), the host does it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace forms {

// The window class and title every launcher window is created with, and the
// stacking setting they share.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual const std::wstring& GetClassName() const = 0;
  virtual const std::wstring& GetTitle() const = 0;
  // The TopMost setting: exactly 1 keeps the launcher's windows above others.
  virtual std::int32_t GetTopMost() const = 0;
};

// Where an address that a page handed over goes.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Opened in the outside browser only when the player's own click or key
  // led to it, and only so often.
  virtual void OpenPageUrlInBrowser(const std::wstring& url, bool userGesture) = 0;
};

// What the portal link buttons open.
class LinkHost {
 public:
  virtual ~LinkHost() = default;
  // The launcher's own addresses, opened in the outside browser.
  virtual void OpenUrlInBrowser(const std::wstring& url) = 0;
  // The top-up page for the stored server and user.
  virtual std::wstring GetPayUrl() const = 0;
};

class ProgressHost : public virtual WindowHost {};

class GameHost : public virtual WindowHost, public virtual PageHost, public virtual LinkHost {};

class SocialHost : public virtual WindowHost, public virtual PageHost {
 public:
  // The sign-in window's owner: the login window.
  virtual platform::WindowHandle SocialOwnerWindow() const = 0;
  // Loads a portal page that the sign-in forwarded to into the login window.
  virtual void ForwardToLogin(const std::wstring& url) = 0;
};

class LoginHost : public virtual WindowHost, public virtual PageHost, public virtual LinkHost {
 public:
  virtual std::wstring GetLoginUrl() const = 0;
  // The backdrop the login window lies on.
  virtual platform::WindowHandle BackdropWindow() const = 0;
  // Shows the backdrop in the middle of the work area (`keepPosition`
  // leaves it where it is).
  virtual void PresentBackdrop(bool keepPosition) = 0;
  // The open sign-in window, 0 when there is none.
  virtual platform::WindowHandle SocialLoginWindow() const = 0;
  // The user name and server id the login page's addresses announce; the
  // top-up address reads them.
  virtual void SetUserName(const std::wstring& userName) = 0;
  virtual void SetServerId(const std::wstring& serverId) = 0;
  // The work of a completed load: the activity report and the version check.
  virtual void SendActivityReport() = 0;
  virtual void RequestVersionFile() = 0;
};

}  // namespace forms

// Pieces the launcher's windows share: the portal's link addresses, drawn
// buttons, picture loading and the keyboard filter that decides which keys
// a page sees before the window does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "forms/form_hosts.h"
#include "platform/types.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"

namespace forms {

// The portal's fixed pages that the link buttons open.
inline constexpr wchar_t kOfficialSitePath[] = L"/kdrs.html?frm=xovb-wd&referer=xovb";
inline constexpr wchar_t kCustomerServicePath[] = L"/kefu.html?gid=1049";
inline constexpr wchar_t kForumPath[] = L"/bbs.html?gid=1049";

// The game's display name: tray tip, caption and autostart entry name.
inline constexpr wchar_t kGameName[] = L"Quenmoor";

inline constexpr wchar_t kPromptCaption[] = L"提示";

// "http://" + the portal's web host + `pathAndQuery`.
std::wstring PortalPageUrl(const wchar_t* pathAndQuery);

// The link buttons that the login and game windows both carry.
enum class PortalLink { OfficialSite, TopUp, CustomerService, Forum };

// Opens a link button's page in the outside browser (the top-up page with
// the stored server and user).
void OpenPortalLink(LinkHost& host, PortalLink link);

// A drawn button of a window: its normal, hover and pressed pictures, its
// place (none when the window lays it out itself) and its click action.
struct ButtonLayout {
  skin::CKXButton* button;
  int normal, hover, pressed;
  std::optional<platform::Rect> bounds;
  std::function<bool()> click;
};

// Loads the button's pictures, places it, gives it the hand cursor and its
// click action, and adds it to `form` above the controls added before.
void AddButton(skin::CKXForm& form, const ButtonLayout& layout);

// Loads picture `id` into an image control with the default drawing
// settings: blended, by alpha when the picture came from a PNG resource.
void LoadPicture(skin::CKXImage& image, int id);

// The keys a sign-in or login page must get first: every key release; the
// copy, paste, cut and undo letters with Ctrl held; Tab, Enter and Delete.
bool KeyReachesPage(std::uint32_t message, platform::WParam key, bool controlDown);

// Follows the Ctrl key through the keyboard messages the message loop
// offers, since the window layer has no query for the keyboard state.
class ControlKeyTracker {
 public:
  void Observe(const platform::Message& message);
  bool Down() const { return m_bDown; }

 private:
  bool m_bDown = false;
};

// The one tracker every window's filter feeds (UI thread only).
ControlKeyTracker& ControlKey();

// True for the keyboard messages 0x0100 to 0x0109.
bool IsKeyboardMessage(std::uint32_t message);

}  // namespace forms

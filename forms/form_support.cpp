/*
 * Turns a portal link into an address for the outside browser, wires drawn buttons and pictures
 * into a window, and decides which key messages a page gets first. The key filter holds no state
 * of its own: the tracker returned by ControlKey() follows Ctrl, and its Down() can serve as the
 * filter's controlDown argument. The Ctrl press must therefore reach Observe before the filter is
 * asked about the letter that follows.
 */
#include "forms/form_support.h"

#include "app/deployment.h"
#include "platform/messages.h"
#include "skin/image.h"

namespace forms {
namespace {

constexpr platform::WParam kVkTab = 9;
constexpr platform::WParam kVkReturn = 13;
constexpr platform::WParam kVkControl = 0x11;
constexpr platform::WParam kVkDelete = 46;
constexpr std::uint32_t kWmSysKeyDown = 0x0104;
constexpr std::uint32_t kWmSysKeyUp = 0x0105;

}  // namespace

std::wstring PortalPageUrl(const wchar_t* pathAndQuery) {
  return app::HttpUrl(app::GetDeployment().WebHost, pathAndQuery);
}

void OpenPortalLink(LinkHost& host, PortalLink link) {
  switch (link) {
    case PortalLink::OfficialSite:
      host.OpenUrlInBrowser(PortalPageUrl(kOfficialSitePath));
      return;
    case PortalLink::TopUp:
      host.OpenUrlInBrowser(host.GetPayUrl());
      return;
    case PortalLink::CustomerService:
      host.OpenUrlInBrowser(PortalPageUrl(kCustomerServicePath));
      return;
    case PortalLink::Forum:
      host.OpenUrlInBrowser(PortalPageUrl(kForumPath));
      return;
  }
}

void AddButton(skin::CKXForm& form, const ButtonLayout& layout) {
  skin::CKXButton& button = *layout.button;
  button.LoadStateImages(layout.normal, layout.hover, layout.pressed);
  if (layout.bounds) button.SetBounds(*layout.bounds);
  button.m_hCursor = platform::Cursor::Hand;
  button.SetClickAction(layout.click);
  form.AddControl(&button);
}

void LoadPicture(skin::CKXImage& image, int id) {
  image.m_bAlpha = skin::LoadPngResource(image.m_image, id);
}

bool IsKeyboardMessage(std::uint32_t message) {
  return message >= platform::WM_KEYFIRST && message <= platform::WM_KEYLAST;
}

// The release test comes before the key switch, so a WM_KEYUP passes whatever the key is. A press
// of V (0x56) gives true with Ctrl held and false without it.
bool KeyReachesPage(std::uint32_t message, platform::WParam key, bool controlDown) {
  if (!IsKeyboardMessage(message)) return false;
  if (message == platform::WM_KEYUP) return true;
  switch (key) {
    case 0x43:  // C
    case 0x56:  // V
    case 0x58:  // X
    case 0x5A:  // Z
      return controlDown;
    case kVkTab:
    case kVkReturn:
    case kVkDelete:
      return true;
    default:
      return false;
  }
}

// Ctrl pressed or released while Alt is held can arrive as a system key message, so both forms are
// followed; otherwise the flag could stick.
void ControlKeyTracker::Observe(const platform::Message& message) {
  if (message.wParam != kVkControl) return;
  if (message.message == platform::WM_KEYDOWN || message.message == kWmSysKeyDown) m_bDown = true;
  if (message.message == platform::WM_KEYUP || message.message == kWmSysKeyUp) m_bDown = false;
}

ControlKeyTracker& ControlKey() {
  static ControlKeyTracker tracker;
  return tracker;
}

}  // namespace forms

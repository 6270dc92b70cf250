/*
 * Turns window messages into calls on a list of windowless controls, and wraps the operations on
 * the window that hosts them. HandleMessage unpacks the flags and the point and calls the virtual
 * handlers; moves and wheel turns then reach a control through ControlAt. Paint walks the list
 * from the front and ControlAt from the back, so the control added last is drawn on top and hit
 * first. The window should exist before controls are added, because AddControl copies its handle
 * into them and CreateForm does not update them later.
 */
#include "skin/form.h"

#include <algorithm>

namespace skin {
namespace {

using platform::Point;
using platform::Windows;

// The game's display name: the text the taskbar shows for every form.
constexpr wchar_t kDisplayName[] = L"Quenmoor";
constexpr std::uint32_t kHoverMs = 300;

}  // namespace

CKXForm::~CKXForm() { m_controls.clear(); }

// Takes the keyboard focus only; unlike moves and wheel turns, the press is not passed on to a
// control.
bool CKXForm::OnLButtonDown(std::uint32_t, const Point&) {
  Windows().SetFocus(m_hWnd);
  return true;
}

bool CKXForm::OnMouseMove(std::uint32_t flags, const Point& point) {
  TrackMouse();
  // Controls the pointer is not over hear of it first, so they can drop
  // their hover look.
  for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
    if (!(*it)->HitTest(point)) (*it)->OnMouseMove(flags, point);
  }
  CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  return hit->OnMouseMove(flags, point);
}

bool CKXForm::OnLButtonDblClk(std::uint32_t, const Point&) { return false; }

bool CKXForm::OnMouseWheel(std::uint32_t flags, const Point& point) {
  CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  return hit->OnMouseWheel(flags, point);
}

void CKXForm::Paint(Canvas& dc) {
  for (CKXBaseControl* control : m_controls) control->Paint(dc);
}

void CKXForm::Relayout(std::optional<Point> offset) {
  for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) (*it)->Relayout(offset);
}

// The list keeps the bare pointer, so a control must be removed before it is destroyed: painting
// and mouse handling call through the entries.
bool CKXForm::AddControl(CKXBaseControl* control) {
  if (control == nullptr) return false;
  control->m_hOwnerWnd = m_hWnd;
  control->SetOwnerForm(this);
  m_controls.push_back(control);
  return true;
}

// Erases one entry, the lowest in the stacking order, so a control added twice needs two calls.
// Erasing invalidates iterators: a control must not call this from Paint, Relayout or another call
// made inside a loop over m_controls.
bool CKXForm::RemoveControl(CKXBaseControl* control) {
  const auto it = std::find(m_controls.begin(), m_controls.end(), control);
  if (it == m_controls.end()) return false;
  m_controls.erase(it);
  return true;
}

// Replays the leave as a move, so controls that do not contain the point drop their hover look.
// The flag is set first to keep TrackMouse from making a new request, unless a hover has used up
// the last one, and cleared afterwards so that the next real move asks again.
bool CKXForm::OnMouseLeave(std::uint32_t flags, const Point& point) {
  m_bTracking = true;
  OnMouseMove(flags, point);
  m_bTracking = false;
  return true;
}

bool CKXForm::OnMouseHover(std::uint32_t, const Point&) {
  m_bHoverSeen = true;
  return true;
}

void CKXForm::OnSize() {
  Relayout();
  UpdateWindowRegion();
}

void CKXForm::OnMove() {}

void CKXForm::OnActivate() {}

void CKXForm::TrackMouse() {
  // A hover ends the platform's tracking, so it is requested again after one.
  if (m_bTracking && !m_bHoverSeen) return;
  Windows().TrackMouse(m_hWnd, platform::TME_HOVER | platform::TME_LEAVE, kHoverMs);
  m_bTracking = true;
  m_bHoverSeen = false;
}

void CKXForm::BeginSizing(std::uint32_t edge, platform::WindowHandle window) {
  if (window == 0) window = m_hWnd;
  auto& windows = Windows();
  const bool fullDrag = windows.GetDragFullWindows();
  if (fullDrag) windows.SetDragFullWindows(false);
  // The edge travels in the low bits of the command: WMSZ_LEFT, 1, turns SC_SIZE, 0xF000, into
  // 0xF001. The message is sent, not posted, so the call returns after the sizing loop has ended
  // and the drag setting is put back only then.
  windows.SendMessage(window, platform::WM_SYSCOMMAND, platform::SC_SIZE + edge, 0);
  if (fullDrag) windows.SetDragFullWindows(true);
}

bool CKXForm::CreateForm(const std::wstring& className, const std::wstring& title,
                         platform::WindowHandle owner) {
  // A second call keeps the existing window and ignores its arguments. After a failed creation the
  // handle is still 0, so the call can be repeated.
  if (m_hWnd != 0) return true;
  platform::CreateParams params;
  params.className = className;
  params.title = title;
  params.style = platform::WS_POPUP;
  params.exStyle = 0;
  // The bounds are taken to start at 0,0, with right and bottom serving as width and height.
  params.rect = platform::Rect{0, 0, m_rcBounds.right, m_rcBounds.bottom};
  params.owner = owner;
  m_hWnd = Windows().CreateWindow(params);
  if (m_hWnd == 0) return false;
  // Replaces the caller's title, which therefore lasts only while the window is being created.
  Windows().SetWindowText(m_hWnd, kDisplayName);
  return true;
}

bool CKXForm::CenterAndShow(int showCommand) {
  if (m_hWnd == 0) return false;
  auto& windows = Windows();
  const platform::Rect work = windows.GetWorkArea();
  const platform::Rect client = windows.GetClientRect(m_hWnd);
  // A work area ending at 1920 and a client 400 wide give x = 760.
  const int x = (work.right - client.Width()) / 2;
  const int y = (work.bottom - client.Height()) / 2;
  windows.SetWindowPos(m_hWnd, platform::InsertAfter::Top, x, y, 0, 0,
                       platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  windows.ShowWindow(m_hWnd, showCommand);
  windows.UpdateWindow(m_hWnd);
  return true;
}

void CKXForm::HideForm() { Windows().ShowWindow(m_hWnd, platform::SW_HIDE); }

void CKXForm::MinimizeForm() { Windows().ShowWindow(m_hWnd, platform::SW_MINIMIZE); }

void CKXForm::ActivateForm() {
  auto& windows = Windows();
  // SW_SHOW leaves a minimised window minimised, so it has to be restored first.
  if (windows.IsIconic(m_hWnd)) windows.ShowWindow(m_hWnd, platform::SW_RESTORE);
  windows.ShowWindow(m_hWnd, platform::SW_SHOW);
  windows.SetWindowPos(m_hWnd, platform::InsertAfter::Top, 0, 0, 0, 0,
                       platform::SWP_SHOWWINDOW | platform::SWP_NOMOVE | platform::SWP_NOSIZE);
  windows.SetForegroundWindow(m_hWnd);
}

// The focus moves while this window still exists. CreateForm does not store its owner argument in
// m_hOwnerWnd, so that must be set separately for the focus to go back. m_hWnd is left as it is,
// and the IsWindow test is what makes a repeated call harmless.
bool CKXForm::CloseForm() {
  auto& windows = Windows();
  if (m_hOwnerWnd != 0) windows.SetFocus(m_hOwnerWnd);
  if (m_hWnd != 0 && windows.IsWindow(m_hWnd)) windows.DestroyWindow(m_hWnd);
  return true;
}

void CKXForm::RedrawControls(bool markedOnly) {
  for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
    // The mark is only read here, not cleared.
    if (!markedOnly || (*it)->m_bRedrawMark) (*it)->Redraw();
  }
}

void CKXForm::ReservedFormHook() {}

platform::WindowHandle CKXForm::GetHwnd() const { return m_hWnd; }

int CKXForm::HandleMessage(platform::WindowHandle, std::uint32_t message, platform::WParam wParam,
                           platform::LParam lParam) {
  // The wheel's delta sits in the high word of the low 32 bits, so it survives this cast.
  const auto flags = static_cast<std::uint32_t>(wParam);
  const Point point = platform::PointFromLParam(lParam);
  switch (message) {
    case platform::WM_MOVE:
      OnMove();
      return 0;
    case platform::WM_SIZE:
      OnSize();
      return 0;
    case platform::WM_ACTIVATE:
      // The low word is 0 when the window loses activation, while the high word tells whether it
      // is minimised. Without the mask, 0x10000, a minimised window being deactivated, would count
      // as an activation.
      if ((wParam & 0xFFFFu) != 0) OnActivate();
      return 0;
    case platform::WM_PAINT: {
      auto& windows = Windows();
      const platform::PaintTarget target = windows.BeginPaint(m_hWnd);
      // This fallback is in the target's own pixels, but Canvas cuts it to logical size: 800
      // pixels at scale 2 become 400.
      const platform::Rect clip =
          target.invalid.IsEmpty() ? platform::Rect{0, 0, target.pixels.width, target.pixels.height}
                                   : target.invalid;
      if (target.pixels.pixels != nullptr) {
        Canvas dc(target.pixels, clip);
        Paint(dc);
      }
      // Runs even when there were no pixels to paint into, since each BeginPaint needs its
      // EndPaint.
      windows.EndPaint(m_hWnd);
      return 0;
    }
    case platform::WM_CLOSE:
      CloseForm();
      return 0;
    case platform::WM_MOUSEMOVE:
      OnMouseMove(flags, point);
      return 0;
    case platform::WM_LBUTTONDOWN:
      OnLButtonDown(flags, point);
      return 0;
    case platform::WM_LBUTTONUP:
      OnLButtonUp(flags, point);
      return 0;
    case platform::WM_LBUTTONDBLCLK:
      OnLButtonDblClk(flags, point);
      return 0;
    case platform::WM_MOUSEWHEEL:
      // The wheel's position is in screen coordinates.
      OnMouseWheel(flags, Windows().ScreenToClient(m_hWnd, point));
      return 0;
    case platform::WM_MOUSEHOVER:
      OnMouseHover(flags, point);
      return 0;
    case platform::WM_MOUSELEAVE:
      OnMouseLeave(flags, point);
      return 0;
    default:
      return 1;
  }
}

int CKXForm::PreTranslateMessage(platform::Message&) { return 1; }

CKXBaseControl* CKXForm::ControlAt(const Point& point) const {
  // If A was added before B and both accept the point, B is returned.
  for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
    if ((*it)->HitTest(point)) return *it;
  }
  return nullptr;
}

void CKXForm::UpdateWindowRegion() {
  const platform::Rect client = Windows().GetClientRect(m_hWnd);
  // An 800 by 600 client gives a region reaching 801 by 601, so none of the client is cut off. A
  // region does not grow with its window, which is why OnSize has to call this.
  Windows().SetWindowRegion(m_hWnd, platform::Rect{0, 0, client.Width() + 1, client.Height() + 1});
}

bool CKXForm::HandleResizeBorder(const Point& point, bool start) {
  // The exact origin is never treated as border, although 1,0 falls in the top left zone.
  if (point.x == 0 && point.y == 0) return false;
  if (const CKXBaseControl* hit = ControlAt(point)) {
    // The names are compared exactly, so a control class that reports another name does not get
    // this exemption.
    const std::wstring type = hit->GetTypeName();
    // Buttons keep their own cursor and click, even on the border.
    if (type == L"CKXButton" || type == L"CKXIconButton") return false;
  }
  const platform::Rect client = Windows().GetClientRect(m_hWnd);
  const int w = client.right;
  const int h = client.bottom;
  const int x = point.x;
  const int y = point.y;
  struct Zone {
    bool on;
    platform::Cursor cursor;
    std::uint32_t edge;
  };
  // The first match wins, so the 10 pixel corners must stand before the 5 pixel edges. The point
  // 4,8 lies in both the top left and the left zone and sizes from the corner; 4,300 in an 800 by
  // 600 client reaches the left edge, and 8,300 matches nothing.
  const Zone zones[] = {
      {x <= 10 && y <= 10, platform::Cursor::SizeNWSE, platform::WMSZ_TOPLEFT},
      {x >= w - 10 && y >= h - 10, platform::Cursor::SizeNWSE, platform::WMSZ_BOTTOMRIGHT},
      {x >= w - 10 && y <= 10, platform::Cursor::SizeNESW, platform::WMSZ_TOPRIGHT},
      {x <= 10 && y >= h - 10, platform::Cursor::SizeNESW, platform::WMSZ_BOTTOMLEFT},
      {x <= 5, platform::Cursor::SizeWE, platform::WMSZ_LEFT},
      {x >= w - 5, platform::Cursor::SizeWE, platform::WMSZ_RIGHT},
      {y <= 5, platform::Cursor::SizeNS, platform::WMSZ_TOP},
      {y >= h - 5, platform::Cursor::SizeNS, platform::WMSZ_BOTTOM},
  };
  for (const Zone& zone : zones) {
    if (!zone.on) continue;
    // Set before sizing starts, because BeginSizing does not return until the drag is over.
    Windows().SetCursor(zone.cursor);
    if (start) BeginSizing(zone.edge);
    return true;
  }
  return false;
}

}  // namespace skin

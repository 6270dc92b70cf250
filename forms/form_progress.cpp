/*
 * Shows a download percentage in a small topmost window. ShowProgress builds the window when there
 * is none, stores the clamped percentage in the panel and the label, and repaints.
 * CProgressPanel::Paint turns that number into the bar, and CloseProgress destroys the window and
 * forgets its handle, so a later ShowProgress builds a new one.
 */
#include "forms/form_progress.h"

#include <algorithm>

#include "platform/window_system.h"

namespace {

using platform::Rect;
using platform::Windows;

constexpr Rect kBar{20, 52, 290, 64};
// Premultiplied BGRA, fully opaque.
constexpr std::uint32_t kPanel = 0xFF1E1A16;
constexpr std::uint32_t kBorder = 0xFF6B5632;
constexpr std::uint32_t kTrack = 0xFF3A332A;
constexpr std::uint32_t kGold = 0xFF2FB8E8;

}  // namespace

void CProgressPanel::Paint(skin::Canvas& dc) {
  const Rect& r = m_rcBounds;
  dc.FillRect(r, kBorder);
  dc.FillRect(Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kPanel);
  dc.FillRect(kBar, kTrack);
  // The bar is 270 pixels wide, so 42 percent gives 270 * 42 / 100 = 113 and the gold runs from x
  // 20 to 133.
  const int filled = kBar.Width() * std::clamp(m_nPercent, 0, 100) / 100;
  dc.FillRect(Rect{kBar.left, kBar.top, kBar.left + filled, kBar.bottom}, kGold);
}

std::wstring CFormProgress::PercentText(int percent) {
  return std::to_wstring(std::clamp(percent, 0, 100)) + L"%";
}

void CFormProgress::ShowProgress(int percent) {
  auto& windows = Windows();
  if (m_hWnd == 0 || !windows.IsWindow(m_hWnd)) {
    m_hWnd = 0;
    // The controls are members and outlive a destroyed window; clearing the list keeps them from
    // being added to it twice.
    m_controls.clear();
    SetBounds(Rect{0, 0, kWidth, kHeight});
    CreateForm(host_.GetClassName(), host_.GetTitle(), 0);
    if (m_hWnd == 0) return;
    windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE,
                     windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE) | platform::WS_EX_TOPMOST);
    m_panel.SetBounds(Rect{0, 0, kWidth, kHeight});
    m_lblCaption.SetBounds(Rect{20, 16, 340, 40});
    m_lblCaption.SetFontFace(L"微软雅黑", false);
    m_lblCaption.SetFontSize(20, 0, false);
    m_lblCaption.SetForeColor(platform::Rgb(232, 200, 120), false);
    m_lblCaption.SetText(L"正在下载新版本", false);
    m_lblPercent.SetBounds(Rect{298, 46, 350, 70});
    m_lblPercent.SetForeColor(platform::Rgb(255, 255, 255), false);
    skin::CKXBaseControl* const controls[] = {&m_panel, &m_lblCaption, &m_lblPercent};
    for (skin::CKXBaseControl* control : controls) AddControl(control);
    CenterAndShow(platform::SW_SHOWNORMAL);
  }
  m_panel.m_nPercent = std::clamp(percent, 0, 100);
  m_lblPercent.SetText(PercentText(percent), false);
  windows.Invalidate(m_hWnd, Rect{});
  // Paints at once, so the new figure shows even if the caller is slow to return to its message
  // loop.
  windows.UpdateWindow(m_hWnd);
}

void CFormProgress::CloseProgress() {
  if (m_hWnd != 0 && Windows().IsWindow(m_hWnd)) Windows().DestroyWindow(m_hWnd);
  m_hWnd = 0;
}

int CFormProgress::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                                 platform::WParam wParam, platform::LParam lParam) {
  if (CKXForm::HandleMessage(window, message, wParam, lParam) == 0) return 0;
  return static_cast<int>(Windows().DefWindowProc(window, message, wParam, lParam));
}

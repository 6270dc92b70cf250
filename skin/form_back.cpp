#include "skin/form_back.h"

#include <future>
#include <system_error>
#include <vector>

#include "res/resources.h"

namespace skin {
namespace {

using platform::Windows;

// Style bits the backdrop drops: popup, caption, system menu, sizing frame,
// minimise and maximise boxes and 0x80; it then gets a system menu and
// minimising from the taskbar.
constexpr std::uint32_t kBackdropStyleMask = 0x7F30FF7Fu;
constexpr std::uint32_t kBackdropStyleAdd = platform::WS_SYSMENU | platform::WS_MINIMIZEBOX;
constexpr std::uint32_t kBackdropExStyleRemove =
    platform::WS_EX_DLGMODALFRAME | platform::WS_EX_TOOLWINDOW | platform::WS_EX_WINDOWEDGE;
constexpr int kParkedAt = -2000;

platform::InsertAfter TopOrTopMost(int topMost) {
  return topMost == 1 ? platform::InsertAfter::TopMost : platform::InsertAfter::Top;
}

// Picture 170, premultiplied, over a clear surface of the given size: the
// backdrop's whole content. Touches no window, so it may run on any thread.
std::vector<std::uint32_t> ComposeBackdrop(int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  const platform::PixelView surface{pixels.data(), width, height, width};
  const auto bytes = res::Find(kBackdropPicture, "PNG");
  CImage picture;
  if (!bytes.empty() && picture.LoadPng(bytes)) {
    Canvas dc(surface);
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    if (PremultiplyAlphaRounded(picture)) {
      picture.AlphaBlend(dc, 0, 0, w, h, 0, 0, w, h, 255);
    } else {
      picture.BitBlt(dc, w, h);
    }
  }
  return pixels;
}

}  // namespace

bool PremultiplyAlphaRounded(CImage& image) {
  if (image.GetBPP() != 32) return false;
  const platform::PixelView view = image.Pixels();
  for (int y = 0; y < view.height; ++y) {
    std::uint32_t* row = view.Row(y);
    for (int x = 0; x < view.width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      const std::uint32_t b = ((p & 0xFF) * a + 127) / 255;
      const std::uint32_t g = (((p >> 8) & 0xFF) * a + 127) / 255;
      const std::uint32_t r = (((p >> 16) & 0xFF) * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

bool CFormBack::OnLButtonDown(std::uint32_t, const platform::Point&) {
  Windows().SendMessage(m_hWnd, platform::WM_SYSCOMMAND, platform::SC_MOVE + 2, 0);
  return true;
}

void CFormBack::OnMove() {
  if (m_hLoginWnd == 0) return;
  auto& windows = Windows();
  const platform::Point origin = windows.ClientToScreen(m_hWnd, platform::Point{0, 0});
  // The login window is raised with it, so it stays on top of the backdrop.
  windows.SetWindowPos(m_hLoginWnd, platform::InsertAfter::Top, origin.x, origin.y, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
}

int CFormBack::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                             platform::WParam wParam, platform::LParam lParam) {
  if (message == WM_BACKDROP_CONTENT) {
    PresentPendingContent();
    return 0;
  }
  // The window shows only its layered picture; a paint would just fill a
  // back buffer nobody sees.
  if (message == platform::WM_PAINT) return 0;
  // A hidden window may have let its picture go (while the game runs); it
  // is made again when the window comes back.
  if (message == platform::WM_SHOWWINDOW) {
    if (wParam == 0) {
      m_bHidden = true;
    } else if (m_bHidden) {
      m_bHidden = false;
      if (!m_content.valid()) PaintLayered();
    }
  }
  if (CKXForm::HandleMessage(window, message, wParam, lParam) == 0) return 0;
  Windows().DefWindowProc(window, message, wParam, lParam);
  return 0;
}

bool CFormBack::CreateBackdrop(const std::wstring& className, const std::wstring& title,
                               int topMost) {
  // The picture is decoded on a worker while the window is made, and handed
  // to the window once the loop runs: the window shows nothing before the
  // login page has committed, so neither the decode nor the hand-over holds
  // up the request for that page.
  const int width = m_rcBounds.Width();
  const int height = m_rcBounds.Height();
  if (width > 0 && height > 0) {
    try {
      m_content = std::async(std::launch::async, ComposeBackdrop, width, height);
    } catch (const std::system_error&) {
      // No thread to spare: the content is made below instead.
    }
  }
  CreateForm(className, title, 0);
  if (m_hWnd == 0) return true;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  windows.SetStyle(m_hWnd, platform::GWL_STYLE, (style & kBackdropStyleMask) | kBackdropStyleAdd);
  std::uint32_t exStyle = windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE);
  exStyle = (exStyle & ~kBackdropExStyleRemove) | platform::WS_EX_LAYERED;
  if (topMost == 1) exStyle |= platform::WS_EX_TOPMOST;
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE, exStyle);
  if (!m_content.valid()) {
    PaintLayered();
  } else if (!windows.PostMessage(m_hWnd, WM_BACKDROP_CONTENT, 0, 0)) {
    PresentPendingContent();
  }
  return true;
}

void CFormBack::PresentPendingContent() {
  if (!m_content.valid() || m_hWnd == 0) return;
  PresentLayered(m_content.get(), m_rcBounds.Width(), m_rcBounds.Height());
}

void CFormBack::PaintLayered() {
  const int width = m_rcBounds.Width();
  const int height = m_rcBounds.Height();
  if (width <= 0 || height <= 0) return;
  PresentLayered(ComposeBackdrop(width, height), width, height);
}

void CFormBack::PresentLayered(std::vector<std::uint32_t> pixels, int width, int height) {
  // The window keeps its place: content handed over late must not move a
  // backdrop that was parked or shown meanwhile.
  const platform::PixelView surface{pixels.data(), width, height, width};
  auto& windows = Windows();
  windows.UpdateLayered(m_hWnd, windows.ClientToScreen(m_hWnd, platform::Point{0, 0}), surface);
}

void ParkOffscreen(CKXForm& form, int topMost) {
  auto& windows = Windows();
  const platform::WindowHandle window = form.GetHwnd();
  std::uint32_t exStyle = windows.GetStyle(window, platform::GWL_EXSTYLE);
  exStyle = (exStyle & ~platform::WS_EX_APPWINDOW) | platform::WS_EX_TOOLWINDOW;
  windows.SetStyle(window, platform::GWL_EXSTYLE, exStyle);
  windows.SetWindowPos(window, TopOrTopMost(topMost), kParkedAt, kParkedAt, 0, 0,
                       platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  windows.ShowWindow(window, platform::SW_SHOWNORMAL);
  windows.UpdateWindow(window);
}

void PresentBackdrop(CFormBack& form, bool keepPosition, int topMost) {
  form.PresentPendingContent();
  auto& windows = Windows();
  const platform::WindowHandle window = form.GetHwnd();
  std::uint32_t exStyle = windows.GetStyle(window, platform::GWL_EXSTYLE);
  exStyle = (exStyle & ~platform::WS_EX_TOOLWINDOW) | platform::WS_EX_APPWINDOW;
  if (topMost == 1) exStyle |= platform::WS_EX_TOPMOST;
  windows.SetStyle(window, platform::GWL_EXSTYLE, exStyle);
  const platform::Rect work = windows.GetWorkArea();
  const platform::Rect client = windows.GetClientRect(window);
  std::uint32_t flags = platform::SWP_SHOWWINDOW | platform::SWP_NOREDRAW | platform::SWP_NOSIZE;
  if (keepPosition) flags |= platform::SWP_NOMOVE;
  windows.SetWindowPos(window, TopOrTopMost(topMost), (work.right - client.Width()) / 2,
                       (work.bottom - client.Height()) / 2, 0, 0, flags);
  windows.ShowWindow(window, platform::SW_SHOWNORMAL);
}

}  // namespace skin

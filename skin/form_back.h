// The backdrop behind the login window: a per-pixel-alpha window showing
// picture 170 with its soft edges. It drags the login window along whenever
// it moves. Also the two placement operations applied to the backdrop and
// the login window.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "skin/form.h"
#include "skin/image.h"

namespace skin {

inline constexpr int kBackdropPicture = 170;
// Posted by the backdrop to itself: the content made on a worker is handed
// to the window once the loop runs, after the login page was asked for.
inline constexpr std::uint32_t WM_BACKDROP_CONTENT = platform::WM_USER + 230;

class CFormBack : public CKXForm {
 public:
  CFormBack() = default;
  ~CFormBack() override = default;

  // Starts the platform's move loop; returns when the button is released.
  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  // Moves the login window to the backdrop's client origin.
  void OnMove() override;
  int HandleMessage(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                    platform::LParam lParam) override;

  // Creates the layered window with the application's window class and
  // title; `topMost` is the TopMost setting (1: stay above other windows).
  virtual bool CreateBackdrop(const std::wstring& className, const std::wstring& title,
                              int topMost);

  // The login window that follows the backdrop; 0 for none.
  void SetLoginWindow(platform::WindowHandle login) { m_hLoginWnd = login; }
  platform::WindowHandle GetLoginWindow() const { return m_hLoginWnd; }

  // Hands picture 170, premultiplied with rounding, to the window as its
  // whole content (fully transparent without the picture).
  void PaintLayered();
  // Hands the content still being made on a worker to the window, waiting
  // for it if need be; does nothing once it was handed over.
  void PresentPendingContent();

 private:
  // Hands `pixels`, a whole content of `width` x `height`, to the window.
  void PresentLayered(std::vector<std::uint32_t> pixels, int width, int height);

  platform::WindowHandle m_hLoginWnd = 0;
  std::future<std::vector<std::uint32_t>> m_content;
  // Hidden since it was last shown: its picture may be gone.
  bool m_bHidden = false;
};

// Premultiplies every pixel of a 32-bit picture to the nearest value,
// (c * a + 127) / 255. False, with no change, for any other depth.
bool PremultiplyAlphaRounded(CImage& image);

// Shows `form` outside every screen, without a taskbar button.
void ParkOffscreen(CKXForm& form, int topMost);

// Shows the backdrop, with its content, in the middle of the work area with
// a taskbar button; `keepPosition` leaves it where it is.
void PresentBackdrop(CFormBack& form, bool keepPosition, int topMost);

}  // namespace skin

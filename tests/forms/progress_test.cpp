// The installer download's progress window, driven through the module as the
// upgrade drives it.
#include <gtest/gtest.h>

#include "app/module/global_module.h"
#include "forms/form_progress.h"
#include "forms_env.h"
#include "platform/window_system.h"

namespace formstest {
namespace {

constexpr std::uint32_t kGold = 0xFF2FB8E8;
constexpr std::uint32_t kTrack = 0xFF3A332A;

// The window is recognised by being visible and having the form's exact size; the topmost match
// wins, and 0 means there is none.
platform::WindowHandle ProgressWindow() {
  for (const platform::WindowHandle w : Hw().ZOrder()) {
    const platform::Rect r = platform::Windows().GetWindowRect(w);
    if (platform::Windows().IsVisible(w) && r.Width() == CFormProgress::kWidth &&
        r.Height() == CFormProgress::kHeight) {
      return w;
    }
  }
  return 0;
}

// Gives 0, which equals neither bar colour, if nothing was presented or the point is past the
// right or bottom edge. The coordinates must not be negative.
std::uint32_t PixelAt(platform::WindowHandle window, int x, int y) {
  const platform::PixelView view = Hw().Presented(window);
  if (view.pixels == nullptr || x >= view.width || y >= view.height) return 0;
  return view.Row(y)[x];
}

using ProgressTest = SceneTest;

TEST_F(ProgressTest, ShowsTheBarCentredAndClosesWhenTheDownloadIsOver) {
  App().OnInstallerProgress(42);
  Pump();
  const platform::WindowHandle window = ProgressWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(platform::Windows().GetWindowRect(window),
            (platform::Rect{780, 475, 780 + CFormProgress::kWidth, 475 + CFormProgress::kHeight}));
  // 42 % of the 270-pixel bar from x = 20 is gold, the rest is the track.
  EXPECT_EQ(PixelAt(window, 21, 58), kGold);
  // 42 % of 270 is 113.4, so gold covers 113 pixels, 20 to 132. Pixel 133 is left untested as the
  // border.
  EXPECT_EQ(PixelAt(window, 132, 58), kGold);
  EXPECT_EQ(PixelAt(window, 134, 58), kTrack);

  App().OnInstallerProgress(100);
  Pump();
  // A later report updates the same window instead of opening another.
  EXPECT_EQ(ProgressWindow(), window);
  // The bar's last pixel is 20 + 270 - 1 = 289.
  EXPECT_EQ(PixelAt(window, 289, 58), kGold);

  // A negative value ends the display and destroys the window.
  App().OnInstallerProgress(-1);
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(window));
  EXPECT_EQ(ProgressWindow(), 0u);
}

TEST(ProgressText, PercentTextIsClamped) {
  EXPECT_EQ(CFormProgress::PercentText(-5), L"0%");
  EXPECT_EQ(CFormProgress::PercentText(42), L"42%");
  EXPECT_EQ(CFormProgress::PercentText(250), L"100%");
}

}  // namespace
}  // namespace formstest

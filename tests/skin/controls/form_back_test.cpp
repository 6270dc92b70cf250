/*
 * Exercises the layered backdrop window: creating it, handing its picture over, dragging the login
 * window with it, and parking or presenting it. CreateBackdrop posts WM_BACKDROP_CONTENT and hands
 * nothing over itself; the surface reaches the window when that message is handled, or earlier if
 * the backdrop is presented first. The tests play the message loop, calling HandleMessage
 * themselves after a post or a move. The layered list gains one entry per handover, with the
 * position used.
 */
#include "skin/form_back.h"

#include <gtest/gtest.h>

#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::Point;
using platform::Rect;
using skin_test::FakeText;
using skin_test::FakeWindows;

TEST(Backdrop, RoundedPremultiplication) {
  CImage image;
  ASSERT_TRUE(image.Create(3, 1, 32, true));
  // The same pointer is read after the call, so the conversion has to work in place.
  auto* p = image.Pixels().Row(0);
  p[0] = 0x80FF0000u;  // Red 255, alpha 128.
  p[1] = 0x00FFFFFFu;  // Fully transparent.
  p[2] = 0xFF102030u;  // Opaque.
  ASSERT_TRUE(PremultiplyAlphaRounded(image));
  // 255 * 128 / 255 = 128 (80), where dividing by 256 would give 127. The alpha byte itself stays.
  EXPECT_EQ(p[0], 0x80800000u);
  EXPECT_EQ(p[1], 0u);
  EXPECT_EQ(p[2], 0xFF102030u);
  CImage rgb;
  // The fill has a top byte of 0x80, but a 24-bit picture has no alpha to multiply by and is
  // refused.
  ASSERT_TRUE(rgb.Create(1, 1, 24, false, 0x80FF0000u));
  EXPECT_FALSE(PremultiplyAlphaRounded(rgb));
}

class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    back.m_rcBounds = Rect{0, 0, 1325, 800};
    platform::CreateParams params;
    params.rect = Rect{0, 0, 1325, 800};
    login = windows.CreateWindow(params);
  }
  FakeWindows windows;
  FakeText text;
  CFormBack back;
  platform::WindowHandle login = 0;
};

TEST_F(BackdropTest, CreationSetsStylesAndHandsOverTheWholeSurface) {
  ASSERT_TRUE(back.CreateBackdrop(L"ZentoFerrel", L"title", 1));
  const auto& w = windows.windows.at(back.m_hWnd);
  EXPECT_EQ(w.style, platform::WS_SYSMENU | platform::WS_MINIMIZEBOX);
  EXPECT_EQ(w.exStyle, platform::WS_EX_LAYERED | platform::WS_EX_TOPMOST);
  // The content made on a worker arrives through the window's own queue.
  EXPECT_TRUE(windows.layered.empty());
  ASSERT_EQ(windows.posted.size(), 1u);
  EXPECT_EQ(windows.posted[0].window, back.m_hWnd);
  EXPECT_EQ(windows.posted[0].message, WM_BACKDROP_CONTENT);
  EXPECT_EQ(back.HandleMessage(back.m_hWnd, WM_BACKDROP_CONTENT, 0, 0), 0);
  // The first message uses the content up, so this second one adds no handover and the count stays
  // at one.
  back.HandleMessage(back.m_hWnd, WM_BACKDROP_CONTENT, 0, 0);
  ASSERT_EQ(windows.layered.size(), 1u);
  EXPECT_EQ(windows.layered[0].second, (Point{0, 0}));
  EXPECT_EQ(windows.layeredSize, (platform::Size{1325, 800}));
  EXPECT_EQ(windows.layeredPixels.size(), 1325u * 800u);

  CFormBack plain;
  plain.m_rcBounds = Rect{0, 0, 10, 10};
  ASSERT_TRUE(plain.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  EXPECT_EQ(windows.windows.at(plain.m_hWnd).exStyle, platform::WS_EX_LAYERED);
  // Hands the content over without waiting for the message; this is the second entry counted at
  // the end.
  plain.PresentPendingContent();

  // A refused window still reports success and touches nothing.
  windows.failCreate = true;
  CFormBack failed;
  failed.m_rcBounds = Rect{0, 0, 10, 10};
  EXPECT_TRUE(failed.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  EXPECT_EQ(windows.layered.size(), 2u);
}

TEST_F(BackdropTest, PressStartsTheMoveLoopAndMovesDragTheLoginWindow) {
  ASSERT_TRUE(back.CreateBackdrop(L"c", L"t", 0));
  back.SetLoginWindow(login);
  EXPECT_EQ(back.HandleMessage(back.m_hWnd, platform::WM_LBUTTONDOWN, 0, 0), 0);
  // The press moves nothing itself. It sends one system command, and the drag then shows up as
  // WM_MOVE.
  ASSERT_EQ(windows.sent.size(), 1u);
  EXPECT_EQ(windows.sent[0].message, platform::WM_SYSCOMMAND);
  EXPECT_EQ(windows.sent[0].wParam, 0xF012u);

  windows.SetWindowPos(back.m_hWnd, platform::InsertAfter::None, 40, 50, 0, 0,
                       platform::SWP_NOSIZE);
  // lParam is 0, yet the login window lands at 40, 50: the handler goes by the window's real
  // position. The size is kept, so 40 + 1325 = 1365 and 50 + 800 = 850.
  back.HandleMessage(back.m_hWnd, platform::WM_MOVE, 0, 0);
  EXPECT_EQ(windows.GetWindowRect(login), (Rect{40, 50, 1365, 850}));
  EXPECT_EQ(windows.positions.back().flags, platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
}

TEST_F(BackdropTest, ParkingAndPresenting) {
  ASSERT_TRUE(back.CreateBackdrop(L"c", L"t", 0));
  back.SetLoginWindow(login);
  auto& w = windows.windows.at(back.m_hWnd);
  // Set by hand so the test can see parking swap this bit for WS_EX_TOOLWINDOW; the mask below
  // covers both.
  w.exStyle |= platform::WS_EX_APPWINDOW;
  ParkOffscreen(back, 1);
  // Content handed over after parking leaves the window where it is.
  back.HandleMessage(back.m_hWnd, WM_BACKDROP_CONTENT, 0, 0);
  ASSERT_EQ(windows.layered.size(), 1u);
  EXPECT_EQ(windows.layered[0].second, (Point{-2000, -2000}));
  EXPECT_EQ(w.exStyle & (platform::WS_EX_APPWINDOW | platform::WS_EX_TOOLWINDOW),
            platform::WS_EX_TOOLWINDOW);
  EXPECT_EQ(windows.positions.back().insertAfter, platform::InsertAfter::TopMost);
  EXPECT_EQ(windows.GetWindowRect(back.m_hWnd).left, -2000);
  EXPECT_EQ(windows.GetWindowRect(back.m_hWnd).top, -2000);
  EXPECT_EQ(windows.shows.back().second, platform::SW_SHOWNORMAL);
  ParkOffscreen(back, 0);
  EXPECT_EQ(windows.positions.back().insertAfter, platform::InsertAfter::Top);

  windows.workArea = Rect{0, 0, 1920, 1040};
  PresentBackdrop(back, false, 0);
  EXPECT_EQ(w.exStyle & (platform::WS_EX_APPWINDOW | platform::WS_EX_TOOLWINDOW),
            platform::WS_EX_APPWINDOW);
  EXPECT_EQ(w.exStyle & platform::WS_EX_TOPMOST, 0u);
  EXPECT_EQ(windows.positions.back().flags, 0x49u);
  EXPECT_EQ(windows.positions.back().insertAfter, platform::InsertAfter::Top);
  // Centred in the work area: (1920 - 1325) / 2 = 297, rounded down, and (1040 - 800) / 2 = 120.
  EXPECT_EQ(windows.GetWindowRect(back.m_hWnd), (Rect{297, 120, 1622, 920}));
  // The window layer reports the move; the backdrop takes the login window along.
  back.HandleMessage(back.m_hWnd, platform::WM_MOVE, 0, 0);
  EXPECT_EQ(windows.GetWindowRect(login).left, 297);
  EXPECT_EQ(windows.GetWindowRect(login).top, 120);

  windows.SetWindowPos(back.m_hWnd, platform::InsertAfter::None, 10, 20, 0, 0,
                       platform::SWP_NOSIZE);
  // With true the backdrop stays at 10, 20 instead of being centred, and with nothing pending
  // there is no second handover.
  PresentBackdrop(back, true, 1);
  EXPECT_EQ(windows.layered.size(), 1u);
  EXPECT_EQ(windows.positions.back().flags, 0x4Bu);
  EXPECT_EQ(windows.positions.back().insertAfter, platform::InsertAfter::TopMost);
  EXPECT_EQ(w.exStyle & platform::WS_EX_TOPMOST, platform::WS_EX_TOPMOST);
  EXPECT_EQ(windows.GetWindowRect(back.m_hWnd).left, 10);
}

TEST_F(BackdropTest, ShowingBeforeTheQueueRanHandsTheContentOverFirst) {
  ASSERT_TRUE(back.CreateBackdrop(L"c", L"t", 0));
  ParkOffscreen(back, 0);
  windows.workArea = Rect{0, 0, 1920, 1040};
  PresentBackdrop(back, false, 0);
  ASSERT_EQ(windows.layered.size(), 1u);
  // The handover position is still the parked one, which shows that the content goes out before
  // the window is moved into view.
  EXPECT_EQ(windows.layered[0].second, (Point{-2000, -2000}));
  EXPECT_EQ(windows.layeredPixels.size(), 1325u * 800u);
  EXPECT_EQ(windows.GetWindowRect(back.m_hWnd), (Rect{297, 120, 1622, 920}));
  // The message that comes later finds nothing left to hand over.
  back.HandleMessage(back.m_hWnd, WM_BACKDROP_CONTENT, 0, 0);
  EXPECT_EQ(windows.layered.size(), 1u);
}

TEST_F(BackdropTest, ShownAgainAfterHidingItHandsItsPictureOverAnew) {
  ASSERT_TRUE(back.CreateBackdrop(L"c", L"t", 0));
  back.HandleMessage(back.m_hWnd, WM_BACKDROP_CONTENT, 0, 0);
  ASSERT_EQ(windows.layered.size(), 1u);
  // The first showing needs nothing new.
  back.HandleMessage(back.m_hWnd, platform::WM_SHOWWINDOW, 1, 0);
  EXPECT_EQ(windows.layered.size(), 1u);
  windows.SetWindowPos(back.m_hWnd, platform::InsertAfter::None, 30, 40, 0, 0,
                       platform::SWP_NOSIZE);
  // wParam 0 is a hide and 1 a show. A show after a hide hands the picture over again, at the
  // position the window has by then.
  back.HandleMessage(back.m_hWnd, platform::WM_SHOWWINDOW, 0, 0);
  back.HandleMessage(back.m_hWnd, platform::WM_SHOWWINDOW, 1, 0);
  ASSERT_EQ(windows.layered.size(), 2u);
  EXPECT_EQ(windows.layered[1].second, (Point{30, 40}));
  EXPECT_EQ(windows.layeredPixels.size(), 1325u * 800u);
  // Row 400, column 600 is not zero, so the second surface carries a picture and not just the
  // right size.
  EXPECT_NE(windows.layeredPixels[400u * 1325u + 600u], 0u);
}

}  // namespace
}  // namespace skin

// The forms and the backdrop on the headless window system: a real message
// queue, shapes from the colour key and per-pixel alpha, and scripted
// pointer and move loops.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/headless/headless_window_system.h"
#include "skin/button.h"
#include "skin/form_back.h"
#include "skin/image_control.h"
#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::Point;
using platform::Rect;

// The module's window procedure in small: each message goes to the form that
// owns the window, the rest to the default handling.
std::map<platform::WindowHandle, CKXForm*> g_forms;

// A form answers 0 for a message it has dealt with. Any other result, or a window missing from
// g_forms, passes the message on to the default handling.
platform::LResult Route(platform::WindowHandle window, std::uint32_t message,
                        platform::WParam wParam, platform::LParam lParam) {
  const auto it = g_forms.find(window);
  if (it != g_forms.end() && it->second->HandleMessage(window, message, wParam, lParam) == 0) {
    return 0;
  }
  return platform::Windows().DefWindowProc(window, message, wParam, lParam);
}

// A colour-keyed window like the login window: the all-key background
// picture 183 stretched over it, one button on top.
class KeyedForm : public CKXForm {
 public:
  bool Create(const Rect& bounds, platform::WindowHandle owner) {
    m_rcBounds = bounds;
    if (!CreateForm(L"ZentoFerrel", L"keyed", owner)) return false;
    // The handle exists only once CreateForm has succeeded, so Route cannot find this form any
    // earlier; a message arriving before this line gets the default handling.
    g_forms[m_hWnd] = this;
    platform::Windows().SetColorKey(m_hWnd, kColorKey);
    background.m_bAlpha = LoadPngResource(background.m_image, 183);
    background.m_bBlend = false;
    background.m_rcMargins = Rect{5, 5, 5, 5};
    background.m_rcBounds = bounds;
    AddControl(&background);
    button.LoadStateImages(188, 189, 189);
    button.m_rcBounds = Rect{50, 50, 86, 84};
    button.m_hCursor = platform::Cursor::Hand;
    AddControl(&button);
    return true;
  }
  // Records the press before passing it on, so a test can tell that the form got it even where no
  // control lies under the point. The point is relative to the window.
  bool OnLButtonDown(std::uint32_t flags, const Point& point) override {
    presses.push_back(point);
    if (CKXBaseControl* hit = ControlAt(point)) hit->OnLButtonDown(flags, point);
    return true;
  }
  CKXImage background;
  CKXButton button;
  std::vector<Point> presses;
};

class HeadlessWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before a form is created: Route and the forms reach the window system through
    // platform::Windows().
    platform::SetWindows(windows.get());
    platform::WindowClass windowClass;
    windowClass.name = L"ZentoFerrel";
    windowClass.proc = Route;
    ASSERT_TRUE(windows->RegisterClass(windowClass));
    windows->SetWorkArea(Rect{0, 0, 1920, 1040});
  }
  void TearDown() override {
    // The forms were locals of the test body and are gone by now, so their pointers must not stay
    // in the map for the next test.
    g_forms.clear();
    // The fixture owns the window system and destroys it after this, so the global pointer is
    // reset first.
    platform::SetWindows(nullptr);
  }
  // Posted input and paints wait in the queue, so the tests call this between an action and the
  // check of its effect.
  void Pump() { windows->ProcessPending(); }

  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows =
      platform::headless::CreateHeadlessWindowSystem();
  skin_test::FakeText text;
};

TEST_F(HeadlessWindowsTest, ColourKeyedFormLetsClicksThroughAtKeyPixels) {
  KeyedForm form;
  ASSERT_TRUE(form.Create(Rect{0, 0, 300, 200}, 0));
  // SWP_NOSIZE makes the two zeros for the size irrelevant: the window stays 300 x 200 and only
  // moves to 100, 100.
  windows->SetWindowPos(form.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                        platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  windows->Invalidate(form.m_hWnd, Rect{});
  Pump();
  ASSERT_GT(windows->PaintCount(form.m_hWnd), 0);
  // The background copies the key colour opaquely; the button covers it.
  const platform::PixelView shown = windows->Presented(form.m_hWnd);
  ASSERT_EQ(shown.width, 300);
  EXPECT_EQ(shown.Row(10)[10], 0xFFFF80FFu);
  // The mask drops the alpha byte, because the key is compared by colour alone.
  EXPECT_NE(shown.Row(60)[60] & 0xFFFFFFu, kColorKey);
  EXPECT_FALSE(windows->TakesInputAt(form.m_hWnd, Point{10, 10}));
  EXPECT_TRUE(windows->TakesInputAt(form.m_hWnd, Point{60, 60}));
  // WindowAt takes screen points and TakesInputAt window points: 110 - 100 = 10 is the key pixel
  // tested above, 160 - 100 = 60 the button pixel.
  EXPECT_EQ(windows->WindowAt(Point{110, 110}), 0u);
  EXPECT_EQ(windows->WindowAt(Point{160, 160}), form.m_hWnd);

  windows->MovePointer(Point{110, 110});
  windows->PressButton();
  windows->ReleaseButton();
  Pump();
  EXPECT_TRUE(form.presses.empty());
  windows->MovePointer(Point{160, 160});
  Pump();
  // Window point 60, 60 lies inside the button's 50, 50, 86, 84, so moving there is enough for the
  // hover state, without a press.
  EXPECT_EQ(form.button.m_nState, STATE_HOVER);
  windows->PressButton();
  Pump();
  EXPECT_EQ(form.presses, (std::vector<Point>{Point{60, 60}}));
  EXPECT_EQ(form.button.m_nState, STATE_PRESSED);
  windows->ReleaseButton();
  Pump();
}

TEST_F(HeadlessWindowsTest, BackdropPresentsAtTheCentreAndDragsTheLoginWindow) {
  CFormBack back;
  back.m_rcBounds = Rect{0, 0, 1325, 800};
  ASSERT_TRUE(back.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  // The backdrop is not a KeyedForm, whose Create registers itself, so the test enters it in the
  // map by hand.
  g_forms[back.m_hWnd] = &back;
  KeyedForm login;
  ASSERT_TRUE(login.Create(Rect{0, 0, 1325, 800}, back.m_hWnd));
  // Tells the backdrop which window goes along with it; the checks below expect both at the same
  // place after presenting and after dragging.
  back.SetLoginWindow(login.m_hWnd);
  ParkOffscreen(back, 0);
  ParkOffscreen(login, 0);
  Pump();
  EXPECT_EQ(windows->GetWindowRect(back.m_hWnd).left, -2000);
  EXPECT_FALSE(windows->HasTaskbarButton(back.m_hWnd));

  PresentBackdrop(back, false, 0);
  Pump();
  // Centred in the 1920 x 1040 work area: (1920 - 1325) / 2 = 297 after truncation and (1040 -
  // 800) / 2 = 120, which puts the far corner at 1622, 920.
  EXPECT_EQ(windows->GetWindowRect(back.m_hWnd), (Rect{297, 120, 1622, 920}));
  EXPECT_EQ(windows->GetWindowRect(login.m_hWnd), (Rect{297, 120, 1622, 920}));
  EXPECT_TRUE(windows->HasTaskbarButton(back.m_hWnd));

  // Fully transparent backdrop pixels take no input; opaque ones do.
  const platform::PixelView presented = windows->Presented(back.m_hWnd);
  ASSERT_EQ(presented.width, 1325);
  std::optional<Point> clear;
  std::optional<Point> solid;
  // Looks at one pixel in five each way until it has both kinds. Points on the login window's
  // button are passed over as solid ones, since that window covers the backdrop and its button
  // would take the press.
  for (int y = 0; y < presented.height && !(clear && solid); y += 5) {
    for (int x = 0; x < presented.width; x += 5) {
      const std::uint32_t alpha = presented.Row(y)[x] >> 24;
      if (alpha == 0 && !clear) clear = Point{x, y};
      if (alpha == 255 && !solid && !login.button.m_rcBounds.Contains(x, y)) solid = Point{x, y};
    }
  }
  ASSERT_TRUE(clear && solid);
  EXPECT_FALSE(windows->TakesInputAt(back.m_hWnd, *clear));
  EXPECT_TRUE(windows->TakesInputAt(back.m_hWnd, *solid));
  EXPECT_EQ(windows->WindowAt(Point{297 + clear->x, 120 + clear->y}), 0u);
  const Point grab{297 + solid->x, 120 + solid->y};
  EXPECT_EQ(windows->WindowAt(grab), back.m_hWnd);

  // A press on a visible backdrop pixel drags both windows.
  windows->MovePointer(grab);
  Pump();
  // The path has to be scripted before the press, because the press starts the move loop that
  // follows it. The last point decides the result: 50 right and 30 down take 297, 120 to 347, 150.
  windows->ScriptDragPath({Point{grab.x + 20, grab.y + 10}, Point{grab.x + 50, grab.y + 30}});
  windows->PressButton();
  Pump();
  EXPECT_EQ(windows->GetWindowRect(back.m_hWnd).left, 347);
  EXPECT_EQ(windows->GetWindowRect(back.m_hWnd).top, 150);
  EXPECT_EQ(windows->GetWindowRect(login.m_hWnd).left, 347);
  EXPECT_EQ(windows->GetWindowRect(login.m_hWnd).top, 150);
  ASSERT_FALSE(windows->LoopCalls().empty());
  EXPECT_EQ(windows->LoopCalls().back().command, 0xF012u);

  // Presenting again with keep-position leaves it where it was dragged.
  PresentBackdrop(back, true, 1);
  Pump();
  EXPECT_EQ(windows->GetWindowRect(back.m_hWnd).left, 347);
  EXPECT_TRUE(windows->IsTopMost(back.m_hWnd));
}

}  // namespace
}  // namespace skin

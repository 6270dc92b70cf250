/*
 * Drives a CKXForm by passing window messages straight to HandleMessage and checks what reaches
 * its controls and the window layer. For mouse input the form searches its control list from the
 * last added to the first, and it paints in the opposite order, so the control painted on top is
 * also the one hit. Probe controls log what they receive, while the fake window layer logs
 * cursors, tracking requests, regions and sent commands. The closing tests use a bare
 * CKXBaseControl for the behaviour that controls inherit.
 */
#include "skin/form.h"

#include <gtest/gtest.h>

#include "skin/button.h"
#include "skin/image_control.h"
#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::LParam;
using platform::MakeLParam;
using platform::Point;
using platform::Rect;
using skin_test::FakeText;
using skin_test::FakeWindows;

// A control that records the moves and wheel events it receives.
class Probe : public CKXBaseControl {
 public:
  explicit Probe(Rect bounds) { m_rcBounds = bounds; }
  bool OnMouseMove(std::uint32_t flags, const Point& point) override {
    moves.push_back(point);
    return CKXBaseControl::OnMouseMove(flags, point);
  }
  bool OnMouseWheel(std::uint32_t, const Point& point) override {
    wheels.push_back(point);
    return true;
  }
  void Paint(Canvas& dc) override {
    // Stamps the control's corner pixel with a running number, so the pixel tells when its control
    // was last painted. That corner must lie inside the target.
    dc.Target().Row(m_rcBounds.top)[m_rcBounds.left] = ++paintOrder;
  }
  std::vector<Point> moves;
  std::vector<Point> wheels;
  // Shared by all probes and kept between tests, so a test that reads the stamps sets it to 0
  // first.
  static inline std::uint32_t paintOrder = 0;
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before CreateForm, which takes the window's rectangle from the bounds.
    form.m_rcBounds = Rect{0, 0, 880, 420};
    ASSERT_TRUE(form.CreateForm(L"ZentoFerrel", L"title", 0));
  }
  int Send(std::uint32_t message, platform::WParam wParam, LParam lParam) {
    return form.HandleMessage(form.m_hWnd, message, wParam, lParam);
  }
  FakeWindows windows;
  FakeText text;
  CKXForm form;
};

TEST_F(FormTest, CreateFormMakesOneHiddenPopupNamedForTheGame) {
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].className, L"ZentoFerrel");
  EXPECT_EQ(windows.created[0].style, platform::WS_POPUP);
  EXPECT_EQ(windows.created[0].rect, (Rect{0, 0, 880, 420}));
  // The window text is not the title passed in: the form sets its own.
  EXPECT_EQ(windows.GetWindowText(form.m_hWnd), L"Quenmoor");
  // A second call reports success but keeps the existing window.
  EXPECT_TRUE(form.CreateForm(L"Other", L"x", 0));
  EXPECT_EQ(windows.created.size(), 1u);

  CKXForm failing;
  windows.failCreate = true;
  EXPECT_FALSE(failing.CreateForm(L"ZentoFerrel", L"t", 0));
  EXPECT_EQ(failing.m_hWnd, 0u);
  EXPECT_FALSE(failing.CenterAndShow(platform::SW_SHOW));
}

TEST_F(FormTest, HitTestingRunsFromTheLastControlAdded) {
  Probe a(Rect{0, 0, 100, 100});
  Probe b(Rect{50, 50, 150, 150});
  form.AddControl(&a);
  form.AddControl(&b);
  EXPECT_EQ(a.m_hOwnerWnd, form.m_hWnd);
  EXPECT_EQ(a.m_pOwnerForm, &form);
  EXPECT_EQ(form.ControlAt(Point{60, 60}), &b);
  EXPECT_EQ(form.ControlAt(Point{10, 10}), &a);
  EXPECT_EQ(form.ControlAt(Point{200, 200}), nullptr);
  // A disabled control lets the hit fall through to the one beneath it.
  b.m_bEnabled = false;
  EXPECT_EQ(form.ControlAt(Point{60, 60}), &a);

  Probe stranger(Rect{});
  EXPECT_FALSE(form.RemoveControl(&stranger));
  EXPECT_EQ(form.m_controls.size(), 2u);
  EXPECT_TRUE(form.RemoveControl(&a));
  EXPECT_EQ(form.m_controls, std::vector<CKXBaseControl*>{&b});
}

TEST_F(FormTest, MoveRoutingTellsControlsLeftBehindAndOnlyTheTopHit) {
  Probe a(Rect{0, 0, 100, 100});
  Probe b(Rect{50, 50, 150, 150});
  form.AddControl(&a);
  form.AddControl(&b);
  // Both controls contain this point; the last added takes the move and the one below is skipped.
  // A control that does not contain the point is told as well, which lets it drop its hover look.
  EXPECT_EQ(Send(platform::WM_MOUSEMOVE, 0, MakeLParam(60, 60)), 0);
  EXPECT_TRUE(a.moves.empty());  // Hit but below B.
  EXPECT_EQ(b.moves, (std::vector<Point>{Point{60, 60}}));
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(10, 10));
  EXPECT_EQ(a.moves, (std::vector<Point>{Point{10, 10}}));
  EXPECT_EQ(b.moves.size(), 2u);  // Told the pointer left it.
}

TEST_F(FormTest, LeavingRoutesAMoveAtTheOrigin) {
  Probe background(Rect{0, 0, 880, 420});
  Probe button(Rect{100, 100, 130, 130});
  form.AddControl(&background);
  form.AddControl(&button);
  EXPECT_EQ(Send(platform::WM_MOUSELEAVE, 0, 0), 0);
  // The origin lies inside the background, so it gets the move as a hit; the button gets it as a
  // control left behind.
  EXPECT_EQ(background.moves, (std::vector<Point>{Point{0, 0}}));
  EXPECT_EQ(button.moves, (std::vector<Point>{Point{0, 0}}));
  EXPECT_FALSE(form.m_bTracking);
  EXPECT_TRUE(windows.tracks.empty());  // The leave itself requests nothing.
}

TEST_F(FormTest, TrackingIsRequestedOncePerStayAndAgainAfterHover) {
  // One recorded number holds both flags in the low bits and 300 from bit 8 up.
  const std::uint32_t request = platform::TME_HOVER | platform::TME_LEAVE | (300u << 8);
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(5, 5));
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(6, 5));
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(7, 5));
  // The first move asks and the next two do not; a hover or a leave makes the next move ask again.
  EXPECT_EQ(windows.tracks, std::vector<std::uint32_t>{request});
  EXPECT_EQ(Send(platform::WM_MOUSEHOVER, 0, MakeLParam(7, 5)), 0);
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(8, 5));
  EXPECT_EQ(windows.tracks.size(), 2u);
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(9, 5));
  EXPECT_EQ(windows.tracks.size(), 2u);
  Send(platform::WM_MOUSELEAVE, 0, 0);
  Send(platform::WM_MOUSEMOVE, 0, MakeLParam(9, 5));
  EXPECT_EQ(windows.tracks.size(), 3u);
}

TEST_F(FormTest, ResizeBorderTable) {
  CKXButton button;
  button.m_rcBounds = Rect{860, 0, 880, 20};
  form.AddControl(&button);
  struct Case {
    Point point;
    bool onBorder;
    platform::Cursor cursor;
    std::uint32_t edge;
  };
  using platform::Cursor;
  // Corners reach further in than sides: 10, 10 counts as top left, while 11, 6 is past both that
  // corner and the top band that 400, 5 hits. The point 0, 0, which a mouse leave also routes, is
  // off the border. A control under the pointer takes precedence over the border.
  const Case cases[] = {
      {{0, 0}, false, Cursor::Arrow, 0},
      {{3, 200}, true, Cursor::SizeWE, platform::WMSZ_LEFT},
      {{875, 415}, true, Cursor::SizeNWSE, platform::WMSZ_BOTTOMRIGHT},
      {{10, 10}, true, Cursor::SizeNWSE, platform::WMSZ_TOPLEFT},
      {{876, 30}, true, Cursor::SizeWE, platform::WMSZ_RIGHT},
      {{870, 5}, false, Cursor::Arrow, 0},  // Over the button.
      {{2, 415}, true, Cursor::SizeNESW, platform::WMSZ_BOTTOMLEFT},
      {{400, 5}, true, Cursor::SizeNS, platform::WMSZ_TOP},
      {{400, 415}, true, Cursor::SizeNS, platform::WMSZ_BOTTOM},
      {{400, 200}, false, Cursor::Arrow, 0},
      {{11, 6}, false, Cursor::Arrow, 0},
  };
  for (const Case& c : cases) {
    windows.cursors.clear();
    windows.sent.clear();
    EXPECT_EQ(form.HandleResizeBorder(c.point, false), c.onBorder) << c.point.x << "," << c.point.y;
    EXPECT_TRUE(windows.sent.empty());
    EXPECT_EQ(form.HandleResizeBorder(c.point, true), c.onBorder);
    if (!c.onBorder) {
      EXPECT_TRUE(windows.sent.empty());
      continue;
    }
    // Both calls set the cursor, but only the pressed one sends the sizing command.
    ASSERT_EQ(windows.cursors.size(), 2u);
    EXPECT_EQ(windows.cursors[0], c.cursor);
    ASSERT_EQ(windows.sent.size(), 1u);
    EXPECT_EQ(windows.sent[0].message, platform::WM_SYSCOMMAND);
    EXPECT_EQ(windows.sent[0].wParam, platform::SC_SIZE + c.edge);
    // Full-window dragging is off while the command is sent and is put back afterwards.
    EXPECT_FALSE(windows.sent[0].dragFullDuring);
    EXPECT_TRUE(windows.dragFull);
  }
  // With full-window dragging already off it stays off.
  windows.dragFull = false;
  form.BeginSizing(platform::WMSZ_LEFT);
  EXPECT_FALSE(windows.dragFull);
}

TEST_F(FormTest, CenterAndShowUsesTheWorkAreasRightAndBottom) {
  windows.workArea = Rect{0, 0, 1920, 1040};
  ASSERT_TRUE(form.CenterAndShow(platform::SW_SHOW));
  // (1920 - 880) / 2 = 520 and (1040 - 420) / 2 = 310; adding the size gives 1400 and 730.
  EXPECT_EQ(windows.GetWindowRect(form.m_hWnd), (Rect{520, 310, 1400, 730}));
  EXPECT_EQ(windows.positions.back().flags, platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  EXPECT_EQ(windows.shows.back().second, platform::SW_SHOW);
}

TEST_F(FormTest, WindowOperations) {
  form.UpdateWindowRegion();
  // The region reaches one past the 880 x 420 window each way.
  EXPECT_EQ(windows.regions.back().second, (Rect{0, 0, 881, 421}));
  EXPECT_EQ(Send(platform::WM_SIZE, 0, 0), 0);
  EXPECT_EQ(windows.regions.size(), 2u);
  EXPECT_EQ(Send(platform::WM_ERASEBKGND, 0, 0), 1);
  EXPECT_EQ(Send(platform::WM_KEYDOWN, 0, 0), 1);
  EXPECT_EQ(Send(platform::WM_LBUTTONDOWN, 0, MakeLParam(1, 1)), 0);
  EXPECT_EQ(windows.focus.back(), form.m_hWnd);
  EXPECT_EQ(Send(platform::WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(windows.destroyed, std::vector<platform::WindowHandle>{form.m_hWnd});
  // m_hWnd still holds the handle after WM_CLOSE, yet closing again succeeds and destroys nothing
  // more.
  EXPECT_TRUE(form.CloseForm());
  EXPECT_EQ(windows.destroyed.size(), 1u);
}

TEST_F(FormTest, WheelPointsAreConvertedFromScreenCoordinates) {
  windows.SetWindowPos(form.m_hWnd, platform::InsertAfter::None, 300, 200, 0, 0,
                       platform::SWP_NOSIZE);
  Probe a(Rect{0, 0, 100, 100});
  form.AddControl(&a);
  EXPECT_EQ(Send(platform::WM_MOUSEWHEEL, 120u << 16, MakeLParam(350, 210)), 0);
  // Wheel messages carry screen points: 350 - 300 = 50 and 210 - 200 = 10. The later 900, 900
  // becomes 600, 700, outside the control.
  EXPECT_EQ(a.wheels, (std::vector<Point>{Point{50, 10}}));
  EXPECT_EQ(Send(platform::WM_MOUSEWHEEL, 120u << 16, MakeLParam(900, 900)), 0);
  EXPECT_EQ(a.wheels.size(), 1u);
}

TEST_F(FormTest, PaintRunsFirstToLast) {
  Probe a(Rect{1, 1, 2, 2});
  Probe b(Rect{3, 1, 4, 2});
  form.AddControl(&a);
  form.AddControl(&b);
  form.AddControl(&a);
  Probe::paintOrder = 0;
  EXPECT_EQ(Send(platform::WM_PAINT, 0, 0), 0);
  // Row 1 of the 880-wide buffer starts at 880. The list keeps duplicates, so A takes stamps 1 and
  // 3, and B takes 2.
  EXPECT_EQ(windows.backBuffer[880 + 1], 3u);  // Painted first and again last.
  EXPECT_EQ(windows.backBuffer[880 + 3], 2u);
}

TEST(ControlBase, HitTestEdgesAndFlags) {
  CKXBaseControl c;
  c.m_rcBounds = Rect{10, 20, 30, 40};
  EXPECT_TRUE(c.HitTest(Point{10, 20}));
  // Left and top belong to the control, right and bottom do not: x = 30 and y = 40 already miss.
  EXPECT_FALSE(c.HitTest(Point{30, 25}));
  EXPECT_FALSE(c.HitTest(Point{15, 40}));
  c.m_bVisible = false;
  EXPECT_FALSE(c.HitTest(Point{15, 25}));
  c.m_bVisible = true;
  c.m_bEnabled = false;
  EXPECT_FALSE(c.HitTest(Point{15, 25}));
}

TEST(ControlBase, RepaintsOnlyOnChangeAndOnlyWhenHosted) {
  FakeWindows windows;
  CKXBaseControl c;
  c.m_rcBounds = Rect{0, 0, 5, 5};
  c.SetVisible(false, true);
  EXPECT_TRUE(windows.redraws.empty());  // Not hosted.
  c.m_hOwnerWnd = 7;
  c.SetVisible(false, true);
  EXPECT_TRUE(windows.redraws.empty());  // Unchanged.
  c.SetVisible(true, true);
  c.SetEnabled(false, true);
  ASSERT_EQ(windows.redraws.size(), 2u);
  EXPECT_EQ(windows.redraws[0], (std::pair<platform::WindowHandle, Rect>{7, Rect{0, 0, 5, 5}}));
}

TEST(ControlBase, RelayoutAppliesRightAnchorThenOffset) {
  FakeWindows windows;
  platform::CreateParams params;
  params.rect = Rect{0, 0, 600, 300};
  const auto window = windows.CreateWindow(params);
  CKXBaseControl c;
  c.m_hOwnerWnd = window;
  c.m_rcBounds = Rect{1, 2, 3, 4};
  c.Relayout(Point{5, -3});
  // Before the anchor is set, the offset shifts the whole rectangle: 1 + 5, 2 - 3, 3 + 5 and 4 -
  // 3.
  EXPECT_EQ(c.m_rcBounds, (Rect{6, -1, 8, 1}));
  c.m_strAnchor = L"right";
  c.SetAnchorMargins(30, 4, 3, 31);
  // Anchored right, the first and third margins count back from the window's width: 600 - 30 = 570
  // and 600 - 3 = 597, while 4 and 31 are used as they are. The earlier offset is not added again.
  EXPECT_EQ(c.m_rcBounds, (Rect{570, 4, 597, 31}));
}

TEST(ControlBase, CursorOnlyOnHitMovesPressesAndReleases) {
  FakeWindows windows;
  CKXBaseControl c;
  c.m_rcBounds = Rect{0, 0, 10, 10};
  c.m_hCursor = platform::Cursor::Hand;
  c.OnMouseMove(0, Point{20, 20});
  EXPECT_TRUE(windows.cursors.empty());
  c.OnMouseMove(0, Point{5, 5});
  c.OnLButtonDown(0, Point{50, 50});
  c.OnLButtonUp(0, Point{50, 50});
  // One cursor each for the inside move, the press and the release; the last two set it although
  // 50, 50 lies outside the bounds.
  EXPECT_EQ(windows.cursors, std::vector<platform::Cursor>(3, platform::Cursor::Hand));
}

}  // namespace
}  // namespace skin

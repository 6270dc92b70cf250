/*
 * Checks how a CKXButton turns mouse events, state calls and its checked and enabled flags into a
 * current picture, a text colour and repaint requests. The fixture gives each look its own solid
 * colour, so one pixel of m_imgCurrent tells which picture was chosen. The fake window layer's
 * redraw list grows through a test, so expected counts are running totals. Paint tests read back a
 * pixel vector or the fake text log, and the last test sends its messages through a form.
 */
#include "skin/button.h"

#include <gtest/gtest.h>

#include "skin/form.h"
#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::Point;
using platform::Rect;
using skin_test::FakeText;
using skin_test::FakeWindows;

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

CImage Solid(std::uint32_t colour, int w = 4, int h = 4, bool alpha = false) {
  CImage image;
  image.Create(w, h, alpha ? 32 : 24, alpha, colour);
  return image;
}

// Gives 0 for a null picture. The colours above all carry alpha 0xFF, so 0 cannot be mistaken for
// one of them.
std::uint32_t Colour(const CImage& image) { return image.IsNull() ? 0 : image.Pixels().Row(0)[0]; }

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button.m_hOwnerWnd = 9;
    button.m_rcBounds = Rect{10, 10, 40, 40};
    button.m_imgNormal = Solid(kRed);
    button.m_imgHover = Solid(kBlue);
    button.m_imgPressed = Solid(kGreen);
    // Set by hand because assigning the pictures above chooses none of them; SetState and
    // SetEnabled do that.
    button.m_imgCurrent = button.m_imgNormal;
  }
  FakeWindows windows;
  FakeText text;
  CKXButton button;
};

TEST_F(ButtonTest, StateTable) {
  struct Step {
    const char* event;
    int state;
    std::uint32_t picture;
  };
  const auto press = [&] { button.OnLButtonDown(0, Point{20, 20}); };
  const auto release = [&] { button.OnLButtonUp(0, Point{20, 20}); };
  const auto over = [&] { button.OnMouseMove(0, Point{21, 20}); };
  const auto away = [&] { button.OnMouseMove(0, Point{100, 100}); };
  // The rows run in order on one button, so each starts from the state the row before left. Moving
  // inside while pressed drops state 2 to 1, and a release gives 3 with the hover picture even
  // when the state was 0.
  const std::vector<std::pair<std::function<void()>, Step>> steps{
      {over, {"move over", 1, kBlue}},
      {press, {"press", 2, kGreen}},
      {over, {"move while pressed", 1, kBlue}},
      {press, {"press again", 2, kGreen}},
      {release, {"release", 3, kBlue}},
      {away, {"move away", 0, kRed}},
      {release, {"release elsewhere", 3, kBlue}},
  };
  for (const auto& [event, expected] : steps) {
    event();
    EXPECT_EQ(button.m_nState, expected.state) << expected.event;
    EXPECT_EQ(Colour(button.m_imgCurrent), expected.picture) << expected.event;
  }
  // Each of the seven rows changes the state (1, 2, 1, 2, 3, 0, 3), so each asks for one repaint.
  EXPECT_EQ(windows.redraws.size(), steps.size());
}

TEST_F(ButtonTest, RepeatedStateDoesNotRepaintAndRefreshAlwaysDoes) {
  button.SetState(STATE_HOVER, true);
  button.SetState(STATE_HOVER, true);
  EXPECT_EQ(windows.redraws.size(), 1u);
  button.SetState(STATE_REFRESH, true);
  button.SetState(STATE_REFRESH, true);
  // STATE_REFRESH is a request, not a state: two in a row add two repaints, 1 + 2 = 3, and
  // m_nState stays at hover.
  EXPECT_EQ(windows.redraws.size(), 3u);
  EXPECT_EQ(button.m_nState, STATE_HOVER);
  button.SetState(STATE_REFRESH, false);
  EXPECT_EQ(windows.redraws.size(), 3u);

  // A missing picture keeps the previous one, except on refresh.
  button.m_imgPressed.Destroy();
  button.SetState(STATE_PRESSED, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kBlue);
  // No new picture was taken, so no repaint is asked for despite the true argument.
  EXPECT_EQ(windows.redraws.size(), 3u);
  button.SetState(STATE_REFRESH, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kRed);
}

TEST_F(ButtonTest, CheckedLooksFallBackToTheUncheckedSet) {
  button.m_imgCheckedNormal = Solid(kWhite);
  button.m_imgCheckedPressed = Solid(kBlack);
  button.m_bChecked = true;
  button.SetState(STATE_REFRESH, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kWhite);
  button.SetState(STATE_HOVER, true);  // No checked hover picture.
  EXPECT_EQ(Colour(button.m_imgCurrent), kBlue);
  button.SetState(STATE_PRESSED, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kBlack);
  button.SetState(STATE_NORMAL, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kWhite);

  // Selected colour on hover when asked for.
  button.SetLinkColorsSelected(platform::Rgb(1, 1, 1), platform::Rgb(2, 2, 2),
                               platform::Rgb(3, 3, 3), false);
  button.m_imgCheckedHover = Solid(kGreen);
  button.SetState(STATE_HOVER, true);
  // Of the three colours passed in, hover on a checked button takes the third.
  EXPECT_EQ(button.m_crText, platform::Rgb(3, 3, 3));
  EXPECT_EQ(Colour(button.m_imgCurrent), kGreen);
}

TEST_F(ButtonTest, DisablingShowsTheDisabledOrNormalLook) {
  button.SetState(STATE_HOVER, false);
  button.SetEnabled(false, true);
  // Without a disabled picture the button falls back to the normal one, not to the hover picture
  // of its current state.
  EXPECT_EQ(Colour(button.m_imgCurrent), kRed);
  EXPECT_FALSE(button.HitTest(Point{20, 20}));
  EXPECT_EQ(windows.redraws.size(), 1u);
  button.m_imgDisabled = Solid(kBlack);
  button.SetEnabled(false, true);
  EXPECT_EQ(Colour(button.m_imgCurrent), kBlack);
  EXPECT_EQ(windows.redraws.size(), 1u);  // Unchanged flag: no repaint.

  button.m_bChecked = true;
  button.m_imgCheckedNormal = Solid(kWhite);
  // On a checked button the checked normal picture goes before the disabled one, so white wins
  // over black.
  button.SetEnabled(false, false);
  EXPECT_EQ(Colour(button.m_imgCurrent), kWhite);
  button.SetEnabled(true, false);
  // Enabling leaves the state at hover, yet the picture is still the checked normal one, so it
  // cannot be worked out from m_nState alone.
  EXPECT_EQ(Colour(button.m_imgCurrent), kWhite);
  EXPECT_EQ(button.m_nState, STATE_HOVER);

  // The caption of a disabled button uses the disabled colour.
  button.SetText(L"Go", false);
  button.m_crText = platform::Rgb(5, 5, 5);
  button.SetEnabled(false, false);
  std::vector<std::uint32_t> pixels(64 * 64);
  Canvas dc(platform::PixelView{pixels.data(), 64, 64, 64});
  button.Paint(dc);
  ASSERT_FALSE(text.drawn.empty());
  EXPECT_EQ(text.drawn.back().drawing.color, platform::Rgb(170, 170, 170));
}

TEST_F(ButtonTest, PictureDrawing) {
  std::vector<std::uint32_t> pixels(64 * 64, kWhite);
  const platform::PixelView view{pixels.data(), 64, 64, 64};
  const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 64 + x)]; };

  // Not stretched: a 27 x 27 picture in a 27 x 33 rectangle sits 3 pixels
  // below the top.
  CKXButton plain;
  plain.m_rcBounds = Rect{0, 0, 27, 33};
  plain.m_bStretch = false;
  plain.m_imgCurrent = Solid(kRed, 27, 27);
  Canvas dc(view);
  plain.Paint(dc);
  // (33 - 27) / 2 = 3 leaves the picture on rows 3 to 29, so rows 2 and 30 keep the white fill.
  EXPECT_EQ(at(0, 2), kWhite);
  EXPECT_EQ(at(0, 3), kRed);
  EXPECT_EQ(at(26, 29), kRed);
  EXPECT_EQ(at(0, 30), kWhite);

  // A blended whole picture is drawn at constant alpha 254, a nine-grid at 255.
  std::fill(pixels.begin(), pixels.end(), kBlue);
  CKXButton blended;
  blended.m_rcBounds = Rect{0, 0, 10, 10};
  blended.m_bAlphaImages = true;
  blended.m_imgCurrent = Solid(kRed, 4, 4, true);
  blended.Paint(dc);
  // Red over blue at alpha 254: red is 255 * 254 / 255 = 254 (FE), and the blue below keeps 255 *
  // 1 / 255 = 1.
  EXPECT_EQ(at(5, 5), 0xFFFE0001u);
  // Non-zero margins switch the drawing to the nine-grid, where alpha 255 lets no blue through.
  blended.m_rcMargins = Rect{1, 1, 1, 1};
  blended.Paint(dc);
  EXPECT_EQ(at(5, 5), kRed);
}

TEST_F(ButtonTest, CaptionShorteningKeepsTheTail) {
  button.SetText(L"ABCDEFGHIJ", false);
  button.m_rcBounds = Rect{0, 0, 95, 30};
  button.SetEllipsisTail(4);
  text.measured.clear();
  std::vector<std::uint32_t> pixels(100 * 40);
  Canvas dc(platform::PixelView{pixels.data(), 100, 40, 100});
  button.Paint(dc);
  // The whole caption is tried first, then dots with the four-character tail, then the same with
  // one leading character. The last text measured is the one drawn.
  EXPECT_EQ(text.measured, (std::vector<std::wstring>{L"ABCDEFGHIJ", L"...GHIJ", L"A...GHIJ"}));
  ASSERT_EQ(text.drawn.size(), 1u);
  EXPECT_EQ(text.drawn[0].text, L"A...GHIJ");
  EXPECT_EQ(text.drawn[0].drawing.format, platform::DT_CENTER);
  // The text band is 12 high and centred in 30: (30 - 12) / 2 = 9, ending at 21. It spans the full
  // width because DT_CENTER does the horizontal centring.
  EXPECT_EQ(text.drawn[0].rect, (Rect{0, 9, 95, 21}));

  // Insets shrink the caption area; a tail as long as the caption keeps it whole.
  button.m_rcTextInsets = Rect{5, 2, 5, 2};
  button.SetEllipsisTail(10);
  button.Paint(dc);
  EXPECT_EQ(text.drawn.back().text, L"ABCDEFGHIJ");
  // The area is now 5 to 90 across and 2 to 28 down, and 2 + (26 - 12) / 2 = 9 gives the same
  // rows. It is narrower than the 95 at which the caption was shortened before.
  EXPECT_EQ(text.drawn.back().rect, (Rect{5, 9, 90, 21}));
}

// A window that forwards presses and releases to the control under the
// pointer, as the launcher's windows do.
class ForwardingForm : public CKXForm {
 public:
  bool OnLButtonDown(std::uint32_t flags, const Point& point) override {
    if (CKXBaseControl* hit = ControlAt(point)) hit->OnLButtonDown(flags, point);
    return true;
  }
  bool OnLButtonUp(std::uint32_t flags, const Point& point) override {
    // The release goes to whatever lies under the pointer now, not to the control that took the
    // press.
    if (CKXBaseControl* hit = ControlAt(point)) hit->OnLButtonUp(flags, point);
    return true;
  }
};

TEST(ButtonOnForm, PressOnOneReleaseOnAnother) {
  FakeWindows windows;
  FakeText text;
  ForwardingForm form;
  form.m_rcBounds = Rect{0, 0, 200, 100};
  ASSERT_TRUE(form.CreateForm(L"c", L"t", 0));
  CKXButton a;
  CKXButton b;
  for (CKXButton* button : {&a, &b}) {
    button->m_imgNormal = Solid(kRed);
    button->m_imgHover = Solid(kBlue);
    button->m_imgPressed = Solid(kGreen);
    button->m_imgCurrent = button->m_imgNormal;
    button->m_hCursor = platform::Cursor::Hand;
  }
  a.m_rcBounds = Rect{0, 0, 50, 50};
  b.m_rcBounds = Rect{100, 0, 150, 50};
  form.AddControl(&a);
  form.AddControl(&b);
  const auto send = [&](std::uint32_t message, int x, int y) {
    form.HandleMessage(form.m_hWnd, message, 0, platform::MakeLParam(x, y));
  };
  send(platform::WM_MOUSEMOVE, 10, 10);
  send(platform::WM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(a.m_nState, STATE_PRESSED);
  // The form gives this move to B as the hit and to A as a control left behind, so one message
  // ends A's press and starts B's hover.
  send(platform::WM_MOUSEMOVE, 110, 10);
  EXPECT_EQ(a.m_nState, STATE_NORMAL);
  EXPECT_EQ(b.m_nState, STATE_HOVER);
  send(platform::WM_LBUTTONUP, 110, 10);
  EXPECT_EQ(a.m_nState, STATE_NORMAL);
  // B ends up released without having been pressed; A, no longer under the pointer, hears nothing
  // of the release.
  EXPECT_EQ(b.m_nState, STATE_RELEASED);
  EXPECT_EQ(Colour(b.m_imgCurrent), kBlue);
  EXPECT_EQ(windows.cursors.back(), platform::Cursor::Hand);
  // A double click's second press reaches no control.
  send(platform::WM_LBUTTONDBLCLK, 110, 10);
  EXPECT_EQ(b.m_nState, STATE_RELEASED);
}

}  // namespace
}  // namespace skin

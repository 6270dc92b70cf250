/*
 * Drives a label through its setters, fields and mouse calls and checks what reaches fake text and
 * window services instead of a real screen. Each test gets a fresh fixture, whose buffer the label
 * is painted into; the strings it measures, the text it draws and the fonts it makes collect in
 * `text`, and repaint requests collect in `windows`. Expected widths rest on the fake measuring
 * ten pixels a character, so "Hello" is 50 wide. A label measures and fits itself while painting,
 * so tests set the properties first and paint before they look at the result.
 */
#include "skin/label.h"

#include <gtest/gtest.h>

#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::Point;
using platform::Rect;
using skin_test::FakeText;
using skin_test::FakeWindows;

class LabelTest : public ::testing::Test {
 protected:
  void Paint(CKXLabel& label) {
    Canvas dc(view);
    label.Paint(dc);
  }
  FakeWindows windows;
  FakeText text;
  // Must stay declared before `view`: members are initialised in order, and the view keeps a raw
  // pointer into this buffer. Resizing the vector would leave that pointer dangling.
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(400 * 100);
  platform::PixelView view{pixels.data(), 400, 100, 400};
};

TEST_F(LabelTest, ShorteningTriesEllipsisThenGrowingPrefixes) {
  CKXLabel label;
  label.SetAutoWidth(false, 0);
  label.SetText(L"ABCDEFGHIJKLMNOP", false);
  label.m_rcBounds = Rect{0, 0, 100, 20};
  // Drops whatever the setup measured, so that the list compared below holds the candidates of the
  // paint alone.
  text.measured.clear();
  Paint(label);
  // The first candidate wider than 100 - 16 = 84 pixels is drawn.
  const std::vector<std::wstring> tried{L"ABCDEFGHIJKLMNOP", L"...",     L"A...",     L"AB...",
                                        L"ABC...",           L"ABCD...", L"ABCDE...", L"ABCDEF..."};
  // The full text is 160 pixels wide. "ABCDE..." at 80 is still within 84, so the search goes on;
  // "ABCDEF..." at 90 is the first beyond it and ends the search.
  EXPECT_EQ(text.measured, tried);
  ASSERT_EQ(text.drawn.size(), 1u);
  EXPECT_EQ(text.drawn[0].text, L"ABCDEF...");
}

TEST_F(LabelTest, AutoWidthSpansEightHundredUntilPaintedThenFitsTheText) {
  CKXLabel label;
  label.m_rcBounds = Rect{10, 0, 50, 20};
  label.SetText(L"Hello", false);
  // Until it is painted the label reaches from its left edge 10 to 10 + 800, so a hit at x = 700
  // counts. Painting pulls the edge back to 10 + 50 = 60.
  EXPECT_EQ(label.m_rcBounds.right, 810);
  EXPECT_TRUE(label.HitTest(Point{700, 10}));
  Paint(label);
  EXPECT_EQ(label.m_rcBounds.right, 60);
  EXPECT_FALSE(label.HitTest(Point{700, 10}));
  EXPECT_EQ(text.drawn.back().text, L"Hello");

  label.SetAutoWidth(true, 30);
  label.SetText(L"Hello", false);
  Paint(label);
  // The limit of 30 wins over the 50 pixels "Hello" needs: 10 + 30 = 40.
  EXPECT_EQ(label.m_rcBounds.right, 40);
  EXPECT_EQ(text.drawn.back().text, L"...");  // 30 + 16 > 40 at once.
  EXPECT_EQ(label.GetTextWidth(), 30);
}

TEST_F(LabelTest, EmptyTextIsNeitherMeasuredNorDrawn) {
  // Measuring even an empty text loads the font's face.
  CKXLabel label;
  label.m_rcBounds = Rect{10, 0, 50, 20};
  label.SetText(std::wstring(), false);
  Paint(label);
  EXPECT_TRUE(text.measured.empty());
  EXPECT_TRUE(text.drawn.empty());
  // With no text the width becomes zero: the right edge falls back to the left one.
  EXPECT_EQ(label.m_rcBounds.right, 10);
  label.SetText(L"Hi", false);
  Paint(label);
  EXPECT_EQ(text.measured, std::vector<std::wstring>{L"Hi"});
  EXPECT_EQ(label.m_rcBounds.right, 30);
}

TEST_F(LabelTest, CentresVerticallyAndUsesTheEnabledOrDisabledColour) {
  CKXLabel label;
  label.SetText(L"x", false);
  label.m_rcBounds = Rect{0, 0, 100, 30};
  label.m_crText = platform::Rgb(1, 2, 3);
  Paint(label);
  // The fake text is 12 high in a box of 30, so it starts at (30 - 12) / 2 = 9 and ends at 9 + 12
  // = 21.
  EXPECT_EQ(text.drawn.back().rect, (Rect{0, 9, 10, 21}));
  EXPECT_EQ(text.drawn.back().drawing.color, platform::Rgb(1, 2, 3));
  EXPECT_FALSE(text.drawn.back().drawing.opaqueBackground);
  label.SetEnabled(false, false);
  Paint(label);
  EXPECT_EQ(text.drawn.back().drawing.color, platform::Rgb(170, 170, 170));
  EXPECT_FALSE(label.HitTest(Point{5, 15}));
  label.m_bVisible = false;
  const auto count = text.drawn.size();
  Paint(label);
  EXPECT_EQ(text.drawn.size(), count);
}

TEST_F(LabelTest, FontSizeRuleByFace) {
  struct Case {
    const wchar_t* face;
    int size, height, expected;
  };
  // An explicit height wins for both faces. With height 0 the size decides, and the face matters:
  // 18 becomes 13 for the first and stays 18 for the second.
  const Case cases[] = {{L"微软雅黑", 18, 0, 13},
                        {L"宋体", 18, 0, 18},
                        {L"微软雅黑", 18, 20, 20},
                        {L"宋体", 18, 20, 20}};
  for (const Case& c : cases) {
    CKXLabel label;
    label.SetFontFace(c.face, false);
    label.SetFontSize(c.size, c.height, false);
    EXPECT_EQ(label.m_nFontHeight, c.expected) << c.size << "/" << c.height;
  }
}

TEST_F(LabelTest, FontIsMadeLazilyOnceAndCarriesTheProperties) {
  CKXLabel label;
  label.m_rcBounds = Rect{0, 0, 100, 20};
  label.SetText(L"A", false);
  label.SetBold(true, false);
  label.SetBold(true, false);
  Paint(label);
  Paint(label);
  // Two equal SetBold calls and two paints share one font. The underline below marks it outdated,
  // and the next paint makes the second.
  ASSERT_EQ(text.fonts.size(), 1u);
  EXPECT_EQ(text.fonts[0].weight, 700);
  EXPECT_EQ(text.fonts[0].face, L"宋体");
  EXPECT_EQ(text.fonts[0].height, 12);
  label.SetUnderline(1, false);
  Paint(label);
  ASSERT_EQ(text.fonts.size(), 2u);
  EXPECT_TRUE(text.fonts[1].underline);
  EXPECT_TRUE(text.drawn.back().font.underline);
}

TEST_F(LabelTest, BackColourSetterIgnoresAnEqualColour) {
  CKXLabel label;
  label.m_hOwnerWnd = 5;
  label.m_rcBounds = Rect{0, 0, 10, 10};
  // A new label's back colour is already 0, so this call changes nothing: the label stays
  // transparent and asks for no redraw.
  label.SetBackColor(0, true);
  EXPECT_FALSE(label.m_bOpaque);
  EXPECT_TRUE(windows.redraws.empty());
  label.SetBackColor(platform::Rgb(9, 9, 9), true);
  EXPECT_TRUE(label.m_bOpaque);
  EXPECT_EQ(windows.redraws.size(), 1u);
  label.SetText(L"a", false);
  Paint(label);
  EXPECT_TRUE(text.drawn.back().drawing.opaqueBackground);
  EXPECT_EQ(text.drawn.back().drawing.background, platform::Rgb(9, 9, 9));
}

TEST_F(LabelTest, LinkHoverSwitchesUnderlineAndColour) {
  CKXLabel label;
  label.m_hOwnerWnd = 5;
  label.m_rcBounds = Rect{0, 0, 50, 20};
  label.SetLinkUnderline(0, 1, false);
  label.SetLinkColors(platform::Rgb(1, 1, 1), platform::Rgb(2, 2, 2), false);
  label.OnMouseMove(0, Point{10, 10});
  EXPECT_TRUE(label.m_bHot);
  EXPECT_EQ(label.m_nUnderline, 1);
  EXPECT_EQ(label.m_crText, platform::Rgb(2, 2, 2));
  EXPECT_EQ(windows.redraws.size(), 1u);
  // A second move inside the label is no change of hover state, so the redraw count stays at 1.
  label.OnMouseMove(0, Point{10, 10});
  EXPECT_EQ(windows.redraws.size(), 1u);
  label.OnMouseMove(0, Point{60, 10});
  EXPECT_FALSE(label.m_bHot);
  EXPECT_EQ(label.m_nUnderline, 0);
  EXPECT_EQ(label.m_crText, platform::Rgb(1, 1, 1));
  EXPECT_EQ(windows.redraws.size(), 2u);

  // Equal colours: the underline changes without a repaint.
  CKXLabel same;
  same.m_hOwnerWnd = 5;
  same.m_rcBounds = Rect{0, 0, 50, 20};
  same.SetLinkUnderline(0, 1, false);
  same.SetLinkColors(platform::Rgb(1, 1, 1), platform::Rgb(1, 1, 1), false);
  same.OnMouseMove(0, Point{10, 10});
  EXPECT_EQ(same.m_nUnderline, 1);
  EXPECT_TRUE(same.m_bFontDirty);
  // The count is shared with the first label through the fixture, so 2 means that `same` added
  // none.
  EXPECT_EQ(windows.redraws.size(), 2u);
}

}  // namespace
}  // namespace skin

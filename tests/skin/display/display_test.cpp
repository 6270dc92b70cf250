// The forms and the backdrop on a real X server through the GTK backend:
// colour-key and alpha shapes let clicks through, the backdrop drags the
// login window, PresentBackdrop centres on the work area, and a showcase of
// every control is shown and captured from the screen.
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/shape_mask.h"
#include "platform/gtk/text_pango.h"
#include "skin/button.h"
#include "skin/form_back.h"
#include "skin/image_control.h"
#include "skin/label.h"
#include "tests/skin/display/work_area.h"
#include "tests/skin/display/x_window.h"

// POSIX leaves the declaration of this variable to the program; posix_spawnp below passes it on so
// that xdotool inherits DISPLAY.
extern char** environ;

namespace skin {
namespace {

using platform::Point;
using platform::Rect;

// Maps a window to the form that handles its messages. The pointers are not owning: a form enters
// after its window is created, and Owned takes it out before the window goes.
std::map<platform::WindowHandle, CKXForm*> g_forms;

// A form reports a message as handled by returning 0; any other result passes it to the default
// procedure. Messages that arrive while CreateForm is still running find no entry in the map and
// take the default path too.
platform::LResult Route(platform::WindowHandle window, std::uint32_t message,
                        platform::WParam wParam, platform::LParam lParam) {
  const auto it = g_forms.find(window);
  if (it != g_forms.end() && it->second->HandleMessage(window, message, wParam, lParam) == 0) {
    return 0;
  }
  return platform::Windows().DefWindowProc(window, message, wParam, lParam);
}

// Runs the message loop for `ms` milliseconds.
void Pump(int ms) {
  // The timer fires once, since G_SOURCE_REMOVE drops it, and its quit message ends the loop
  // started below. Windows keep handling events in the meantime, which a plain sleep would
  // prevent.
  g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer) -> gboolean {
        platform::Windows().PostQuitMessage(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  platform::Windows().RunMessageLoop([](platform::Message&) { return false; });
}

// Starts xdotool with `args` and pumps the loop until it has finished.
void Xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  // posix_spawnp wants writable char pointers, so the arguments are copied. The copy is complete
  // before its pointers are taken, and both strings and vector outlive the spawn.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // waitpid with WNOHANG returns 0 while xdotool still runs. Pumping between the checks lets the
  // windows react during a long command such as a drag with pauses; after 200 rounds of 25 ms,
  // about five seconds, the wait is given up.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) Pump(25);
  // xdotool can exit before its events have come back from the X server to this process, so the
  // loop runs a little longer before the caller checks anything.
  Pump(150);
}

void Click(Point screen) {
  // The point is in X device pixels. At scale 1 these equal the forms' screen coordinates; at
  // scale 2 the caller has to double them.
  Xdotool({"mousemove", std::to_string(screen.x), std::to_string(screen.y), "click", "1"});
}

// Destroys the form's window with the form, so no message reaches a form
// that is gone.
template <class Form>
class Owned : public Form {
 public:
  // This body runs before the form's own parts are destroyed, so m_hWnd is still valid. The map
  // entry goes first: messages sent while the window is being destroyed then reach the default
  // procedure, not a form halfway through its destruction. IsWindow covers a window that is
  // already gone.
  ~Owned() override {
    const platform::WindowHandle window = this->m_hWnd;
    g_forms.erase(window);
    if (window != 0 && platform::Windows().IsWindow(window)) {
      platform::Windows().DestroyWindow(window);
    }
  }
};

// A plain opaque window that records presses.
class PlainFormBase : public CKXForm {
 public:
  // The rectangle gives both size and place. The form's own bounds start at 0, 0, so the
  // background fills the window, and the window is then moved to the place without changing its
  // size. Recorded presses are relative to the window: a click at 110, 110 on a window at 100, 100
  // is stored as 10, 10.
  bool Create(const Rect& screen, std::uint32_t colour) {
    m_rcBounds = Rect{0, 0, screen.Width(), screen.Height()};
    if (!CreateForm(L"ZentoFerrel", L"plain", 0)) return false;
    g_forms[m_hWnd] = this;
    // The small picture is a single colour, so stretching it over the whole window gives that
    // colour everywhere, and tests can compare screen pixels with it exactly.
    background.m_image.Create(8, 8, 24, false, colour);
    background.m_bBlend = false;
    background.m_rcMargins = Rect{1, 1, 1, 1};
    background.m_rcBounds = m_rcBounds;
    AddControl(&background);
    platform::Windows().SetWindowPos(m_hWnd, platform::InsertAfter::Top, screen.left, screen.top, 0,
                                     0, platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
    return true;
  }
  bool OnLButtonDown(std::uint32_t, const Point& point) override {
    presses.push_back(point);
    return true;
  }
  CKXImage background;
  std::vector<Point> presses;
};

using PlainForm = Owned<PlainFormBase>;

// A colour-keyed window like the login window.
class KeyedFormBase : public CKXForm {
 public:
  // The same rectangle serves the window and the background control, so callers pass one that
  // starts at 0, 0 and move the window afterwards. The window is not shown here; the caller does
  // that once its other controls are in place.
  bool Create(const Rect& bounds, platform::WindowHandle owner) {
    m_rcBounds = bounds;
    if (!CreateForm(L"ZentoFerrel", L"keyed", owner)) return false;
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
  // Records the press first and then hands it to the control under the point, so a test sees
  // presses on the button as well as those on the bare background.
  bool OnLButtonDown(std::uint32_t flags, const Point& point) override {
    presses.push_back(point);
    if (CKXBaseControl* hit = ControlAt(point)) hit->OnLButtonDown(flags, point);
    return true;
  }
  CKXImage background;
  CKXButton button;
  std::vector<Point> presses;
};

using KeyedForm = Owned<KeyedFormBase>;
using Backdrop = Owned<CFormBack>;

class DisplayTest : public ::testing::Test {
 protected:
  // The test's windows are locals of its body and are gone by now. Running the loop once more
  // takes in the events they leave behind, so that these don't reach the next test.
  void TearDown() override { Pump(50); }
};

TEST_F(DisplayTest, ColourKeyedFormLetsClicksThroughAtKeyPixels) {
  PlainForm behind;
  ASSERT_TRUE(behind.Create(Rect{100, 100, 500, 400}, 0xFF404040u));
  KeyedForm keyed;
  ASSERT_TRUE(keyed.Create(Rect{0, 0, 400, 300}, 0));
  platform::Windows().SetWindowPos(keyed.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                                   platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  Pump(400);

  // Both windows start at 100, 100, so this is 10, 10 in either. The upper one has the key colour
  // there and the press must land on the lower one.
  Click(Point{110, 110});
  EXPECT_EQ(behind.presses, (std::vector<Point>{Point{10, 10}}));
  EXPECT_TRUE(keyed.presses.empty());

  // 60, 60 in the keyed window lies within the button's 50 to 86 by 50 to 84, which is opaque at
  // that point.
  Click(Point{160, 160});
  EXPECT_EQ(keyed.presses, (std::vector<Point>{Point{60, 60}}));
  EXPECT_EQ(behind.presses.size(), 1u);

  // Resting on the button brings the hover notice after 300 ms.
  keyed.m_bHoverSeen = false;
  // The click above already rested on the button and may have set the flag, which is why it was
  // cleared. This move stays on the button, at 65, 65, and the 600 ms that follow leave twice the
  // time the notice needs.
  Xdotool({"mousemove", "165", "165"});
  Pump(600);
  EXPECT_TRUE(keyed.m_bHoverSeen);
  EXPECT_EQ(keyed.button.m_nState, STATE_HOVER);
}

// Picture 170's first fully transparent and first opaque pixel (outside the
// login window's button).
void FindBackdropPixels(Point* clear, Point* solid) {
  CImage picture;
  ASSERT_TRUE(LoadPngResource(picture, kBackdropPicture));
  const platform::PixelView v = picture.Pixels();
  bool haveClear = false;
  bool haveSolid = false;
  // Looks at each ninth pixel and keeps ten pixels away from the edges. An opaque pixel must have
  // x or y above 150, clear of the button that ends at 86, 84. The scan stops after the row in
  // which both have been found.
  for (int y = 10; y < v.height - 10 && !(haveClear && haveSolid); y += 9) {
    for (int x = 10; x < v.width - 10; x += 9) {
      const std::uint32_t alpha = v.Row(y)[x] >> 24;
      if (alpha == 0 && !haveClear) *clear = Point{x, y}, haveClear = true;
      if (alpha == 255 && !haveSolid && (x > 150 || y > 150))
        *solid = Point{x, y}, haveSolid = true;
    }
  }
  // A failed assertion returns from this helper alone; the test that called it goes on.
  ASSERT_TRUE(haveClear && haveSolid);
}

TEST_F(DisplayTest, BackdropCentresLetsClicksThroughAndDragsTheLoginWindow) {
  PlainForm desk;
  ASSERT_TRUE(desk.Create(Rect{0, 0, 1920, 1080}, 0xFF203040u));
  Backdrop back;
  back.m_rcBounds = Rect{0, 0, 1325, 800};
  ASSERT_TRUE(back.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  g_forms[back.m_hWnd] = &back;
  KeyedForm login;
  // The login window is owned by the backdrop and has the same size, so both can be checked
  // against one rectangle when they are placed and dragged.
  ASSERT_TRUE(login.Create(Rect{0, 0, 1325, 800}, back.m_hWnd));
  back.SetLoginWindow(login.m_hWnd);
  ParkOffscreen(back, 0);
  ParkOffscreen(login, 0);
  Pump(200);

  // This is the area announced in main. The positions below depend on it, so the test stops here
  // if GTK reports another.
  ASSERT_EQ(platform::Windows().GetWorkArea(), (Rect{0, 0, 1920, 1040}));
  PresentBackdrop(back, false, 0);
  Pump(400);
  // Centred in 1920 x 1040: (1920 - 1325) / 2 = 297, rounded down, and (1040 - 800) / 2 = 120.
  // Adding the size gives 1622 and 920.
  EXPECT_EQ(platform::Windows().GetWindowRect(back.m_hWnd), (Rect{297, 120, 1622, 920}));
  EXPECT_EQ(platform::Windows().GetWindowRect(login.m_hWnd), (Rect{297, 120, 1622, 920}));

  Point clear;
  Point solid;
  FindBackdropPixels(&clear, &solid);
  Click(Point{297 + clear.x, 120 + clear.y});
  // The desk window starts at 0, 0, so its recorded press equals the screen position. It arrives
  // there only if both windows above let it through.
  EXPECT_EQ(desk.presses, (std::vector<Point>{Point{297 + clear.x, 120 + clear.y}}));

  const Point grab{297 + solid.x, 120 + solid.y};
  const auto x = [](int v) { return std::to_string(v); };
  // The drag moves in two steps with pauses, so that the loop sees separate motion events while
  // the button is held. Its total is 50, 30: the left edge goes from 297 to 347 and the top from
  // 120 to 150.
  Xdotool({"mousemove", x(grab.x), x(grab.y), "mousedown", "1", "sleep", "0.3", "mousemove",
           x(grab.x + 20), x(grab.y + 10), "sleep", "0.3", "mousemove", x(grab.x + 50),
           x(grab.y + 30), "sleep", "0.3", "mouseup", "1"});
  Pump(300);
  // Still the one press from before: the grab was taken by the backdrop and did not fall through
  // to the desk.
  EXPECT_EQ(desk.presses.size(), 1u);
  EXPECT_EQ(platform::Windows().GetWindowRect(back.m_hWnd), (Rect{347, 150, 1672, 950}));
  EXPECT_EQ(platform::Windows().GetWindowRect(login.m_hWnd), (Rect{347, 150, 1672, 950}));
}

// A framed picture for nine-grid stretching: a vertical gradient from `top`
// to `bottom` inside a two-pixel gold frame.
CImage FramedPicture(int w, int h, std::uint32_t top, std::uint32_t bottom) {
  CImage image;
  image.Create(w, h, 24, false);
  const auto mix = [](std::uint32_t a, std::uint32_t b, int t, int n) {
    std::uint32_t out = 0xFF000000u;
    // Blends blue, green and red separately. Signed integers are needed because a channel may
    // fall: from 0x2A to 0x14 at row 8 of 16 it is 42 + (20 - 42) * 8 / 16 = 31.
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = static_cast<int>((a >> shift) & 0xFF);
      const int cb = static_cast<int>((b >> shift) & 0xFF);
      out |= static_cast<std::uint32_t>(ca + (cb - ca) * t / n) << shift;
    }
    return out;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool outer = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const bool inner = x == 1 || y == 1 || x == w - 2 || y == h - 2;
      // The outer ring is tested before the inner one, so the corners and the ends of the second
      // row and column belong to the outer ring.
      image.Pixels().Row(y)[x] = outer ? 0xFFC8A050u : inner ? 0xFF5A4424u : mix(top, bottom, y, h);
    }
  }
  return image;
}

// A window of the launcher's kind with every control: pictures stretched and
// nine-gridded, buttons normal, hovered, checked and disabled, captions,
// labels plain, bold, link-styled and shortened.
class ShowcaseBase : public KeyedFormBase {
 public:
  bool Build(platform::WindowHandle owner) {
    if (!Create(Rect{0, 0, 1325, 800}, owner)) return false;
    // Create placed the button at 50, 50; here it moves to the right of the panel, clear of the
    // other controls.
    button.m_rcBounds = Rect{1240, 230, 1276, 264};
    panel.m_image = FramedPicture(16, 16, 0xFF2A1F38u, 0xFF140E1Cu);
    panel.m_bBlend = false;
    panel.m_rcMargins = Rect{3, 3, 3, 3};
    panel.m_rcBounds = Rect{560, 230, 1220, 520};
    AddControl(&panel);
    title.m_bAlpha = LoadPngResource(title.m_image, 219);
    title.m_rcBounds = Rect{300, 170, 1240, 197};
    AddControl(&title);
    icon.m_bAlpha = LoadPngResource(icon.m_image, 204);
    icon.m_bStretch = false;
    icon.m_rcBounds = Rect{306, 170, 330, 197};
    AddControl(&icon);
    heading.SetFontFace(L"微软雅黑", false);
    heading.SetFontSize(19, 0, false);
    heading.SetBold(true, false);
    heading.m_crText = platform::Rgb(240, 210, 140);
    heading.m_rcBounds = Rect{336, 170, 900, 197};
    heading.SetText(L"Quenmoor 控件一览", false);
    AddControl(&heading);
    const int ids[][2] = {{190, 191}, {194, 195}, {198, 199}, {200, 201}};
    for (int i = 0; i < 4; ++i) {
      CKXButton& b = links[i];
      b.LoadStateImages(ids[i][0], ids[i][1], ids[i][1]);
      // Four buttons of 66 x 22, 80 apart: they start at 600, 680, 760 and 840.
      b.m_rcBounds = Rect{600 + i * 80, 400, 666 + i * 80, 422};
      b.m_hCursor = platform::Cursor::Hand;
      AddControl(&b);
    }
    // One button is put into the hover state and one is disabled by hand, so the picture shows
    // these states without a pointer.
    links[1].SetState(STATE_HOVER, false);
    links[3].SetEnabled(false, false);
    for (int i = 0; i < 2; ++i) {
      CKXButton& b = captioned[i];
      b.m_imgNormal = FramedPicture(12, 12, 0xFF4A3658u, 0xFF22182Cu);
      b.m_imgHover = FramedPicture(12, 12, 0xFF6A4E78u, 0xFF32243Cu);
      b.m_imgPressed = b.m_imgHover;
      // The pictures are assigned directly here instead of through LoadStateImages, so the current
      // one has to be set by hand as well.
      b.m_imgCurrent = b.m_imgNormal;
      b.m_rcMargins = Rect{3, 3, 3, 3};
      // The first button spans 600 to 780, the second 820 to 960. The longer caption thus gets the
      // narrower button, 140 pixels against 180.
      b.m_rcBounds = Rect{600 + i * 220, 450, 780 + i * 220 - i * 40, 494};
      b.SetFontFace(L"微软雅黑", false);
      b.SetFontSize(21, 0, false);
      b.m_crText = platform::Rgb(255, 236, 190);
      b.SetText(i == 0 ? L"开始冒险" : L"服务器选择与公告说明二区", false);
      b.SetEllipsisTail(2);
      AddControl(&b);
    }
    toggle.LoadStateImages(205, 206, 206);
    LoadPngResource(toggle.m_imgCheckedNormal, 209);
    LoadPngResource(toggle.m_imgCheckedHover, 210);
    toggle.m_bChecked = true;
    // The checked pictures and the flag are set directly on the fields, so the refresh has to come
    // after them.
    toggle.SetState(STATE_REFRESH, false);
    toggle.m_rcBounds = Rect{1020, 170, 1047, 197};
    AddControl(&toggle);
    close.LoadStateImages(184, 185, 185);
    close.m_rcBounds = Rect{1050, 170, 1077, 197};
    AddControl(&close);
    status.SetFontSize(14, 0, false);
    status.m_crText = platform::Rgb(220, 220, 220);
    status.m_rcBounds = Rect{600, 260, 1200, 290};
    status.SetText(L"正在连接服务器，请稍候…  宋体 14", false);
    AddControl(&status);
    link.SetFontFace(L"微软雅黑", false);
    link.SetFontSize(22, 0, false);
    // The first value applies at rest and the second under the pointer: this link is underlined
    // until it is hovered.
    link.SetLinkUnderline(1, 0, false);
    link.SetLinkColors(platform::Rgb(120, 200, 255), platform::Rgb(255, 255, 255), false);
    link.m_hCursor = platform::Cursor::Hand;
    link.m_rcBounds = Rect{600, 300, 900, 330};
    link.SetText(L"网络异常，点击重试", false);
    AddControl(&link);
    // Without automatic width the box keeps its 200 pixels, and the long text has to be shortened
    // to it.
    shortened.SetAutoWidth(false, 0);
    shortened.SetFontSize(14, 0, false);
    shortened.SetBackColor(platform::Rgb(60, 40, 20), true);
    shortened.m_crText = platform::Rgb(255, 220, 120);
    shortened.m_rcBounds = Rect{600, 350, 800, 380};
    shortened.SetText(L"这是一段太长而需要省略显示的说明文字", false);
    AddControl(&shortened);
    return true;
  }
  CKXImage panel;
  CKXImage title;
  CKXImage icon;
  CKXLabel heading;
  CKXButton links[4];
  CKXButton captioned[2];
  CKXButton toggle;
  CKXButton close;
  CKXLabel status;
  CKXLabel link;
  CKXLabel shortened;
};

using Showcase = Owned<ShowcaseBase>;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty vector. The stream buffer iterator reads raw
  // bytes, so none are skipped as white space.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DisplayTest, ShowcaseOfEveryControlAsSeenOnScreen) {
  Backdrop back;
  back.m_rcBounds = Rect{0, 0, 1325, 800};
  ASSERT_TRUE(back.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  g_forms[back.m_hWnd] = &back;
  Showcase form;
  ASSERT_TRUE(form.Build(back.m_hWnd));
  back.SetLoginWindow(form.m_hWnd);
  // Parks the pointer below the area the windows will cover, which ends at y = 920, so that no
  // control changes to its hover state before the capture.
  Xdotool({"mousemove", "5", "1075"});
  ParkOffscreen(back, 0);
  ParkOffscreen(form, 0);
  PresentBackdrop(back, false, 0);
  Pump(600);

  const std::filesystem::path shot = std::filesystem::path(testing::TempDir()) /
                                     ("skin-controls-" + std::to_string(getpid()) + ".png");
  const std::string command =
      "import -window root -crop 1325x800+297+120 +repage '" + shot.string() + "'";
  // The crop is the centred place of the window, 297, 120. +repage drops the crop's offset, so
  // pixel 0, 0 of the picture is the window's corner.
  ASSERT_EQ(std::system(command.c_str()), 0);
  CImage screen;
  ASSERT_TRUE(screen.LoadPng(ReadFile(shot)));
  ASSERT_EQ(screen.GetWidth(), 1325);
  // The colour key never reaches the screen.
  const platform::PixelView v = screen.Pixels();
  int keyPixels = 0;
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) keyPixels += (v.Row(y)[x] & 0xFFFFFF) == kColorKey;
  }
  EXPECT_EQ(keyPixels, 0);
  // Every pixel the window paints opaquely is on the screen as painted.
  std::vector<std::uint32_t> own(1325 * 800, 0);
  Canvas dc(platform::PixelView{own.data(), 1325, 800, 1325});
  // Paints the form a second time into plain memory. Where it leaves the key colour, the screen
  // shows the backdrop, so those pixels are skipped below; the rest must match in their 24 colour
  // bits.
  form.Paint(dc);
  int painted = 0;
  int mismatched = 0;
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      const std::uint32_t mine = own[static_cast<std::size_t>(y * 1325 + x)] & 0xFFFFFF;
      if (mine == kColorKey) continue;
      ++painted;
      mismatched += (v.Row(y)[x] & 0xFFFFFF) != mine;
    }
  }
  // Guards against an empty comparison: a form that painted nothing but the key colour would also
  // give no mismatches.
  EXPECT_GT(painted, 100000);
  EXPECT_EQ(mismatched, 0);

  if (const char* keep = std::getenv("KX_SKIN_SCREENSHOT")) {
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(shot);
}

// The screen's pixels of a rectangle (X device pixels), as a picture.
CImage GrabScreen(const Rect& device) {
  const std::filesystem::path shot = std::filesystem::path(testing::TempDir()) /
                                     ("skin-grab-" + std::to_string(getpid()) + ".png");
  const std::string command = "import -window root -crop " + std::to_string(device.Width()) + "x" +
                              std::to_string(device.Height()) + "+" + std::to_string(device.left) +
                              "+" + std::to_string(device.top) + " +repage '" + shot.string() + "'";
  CImage screen;
  // If the capture fails the picture stays empty, so callers check its width before they read
  // pixels.
  if (std::system(command.c_str()) == 0) screen.LoadPng(ReadFile(shot));
  std::filesystem::remove(shot);
  return screen;
}

// The region a list of rectangles covers.
cairo_region_t* RegionOf(const std::vector<Rect>& rects) {
  // The caller owns the result. Overlapping or touching rectangles merge, so two lists cut up
  // differently compare as equal when they cover the same pixels.
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    const cairo_rectangle_int_t c{r.left, r.top, r.Width(), r.Height()};
    cairo_region_union_rectangle(region, &c);
  }
  return region;
}

// The form painted at scale 1: its logical pixels.
std::vector<std::uint32_t> PaintLogical(CKXForm& form) {
  const Rect bounds = form.m_rcBounds;
  std::vector<std::uint32_t> own(static_cast<std::size_t>(bounds.Width() * bounds.Height()), 0);
  Canvas dc(platform::PixelView{own.data(), bounds.Width(), bounds.Height(), bounds.Width()});
  form.Paint(dc);
  return own;
}

// The shape the form's logical pixels give, every rectangle `scale` times
// larger.
cairo_region_t* LogicalShape(CKXForm& form, int scale) {
  // Scales the edges, not position and size apart: a rectangle at 3, 4 of 5 x 6 becomes 6, 8, 16,
  // 20 at scale 2. The unscaled region is freed here; the caller owns the returned one.
  const Rect bounds = form.m_rcBounds;
  std::vector<std::uint32_t> own = PaintLogical(form);
  cairo_region_t* logical = platform::gtk::VisibleRegion(
      platform::PixelView{own.data(), bounds.Width(), bounds.Height(), bounds.Width()}, kColorKey);
  std::vector<Rect> rects;
  for (int i = 0; i < cairo_region_num_rectangles(logical); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(logical, i, &r);
    rects.push_back(
        Rect{r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale});
  }
  cairo_region_destroy(logical);
  return RegionOf(rects);
}

bool SameRegion(cairo_region_t* a, cairo_region_t* b) {
  // Takes over both regions and frees them, so that calls can build their arguments in place.
  // Neither may be used afterwards.
  const bool same = cairo_region_equal(a, b);
  cairo_region_destroy(a);
  cairo_region_destroy(b);
  return same;
}

// Run on a screen of scale 2 (GDK_SCALE=2): the forms keep logical
// coordinates, the X server sees twice as many pixels each way.
class DoubleScaleTest : public DisplayTest {
 protected:
  void SetUp() override {
    // The scale is asked of a window that is created but not shown. Skipping in SetUp keeps the
    // test's body from running at any other scale.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const int scale = gtk_widget_get_scale_factor(probe);
    gtk_widget_destroy(probe);
    if (scale != 2) GTEST_SKIP() << "needs GDK_SCALE=2";
  }
};

TEST_F(DoubleScaleTest, KeyedFormShapesClicksAndPicturesInDevicePixels) {
  PlainForm behind;
  ASSERT_TRUE(behind.Create(Rect{100, 100, 500, 400}, 0xFF404040u));
  KeyedForm keyed;
  ASSERT_TRUE(keyed.Create(Rect{0, 0, 400, 300}, 0));
  platform::Windows().SetWindowPos(keyed.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                                   platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  Pump(400);
  EXPECT_EQ(skin_test::ServerSize(keyed.m_hWnd), (platform::Size{800, 600}));

  // The shape, for drawing and for input, is the logical one doubled.
  EXPECT_TRUE(
      SameRegion(RegionOf(skin_test::ShapeRects(keyed.m_hWnd, false)), LogicalShape(keyed, 2)));
  EXPECT_TRUE(
      SameRegion(RegionOf(skin_test::ShapeRects(keyed.m_hWnd, true)), LogicalShape(keyed, 2)));

  // The button's last opaque column of a middle row, and the key beside it.
  CImage picture;
  LoadPngResource(picture, 188);
  const platform::PixelView p = picture.Pixels();
  const int row = p.height / 2;
  int last = p.width - 1;
  while (last > 0 && (p.Row(row)[last] & 0xFFFFFF) == kColorKey) --last;
  // The button starts at 100 + 50 = 150 logical pixels on the screen. With last = 35 the column
  // covers device pixels 370 and 371; 371 must hit the button, and 372, one device pixel on, must
  // fall through.
  const int inside = 2 * (150 + last) + 1;  // Device x of the column's right half.
  const int y = 2 * (150 + row);
  Click(Point{220, 220});
  Click(Point{inside, y});
  Click(Point{inside + 1, y});
  EXPECT_EQ(keyed.presses, (std::vector<Point>{Point{50 + last, row + 50}}));
  // Device 220, 220 is logical 110, 110, thus 10, 10 in the window. The second press is one
  // logical column past the button's last opaque one.
  EXPECT_EQ(behind.presses, (std::vector<Point>{Point{10, 10}, Point{50 + last + 1, row + 50}}));

  // Every device pixel of the button (and a margin of the key around it)
  // is the logical pixel under it, as the form paints at scale 1: its
  // picture enlarged, with nothing in between; key pixels show the window
  // behind.
  Xdotool({"mousemove", "5", "2000"});
  // Painted after the pointer has left, so the button has the same state in memory as on the
  // screen.
  const std::vector<std::uint32_t> own = PaintLogical(keyed);
  const Rect area{45, 45, 91, 89};
  // The window's corner at logical 100, 100 is device 200, 200, to which the doubled area is
  // added: the grab starts at 200 + 90 = 290.
  const CImage screen = GrabScreen(
      Rect{200 + 2 * area.left, 200 + 2 * area.top, 200 + 2 * area.right, 200 + 2 * area.bottom});
  ASSERT_EQ(screen.GetWidth(), 2 * area.Width());
  const platform::PixelView v = screen.Pixels();
  int mismatched = 0;
  for (int dy = 0; dy < v.height; ++dy) {
    for (int dx = 0; dx < v.width; ++dx) {
      const int x = area.left + dx / 2;
      const int y = area.top + dy / 2;
      std::uint32_t expected = own[static_cast<std::size_t>(y * 400 + x)] & 0xFFFFFF;
      // Where the form leaves the key, the screen must show the colour of the window behind.
      if (expected == kColorKey) expected = 0x404040;
      mismatched += (v.Row(dy)[dx] & 0xFFFFFF) != expected;
    }
  }
  EXPECT_EQ(mismatched, 0);
}

TEST_F(DoubleScaleTest, TextOverTheKeyIsDrawnAndShapedAtDeviceResolution) {
  PlainForm behind;
  ASSERT_TRUE(behind.Create(Rect{100, 100, 500, 400}, 0xFF404040u));
  KeyedForm keyed;
  ASSERT_TRUE(keyed.Create(Rect{0, 0, 400, 300}, 0));
  CKXLabel label;
  label.SetFontSize(26, 0, false);
  label.SetForeColor(platform::Rgb(255, 255, 0), false);
  label.m_rcBounds = Rect{100, 150, 400, 180};
  label.SetText(L"检测到您的网络异常", false);
  keyed.AddControl(&label);
  platform::Windows().SetWindowPos(keyed.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                                   platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  Pump(400);

  // Glyph edges fall on single device pixels: rectangles of the shape
  // start or end at odd device coordinates.
  int odd = 0;
  for (const Rect& r : skin_test::ShapeRects(keyed.m_hWnd, false)) {
    // The label covers logical rows 150 to 180, so device rows 300 to 360. Rectangles outside that
    // range belong to other parts of the form.
    if (r.top < 300 || r.bottom > 360) continue;
    // A shape made by doubling logical rectangles would have even edges throughout, so odd ones
    // show that the text was shaped at device resolution.
    odd += (r.left % 2) != 0 || (r.right % 2) != 0 || (r.top % 2) != 0 || (r.bottom % 2) != 0;
  }
  EXPECT_GT(odd, 20);

  // On the screen: yellow text on the window behind, no key colour, and
  // many 2 x 2 blocks that are not one colour.
  const CImage screen = GrabScreen(Rect{400, 500, 1000, 560});
  ASSERT_EQ(screen.GetWidth(), 600);
  const platform::PixelView v = screen.Pixels();
  int yellow = 0;
  int key = 0;
  int split = 0;
  for (int dy = 0; dy < v.height; dy += 2) {
    for (int dx = 0; dx < v.width; dx += 2) {
      const std::uint32_t a = v.Row(dy)[dx] & 0xFFFFFF;
      // Compares the upper left pixel of each block with its other three. Text enlarged from scale
      // 1 would fill whole blocks and count nothing. The grab is 600 x 60, so the neighbours stay
      // in range.
      split += a != (v.Row(dy)[dx + 1] & 0xFFFFFF) || a != (v.Row(dy + 1)[dx] & 0xFFFFFF) ||
               a != (v.Row(dy + 1)[dx + 1] & 0xFFFFFF);
    }
  }
  for (int dy = 0; dy < v.height; ++dy) {
    for (int dx = 0; dx < v.width; ++dx) {
      const std::uint32_t c = v.Row(dy)[dx] & 0xFFFFFF;
      yellow += c == 0xFFFF00;
      key += c == kColorKey;
    }
  }
  EXPECT_GT(yellow, 400);
  EXPECT_EQ(key, 0);
  EXPECT_GT(split, 100);
}

TEST_F(DoubleScaleTest, BackdropWithoutACompositorShowsAndTakesInputOnlyAtItsSolidPixels) {
  PlainForm desk;
  ASSERT_TRUE(desk.Create(Rect{0, 0, 1920, 1080}, 0xFFF0F0F0u));
  Backdrop back;
  back.m_rcBounds = Rect{0, 0, 1325, 800};
  ASSERT_TRUE(back.CreateBackdrop(L"ZentoFerrel", L"title", 0));
  g_forms[back.m_hWnd] = &back;
  // Placed directly instead of through PresentBackdrop, so the window has a known, even device
  // origin at 200, 200.
  platform::Windows().SetWindowPos(back.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                                   platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  Pump(600);
  const Rect at = platform::Windows().GetWindowRect(back.m_hWnd);
  ASSERT_EQ(at, (Rect{100, 100, 1425, 900}));

  // Shown and taking input: the pixels solid enough to show unblended,
  // each logical pixel as two by two device pixels.
  CImage picture;
  ASSERT_TRUE(LoadPngResource(picture, kBackdropPicture));
  // No colour key is given: the opacity threshold alone decides which pixels count as visible.
  cairo_region_t* logical = platform::gtk::VisibleRegion(picture.Pixels(), std::nullopt,
                                                         platform::gtk::kUnblendedMinAlpha);
  std::vector<Rect> doubled;
  for (int i = 0; i < cairo_region_num_rectangles(logical); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(logical, i, &r);
    doubled.push_back(Rect{2 * r.x, 2 * r.y, 2 * (r.x + r.width), 2 * (r.y + r.height)});
  }
  cairo_region_destroy(logical);
  for (const bool input : {false, true}) {
    EXPECT_TRUE(SameRegion(RegionOf(skin_test::ShapeRects(back.m_hWnd, input)), RegionOf(doubled)))
        << input;
  }

  // Along the left side, every device pixel of the soft edge shows the
  // bright window below, never the dark of a colour left unblended.
  Xdotool({"mousemove", "5", "2000"});
  // 160 device columns are the left 80 logical columns of the window, over its full height of 1600
  // device pixels.
  const CImage screen = GrabScreen(Rect{2 * at.left, 2 * at.top, 2 * at.left + 160, 2 * at.bottom});
  ASSERT_EQ(screen.GetWidth(), 160);
  const platform::PixelView v = screen.Pixels();
  const platform::PixelView p = picture.Pixels();
  int edge = 0;
  int wrong = 0;
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      // Halving the device position finds the picture's pixel under it. Pixels at or above the
      // threshold belong to the window; all others must show the desk's colour.
      if ((p.Row(y / 2)[x / 2] >> 24) >= platform::gtk::kUnblendedMinAlpha) continue;
      ++edge;
      wrong += (v.Row(y)[x] & 0xFFFFFFu) != 0xF0F0F0u;
    }
  }
  // Makes sure that there was an edge to check: more than 64000 pixels, an average of 40 device
  // columns over 1600 rows.
  EXPECT_GT(edge, 2 * 1600 * 20);
  EXPECT_EQ(wrong, 0);
}

TEST_F(DoubleScaleTest, AChangeOfScaleRepaintsAndReshapesTheWindow) {
  KeyedForm keyed;
  ASSERT_TRUE(keyed.Create(Rect{0, 0, 400, 300}, 0));
  platform::Windows().SetWindowPos(keyed.m_hWnd, platform::InsertAfter::Top, 100, 100, 0, 0,
                                   platform::SWP_SHOWWINDOW | platform::SWP_NOSIZE);
  Pump(300);
  // The test starts at scale 2, so the first round is a real change, and the last one leaves the
  // display at the scale the other tests need.
  for (const int scale : {1, 2}) {
    skin_test::SetDisplayScale(scale);
    Pump(400);
    EXPECT_EQ(skin_test::ServerSize(keyed.m_hWnd), (platform::Size{400 * scale, 300 * scale}));
    EXPECT_TRUE(SameRegion(RegionOf(skin_test::ShapeRects(keyed.m_hWnd, false)),
                           LogicalShape(keyed, scale)))
        << scale;
    // The paint surface must follow the scale as well, not just the window and its shape. EndPaint
    // closes the paint that is begun here to read the size.
    EXPECT_EQ(platform::Windows().BeginPaint(keyed.m_hWnd).pixels.width, 400 * scale);
    platform::Windows().EndPaint(keyed.m_hWnd);
  }
}

}  // namespace
}  // namespace skin

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Has to come before the window system is created, since GTK would otherwise ask for the work
  // area before it is announced.
  skin_test::AnnounceWorkArea();
  auto windows = platform::gtk::CreateWindowSystem(&argc, &argv);
  if (!windows) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  platform::SetWindows(windows.get());
  auto text = platform::gtk::CreatePangoText();
  platform::SetText(text.get());
  platform::WindowClass windowClass;
  // The name must equal the one the forms pass to CreateForm, as it ties their windows to Route.
  windowClass.name = L"ZentoFerrel";
  windowClass.proc = skin::Route;
  windows->RegisterClass(windowClass);
  const int rc = RUN_ALL_TESTS();
  // The global pointers are cleared while the objects still exist; `text` and `windows` are
  // destroyed when main returns.
  platform::SetText(nullptr);
  platform::SetWindows(nullptr);
  return rc;
}

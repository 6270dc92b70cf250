// A recording window system and a fixed-width text renderer for testing the
// skin logic without a display. The window system keeps just enough state
// (rectangles, styles, focus) for the forms to read back what they set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/window_system.h"

namespace skin_test {

using namespace platform;

// One SetWindowPos call with its arguments as passed. It is recorded before the window is looked
// up, so calls on unknown handles appear too.
struct PosCall {
  WindowHandle window;
  InsertAfter insertAfter;
  int x, y, cx, cy;
  std::uint32_t flags;
};

// Used for both sent and posted messages. dragFullDuring copies the dragFull setting at the moment
// of the call, so a test can tell that a message went out while the setting was switched, even if
// it was restored afterwards.
struct SentMessage {
  WindowHandle window;
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
  bool dragFullDuring;
};

// Constructing an instance installs it through SetWindows and destroying it installs null. Two
// must not overlap: when the second goes, the first is no longer installed although it still
// exists.
class FakeWindows : public WindowSystem {
 public:
  struct Window {
    CreateParams params;
    Rect rect;  // Screen rectangle.
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    bool visible = false;
    std::wstring text;
  };

  FakeWindows() { SetWindows(this); }
  ~FakeWindows() override { SetWindows(nullptr); }

  // Holds the live windows: an entry appears in CreateWindow and goes in DestroyWindow, and
  // IsWindow is simply a lookup here. The vectors below are logs that keep growing until a test
  // clears them.
  std::map<WindowHandle, Window> windows;
  std::vector<CreateParams> created;
  std::vector<WindowHandle> destroyed;
  std::vector<std::pair<WindowHandle, Rect>> redraws;
  std::vector<Cursor> cursors;
  std::vector<std::uint32_t> tracks;
  std::vector<PosCall> positions;
  std::vector<std::pair<WindowHandle, int>> shows;
  std::vector<SentMessage> sent;
  std::vector<SentMessage> posted;
  std::vector<WindowHandle> focus;
  std::vector<std::pair<WindowHandle, Rect>> regions;
  std::vector<std::pair<WindowHandle, Point>> layered;
  // Size and pixels of the latest UpdateLayered call, while `layered` keeps the window and
  // position of each call.
  Size layeredSize;
  std::vector<std::uint32_t> layeredPixels;
  Rect workArea{0, 0, 1920, 1040};
  bool dragFull = true;
  // Set by a test to make CreateWindow return 0; the attempt is still logged in `created`.
  bool failCreate = false;
  // Memory behind the target that BeginPaint returns. EndPaint leaves it alone, so a test can
  // inspect the painted pixels until the next BeginPaint.
  std::vector<std::uint32_t> backBuffer;
  // Handed out by BeginPaint as the area to paint. Invalidate does not change it, so a test sets
  // it directly.
  Rect invalid;

  bool RegisterClass(const WindowClass&) override { return true; }
  WindowHandle CreateWindow(const CreateParams& params) override {
    created.push_back(params);
    if (failCreate) return 0;
    // The increment comes first, so the first handle is 101. Handles are not reused after
    // DestroyWindow, which keeps old entries in the logs unambiguous.
    const WindowHandle h = ++m_next;
    Window& w = windows[h];
    w.params = params;
    w.rect = params.rect;
    w.style = params.style;
    w.exStyle = params.exStyle;
    w.text = params.title;
    return h;
  }
  // Logs the request even for an unknown handle, for which it returns false. Just this one entry
  // is erased: windows owned by it stay, and no message is sent.
  bool DestroyWindow(WindowHandle window) override {
    destroyed.push_back(window);
    return windows.erase(window) > 0;
  }
  bool IsWindow(WindowHandle window) const override { return windows.count(window) > 0; }
  WindowHandle GetOwner(WindowHandle window) const override {
    // The const lookups use at(), since operator[] would add an entry; the IsWindow test before it
    // keeps at() from throwing.
    return IsWindow(window) ? windows.at(window).params.owner : 0;
  }
  bool SetWindowText(WindowHandle window, const std::wstring& text) override {
    if (!IsWindow(window)) return false;
    windows[window].text = text;
    return true;
  }
  std::wstring GetWindowText(WindowHandle window) const override {
    return IsWindow(window) ? windows.at(window).text : std::wstring();
  }
  std::uint32_t GetStyle(WindowHandle window, int slot) const override {
    if (!IsWindow(window)) return 0;
    // Any slot other than GWL_EXSTYLE means the normal style, here and in SetStyle.
    return slot == GWL_EXSTYLE ? windows.at(window).exStyle : windows.at(window).style;
  }
  void SetStyle(WindowHandle window, int slot, std::uint32_t value) override {
    if (!IsWindow(window)) return;
    (slot == GWL_EXSTYLE ? windows[window].exStyle : windows[window].style) = value;
  }
  bool SetWindowPos(WindowHandle window, InsertAfter insertAfter, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t flags) override {
    positions.push_back({window, insertAfter, x, y, cx, cy, flags});
    if (!IsWindow(window)) return false;
    Rect& r = windows[window].rect;
    // A move keeps the size: a window at (10, 10) to (110, 60) moved to (200, 300) ends at (300,
    // 350). It has to come before the resize, which measures from the new left and top.
    if (!(flags & SWP_NOMOVE)) r = Rect{x, y, x + r.Width(), y + r.Height()};
    if (!(flags & SWP_NOSIZE)) r.right = r.left + cx, r.bottom = r.top + cy;
    // Sets visibility but never clears it. Flags not tested in this method have no effect beyond
    // being recorded in `positions`.
    if (flags & SWP_SHOWWINDOW) windows[window].visible = true;
    return true;
  }
  bool ShowWindow(WindowHandle window, int command) override {
    shows.emplace_back(window, command);
    if (!IsWindow(window)) return false;
    // Any command but SW_HIDE counts as visible. The result says whether the window exists, not
    // whether it was visible before.
    windows[window].visible = command != SW_HIDE;
    return true;
  }
  bool IsVisible(WindowHandle window) const override {
    return IsWindow(window) && windows.at(window).visible;
  }
  bool IsIconic(WindowHandle) const override { return false; }
  Rect GetWindowRect(WindowHandle window) const override {
    return IsWindow(window) ? windows.at(window).rect : Rect{};
  }
  // Windows have no frame here: the client area is as large as the window, which is why the two
  // point conversions below shift by the window's own corner.
  Rect GetClientRect(WindowHandle window) const override {
    const Rect r = GetWindowRect(window);
    return Rect{0, 0, r.Width(), r.Height()};
  }
  Point ClientToScreen(WindowHandle window, Point p) const override {
    const Rect r = GetWindowRect(window);
    return Point{p.x + r.left, p.y + r.top};
  }
  Point ScreenToClient(WindowHandle window, Point p) const override {
    const Rect r = GetWindowRect(window);
    return Point{p.x - r.left, p.y - r.top};
  }
  bool SetForegroundWindow(WindowHandle) override { return true; }
  WindowHandle GetForegroundWindow() const override { return 0; }
  // Focus is just logged, so the latest request is focus.back(). No focus messages follow.
  WindowHandle SetFocus(WindowHandle window) override {
    focus.push_back(window);
    return 0;
  }
  Rect GetWorkArea() const override { return workArea; }
  void Invalidate(WindowHandle, const Rect&) override {}
  void UpdateWindow(WindowHandle) override {}
  void Redraw(WindowHandle window, const Rect& rect) override {
    redraws.emplace_back(window, rect);
  }
  PaintTarget BeginPaint(WindowHandle window) override {
    const Rect r = GetClientRect(window);
    // Each paint starts from zeroed pixels, so nothing from an earlier paint can satisfy a test.
    // Reassigning may also move the memory, so a target from an earlier BeginPaint must not be
    // used again.
    backBuffer.assign(static_cast<std::size_t>(r.Width() * r.Height()), 0);
    return PaintTarget{PixelView{backBuffer.data(), r.Width(), r.Height(), r.Width()}, invalid};
  }
  void EndPaint(WindowHandle) override {}
  bool SetColorKey(WindowHandle, ColorRef) override { return true; }
  bool UpdateLayered(WindowHandle window, Point position, const PixelView& surface) override {
    layered.emplace_back(window, position);
    layeredSize = Size{surface.width, surface.height};
    layeredPixels.clear();
    // Copied row by row, so that layeredPixels is tightly packed even if the rows of the surface
    // are further apart than its width. Pixel (x, y) is then at y * width + x.
    for (int y = 0; y < surface.height; ++y) {
      layeredPixels.insert(layeredPixels.end(), surface.Row(y), surface.Row(y) + surface.width);
    }
    return true;
  }
  bool SetWindowRegion(WindowHandle window, const Rect& region) override {
    regions.emplace_back(window, region);
    return true;
  }
  bool TrackMouse(WindowHandle, std::uint32_t flags, std::uint32_t hoverMs) override {
    // Packs both arguments into one number: flags in the low 8 bits, hover time above them. Flags
    // 3 with 400 ms give 3 + 102400 = 102403.
    tracks.push_back(flags | (hoverMs << 8));
    return true;
  }
  void SetCursor(Cursor cursor) override { cursors.push_back(cursor); }
  Point GetCursorPos() const override { return {}; }
  bool GetDragFullWindows() const override { return dragFull; }
  void SetDragFullWindows(bool on) override { dragFull = on; }
  bool PostMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                   LParam lParam) override {
    // Posted messages are kept and not delivered; a test that needs the effect must call the
    // handler itself.
    posted.push_back({window, message, wParam, lParam, dragFull});
    return true;
  }
  LResult SendMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    // No window procedure runs, and the sender gets 0 as the answer.
    sent.push_back({window, message, wParam, lParam, dragFull});
    return 0;
  }
  LResult DefWindowProc(WindowHandle, std::uint32_t, WParam, LParam) override { return 0; }
  void PostQuitMessage(int) override {}
  int RunMessageLoop(const MessageFilter&) override { return 0; }
  // Runs the work at once on the calling thread, so its effects are complete when this returns.
  void RunOnUiThread(const std::function<void()>& work) override { work(); }
  bool IsUiThread() const override { return true; }
  int MessageBox(WindowHandle, const std::wstring&, const std::wstring&, std::uint32_t) override {
    return IDOK;
  }
  std::uint32_t TrackPopupMenu(const std::vector<MenuItem>&, Point, WindowHandle,
                               std::uint32_t) override {
    return 0;
  }
  bool AddTrayIcon(const TrayIcon&) override { return false; }
  bool RemoveTrayIcon(WindowHandle, std::uint32_t) override { return false; }
  bool ToggleDesktop() override { return false; }

 private:
  WindowHandle m_next = 100;
};

// Every character is 10 pixels wide; the line height is the font's cell
// height (12 without a font). Drawing is recorded, not rendered.
class FakeText : public TextRenderer {
 public:
  // `font` is a copy of the font's request, because the pointer in `drawing` may be dangling by
  // the time a test looks at the record.
  struct Drawn {
    std::wstring text;
    Rect rect;
    TextDrawing drawing;
    FontRequest font;
  };

  // Installs itself as the text renderer for its lifetime, with the same limit of one instance at
  // a time as FakeWindows.
  FakeText() { SetText(this); }
  ~FakeText() override { SetText(nullptr); }

  std::vector<FontRequest> fonts;
  std::vector<std::wstring> measured;
  std::vector<Drawn> drawn;

  std::unique_ptr<Font> CreateFont(const FontRequest& request) override {
    fonts.push_back(request);
    return std::make_unique<SimpleFont>(request);
  }
  Size Measure(const Font* font, const std::wstring& text) override {
    measured.push_back(text);
    // "abc" without a font measures 30 by 12. The text is treated as one line, whatever it
    // contains.
    return Size{static_cast<int>(text.size()) * 10, font ? font->Request().height : 12};
  }
  void Draw(const PixelView&, const Rect&, const std::wstring& text, const Rect& rect,
            const TextDrawing& drawing) override {
    // Text drawn without a font is recorded with a default FontRequest.
    drawn.push_back({text, rect, drawing, drawing.font ? drawing.font->Request() : FontRequest{}});
  }

 private:
  // Keeps its own copy of the request, so the caller's may go away after CreateFont.
  class SimpleFont : public Font {
   public:
    explicit SimpleFont(FontRequest request) : m_request(std::move(request)) {}
    const FontRequest& Request() const override { return m_request; }

   private:
    FontRequest m_request;
  };
};

}  // namespace skin_test

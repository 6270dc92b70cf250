/*
 * Drives the headless window system through its public calls and checks the messages, window state
 * and pixels that result. The fixture builds a fresh system for each test and registers one class,
 * whose procedure logs every message in seen_, offers it to the test's hook_, then falls back to
 * DefWindowProc. Posted messages and ordinary paints wait until ProcessPending or RunMessageLoop
 * runs, so a test queues its input, pumps, and then reads the log through Of. The thread running
 * the test body acts as the UI thread, and some tests start a worker that has to cross over to it.
 */
#include "platform/headless/headless_window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

using headless::HeadlessWindowSystem;

// One delivered message. onUiThread is sampled inside the window procedure, so it tells which
// thread ran the procedure, not which thread posted or sent the message.
struct Seen {
  WindowHandle window;
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
  bool onUiThread;
};

// A window system with one class whose procedure records every message and
// leaves the rest to DefWindowProc.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = headless::CreateHeadlessWindowSystem();
    WindowClass cls;
    cls.name = L"TestClass";
    cls.proc = [this](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
      // Logged before the hook runs, so messages that a hook answers itself still show up in
      // seen_.
      seen_.push_back(Seen{w, m, wp, lp, ws_->IsUiThread()});
      if (hook_) {
        // Any engaged optional ends the handling, even one holding 0. Only nullopt lets the
        // message go on to DefWindowProc.
        if (auto r = hook_(w, m, wp, lp)) return *r;
      }
      return ws_->DefWindowProc(w, m, wp, lp);
    };
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // class.
    ASSERT_TRUE(ws_->RegisterClass(cls));
  }

  // Creates a window that is hidden unless `style` says otherwise, and returns 0 when creation is
  // refused. `rect` holds edges, while SetWindowPos takes a width and a height. With WS_CHILD in
  // `style`, `owner` is the parent and `rect` is in the parent's client coordinates.
  WindowHandle Make(Rect rect, WindowHandle owner = 0, std::uint32_t exStyle = 0,
                    std::uint32_t style = WS_POPUP) {
    CreateParams p;
    p.className = L"TestClass";
    p.title = L"t";
    p.style = style;
    p.exStyle = exStyle;
    p.rect = rect;
    p.owner = owner;
    return ws_->CreateWindow(p);
  }

  // Makes `window` fill the area of each of its paints with `colour` and
  // records the areas in `painted`.
  void FillOnPaint(WindowHandle window, std::uint32_t colour, std::vector<Rect>& painted) {
    // Replaces any earlier hook. `painted` is captured by reference, so the vector must outlive
    // every paint the hook may still receive; the handle and colour are copied.
    hook_ = [this, window, colour, &painted](WindowHandle win, std::uint32_t m, WParam,
                                             LParam) -> std::optional<LResult> {
      if (m != WM_PAINT || win != window) return std::nullopt;
      const PaintTarget t = ws_->BeginPaint(win);
      painted.push_back(t.invalid);
      // The right and bottom edges are exclusive: an area of {0, 0, 200, 27} fills rows 0 to 26
      // and columns 0 to 199.
      for (int y = t.invalid.top; y < t.invalid.bottom; ++y) {
        for (int x = t.invalid.left; x < t.invalid.right; ++x) t.pixels.Row(y)[x] = colour;
      }
      ws_->EndPaint(win);
      // An engaged 0 marks the paint as handled and keeps DefWindowProc from seeing it.
      return 0;
    };
  }

  // Returns copies in order of arrival, so a result stays valid after seen_ is cleared or grows.
  std::vector<Seen> Of(std::uint32_t message) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }

  std::unique_ptr<HeadlessWindowSystem> ws_;
  std::vector<Seen> seen_;
  // Empty until a test sets it. It can be set after messages are queued, because they reach the
  // procedure only when the queue is pumped.
  std::function<std::optional<LResult>(WindowHandle, std::uint32_t, WParam, LParam)> hook_;
};

TEST_F(HeadlessTest, WorkerPostsArriveOnUiThreadInOrderAndQuitCodeEndsLoop) {
  const WindowHandle w = Make({0, 0, 10, 10});
  ASSERT_NE(w, 0u);
  constexpr int kCount = 2000;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) ws_->PostMessage(w, WM_USER + 1, i, 0);
    // The same thread posts this marker last, so when it is handled all 2000 numbered messages
    // have already been delivered.
    ws_->PostMessage(w, WM_USER + 2, 0, 0);
  });
  // The worker may already be posting here, but nothing is dispatched before RunMessageLoop starts
  // on this thread, so the hook is in place in time.
  hook_ = [&](WindowHandle, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m == WM_USER + 2) ws_->PostQuitMessage(42);
    return std::nullopt;
  };
  const int code = ws_->RunMessageLoop({});
  worker.join();
  EXPECT_EQ(code, 42);
  const auto posted = Of(WM_USER + 1);
  ASSERT_EQ(posted.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    // wParam carries the loop counter, so a lost, repeated or reordered message shows up as a
    // mismatch at its index.
    EXPECT_EQ(posted[i].wParam, static_cast<WParam>(i));
    EXPECT_TRUE(posted[i].onUiThread);
  }
}

TEST_F(HeadlessTest, FilterSeesEveryMessageFirstAndConsumedOnesAreNotDispatched) {
  const WindowHandle w = Make({0, 0, 10, 10});
  ws_->PostMessage(w, WM_USER + 1, 1, 0);
  ws_->PostMessage(w, WM_USER + 1, 2, 0);
  ws_->PostMessage(0, WM_USER + 5, 0, 0);  // A thread message reaches only the filter.
  ws_->PostQuitMessage(3);
  ws_->PostMessage(w, WM_USER + 1, 4, 0);  // Behind the quit: left for a later loop.
  std::vector<WParam> filtered;
  const int code = ws_->RunMessageLoop([&](Message& m) {
    // Only the test's own two messages are noted, so other traffic in the loop can't disturb the
    // comparison.
    if (m.message == WM_USER + 1 || m.message == WM_USER + 5) filtered.push_back(m.wParam);
    // Returning true consumes the message: the one with wParam 2 is seen here but never reaches
    // the window procedure.
    return m.message == WM_USER + 1 && m.wParam == 2;
  });
  EXPECT_EQ(code, 3);
  // The final 0 is the wParam of the thread message. The message with wParam 4 is absent because
  // the quit ended the loop before it.
  EXPECT_EQ(filtered, (std::vector<WParam>{1, 2, 0}));
  const auto dispatched = Of(WM_USER + 1);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].wParam, 1u);
  // What remains is the message posted behind the quit.
  EXPECT_EQ(ws_->PendingCount(), 1u);
}

TEST_F(HeadlessTest, SendFromWorkerRunsOnUiThreadAndWaitsForTheResult) {
  const WindowHandle w = Make({0, 0, 10, 10});
  hook_ = [&](WindowHandle, std::uint32_t m, WParam wp, LParam) -> std::optional<LResult> {
    // Doubling the argument (21 gives 42) proves that the procedure's own result travels back to
    // the sending thread.
    if (m == WM_USER + 7) return static_cast<LResult>(wp * 2);
    return std::nullopt;
  };
  LResult result = 0;
  std::thread worker([&] {
    result = ws_->SendMessage(w, WM_USER + 7, 21, 0);
    // Reached only after SendMessage has returned, so the loop can't end before the sent message
    // has been answered.
    ws_->PostQuitMessage(0);
  });
  ws_->RunMessageLoop({});
  worker.join();
  // `result` is a plain variable written by the worker; the join above is what makes reading it
  // here well defined.
  EXPECT_EQ(result, 42);
  ASSERT_EQ(Of(WM_USER + 7).size(), 1u);
  EXPECT_TRUE(Of(WM_USER + 7)[0].onUiThread);
}

TEST_F(HeadlessTest, WorkerWaitingForTheUiThreadIsReleasedWhenTheSystemGoesAway) {
  const WindowHandle w = Make({0, 0, 10, 10});
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    // Waits for the UI thread, which in this test never pumps its queue.
    ws_->ShowWindow(w, SW_SHOW);
    returned = true;
  });
  while (ws_->PendingCount() == 0) std::this_thread::yield();
  // The wait above has seen the worker's call in the queue, and nothing here will run it. Only the
  // teardown can release the worker; if it did not, the join would hang.
  ws_.reset();
  worker.join();
  EXPECT_TRUE(returned);
}

TEST_F(HeadlessTest, CreatedHiddenWithCreateMessageAndVisibleOnlyWhenShown) {
  const WindowHandle w = Make({5, 6, 105, 56});
  ASSERT_NE(w, 0u);
  ASSERT_EQ(Of(WM_CREATE).size(), 1u);
  EXPECT_FALSE(ws_->IsVisible(w));
  EXPECT_EQ(ws_->GetStyle(w, GWL_STYLE) & WS_VISIBLE, 0u);
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{5, 6, 105, 56}));
  // The client area is as large as the window rectangle, 105 - 5 by 56 - 6, so this popup has no
  // frame to subtract.
  EXPECT_EQ(ws_->GetClientRect(w), (Rect{0, 0, 100, 50}));
  EXPECT_FALSE(ws_->ShowWindow(w, SW_SHOWNORMAL));  // Returns the previous visibility.
  EXPECT_TRUE(ws_->IsVisible(w));
  EXPECT_EQ(ws_->GetForegroundWindow(), w);
  EXPECT_TRUE(ws_->ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(ws_->IsVisible(w));
  // Hiding the foreground window, with no other window around, leaves no foreground window at all.
  EXPECT_EQ(ws_->GetForegroundWindow(), 0u);
  CreateParams bad;
  bad.className = L"NoSuchClass";
  EXPECT_EQ(ws_->CreateWindow(bad), 0u);
  // An owner handle that names no window is refused just as an unknown class is.
  EXPECT_EQ(Make({0, 0, 1, 1}, /*owner=*/0xDEAD), 0u);
}

TEST_F(HeadlessTest, SetWindowPosSendsMoveAndSizeOnlyForRealChanges) {
  const WindowHandle w = Make({0, 0, 100, 50});
  // Drops the messages of creation, so the counts below belong to the SetWindowPos call alone.
  seen_.clear();
  // SWP_NOSIZE makes the call ignore the two zeros given as size. The negative position also
  // checks that signed coordinates survive being packed into lParam.
  ws_->SetWindowPos(w, InsertAfter::None, -2000, -2000, 0, 0,
                    SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ASSERT_EQ(Of(WM_MOVE).size(), 1u);
  EXPECT_EQ(Of(WM_MOVE)[0].lParam, MakeLParam(-2000, -2000));
  EXPECT_TRUE(Of(WM_SIZE).empty());
  EXPECT_TRUE(ws_->IsVisible(w));
  EXPECT_EQ(ws_->GetForegroundWindow(), 0u);
  seen_.clear();
  ws_->SetWindowPos(w, InsertAfter::None, 7, 8, 30, 40, SWP_NOZORDER);
  // Position plus size gives the edges: 7 + 30 = 37 and 8 + 40 = 48.
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{7, 8, 37, 48}));
  ASSERT_EQ(Of(WM_SIZE).size(), 1u);
  EXPECT_EQ(Of(WM_SIZE)[0].lParam, MakeLParam(30, 40));
  EXPECT_EQ(ws_->GetForegroundWindow(), w);  // No SWP_NOACTIVATE: activated.
  seen_.clear();
  // The same geometry a second time, so neither message may be sent.
  ws_->SetWindowPos(w, InsertAfter::None, 7, 8, 30, 40, SWP_NOZORDER);
  EXPECT_TRUE(Of(WM_MOVE).empty());
  EXPECT_TRUE(Of(WM_SIZE).empty());
}

TEST_F(HeadlessTest, ZOrderKeepsTopMostBandAndOwnedWindowsAboveOwner) {
  const WindowHandle back = Make({0, 0, 10, 10});
  const WindowHandle login = Make({0, 0, 10, 10}, back);
  const WindowHandle other = Make({0, 0, 10, 10});
  // SW_SHOWNA shows without activating, so activation can't disturb the order being tested.
  for (WindowHandle w : {back, login, other}) ws_->ShowWindow(w, SW_SHOWNA);
  ws_->SetWindowPos(back, InsertAfter::Top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // ZOrder lists the front window first. Raising `back` takes `login` along, since an owned window
  // stays above its owner, and both pass `other`.
  EXPECT_EQ(ws_->ZOrder(), (std::vector<WindowHandle>{login, back, other}));
  ws_->SetWindowPos(other, InsertAfter::TopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(ws_->IsTopMost(other));
  EXPECT_NE(ws_->GetStyle(other, GWL_EXSTYLE) & WS_EX_TOPMOST, 0u);
  ws_->SetWindowPos(back, InsertAfter::Top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // InsertAfter::Top means the top of the ordinary band: `back` and `login` rise but remain behind
  // the topmost `other`.
  EXPECT_EQ(ws_->ZOrder(), (std::vector<WindowHandle>{other, login, back}));
  ws_->SetWindowPos(other, InsertAfter::NoTopMost, 0, 0, 0, 0,
                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(ws_->IsTopMost(other));
  // `other` has to leave the topmost band first; then it can go behind the ordinary windows.
  ws_->SetWindowPos(other, InsertAfter::Bottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(ws_->ZOrder().back(), other);
}

TEST_F(HeadlessTest, TaskbarButtonFollowsToolAndAppWindowStyles) {
  const WindowHandle w = Make({0, 0, 10, 10});
  ws_->ShowWindow(w, SW_SHOWNA);
  EXPECT_TRUE(ws_->HasTaskbarButton(w));
  // The app-window bit is cleared in the same write, so the tool-window style alone decides the
  // outcome.
  ws_->SetStyle(w, GWL_EXSTYLE,
                (ws_->GetStyle(w, GWL_EXSTYLE) & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ws_->HasTaskbarButton(w));
  const WindowHandle owned = Make({0, 0, 10, 10}, w);
  ws_->ShowWindow(owned, SW_SHOWNA);
  // An owned window gets no button by default, and WS_EX_APPWINDOW below overrides that.
  EXPECT_FALSE(ws_->HasTaskbarButton(owned));
  ws_->SetStyle(owned, GWL_EXSTYLE, WS_EX_APPWINDOW);
  EXPECT_TRUE(ws_->HasTaskbarButton(owned));
}

TEST_F(HeadlessTest, ActivationSendsActivateToOldAndNewWindow) {
  const WindowHandle a = Make({0, 0, 10, 10});
  const WindowHandle b = Make({0, 0, 10, 10});
  ws_->ShowWindow(a, SW_SHOW);
  // SW_SHOWNA leaves `a` in the foreground, so the later SetForegroundWindow has an old window to
  // deactivate.
  ws_->ShowWindow(b, SW_SHOWNA);
  EXPECT_EQ(ws_->GetForegroundWindow(), a);
  seen_.clear();
  EXPECT_TRUE(ws_->SetForegroundWindow(b));
  const auto activates = Of(WM_ACTIVATE);
  ASSERT_EQ(activates.size(), 2u);
  // The window losing activation is told first, then the one gaining it. Keyboard focus moves
  // along with activation.
  EXPECT_EQ(activates[0].window, a);
  EXPECT_EQ(activates[0].wParam, WA_INACTIVE);
  EXPECT_EQ(activates[1].window, b);
  EXPECT_EQ(activates[1].wParam, WA_ACTIVE);
  EXPECT_EQ(ws_->FocusWindow(), b);
  ws_->ShowWindow(b, SW_HIDE);
  EXPECT_FALSE(ws_->SetForegroundWindow(b));  // A hidden window can't be activated.
}

TEST_F(HeadlessTest, PaintAccumulatesInvalidAreaAndRedrawPaintsBeforeReturning) {
  const WindowHandle w = Make({0, 0, 100, 50});
  std::vector<Rect> painted;
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m != WM_PAINT) return std::nullopt;
    const PaintTarget t = ws_->BeginPaint(win);
    painted.push_back(t.invalid);
    EXPECT_EQ(t.pixels.width, 100);
    EXPECT_EQ(t.pixels.height, 50);
    // Marks the top left pixel of each painted area, which lets the test find that paint again in
    // the presented pixels.
    t.pixels.Row(t.invalid.top)[t.invalid.left] = 0xFF112233u;
    ws_->EndPaint(win);
    return 0;
  };
  ws_->ProcessPending();
  EXPECT_TRUE(painted.empty());  // Hidden windows don't paint.
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 1u);
  // The first paint covers the whole client area, although nothing has called Invalidate yet.
  EXPECT_EQ(painted[0], (Rect{0, 0, 100, 50}));
  ws_->Invalidate(w, {10, 10, 20, 20});
  ws_->Invalidate(w, {30, 5, 40, 15});
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 2u);
  // The two areas merge into their bounding box: left min(10, 30), top min(10, 5), right max(20,
  // 40), bottom max(20, 15).
  EXPECT_EQ(painted[1], (Rect{10, 5, 40, 20}));
  // No pump follows, so the third paint must have happened inside Redraw.
  ws_->Redraw(w, {1, 2, 3, 4});
  ASSERT_EQ(painted.size(), 3u);
  EXPECT_EQ(painted[2], (Rect{1, 2, 3, 4}));
  // The area started at left 1, top 2, so the marked pixel is in row 2, column 1.
  EXPECT_EQ(ws_->Presented(w).Row(2)[1], 0xFF112233u);
  // Zero messages handled: Redraw left no second paint behind for the same area.
  EXPECT_EQ(ws_->ProcessPending(), 0);
}

TEST_F(HeadlessTest, AHiddenWindowGivesUpItsBufferLaterAndIsPaintedWholeBeforeItShows) {
  const WindowHandle w = Make({0, 0, 100, 50});
  std::vector<Rect> painted;
  FillOnPaint(w, 0xFF445566u, painted);
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 1u);
  // Four bytes per pixel, so 100 by 50 takes 20000 bytes.
  EXPECT_EQ(ws_->BufferBytes(w), 100u * 50u * 4u);

  // Hidden and shown again in one go, it keeps its pixels: nothing is
  // painted before it shows.
  ws_->ShowWindow(w, SW_HIDE);
  // Hiding only schedules the release of the buffer. Being shown again before the queue runs
  // cancels it, so the old pixels are there at once.
  ws_->ShowWindow(w, SW_SHOWNA);
  EXPECT_EQ(painted.size(), 1u);
  EXPECT_EQ(ws_->BufferBytes(w), 100u * 50u * 4u);
  EXPECT_EQ(ws_->Presented(w).Row(49)[99], 0xFF445566u);
  ws_->ProcessPending();
  // The repaint that follows showing again arrives through the queue in the ordinary way.
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(ws_->BufferBytes(w), 100u * 50u * 4u);

  // Once the queue has run past the hiding, the buffer is gone.
  ws_->ShowWindow(w, SW_HIDE);
  // Still held here, because the release waits for the next pump.
  EXPECT_EQ(ws_->BufferBytes(w), 100u * 50u * 4u);
  ws_->ProcessPending();
  EXPECT_EQ(ws_->BufferBytes(w), 0u);
  // Moving and sizing a hidden window makes no buffer either.
  ws_->SetWindowPos(w, InsertAfter::None, 5, 5, 120, 60, SWP_NOZORDER | SWP_NOACTIVATE);
  ws_->ProcessPending();
  EXPECT_EQ(ws_->BufferBytes(w), 0u);
  EXPECT_EQ(painted.size(), 2u);

  // Shown again, it is painted whole before ShowWindow returns.
  ws_->ShowWindow(w, SW_SHOWNA);
  ASSERT_EQ(painted.size(), 3u);
  // The size is the one set while the window was hidden, 120 by 60, and not that of the released
  // buffer.
  EXPECT_EQ(painted[2], (Rect{0, 0, 120, 60}));
  const PixelView shown = ws_->Presented(w);
  ASSERT_NE(shown.pixels, nullptr);
  EXPECT_EQ(shown.width, 120);
  // The last pixel of the last row shows that the new buffer was filled to its far corner.
  EXPECT_EQ(shown.Row(59)[119], 0xFF445566u);
  ws_->ProcessPending();
  // The paint inside ShowWindow settled the whole area, so the queue has none left to deliver.
  EXPECT_EQ(painted.size(), 3u);
}

TEST_F(HeadlessTest, APagePaintsItsOwnAreaAndMovingItAwayPaintsTheWindowThere) {
  // A game window: a title bar over a page that fills the rest.
  const WindowHandle w = Make({0, 0, 200, 100});
  std::vector<Rect> painted;
  FillOnPaint(w, 0xFF445566u, painted);
  // Child coordinates are relative to the parent's client area, so the page starts 27 rows down.
  // Its own paints don't count in `painted`, because the hook answers only for `w`.
  const WindowHandle page = Make({0, 27, 200, 100}, w, 0, WS_CHILD | WS_VISIBLE);
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 1u);
  // The page covers everything from row 27 down, so the parent is asked only for the strip above
  // it.
  EXPECT_EQ(painted[0], (Rect{0, 0, 200, 27}));
  EXPECT_EQ(ws_->Presented(w).Row(26)[199], 0xFF445566u);
  // The parent's buffer under the page was never written and still holds zero.
  EXPECT_EQ(ws_->Presented(w).Row(27)[0], 0u);

  // A page narrower than the window leaves a rectangle that is not a strip:
  // the whole area is painted.
  ws_->SetWindowPos(page, InsertAfter::None, 0, 27, 150, 73, SWP_NOZORDER | SWP_NOACTIVATE);
  // The page now covers x 0 to 150 and y 27 to 100. What is left of the window is an L shape,
  // which no single rectangle describes, so the paint comes as the full 200 by 100.
  ws_->Invalidate(w, Rect{});
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1], (Rect{0, 0, 200, 100}));

  // Covered again, nothing needs a paint; a hidden page shows the window's
  // own pixels where it was.
  ws_->SetWindowPos(page, InsertAfter::None, 0, 27, 200, 73, SWP_NOZORDER | SWP_NOACTIVATE);
  ws_->ProcessPending();
  EXPECT_EQ(painted.size(), 2u);
  ws_->ShowWindow(page, SW_HIDE);
  ws_->ProcessPending();
  ASSERT_EQ(painted.size(), 3u);
  // Hiding the page exposes exactly the rectangle it covered, and only that is painted.
  EXPECT_EQ(painted[2], (Rect{0, 27, 200, 100}));
  EXPECT_EQ(ws_->Presented(w).Row(99)[0], 0xFF445566u);
}

TEST_F(HeadlessTest, ColourKeyAndTransparentPixelsLetThePointerThrough) {
  const WindowHandle below = Make({0, 0, 100, 100});
  // Owned by `below`, so it stays in front of it at the same position.
  const WindowHandle keyed = Make({0, 0, 100, 100}, below);
  const ColorRef key = Rgb(255, 128, 255);
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m != WM_PAINT || win != keyed) return std::nullopt;
    const PaintTarget t = ws_->BeginPaint(win);
    for (int y = 0; y < t.pixels.height; ++y) {
      for (int x = 0; x < t.pixels.width; ++x) {
        // 0xFFFF80FF is opaque red 255, green 128, blue 255, the same colour as `key`. Columns 0
        // to 49 therefore let the pointer through and the rest stop it.
        t.pixels.Row(y)[x] = x < 50 ? 0xFFFF80FFu : 0xFF202020u;
      }
    }
    ws_->EndPaint(win);
    return 0;
  };
  ASSERT_TRUE(ws_->SetColorKey(keyed, key));
  std::vector<std::uint32_t> alpha(100 * 100, 0xFF404040u);
  // The index is y * width + x, so this is the pixel at (10, 10).
  alpha[10 * 100 + 10] = 0;  // One fully transparent pixel.
  ASSERT_TRUE(ws_->UpdateLayered(below, {0, 0}, PixelView{alpha.data(), 100, 100, 100}));
  ws_->ShowWindow(below, SW_SHOWNA);
  ws_->ShowWindow(keyed, SW_SHOWNA);
  // The key is compared with painted pixels, so `keyed` must have painted before any hit test.
  ws_->ProcessPending();
  EXPECT_EQ(ws_->WindowAt({70, 20}), keyed);
  EXPECT_EQ(ws_->WindowAt({20, 20}), below);  // Key pixel: through to the backdrop.
  EXPECT_EQ(ws_->WindowAt({10, 10}), 0u);     // Key pixel over a transparent pixel.
  // The point (70, 20) is an opaque pixel of `keyed` but lies outside the new region, so the hit
  // falls to the window behind.
  ws_->SetWindowRegion(keyed, {0, 0, 60, 60});
  EXPECT_EQ(ws_->WindowAt({70, 20}), below);

  seen_.clear();
  ws_->MovePointer({20, 20});
  ws_->PressButton();
  ws_->ProcessPending();
  ASSERT_EQ(Of(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].window, below);
  // Mouse messages carry client coordinates. They equal the screen position here only because
  // `below` sits at the origin.
  EXPECT_EQ(Of(WM_LBUTTONDOWN)[0].lParam, MakeLParam(20, 20));
}

TEST_F(HeadlessTest, UpdateLayeredMovesAndSizesTheWindowToTheSurface) {
  const WindowHandle w = Make({0, 0, 10, 10});
  std::vector<std::uint32_t> pixels(30 * 20, 0x80800000u);
  seen_.clear();
  ASSERT_TRUE(ws_->UpdateLayered(w, {4, 5}, PixelView{pixels.data(), 30, 20, 30}));
  // The surface is 30 by 20 at (4, 5), giving edges 4 + 30 = 34 and 5 + 20 = 25 in place of the 10
  // by 10 the window was created with.
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{4, 5, 34, 25}));
  EXPECT_EQ(Of(WM_MOVE).size(), 1u);
  EXPECT_EQ(ws_->Presented(w).Row(19)[29], 0x80800000u);
  // A view without pixels is refused.
  EXPECT_FALSE(ws_->UpdateLayered(w, {0, 0}, PixelView{nullptr, 30, 20, 30}));
}

TEST_F(HeadlessTest, AHiddenLayeredWindowLetsItsContentGoUntilItIsHandedOverAgain) {
  const WindowHandle w = Make({0, 0, 10, 10});
  std::vector<std::uint32_t> pixels(30 * 20, 0xFF800000u);
  ASSERT_TRUE(ws_->UpdateLayered(w, {4, 5}, PixelView{pixels.data(), 30, 20, 30}));
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->ProcessPending();
  EXPECT_EQ(ws_->WindowAt({10, 10}), w);

  ws_->ShowWindow(w, SW_HIDE);
  // 30 * 20 * 4 = 2400 bytes, kept until the queue runs, as with a painted window.
  EXPECT_EQ(ws_->BufferBytes(w), 30u * 20u * 4u);
  ws_->ProcessPending();
  EXPECT_EQ(ws_->BufferBytes(w), 0u);
  seen_.clear();
  ws_->ShowWindow(w, SW_SHOWNA);
  // No paint can bring layered content back, because the program supplies it. This message gives
  // the window its cue to hand the content over again.
  ASSERT_EQ(Of(WM_SHOWWINDOW).size(), 1u);
  EXPECT_EQ(Of(WM_SHOWWINDOW)[0].wParam, 1u);
  // Shown with nothing to show, it takes no input and keeps its place.
  EXPECT_EQ(ws_->WindowAt({10, 10}), 0u);
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{4, 5, 34, 25}));
  // The same surface again is enough to make the window take input once more.
  ASSERT_TRUE(ws_->UpdateLayered(w, {4, 5}, PixelView{pixels.data(), 30, 20, 30}));
  EXPECT_EQ(ws_->WindowAt({10, 10}), w);
}

TEST_F(HeadlessTest, MoveLoopFollowsTheScriptedPathAndSendReturnsAfterIt) {
  const WindowHandle w = Make({100, 100, 200, 150});
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->MovePointer({110, 110});
  ws_->ScriptDragPath({{120, 115}, {150, 90}});
  seen_.clear();
  // The call runs the entire move loop over the scripted points and returns only when the path is
  // used up, so the result can be checked right away.
  ws_->SendMessage(w, WM_SYSCOMMAND, SC_MOVE + 2, 0);
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{140, 80, 240, 130}));
  const auto moves = Of(WM_MOVE);
  ASSERT_EQ(moves.size(), 2u);
  // Each step adds the pointer's distance from where the drag began: (120, 115) is +10, +5 from
  // (110, 110), so the corner goes from (100, 100) to (110, 105). The second point is +40, -20,
  // giving (140, 80).
  EXPECT_EQ(moves[0].lParam, MakeLParam(110, 105));
  EXPECT_EQ(moves[1].lParam, MakeLParam(140, 80));
  ASSERT_EQ(ws_->LoopCalls().size(), 1u);
  EXPECT_EQ(ws_->LoopCalls()[0].command, SC_MOVE + 2);

  ws_->ScriptDragPath({{130, 100}});
  seen_.clear();
  // The pointer still rests at (150, 90), where the last path ended. Going to x 130 moves the left
  // edge by -20, from 140 to 120, while the vertical change is ignored for this edge. The width
  // becomes 240 - 120 = 120.
  ws_->SendMessage(w, WM_SYSCOMMAND, SC_SIZE + WMSZ_LEFT, 0);
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{120, 80, 240, 130}));
  ASSERT_EQ(Of(WM_SIZE).size(), 1u);
  EXPECT_EQ(Of(WM_SIZE)[0].lParam, MakeLParam(120, 50));
}

TEST_F(HeadlessTest, MessageBoxAnswersWithDefaultButtonOrScriptFromAnyThread) {
  struct Case {
    std::uint32_t flags;
    int answer;
  };
  for (const Case c :
       {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
        Case{MB_OKCANCEL, IDOK}, Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}}) {
    // Nothing is scripted yet, so the answer is the default button: the first one, or the second
    // with MB_DEFBUTTON2.
    EXPECT_EQ(ws_->MessageBox(0, L"t", L"c", c.flags), c.answer) << c.flags;
  }
  ws_->ScriptMessageBoxAnswer(IDYES);
  int fromWorker = 0;
  // This thread only waits in join and pumps nothing, so the box must be answered without help
  // from the UI thread.
  std::thread worker([&] { fromWorker = ws_->MessageBox(0, L"新版本", L"升级提醒", MB_YESNO); });
  worker.join();
  EXPECT_EQ(fromWorker, IDYES);
  const auto calls = ws_->MessageBoxCalls();
  // Five boxes from the table plus the worker's one.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls.back().caption, L"升级提醒");
  EXPECT_FALSE(calls.back().onUiThread);
}

TEST_F(HeadlessTest, PopupMenuReturnsOnlySelectableScriptedItems) {
  std::vector<MenuItem> items{{32774, L"刷新", false, true, {}},
                              {0, L"", false, true, {}},
                              {32776, L"开机启动", true, false, {}}};
  // With no scripted answer the menu counts as dismissed and returns 0.
  EXPECT_EQ(ws_->TrackPopupMenu(items, {5, 6}, 0, TPM_RETURNCMD), 0u);
  ws_->ScriptMenuAnswer(32774);
  EXPECT_EQ(ws_->TrackPopupMenu(items, {5, 6}, 0, TPM_RETURNCMD), 32774u);
  ws_->ScriptMenuAnswer(32776);  // Disabled.
  EXPECT_EQ(ws_->TrackPopupMenu(items, {5, 6}, 0, TPM_RETURNCMD), 0u);
  // Dismissed and refused menus are recorded too, not only the one that returned an item.
  ASSERT_EQ(ws_->MenuCalls().size(), 3u);
  EXPECT_EQ(ws_->MenuCalls()[0].screen, (Point{5, 6}));
}

TEST_F(HeadlessTest, TrayIconClicksPostTheCallbackAndDieWithTheirWindow) {
  const WindowHandle w = Make({0, 0, 10, 10});
  TrayIcon icon{w, 156, WM_USER + 204, 151, L"Quenmoor"};
  ws_->SetTrayAvailable(false);
  // Without a tray the icon is refused and not remembered, otherwise the first add after the tray
  // returns would fail as a duplicate.
  EXPECT_FALSE(ws_->AddTrayIcon(icon));
  ws_->SetTrayAvailable(true);
  EXPECT_TRUE(ws_->AddTrayIcon(icon));
  EXPECT_FALSE(ws_->AddTrayIcon(icon));  // Already there.
  EXPECT_TRUE(ws_->ClickTrayIcon(w, 156, WM_LBUTTONUP));
  ws_->ProcessPending();
  ASSERT_EQ(Of(WM_USER + 204).size(), 1u);
  // The callback message carries the icon's id in wParam and the mouse message in lParam.
  EXPECT_EQ(Of(WM_USER + 204)[0].wParam, 156u);
  EXPECT_EQ(Of(WM_USER + 204)[0].lParam, static_cast<LParam>(WM_LBUTTONUP));
  ws_->DestroyWindow(w);
  EXPECT_TRUE(ws_->TrayIcons().empty());
}

TEST_F(HeadlessTest, QuickSecondPressBecomesDoubleClickThenLeaveAfterTracking) {
  const WindowHandle w = Make({0, 0, 100, 100});
  ws_->ShowWindow(w, SW_SHOWNA);
  ws_->MovePointer({10, 10});
  // Three quick presses: the second becomes the double click, and the third counts as a fresh
  // first press.
  for (int i = 0; i < 3; ++i) {
    ws_->PressButton();
    ws_->ReleaseButton();
  }
  ws_->ProcessPending();
  std::vector<std::uint32_t> buttons;
  for (const Seen& s : seen_) {
    // The down, up and double-click codes of the left button are consecutive, so this range leaves
    // out pointer moves and everything else.
    if (s.message >= WM_LBUTTONDOWN && s.message <= WM_LBUTTONDBLCLK) buttons.push_back(s.message);
  }
  EXPECT_EQ(buttons, (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                 WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));

  EXPECT_TRUE(ws_->TrackMouse(w, TME_HOVER | TME_LEAVE, 300));
  EXPECT_TRUE(ws_->FireHover());
  EXPECT_FALSE(ws_->FireHover());  // A hover ends hover tracking.
  // Well outside the 100 by 100 window. Leave tracking has outlived the hover that ended hover
  // tracking.
  ws_->MovePointer({500, 500});
  ws_->ProcessPending();
  ASSERT_EQ(Of(WM_MOUSEHOVER).size(), 1u);
  ASSERT_EQ(Of(WM_MOUSELEAVE).size(), 1u);
  EXPECT_EQ(Of(WM_MOUSELEAVE)[0].lParam, 0);
  // Asking for a leave while the pointer is outside reports it at once.
  ws_->TrackMouse(w, TME_LEAVE, 300);
  // The leave is reported through the queue, so it needs a pump before it can be counted.
  ws_->ProcessPending();
  EXPECT_EQ(Of(WM_MOUSELEAVE).size(), 2u);
}

TEST_F(HeadlessTest, DestroyDropsQueuedMessagesAndDestroysOwnedWindowsFirst) {
  const WindowHandle owner = Make({0, 0, 10, 10});
  const WindowHandle owned = Make({0, 0, 10, 10}, owner);
  // Still queued when its window is destroyed; the ProcessPending result of 0 below shows that it
  // was dropped.
  ws_->PostMessage(owner, WM_USER + 1, 0, 0);
  seen_.clear();
  EXPECT_TRUE(ws_->DestroyWindow(owner));
  const auto destroys = Of(WM_DESTROY);
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(destroys[0].window, owned);
  EXPECT_EQ(destroys[1].window, owner);
  EXPECT_FALSE(ws_->IsWindow(owner));
  // A destroyed handle is refused by PostMessage and by a second DestroyWindow.
  EXPECT_FALSE(ws_->PostMessage(owner, WM_USER + 1, 0, 0));
  EXPECT_EQ(ws_->ProcessPending(), 0);
  EXPECT_FALSE(ws_->DestroyWindow(owner));
  // WM_CLOSE through DefWindowProc destroys.
  const WindowHandle w = Make({0, 0, 10, 10});
  ws_->SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(ws_->IsWindow(w));
}

TEST_F(HeadlessTest, ChildWindowsUseParentClientCoordinates) {
  const WindowHandle parent = Make({100, 200, 300, 400});
  const WindowHandle child = Make({10, 20, 60, 70}, parent, 0, WS_CHILD);
  ASSERT_NE(child, 0u);
  // The parent's origin (100, 200) is added to each edge: 10 + 100, 20 + 200, 60 + 100, 70 + 200.
  EXPECT_EQ(ws_->GetWindowRect(child), (Rect{110, 220, 160, 270}));
  EXPECT_EQ(ws_->ClientToScreen(child, {1, 1}), (Point{111, 221}));
  ws_->ShowWindow(parent, SW_SHOWNA);
  ws_->ShowWindow(child, SW_SHOWNA);
  EXPECT_EQ(ws_->WindowAt({120, 230}), child);
  // Inside the parent but left of and above the child, which starts at (110, 220).
  EXPECT_EQ(ws_->WindowAt({105, 205}), parent);
  ws_->ShowWindow(parent, SW_HIDE);
  // The child itself was never hidden; its visibility depends on the parent's as well.
  EXPECT_FALSE(ws_->IsVisible(child));
}

TEST_F(HeadlessTest, MinimiseAndMaximiseTrackStateAndWorkArea) {
  ws_->SetWorkArea({0, 0, 1920, 1040});
  EXPECT_EQ(ws_->GetWorkArea(), (Rect{0, 0, 1920, 1040}));
  const WindowHandle w = Make({10, 10, 110, 60});
  ws_->ShowWindow(w, SW_SHOW);
  ws_->SendMessage(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(ws_->IsIconic(w));
  // A minimised window gives up the foreground.
  EXPECT_EQ(ws_->GetForegroundWindow(), 0u);
  ws_->ShowWindow(w, SW_RESTORE);
  EXPECT_FALSE(ws_->IsIconic(w));
  ws_->ShowWindow(w, SW_MAXIMIZE);
  EXPECT_TRUE(ws_->IsMaximized(w));
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{0, 0, 1920, 1040}));
  ws_->ShowWindow(w, SW_RESTORE);
  // SW_RESTORE brings back the rectangle from before maximising, so that rectangle must be kept
  // while the window fills the work area.
  EXPECT_EQ(ws_->GetWindowRect(w), (Rect{10, 10, 110, 60}));
  EXPECT_TRUE(ws_->ToggleDesktop());
  ws_->SetShowDesktopSupported(false);
  EXPECT_FALSE(ws_->ToggleDesktop());
  // Only the toggle that succeeded is counted, not the refused one.
  EXPECT_EQ(ws_->ShowDesktopToggles(), 1);
}

}  // namespace
}  // namespace platform

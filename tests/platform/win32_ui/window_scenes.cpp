// Scenes of the Win32 window system for window_system_test.py, which runs
// them under Wine on a private X server and plays the user's part through
// X: it clicks, drags and reads pixels back. A scene reports what the
// window system did as lines on standard output and takes the driver's
// commands ("quit", "remove", ...) on standard input.
#include <windows.h>

#include "platform/windows/names_fence.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/ui/win32_window_system.h"

namespace {

using namespace platform;

std::unique_ptr<WindowSystem> g_ws;
std::mutex g_outputMutex;

void Say(const std::string& line) {
  const std::lock_guard lock(g_outputMutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
         " " + std::to_string(r.bottom);
}

constexpr std::uint32_t kCommand = WM_USER + 1;  // lParam indexes g_commands.
constexpr std::uint32_t kReady = WM_USER + 2;
constexpr std::uint32_t kTrayCallback = WM_USER + 3;

std::mutex g_commandsMutex;
std::vector<std::string> g_commands;

// Reads the driver's commands on a worker and hands each to the window's
// procedure as a posted message; end of input quits.
void ReadCommands(WindowHandle target) {
  std::thread([target] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(g_commandsMutex);
        index = g_commands.size();
        g_commands.push_back(line);
      }
      g_ws->PostMessage(target, kCommand, 0, static_cast<LParam>(index));
    }
    g_ws->PostMessage(target, kCommand, 0, -1);
  }).detach();
}

std::string CommandOf(LParam lParam) {
  if (lParam < 0) return "quit";
  const std::lock_guard lock(g_commandsMutex);
  return g_commands.at(static_cast<std::size_t>(lParam));
}

using Handler = std::function<LResult(WindowHandle, std::uint32_t, WParam, LParam)>;

// A named window class whose procedure reports clicks, hovers and leaves
// by the window's name, paints the window in `colour` (0xAARRGGBB, the left
// half in `left` when that is given) and hands the rest to `extra`.
WindowHandle MakeWindow(const std::wstring& name, const Rect& rect, std::uint32_t colour,
                        std::optional<std::uint32_t> left = std::nullopt, Handler extra = {}) {
  WindowClass cls;
  cls.name = L"Scene" + name;
  const std::string label(name.begin(), name.end());
  cls.proc = [label, colour, left, extra](WindowHandle w, std::uint32_t m, WParam wp,
                                          LParam lp) -> LResult {
    if (extra) {
      const LResult handled = extra(w, m, wp, lp);
      if (handled != 0) return handled;
    }
    const Point at = PointFromLParam(lp);
    switch (m) {
      case WM_PAINT: {
        const PaintTarget target = g_ws->BeginPaint(w);
        for (std::int32_t y = 0; y < target.pixels.height; ++y) {
          for (std::int32_t x = 0; x < target.pixels.width; ++x) {
            target.pixels.Row(y)[x] = (left && x < target.pixels.width / 2) ? *left : colour;
          }
        }
        g_ws->EndPaint(w);
        return 0;
      }
      case WM_LBUTTONDOWN:
        Say("down " + label + " " + std::to_string(at.x) + " " + std::to_string(at.y));
        return 0;
      case WM_MOUSEMOVE:
        g_ws->TrackMouse(w, TME_HOVER | TME_LEAVE, 200);
        return 0;
      case WM_MOUSEHOVER:
        Say("hover " + label);
        return 0;
      case WM_MOUSELEAVE:
        Say("leave " + label);
        return 0;
      case kReady:
        Say("ready");
        return 0;
      default:
        return g_ws->DefWindowProc(w, m, wp, lp);
    }
  };
  g_ws->RegisterClass(cls);
  CreateParams params;
  params.className = cls.name;
  params.title = name;
  params.rect = rect;
  return g_ws->CreateWindow(params);
}

// The driver's commands every scene knows; true when handled.
bool CommonCommand(const std::string& command) {
  if (command == "quit") {
    g_ws->PostQuitMessage(0);
    return true;
  }
  return false;
}

Handler Commands(std::function<void(const std::string&)> more = {}) {
  return [more](WindowHandle, std::uint32_t m, WParam, LParam lp) -> LResult {
    if (m != kCommand) return 0;
    const std::string command = CommandOf(lp);
    if (!CommonCommand(command) && more) more(command);
    return 1;
  };
}

void ShowAndAnnounce(const std::vector<WindowHandle>& windows) {
  for (const WindowHandle w : windows) {
    g_ws->ShowWindow(w, SW_SHOWNA);
    g_ws->UpdateWindow(w);
  }
  g_ws->PostMessage(windows.back(), kReady, 0, 0);
}

constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kKey = 0xFFFF00FFu;
const Rect kSceneRect{100, 100, 400, 300};

// Workers post in parallel; each worker's messages must arrive in its order.
int PostsScene() {
  constexpr int kWorkers = 4;
  constexpr int kEach = 500;
  std::map<int, int> next;
  int seen = 0;
  bool ordered = true;
  bool onUi = true;
  const WindowHandle w =
      MakeWindow(L"Posts", Rect{0, 0, 10, 10}, kBlue, std::nullopt,
                 [&](WindowHandle, std::uint32_t m, WParam wp, LParam) -> LResult {
                   if (m != WM_USER) return 0;
                   const int worker = static_cast<int>(wp >> 16);
                   const int serial = static_cast<int>(wp & 0xFFFF);
                   ordered = ordered && next[worker] == serial;
                   next[worker] = serial + 1;
                   onUi = onUi && g_ws->IsUiThread();
                   if (++seen == kWorkers * kEach) g_ws->PostQuitMessage(0);
                   return 1;
                 });
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([w, i] {
      for (int n = 0; n < kEach; ++n) g_ws->PostMessage(w, WM_USER, (WParam(i) << 16) | n, 0);
    });
  }
  // A worker's call of a window operation runs on the UI thread and
  // returns its answer there.
  std::wstring title;
  std::thread asker([&] { title = g_ws->GetWindowText(w); });
  const int code = g_ws->RunMessageLoop({});
  for (auto& t : workers) t.join();
  asker.join();
  Say("posts " + std::to_string(seen) + " ordered " + std::to_string(ordered) + " ui " +
      std::to_string(onUi) + " title " + std::string(title.begin(), title.end()));
  return code;
}

// A window under a colour-keyed one: the key's half shows and takes the
// clicks of the window below.
int ColourKeyScene() {
  const WindowHandle below = MakeWindow(L"Below", kSceneRect, kBlue, std::nullopt, Commands());
  const WindowHandle keyed = MakeWindow(L"Keyed", kSceneRect, kRed, kKey);
  g_ws->SetColorKey(keyed, Rgb(255, 0, 255));
  g_ws->SetWindowPos(keyed, InsertAfter::TopMost, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ReadCommands(below);
  ShowAndAnnounce({below, keyed});
  return g_ws->RunMessageLoop({});
}

// A per-pixel-alpha window whose left half is fully transparent.
int AlphaScene() {
  const WindowHandle below = MakeWindow(L"Below", kSceneRect, kBlue, std::nullopt, Commands());
  const WindowHandle alpha = MakeWindow(L"Alpha", kSceneRect, kGreen);
  const Size size{kSceneRect.Width(), kSceneRect.Height()};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.cx * size.cy));
  for (std::int32_t y = 0; y < size.cy; ++y) {
    for (std::int32_t x = 0; x < size.cx; ++x) {
      pixels[static_cast<std::size_t>(y * size.cx + x)] = x < size.cx / 2 ? 0u : kGreen;
    }
  }
  g_ws->SetWindowPos(alpha, InsertAfter::TopMost, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  g_ws->UpdateLayered(alpha, Point{kSceneRect.left, kSceneRect.top},
                      PixelView{pixels.data(), size.cx, size.cy, size.cx});
  ReadCommands(below);
  g_ws->ShowWindow(below, SW_SHOWNA);
  g_ws->UpdateWindow(below);
  g_ws->ShowWindow(alpha, SW_SHOWNA);
  g_ws->PostMessage(below, kReady, 0, 0);
  return g_ws->RunMessageLoop({});
}

// A press starts the move loop (or, with "size" given, the size loop from
// the bottom-right corner); the loop ends when the button comes up.
int DragScene(bool size) {
  int moves = 0;
  int sizes = 0;
  WindowHandle window = 0;
  window = MakeWindow(L"Dragged", Rect{100, 100, 300, 200}, kRed, std::nullopt,
                      [&](WindowHandle w, std::uint32_t m, WParam, LParam lp) -> LResult {
                        if (m == kCommand) {
                          CommonCommand(CommandOf(lp));
                          return 1;
                        }
                        if (m == WM_MOVE) ++moves;
                        if (m == WM_SIZE) ++sizes;
                        if (m != WM_LBUTTONDOWN) return 0;
                        Say("loop");
                        g_ws->DefWindowProc(w, WM_SYSCOMMAND,
                                            size ? SC_SIZE + WMSZ_BOTTOMRIGHT : SC_MOVE + 2, 0);
                        const Rect r = g_ws->GetWindowRect(w);
                        ::RECT native{};
                        ::GetWindowRect(reinterpret_cast<HWND>(win32::NativeWindow(w)), &native);
                        Say("moved " + RectText(RECT{r.left, r.top, r.right, r.bottom}) +
                            " native " + RectText(native) + " moves " + std::to_string(moves) +
                            " sizes " + std::to_string(sizes));
                        return 1;
                      });
  ReadCommands(window);
  ShowAndAnnounce({window});
  return g_ws->RunMessageLoop({});
}

int WorkAreaScene() {
  const Rect area = g_ws->GetWorkArea();
  Say("workarea " + RectText(RECT{area.left, area.top, area.right, area.bottom}));
  return 0;
}

// Waits on a worker for a top-level window of the class (and caption) to
// appear; null after about ten seconds.
HWND WaitForNativeWindow(const wchar_t* className, const wchar_t* caption) {
  for (int i = 0; i < 1000; ++i) {
    if (const HWND found = FindWindowW(className, caption)) {
      if (IsWindowVisible(found) != FALSE) return found;
    }
    Sleep(10);
  }
  return nullptr;
}

// A worker asks a question; the answer comes back to it once the driver
// clicked "No", and the UI thread went on dispatching meanwhile.
int MessageBoxScene() {
  std::atomic<bool> answered = false;
  WindowHandle owner =
      MakeWindow(L"Owner", kSceneRect, kBlue, std::nullopt,
                 [&](WindowHandle, std::uint32_t m, WParam, LParam lp) -> LResult {
                   if (m == WM_USER) {
                     Say("dispatched while asking " + std::to_string(!answered.load()));
                     return 1;
                   }
                   if (m == kCommand) {
                     CommonCommand(CommandOf(lp));
                     return 1;
                   }
                   return 0;
                 });
  ReadCommands(owner);
  ShowAndAnnounce({owner});
  std::thread asker([&] {
    const int answer =
        g_ws->MessageBox(owner, L"Play on?", L"KxQuestion", MB_YESNO | MB_ICONQUESTION);
    answered = true;
    Say("answer " + std::to_string(answer));
  });
  std::thread finder([&] {
    const HWND box = WaitForNativeWindow(L"#32770", L"KxQuestion");
    if (box == nullptr) {
      Say("no box");
      return;
    }
    g_ws->PostMessage(owner, WM_USER, 0, 0);
    RECT button{};
    ::GetWindowRect(GetDlgItem(box, platform::IDNO), &button);
    Say("button " + RectText(button));
  });
  const int code = g_ws->RunMessageLoop({});
  asker.join();
  finder.join();
  return code;
}

// A popup menu at a point: the driver clicks an item ("menu-item" names
// the rectangle of the third entry) or clicks elsewhere to dismiss it.
int MenuScene() {
  const std::vector<MenuItem> items = {
      MenuItem{11, L"&First", false, true, {}},
      MenuItem{},
      MenuItem{12, L"&Second", true, true, {}},
      MenuItem{13, L"&Third", false, false, {}},
  };
  WindowHandle owner = 0;
  owner = MakeWindow(
      L"Owner", kSceneRect, kBlue, std::nullopt, Commands([&](const std::string& command) {
        if (command != "menu") return;
        std::thread([] {
          const HWND menu = WaitForNativeWindow(L"#32768", nullptr);
          if (menu == nullptr) {
            Say("no menu");
            return;
          }
          const auto handle = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
          RECT item{};
          GetMenuItemRect(nullptr, handle, 2, &item);
          Say("menu-item " + RectText(item));
        }).detach();
        const std::uint32_t chosen = g_ws->TrackPopupMenu(items, Point{500, 400}, owner, 0);
        Say("chosen " + std::to_string(chosen));
      }));
  ReadCommands(owner);
  ShowAndAnnounce({owner});
  g_ws->SetForegroundWindow(owner);
  return g_ws->RunMessageLoop({});
}

// The notification-area icon: added, clicked, removed.
int TrayScene() {
  WindowHandle owner = 0;
  owner =
      MakeWindow(L"Owner", kSceneRect, kBlue, std::nullopt,
                 [&](WindowHandle, std::uint32_t m, WParam wp, LParam lp) -> LResult {
                   if (m == kTrayCallback) {
                     Say("tray " + std::to_string(wp) + " " + std::to_string(lp));
                     return 1;
                   }
                   if (m != kCommand) return 0;
                   const std::string command = CommandOf(lp);
                   if (CommonCommand(command)) return 1;
                   if (command == "add") {
                     TrayIcon icon{owner, 7, kTrayCallback, 0, L"KxTray"};
                     const bool added = g_ws->AddTrayIcon(icon);
                     const bool again = g_ws->AddTrayIcon(icon);
                     Say("added " + std::to_string(added) + " again " + std::to_string(again));
                   } else if (command == "remove") {
                     const bool removed = g_ws->RemoveTrayIcon(owner, 7);
                     const bool again = g_ws->RemoveTrayIcon(owner, 7);
                     Say("removed " + std::to_string(removed) + " again " + std::to_string(again));
                   }
                   return 1;
                 });
  ReadCommands(owner);
  ShowAndAnnounce({owner});
  return g_ws->RunMessageLoop({});
}

constexpr std::uint32_t kAccepted = WM_USER + 20;
constexpr std::uint32_t kRefused = WM_USER + 21;

// A window whose class takes one message from other programs; it reports
// every application message that reaches its procedure.
int OutsideScene() {
  WindowClass cls;
  cls.name = L"SceneOutside";
  cls.outsideMessages = {kAccepted};
  cls.proc = [](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
    if (m == kCommand) {
      CommonCommand(CommandOf(lp));
      return 0;
    }
    if (m == kReady) {
      Say("ready");
      return 0;
    }
    if (m >= WM_USER) {
      Say("outside " + std::to_string(m) + " " + std::to_string(wp));
      return 0;
    }
    return g_ws->DefWindowProc(w, m, wp, lp);
  };
  g_ws->RegisterClass(cls);
  CreateParams params;
  params.className = cls.name;
  params.title = L"Outside";
  params.rect = kSceneRect;
  const WindowHandle window = g_ws->CreateWindow(params);
  ReadCommands(window);
  ShowAndAnnounce({window});
  return g_ws->RunMessageLoop({});
}

// Another program's side: finds the window by its class name and posts a
// message its class refuses between two it accepts.
int PostFromOutside() {
  const HWND target = FindWindowW(L"SceneOutside", nullptr);
  if (target == nullptr) {
    Say("no window of the class");
    return 1;
  }
  const bool posted = PostMessageW(target, kAccepted, 7, 0) != FALSE &&
                      PostMessageW(target, kRefused, 9, 0) != FALSE &&
                      PostMessageW(target, kAccepted, 8, 0) != FALSE;
  return posted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scene = argc > 1 ? argv[1] : "";
  if (scene == "post") return PostFromOutside();
  g_ws = win32::OpenWin32WindowSystem();
  if (g_ws == nullptr) {
    Say("no window system");
    return 1;
  }
  int code = 2;
  if (scene == "none") code = 0;
  if (scene == "posts") code = PostsScene();
  if (scene == "colourkey") code = ColourKeyScene();
  if (scene == "alpha") code = AlphaScene();
  if (scene == "move") code = DragScene(false);
  if (scene == "size") code = DragScene(true);
  if (scene == "workarea") code = WorkAreaScene();
  if (scene == "messagebox") code = MessageBoxScene();
  if (scene == "menu") code = MenuScene();
  if (scene == "tray") code = TrayScene();
  if (scene == "outside") code = OutsideScene();
  g_ws.reset();
  return code;
}

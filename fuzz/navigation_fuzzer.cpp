// Any addresses and any order of page engine events, calls from the owner
// and window operations on a browser view driven by a recording engine:
// the view never crashes and keeps its navigation policy. Nothing but an
// http or https address (and the blank page) is ever loaded, and a blocked
// address without ".exe" is always a web address from a new window.
//
// The input is a sequence of operations, each an opcode byte and its
// arguments. The owner may react to a notification by navigating or by
// destroying the view's window from inside the handler.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/deployment.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "platform/headless/headless_window_system.h"
#include "platform/messages.h"
#include "platform/web_engine.h"
#include "platform/window_system.h"
#include "web/browser_view.h"

namespace {

// Aborts instead of using assert, so a broken rule stops the run, and the fuzzer keeps the input,
// in builds with NDEBUG as well.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

class RecordingPage;

// The engine's contract: events come only from a live page, and the owner
// must outlive it. The fuzzer raises the events itself while a page lives.
class RecordingEngine : public platform::WebEngine {
 public:
  std::unique_ptr<platform::WebView> CreateView(platform::WindowHandle parent,
                                                const platform::Rect& rect,
                                                platform::WebEvents& events) override;
  // While set, CreateView returns null, which drives the view through the case of an engine that
  // cannot make a page.
  bool failCreate = false;
  // The live page, or null. The view owns the page through the unique_ptr it was given; this is
  // only a borrowed pointer, set in CreateView and cleared by the page's destructor. `events` is
  // set and cleared with it, so one is null exactly when the other is.
  RecordingPage* page = nullptr;
  platform::WebEvents* events = nullptr;
};

class RecordingPage : public platform::WebView {
 public:
  explicit RecordingPage(RecordingEngine& engine) : engine_(engine) {}
  // The comparison keeps a page that dies late from wiping the record of a newer page that has
  // already taken its place in the engine.
  ~RecordingPage() override {
    if (engine_.page == this) {
      engine_.page = nullptr;
      engine_.events = nullptr;
    }
  }
  // The address is recorded even when `accept` makes the call fail, so the length of `navigations`
  // counts attempts, not successes. The new window check relies on that.
  bool Navigate(const std::wstring& url, const std::string&, const std::wstring&) override {
    navigations.push_back(url);
    return accept;
  }
  std::wstring GetUrl() const override { return navigations.empty() ? L"" : navigations.back(); }
  void Reload() override {}
  void Stop() override {}
  void Move(const platform::Rect&) override {}
  void Show(bool) override {}
  void Focus() override {}
  void SetSilent(bool) override {}
  void SetDropTarget(bool) override {}
  void HideScrollBars() override {}
  bool TranslateInput(const platform::Message&) override { return consume; }

  std::vector<std::wstring> navigations;
  bool accept = true;
  bool consume = true;

 private:
  RecordingEngine& engine_;
};

std::unique_ptr<platform::WebView> RecordingEngine::CreateView(platform::WindowHandle,
                                                               const platform::Rect&,
                                                               platform::WebEvents& owner) {
  if (failCreate) return nullptr;
  auto made = std::make_unique<RecordingPage>(*this);
  page = made.get();
  events = &owner;
  return made;
}

// A copy of the view's state at the moment of a notification. The checks run after the event has
// returned, when a reaction may already have changed the view's address or destroyed its window.
struct Notification {
  unsigned code;
  std::wstring url;
  bool gesture;
};

// The demo portal's hosts: localhost on seven ports.
const app::Deployment kHosts;

// Empty both for text that does not parse and for an address that parses but is not a web address,
// so callers need a single test.
std::optional<app::ParsedUrl> Web(const std::wstring& url) {
  std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(url);
  if (parsed && !parsed->IsWeb()) parsed.reset();
  return parsed;
}

// Just the exact text "about:blank" is let through by name; "about:blank#top" would have to pass
// as a web address.
bool MayLoad(const std::wstring& url) { return url == L"about:blank" || Web(url).has_value(); }

// What the owner does when the next notification arrives.
enum class Reaction { None, Navigate, Destroy };

// Stands in for the window that owns the view: it checks the arguments of each notification,
// stores a snapshot, then carries out the armed reaction from inside the handler. `expectTitle`
// must be set before a title event is raised.
struct Owner {
  CBrowserView* view = nullptr;
  std::vector<Notification> seen;
  Reaction reaction = Reaction::None;
  std::wstring reactionUrl;
  std::wstring expectTitle;

  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam) {
    Check(wparam == 0, "wparam is not 0");
    Check(code == WN_DOCUMENT_COMPLETE || code == WN_NAVIGATE_ERROR || code == WN_BEFORE_NAVIGATE ||
              code == WN_NAVIGATE_COMPLETE || code == WN_TITLE_CHANGE ||
              code == WN_NAVIGATE_BLOCKED,
          "a code that is never sent");
    if (code == WN_TITLE_CHANGE) {
      // For a title change lparam points to NUL-terminated text; for the other codes it is the
      // view itself. The comparison is by content and ends at the first NUL.
      const auto* title = reinterpret_cast<const wchar_t*>(lparam);
      Check(title != nullptr && expectTitle == title, "the title text is wrong");
    } else {
      Check(lparam == reinterpret_cast<std::intptr_t>(view), "lparam is not the view");
    }
    // Stored before the reaction runs, since Navigate would replace the address being recorded.
    seen.push_back({code, view->GetCurrentUrl(), view->m_bUserGesture});
    if (code == WN_NAVIGATE_BLOCKED && view->GetCurrentUrl().find(L".exe") == std::wstring::npos) {
      Check(Web(view->GetCurrentUrl()).has_value(), "a blocked address that is no web address");
    }
    // Disarmed before it is carried out, so a notification raised from within the reaction cannot
    // start it a second time.
    const Reaction now = reaction;
    reaction = Reaction::None;
    if (now == Reaction::Navigate) view->Navigate(reactionUrl, "");
    if (now == Reaction::Destroy) view->DestroyWindow();
  }
};

// What outlives a single input: the window system, the engine and the parent window. Views and
// their pages are made anew for each run.
struct World {
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows;
  RecordingEngine engine;
  platform::WindowHandle parent = 0;
};

// Built on the first call and never deleted, so the window system and engine registered with the
// platform layer stay valid until the process ends. SetWindows has to come before RegisterClass
// and CreateWindow, which go through platform::Windows().
World& TheWorld() {
  static World* world = [] {
    auto* made = new World;
    made->windows = platform::headless::CreateHeadlessWindowSystem();
    platform::SetWindows(made->windows.get());
    platform::SetWebEngine(&made->engine);
    platform::WindowClass form;
    form.name = L"FuzzForm";
    form.proc = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp,
                   platform::LParam lp) { return platform::Windows().DefWindowProc(w, m, wp, lp); };
    platform::Windows().RegisterClass(form);
    platform::CreateParams params;
    params.className = L"FuzzForm";
    params.style = platform::WS_POPUP | platform::WS_VISIBLE;
    params.rect = {100, 50, 164, 114};
    made->parent = platform::Windows().CreateWindow(params);
    Check(made->parent != 0, "no parent window");
    return made;
  }();
  return *world;
}

// Addresses: mostly built from pieces the policy looks at, so its branches
// are reached, and sometimes any text.
std::wstring Address(FuzzedDataProvider& input) {
  static const wchar_t* const kPieces[] = {
      L"http://",     L"https://",
      L"127.0.0.1",   L"localhost",
      L":8080",       L"/",
      L"game",        L".exe",
      L"?a=1&b=2",    L"#top",
      L"about:blank", L"javascript:void(0)",
      L"file:///",    L"%2e",
      L"\u4e2d",      L"",
      L":17802",      L"[::1]",
      L"portal.ex",   L"@",
      L"\\",          L"about:srcdoc",
      L"ssh://",
  };
  std::wstring url;
  const int pieces = input.ConsumeIntegralInRange<int>(0, 5);
  for (int i = 0; i < pieces; ++i) {
    if (input.ConsumeBool()) {
      url += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    } else {
      url += app::AnsiToWide(input.ConsumeRandomLengthString(24));
    }
  }
  return url;
}

// Matches by prefix, so "about:blank#top" counts here although MayLoad does not accept it by name.
// The view must let such navigations pass without cancelling or announcing them.
bool IsEngineOwn(const std::wstring& url) {
  return url.starts_with(L"javascript") || url.starts_with(L"about:blank");
}

}  // namespace

// Runs one input against a fresh view and owner in the shared World. Each step picks an operation,
// performs it and compares the notifications added and the addresses loaded with what the policy
// demands. The expectations are worked out from state read before the operation, because the event
// itself changes the view's flags.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  FuzzedDataProvider input(data, size);
  // Declared before the view so that it is destroyed after it; the view holds a handler that
  // points at this object.
  Owner owner;
  auto view = std::make_unique<CBrowserView>();
  owner.view = view.get();
  // Set anew for each input, because the engine is shared and would otherwise carry the last run's
  // choice over. One value in sixteen makes creation fail.
  world.engine.failCreate = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  view->Create(Address(input), world.parent, {10, 20, 42, 44});
  Check((view->m_hWnd != 0) == (world.engine.page != nullptr), "a window without a page");
  // Added after Create, so anything announced during creation does not reach the owner, and no
  // reaction can run that early.
  view->m_notify.AddHandler(&owner, &Owner::OnWebNotify);
  view->m_bBlockNewWindow = input.ConsumeBool();
  view->m_pDeployment = &kHosts;
  // Set after a new window was asked for on an address the view may divert:
  // the navigation to exactly that address must be diverted.
  bool divertNext = false;
  std::wstring divertUrl;

  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    const int op = input.ConsumeIntegralInRange<int>(0, 14);
    platform::WebEvents* events = world.engine.events;
    // The operation may destroy this page through the owner's reaction. Afterwards the pointer may
    // be dereferenced only if world.engine.page still equals it.
    RecordingPage* page = world.engine.page;
    // Index of the first notification this step adds. If `seen` is no longer than this afterwards,
    // the operation announced nothing.
    const std::size_t before = owner.seen.size();
    switch (op) {
      case 0: {
        const std::wstring url = Address(input);
        const std::string body = input.ConsumeBool() ? "" : input.ConsumeRandomLengthString(32);
        if (page != nullptr) page->accept = input.ConsumeBool();
        // Hides the outer count: within this case `before` is the address the view held, which a
        // refused navigation must leave in place.
        const std::wstring before = view->GetCurrentUrl();
        const std::size_t navigations = page != nullptr ? page->navigations.size() : 0;
        const bool handed = view->Navigate(url, body);
        if (MayLoad(url)) {
          Check(view->GetCurrentUrl() == url, "Navigate did not record the address");
        } else {
          Check(!handed && view->GetCurrentUrl() == before, "an address of no web was taken");
          if (world.engine.page == page && page != nullptr) {
            Check(page->navigations.size() == navigations, "an address of no web was loaded");
          }
        }
        Check(!handed || page != nullptr, "a navigation handed over without a page");
        if (handed) Check(view->m_bNavigatePending, "a navigation is not pending");
        break;
      }
      case 1: {
        if (events == nullptr) break;
        const std::wstring url = Address(input);
        const std::string body = input.ConsumeRandomLengthString(16);
        const bool gesture = input.ConsumeBool();
        // Read before the event, because the view may clear the flag while handling it.
        const bool diverting = view->m_bDivertNext;
        const bool cancel = events->OnBeforeNavigate(url, body, gesture);
        if (IsEngineOwn(url)) {
          Check(!cancel && owner.seen.size() == before, "the engine's own address was touched");
          break;
        }
        Check(owner.seen.size() > before, "a navigation was not announced");
        const Notification& first = owner.seen[before];
        Check(first.url == url, "the view's address during the announcement is wrong");
        Check(cancel == (first.code == WN_NAVIGATE_BLOCKED), "cancel and the announcement differ");
        if (url.find(L".exe") != std::wstring::npos) Check(cancel, "a download was not refused");
        // The test's own record of the last diverted window is checked against the view, but just
        // for an identical address.
        if (divertNext && url == divertUrl)
          Check(cancel, "a new window's navigation was not diverted");
        if (!diverting) Check(first.gesture == gesture, "the announcement's gesture was lost");
        // Apart from downloads, a pending new window is the one accepted reason to cancel.
        if (cancel && url.find(L".exe") == std::wstring::npos) {
          Check(diverting, "a navigation blocked that no new window asked for");
        }
        // The diverted address may come back spelt differently.
        if (diverting && !view->m_bDivertNext) divertNext = false;
        break;
      }
      case 2: {
        if (events == nullptr) break;
        const std::wstring url = Address(input);
        // `page` is not null here, since it is set and cleared together with `events`.
        const std::size_t navigations = page->navigations.size();
        events->OnNewWindow(url, input.ConsumeBool());
        const std::optional<app::ParsedUrl> web = Web(url);
        // The view must load the address exactly when it is a web address that MayDivertNewWindow
        // accepts for these hosts. m_bBlockNewWindow plays no part in the expectation, whichever
        // way it is set.
        const bool allowed = web && app::MayDivertNewWindow(*web, kHosts);
        if (world.engine.page == page) {
          Check(allowed == (page->navigations.size() != navigations),
                "a new window navigated the view wrongly");
          if (allowed) Check(page->navigations.back() == url, "the new window's address was lost");
        }
        // Each diverted window replaces the one before; one the engine
        // refused leaves none.
        if (allowed) {
          divertNext = world.engine.page == page && page->accept;
          divertUrl = url;
        }
        break;
      }
      case 3:
      case 4: {
        if (events == nullptr) break;
        // A range of four makes the same frame turn up again across steps, so a finished load can
        // match the top frame; 0 stands for no frame.
        const platform::WebFrame frame = input.ConsumeIntegralInRange<platform::WebFrame>(0, 3);
        const std::wstring url = Address(input);
        // Both values are taken before the event, which may clear the pending flag or record a new
        // top frame.
        const bool pending = view->m_bNavigatePending;
        const platform::WebFrame top = view->m_pTopFrame;
        if (op == 3) {
          events->OnLoadCommitted(frame, url);
          // A commit is announced as complete only for a navigation that was pending, and not for
          // the blank page: with `pending` true, "about:blank" must still give no
          // WN_NAVIGATE_COMPLETE.
          const bool complete = pending && url != L"about:blank";
          Check((owner.seen.size() > before && owner.seen[before].code == WN_NAVIGATE_COMPLETE) ==
                    complete,
                "a commit announced wrongly");
        } else {
          events->OnLoadFinished(frame, url);
          // With top frame 2, a finished load in frame 2 completes the document and one in frame 3
          // does not. Frame 0 never does, even while no top frame is known.
          const bool complete = frame != 0 && frame == top;
          Check((owner.seen.size() > before && owner.seen[before].code == WN_DOCUMENT_COMPLETE) ==
                    complete,
                "a finished load announced wrongly");
        }
        break;
      }
      case 5: {
        if (events == nullptr) break;
        const bool aborted = input.ConsumeBool();
        events->OnLoadFailed(
            input.ConsumeIntegralInRange<platform::WebFrame>(0, 3), Address(input),
            aborted ? platform::WebLoadStatus::Aborted : platform::WebLoadStatus::Failed);
        // An aborted load must stay silent, while a failed one must be reported first as an error,
        // whichever frame it came from.
        Check((owner.seen.size() > before) == !aborted, "a failed load announced wrongly");
        if (!aborted) Check(owner.seen[before].code == WN_NAVIGATE_ERROR, "not an error");
        break;
      }
      case 6: {
        if (events == nullptr) break;
        std::wstring title = Address(input);
        // The handler sees the title as a C string, so the expected text ends at the first NUL.
        // Without one, find gives npos and substr keeps the whole title.
        owner.expectTitle = title.substr(0, title.find(L'\0'));
        events->OnTitleChanged(title);
        Check(owner.seen.size() > before && owner.seen[before].code == WN_TITLE_CHANGE,
              "a title change was not announced");
        break;
      }
      // Also called while no window or page exists; nothing is checked beyond surviving the call.
      case 7:
        view->Refresh();
        break;
      case 8: {
        platform::Message message;
        const int target = input.ConsumeIntegralInRange<int>(0, 2);
        // The message is aimed at the view's window, at its parent or at no window. Once the
        // view's window is gone, the first choice is 0 as well.
        message.window = target == 0 ? view->m_hWnd : (target == 1 ? world.parent : 0);
        message.message = input.ConsumeIntegral<std::uint16_t>();
        message.wParam = input.ConsumeIntegral<std::uint32_t>();
        message.lParam = input.ConsumeIntegral<std::uint32_t>();
        if (page != nullptr) page->consume = input.ConsumeBool();
        // A null message is a valid input here and must be survived.
        view->PreTranslateMessage(input.ConsumeBool() ? &message : nullptr);
        break;
      }
      case 9:
        // Small sizes: the window system keeps a pixel buffer per window.
        view->SetWindowPos(
            platform::InsertAfter::None, input.ConsumeIntegralInRange(-50, 900),
            input.ConsumeIntegralInRange(-50, 700), input.ConsumeIntegralInRange(-5, 40),
            input.ConsumeIntegralInRange(-5, 40), input.ConsumeIntegral<std::uint8_t>());
        {
          // Not maximised: a screen-sized buffer would make each run slow.
          static constexpr int kCommands[] = {
              platform::SW_HIDE,           platform::SW_SHOWNORMAL, platform::SW_SHOWMINIMIZED,
              platform::SW_SHOWNOACTIVATE, platform::SW_SHOW,       platform::SW_MINIMIZE,
              platform::SW_SHOWNA,         platform::SW_RESTORE};
          view->ShowWindow(kCommands[input.ConsumeIntegralInRange<std::size_t>(0, 7)]);
        }
        break;
      case 10:
        // May run with no window left, so destroying twice has to be harmless. The window handle,
        // the view's page and the engine's page must all be gone when the call returns.
        view->DestroyWindow();
        Check(view->m_hWnd == 0 && view->Page() == nullptr && world.engine.page == nullptr,
              "the page outlived its window");
        break;
      case 11:
        world.engine.failCreate = input.ConsumeIntegralInRange<int>(0, 7) == 0;
        // A view whose window was destroyed can be created again, and succeeds exactly when the
        // engine made a page. While a window exists, Create must return 0.
        if (view->m_hWnd == 0) {
          const bool made = view->Create(Address(input), world.parent, {0, 0, 50, 50}) != 0;
          Check(made == (world.engine.page != nullptr), "Create and the page disagree");
        } else {
          Check(view->Create(Address(input), world.parent, {0, 0, 50, 50}) == 0,
                "a second window for one view");
        }
        break;
      case 12:
        view->m_bBlockNewWindow = input.ConsumeBool();
        break;
      case 13: {
        const int what = input.ConsumeIntegralInRange<int>(0, 2);
        // Stays armed until the next notification, which may come many steps later; a later None
        // disarms it.
        owner.reaction =
            what == 0 ? Reaction::None : (what == 1 ? Reaction::Navigate : Reaction::Destroy);
        owner.reactionUrl = Address(input);
        break;
      }
      default:
        world.windows->ProcessPending();
        break;
    }
    // Checked after each operation, since a reaction can destroy the window in the middle of one.
    if (view->m_hWnd == 0) {
      Check(view->Page() == nullptr, "a page without a window");
    }
  }

  // Destroyed by hand so that the page's end can be checked while the owner still lives. A page
  // left over would stay registered in the shared engine and mislead the next input.
  view.reset();
  Check(world.engine.page == nullptr, "the page outlived the view");
  world.windows->ProcessPending();
  return 0;
}

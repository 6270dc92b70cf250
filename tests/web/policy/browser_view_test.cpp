/*
 * Drives a CBrowserView with a fake page engine and a headless window system, and checks what it
 * asks of the engine, what it tells its owner and what record it keeps. The fixture installs both
 * fakes as the platform's globals before a view is created. A test then plays the embedding
 * window, by calling methods such as Navigate, or the engine, by raising calls on the page's
 * WebEvents. Notifications reach Owner, which copies the view's state at that moment. A load runs
 * as announcement, commit and finish, with m_bNavigatePending and m_pTopFrame deciding which
 * commits and finishes are reported.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/deployment.h"
#include "platform/headless/headless_window_system.h"
#include "platform/web_engine.h"
#include "platform/window_system.h"
#include "tests/support/fake_engine.h"
#include "web/browser_view.h"

namespace {

using kxtest::FakeEngine;
using kxtest::FakePage;
using platform::Windows;

// One notification with the view's state copied while it was being handled, so later changes to
// the view do not alter it. The defaulted comparison covers all four fields, which lets a test
// compare two whole event lists at once.
struct Event {
  unsigned code;
  std::wstring url;      // The view's current address during the call.
  std::string postData;  // The view's post data during the call.
  std::wstring title;    // For WN_TITLE_CHANGE.
  friend bool operator==(const Event&, const Event&) = default;
};

// Plays the window that owns a view. The view pointer must be set before the first notification,
// because the handler reads the address and post data through it.
struct Owner {
  CBrowserView* view = nullptr;
  std::vector<Event> events;
  // Optional hook that lets a test act from inside a notification, for example to cancel the
  // navigation or destroy the window.
  std::function<void(unsigned)> onEvent;

  // Also checks the calling convention for each event: wparam is zero, and lparam is the title
  // text for WN_TITLE_CHANGE and the view itself for the other codes.
  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam) {
    EXPECT_EQ(wparam, 0u);
    Event event{code, view->GetCurrentUrl(), view->m_strPostData, L""};
    if (code == WN_TITLE_CHANGE) {
      // The text is copied at once, so the record does not depend on the pointer after the call.
      event.title = reinterpret_cast<const wchar_t*>(lparam);
    } else {
      EXPECT_EQ(lparam, reinterpret_cast<std::intptr_t>(view));
    }
    // Recorded before the hook runs, so the event is kept, with the state from before the hook,
    // even when the hook changes the view or destroys its window.
    events.push_back(event);
    if (onEvent) onEvent(code);
  }
};

// Gives each test a fresh engine, window system and parent window, and a view object that has no
// window yet. Tests call CreateView for the usual setup, or Create directly when creation itself
// is under test.
class BrowserViewTest : public testing::Test {
 protected:
  void SetUp() override {
    windows_ = platform::headless::CreateHeadlessWindowSystem();
    // The globals hold plain pointers to objects the fixture owns. They must be set before the
    // first use of Windows() below and before a view asks for a page.
    platform::SetWindows(windows_.get());
    platform::SetWebEngine(&engine_);
    platform::WindowClass form;
    form.name = L"TestForm";
    // The test form has no behaviour of its own: each message goes to the default handling.
    form.proc = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp,
                   platform::LParam lp) { return Windows().DefWindowProc(w, m, wp, lp); };
    ASSERT_TRUE(Windows().RegisterClass(form));
    platform::CreateParams params;
    params.className = L"TestForm";
    params.style = platform::WS_POPUP | platform::WS_VISIBLE;
    // Rectangles are left, top, right, bottom, so this parent is 800 wide and 600 high.
    params.rect = {100, 50, 900, 650};
    parent_ = Windows().CreateWindow(params);
    ASSERT_NE(parent_, 0u);
    view_ = std::make_unique<CBrowserView>();
    owner_.view = view_.get();
  }

  // The order matters: the view goes first, while the engine and window system it may still call
  // are installed. The globals are cleared next, before the fixture's members are destroyed, so
  // they do not point at dead objects.
  void TearDown() override {
    view_.reset();
    platform::SetWebEngine(nullptr);
    platform::SetWindows(nullptr);
  }

  // Creates the view as every window does: create, register, block new windows.
  void CreateView() {
    ASSERT_NE(view_->Create(L"about:blank", parent_, {10, 20, 310, 220}), 0u);
    // The handler is added after Create, so events sent during creation would not reach owner_.
    view_->m_notify.AddHandler(&owner_, &Owner::OnWebNotify);
    view_->m_bBlockNewWindow = true;
  }

  // Looks the page up at each call because it changes during a test: a new view brings a new page,
  // and destroying the window leaves none.
  platform::WebEvents& Events() { return engine_.page->events; }

  FakeEngine engine_;
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows_;
  platform::WindowHandle parent_ = 0;
  std::unique_ptr<CBrowserView> view_;
  Owner owner_;
};

TEST_F(BrowserViewTest, CreateMakesAVisibleChildWithAPageLoadingTheInitialAddress) {
  // Calls Create directly, since CreateView would set m_bBlockNewWindow and hide the initial value
  // checked at the end.
  const platform::WindowHandle window = view_->Create(L"about:blank", parent_, {10, 20, 310, 220});
  ASSERT_NE(window, 0u);
  EXPECT_EQ(window, view_->m_hWnd);
  EXPECT_EQ(Windows().GetOwner(window), parent_);
  EXPECT_EQ(Windows().GetWindowText(window), L"about:blank");
  const std::uint32_t style = Windows().GetStyle(window, platform::GWL_STYLE);
  EXPECT_NE(style & platform::WS_CHILD, 0u);
  EXPECT_NE(style & platform::WS_VISIBLE, 0u);
  EXPECT_NE(style & platform::WS_CLIPCHILDREN, 0u);
  EXPECT_EQ(Windows().GetStyle(window, platform::GWL_EXSTYLE), 0u);

  ASSERT_NE(engine_.page, nullptr);
  // The page fills the view's own window.
  EXPECT_EQ(engine_.lastParent, window);
  // The page rectangle is relative to the view's window, so it starts at 0,0 and keeps only the
  // size: 310 - 10 = 300 wide and 220 - 20 = 200 high.
  EXPECT_EQ(engine_.lastRect, (platform::Rect{0, 0, 300, 200}));
  ASSERT_EQ(engine_.page->navigations.size(), 1u);
  EXPECT_EQ(engine_.page->navigations[0].url, L"about:blank");
  EXPECT_FALSE(engine_.page->dropTarget);
  // Only a minimum is required, because hiding the scroll bars more than once does no harm.
  EXPECT_GE(engine_.page->hideScrollBarCalls, 1);
  EXPECT_TRUE(engine_.page->shown);
  // The view starts with an empty record.
  EXPECT_FALSE(view_->m_bNavigatePending);
  // Zero stands for no top frame known; the first reported commit fills it in.
  EXPECT_EQ(view_->m_pTopFrame, 0u);
  EXPECT_TRUE(view_->m_bNoScroll);
  EXPECT_FALSE(view_->m_bBlockNewWindow);
}

TEST_F(BrowserViewTest, CreateFailsWithoutAPageEngineAndLeavesNoWindow) {
  engine_.failCreate = true;
  EXPECT_EQ(view_->Create(L"about:blank", parent_, {0, 0, 10, 10}), 0u);
  EXPECT_EQ(view_->m_hWnd, 0u);
  EXPECT_FALSE(view_->Navigate(L"http://localhost/", ""));
  // The address is recorded although there is no page to load it. This differs from an address the
  // view itself refuses, which leaves the record untouched.
  EXPECT_EQ(view_->GetCurrentUrl(), L"http://localhost/");
  view_->Refresh();  // Nothing to reload; must not crash.
  platform::Message key{parent_, platform::WM_KEYDOWN, 9, 0};
  EXPECT_EQ(view_->PreTranslateMessage(&key), 0);
}

// Runs the same load in two ways, creating on the address and creating blank then navigating, and
// requires the same events, headers and window text. Only the number of navigations may differ.
TEST_F(BrowserViewTest, CreateOnAnAddressLoadsItOnceAsCreateThenNavigateWould) {
  const std::wstring url = L"http://localhost/kdrs/wd/index.html?a=1";
  struct Outcome {
    std::vector<kxtest::FakeNavigation> navigations;
    std::vector<Event> events;
    bool silent;
    std::wstring windowText;
  };
  // The first page's events as the engine raises them, then what the owner
  // heard and the engine was asked.
  const auto run = [&](bool onTheAddress) {
    // A new view replaces the one from the earlier run, and the owner is reset with it, so no
    // events or pointers carry over between the two runs.
    view_ = std::make_unique<CBrowserView>();
    owner_ = Owner();
    owner_.view = view_.get();
    if (onTheAddress) {
      // Here the handler is added before Create, because Create itself starts the real load and
      // nothing it announces may be missed.
      view_->m_notify.AddHandler(&owner_, &Owner::OnWebNotify);
      view_->m_bBlockNewWindow = true;
      EXPECT_NE(view_->Create(url, parent_, {10, 20, 310, 220}), 0u);
    } else {
      CreateView();
      EXPECT_TRUE(view_->Navigate(url, ""));
    }
    EXPECT_TRUE(view_->m_bNavigatePending);
    EXPECT_EQ(view_->GetCurrentUrl(), url);
    // The fake engine raises nothing by itself, so the test plays its part: announce, commit in
    // frame 7, then finish in the same frame. Using one frame number is what makes the finish
    // count as the top document's.
    Events().OnBeforeNavigate(url, "", false);
    Events().OnLoadCommitted(7, url);
    Events().OnLoadFinished(7, url);
    // The navigations and events are copied out because the next run replaces the page and clears
    // the owner.
    return Outcome{engine_.page->navigations, owner_.events, engine_.page->silent,
                   Windows().GetWindowText(view_->m_hWnd)};
  };
  const Outcome navigated = run(false);
  const Outcome created = run(true);

  ASSERT_EQ(created.navigations.size(), 1u) << "no blank page first";
  EXPECT_EQ(created.navigations[0].url, url);
  EXPECT_EQ(created.navigations[0].body, "");
  // The two-step way asks for about:blank first and the address second, so its second navigation
  // is the one to compare with the single one of the other run.
  ASSERT_EQ(navigated.navigations.size(), 2u);
  EXPECT_EQ(navigated.navigations[0].url, L"about:blank");
  EXPECT_EQ(navigated.navigations[1].url, url);
  EXPECT_EQ(created.navigations[0].headers, navigated.navigations[1].headers);
  EXPECT_EQ(created.events, navigated.events);
  ASSERT_EQ(created.events.size(), 3u);
  EXPECT_EQ(created.events[0].code, WN_BEFORE_NAVIGATE);
  EXPECT_EQ(created.events[1].code, WN_NAVIGATE_COMPLETE);
  EXPECT_EQ(created.events[2].code, WN_DOCUMENT_COMPLETE);
  EXPECT_TRUE(created.silent);
  EXPECT_EQ(created.windowText, url);
}

TEST_F(BrowserViewTest, CreateOnAnAddressNoViewMayLoadLoadsNothing) {
  // The window and page are still created for a refused address. The page is just never asked to
  // load, and the recorded address stays empty.
  for (const wchar_t* url : {L"file:///etc/passwd", L"javascript:alert(1)", L""}) {
    view_ = std::make_unique<CBrowserView>();
    ASSERT_NE(view_->Create(url, parent_, {10, 20, 310, 220}), 0u);
    EXPECT_TRUE(engine_.page->navigations.empty()) << testing::PrintToString(std::wstring(url));
    EXPECT_FALSE(view_->m_bNavigatePending);
    EXPECT_EQ(view_->GetCurrentUrl(), L"");
  }
}

TEST_F(BrowserViewTest, NavigatePlainAndWithAFormBody) {
  CreateView();
  FakePage& page = *engine_.page;
  ASSERT_TRUE(view_->Navigate(L"http://localhost/a", ""));
  EXPECT_EQ(page.navigations.back().url, L"http://localhost/a");
  EXPECT_EQ(page.navigations.back().body, "");
  // A plain load sends no extra headers; the form content type goes only with a body.
  EXPECT_EQ(page.navigations.back().headers, L"");
  EXPECT_TRUE(page.silent);
  EXPECT_TRUE(view_->m_bNavigatePending);
  EXPECT_EQ(view_->GetCurrentUrl(), L"http://localhost/a");

  // A posted navigation's result is ignored: it counts as handed over.
  page.acceptNavigate = false;
  ASSERT_TRUE(view_->Navigate(L"http://localhost/form", "a=1&b=2"));
  EXPECT_EQ(page.navigations.back().body, "a=1&b=2");
  EXPECT_EQ(page.navigations.back().headers,
            L"Content-Type: application/x-www-form-urlencoded\r\n");
}

TEST_F(BrowserViewTest, ARejectedPlainNavigateKeepsTheRecord) {
  CreateView();
  ASSERT_TRUE(view_->Navigate(L"http://localhost/a", ""));
  // The commit ends the pending state and stores frame 7 as the top frame, which gives the refused
  // call below something to preserve.
  Events().OnLoadCommitted(7, L"http://localhost/a");
  ASSERT_FALSE(view_->m_bNavigatePending);
  ASSERT_EQ(view_->m_pTopFrame, 7u);

  engine_.page->acceptNavigate = false;
  EXPECT_FALSE(view_->Navigate(L"http://localhost/bad", ""));
  // Only the address moves on to the refused one. The pending flag and top frame change when the
  // engine accepts, so finishes of the page still showing are recognised by frame 7.
  EXPECT_EQ(view_->GetCurrentUrl(), L"http://localhost/bad");
  EXPECT_FALSE(view_->m_bNavigatePending);
  EXPECT_EQ(view_->m_pTopFrame, 7u);
}

TEST_F(BrowserViewTest, NavigateLoadsOnlyWebAddressesAndTheBlankPage) {
  CreateView();
  FakePage& page = *engine_.page;
  ASSERT_TRUE(view_->Navigate(L"http://localhost/a", ""));
  Events().OnLoadCommitted(7, L"http://localhost/a");
  const std::size_t before = page.navigations.size();
  // The blank page must match exactly, so ABOUT:BLANK and about:blank#x are refused, while the web
  // scheme may be in capitals, as HTTPS shows below. An address without a scheme, such as
  // localhost/a, is refused too.
  for (const wchar_t* url :
       {L"javascript:alert(document.cookie)", L"file:///etc/passwd", L"data:text/html,x",
        L"about:srcdoc", L"about:blank#x", L"ABOUT:BLANK", L"ftp://portal.example/", L"", L"bad",
        L"http://evil\\@localhost/", L"localhost/a"}) {
    SCOPED_TRACE(testing::Message() << std::string(url, url + wcslen(url)));
    EXPECT_FALSE(view_->Navigate(url, ""));
    // A body does not get round the check, although the engine's answer to a posted load is
    // ignored.
    EXPECT_FALSE(view_->Navigate(url, "a=1"));
    // Refused before the engine: the view is as it was.
    EXPECT_EQ(page.navigations.size(), before);
    EXPECT_EQ(view_->GetCurrentUrl(), L"http://localhost/a");
    EXPECT_FALSE(view_->m_bNavigatePending);
  }
  EXPECT_TRUE(view_->Navigate(L"about:blank", ""));
  EXPECT_TRUE(view_->Navigate(L"HTTPS://Portal.Example/x", ""));
  // The address is handed over as written, without changing its case.
  EXPECT_EQ(page.navigations.back().url, L"HTTPS://Portal.Example/x");
}

// One announced address and the expected reaction. The code counts only when an event is expected,
// so silent rows leave it at 0.
struct AnnounceCase {
  const wchar_t* url;
  bool event;     // Whether any event is sent.
  unsigned code;  // Which one.
  bool cancelled;
};

// Two case-sensitive rules are at work. Addresses starting with javascript or about:blank pass
// silently, and addresses with .exe anywhere in them are blocked and cancelled. So x?file=.exec is
// blocked because it contains .exe, while SETUP.EXE is an ordinary navigation.
TEST_F(BrowserViewTest, AnnouncedNavigationsFollowThePrefixAndExeRules) {
  CreateView();
  const AnnounceCase cases[] = {
      {L"javascript:void(0)", false, 0, false},
      {L"javascriptfoo", false, 0, false},
      {L"about:blank", false, 0, false},
      {L"about:blank#x", false, 0, false},
      {L"ABOUT:BLANK", true, WN_BEFORE_NAVIGATE, false},
      {L"JavaScript:void(0)", true, WN_BEFORE_NAVIGATE, false},
      {L"http://localhost/setup.exe", true, WN_NAVIGATE_BLOCKED, true},
      {L"http://localhost/SETUP.EXE", true, WN_BEFORE_NAVIGATE, false},
      {L"http://localhost/a.exe?b", true, WN_NAVIGATE_BLOCKED, true},
      {L"http://localhost/x?file=.exec", true, WN_NAVIGATE_BLOCKED, true},
      {L"about:srcdoc", true, WN_BEFORE_NAVIGATE, false},
      {L"", true, WN_BEFORE_NAVIGATE, false},
  };
  for (const AnnounceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "url " << std::string(c.url, c.url + wcslen(c.url)));
    // A known state before each announcement, to see what it changes.
    view_->m_strCurrentUrl = L"before";
    view_->m_strPostData = "kept";
    owner_.events.clear();
    // A true result tells the engine to cancel the navigation.
    const bool cancel = Events().OnBeforeNavigate(c.url, "", false);
    EXPECT_EQ(cancel, c.cancelled);
    if (!c.event) {
      EXPECT_TRUE(owner_.events.empty());
      // A silent announcement leaves both the address and the post data as they were.
      EXPECT_EQ(view_->GetCurrentUrl(), L"before");
      EXPECT_EQ(view_->m_strPostData, "kept");
      continue;
    }
    ASSERT_EQ(owner_.events.size(), 1u);
    EXPECT_EQ(owner_.events[0].code, c.code);
    // The address was read inside the notification, so this shows that the view records it before
    // telling the owner.
    EXPECT_EQ(owner_.events[0].url, c.url);
    // The announcement's empty body replaces the old post data, so data from an earlier form does
    // not linger.
    EXPECT_EQ(view_->m_strPostData, "");
  }
}

TEST_F(BrowserViewTest, PostDataIsRecordedAndTheOwnerMayCancel) {
  CreateView();
  // The owner cancels by setting the flag while it handles the event; the view reads it afterwards
  // and returns it to the engine.
  owner_.onEvent = [&](unsigned code) {
    if (code == WN_BEFORE_NAVIGATE) view_->m_bCancelNavigate = true;
  };
  // The explicit length of 5 keeps the zero byte and the b after it. Without it the string would
  // end after a=1, and the test would not show that the body is carried by length.
  EXPECT_TRUE(Events().OnBeforeNavigate(L"http://localhost/f", std::string("a=1\0b", 5), false));
  ASSERT_EQ(owner_.events.size(), 1u);
  EXPECT_EQ(owner_.events[0].postData, std::string("a=1\0b", 5));

  // The flag is cleared at each announcement, before the owner sees it.
  owner_.onEvent = nullptr;
  EXPECT_FALSE(Events().OnBeforeNavigate(L"http://localhost/g", "", false));
  EXPECT_FALSE(view_->m_bCancelNavigate);
  // A skipped announcement clears it too and is never cancelled.
  view_->m_bCancelNavigate = true;
  EXPECT_FALSE(Events().OnBeforeNavigate(L"javascript:x", "", false));
  EXPECT_FALSE(view_->m_bCancelNavigate);
}

TEST_F(BrowserViewTest, ANewWindowIsDivertedToOneBlockedEvent) {
  CreateView();
  FakePage& page = *engine_.page;
  const std::size_t before = page.navigations.size();
  // The request only starts a load in this view. The owner hears of it when the engine announces
  // that load, which the view then cancels as blocked.
  Events().OnNewWindow(L"http://portal.example/popup", true);
  // The view loads the address itself, marked for diversion.
  ASSERT_EQ(page.navigations.size(), before + 1);
  EXPECT_EQ(page.navigations.back().url, L"http://portal.example/popup");
  EXPECT_TRUE(view_->m_bDivertNext);
  EXPECT_TRUE(view_->m_bNavigatePending);
  EXPECT_TRUE(owner_.events.empty());

  // A skipped announcement does not consume the diversion, nor does the
  // page's own navigation of another address, which goes its ordinary way.
  EXPECT_FALSE(Events().OnBeforeNavigate(L"about:blank", "", false));
  EXPECT_FALSE(Events().OnBeforeNavigate(L"http://portal.example/frame", "", false));
  EXPECT_EQ(owner_.events.back().code, WN_BEFORE_NAVIGATE);
  EXPECT_TRUE(view_->m_bDivertNext);
  // The engine announces the window's address as it spells it.
  EXPECT_TRUE(Events().OnBeforeNavigate(L"http://Portal.Example:80/popup#top", "", false));
  ASSERT_EQ(owner_.events.size(), 2u);
  EXPECT_EQ(owner_.events[1].code, WN_NAVIGATE_BLOCKED);
  EXPECT_EQ(owner_.events[1].url, L"http://Portal.Example:80/popup#top");
  // The mark is used up by the one announcement it was meant for.
  EXPECT_FALSE(view_->m_bDivertNext);

  // The next announcement of the same address is ordinary again.
  EXPECT_FALSE(Events().OnBeforeNavigate(L"http://portal.example/popup", "", false));
  EXPECT_EQ(owner_.events.back().code, WN_BEFORE_NAVIGATE);
}

TEST_F(BrowserViewTest, TheGestureOfTheLastAnnouncementIsKept) {
  CreateView();
  struct Step {
    // When true, the step takes the diverted path and should end in a blocked event rather than an
    // ordinary one.
    bool newWindow;  // A new-window request for the address first.
    bool windowGesture, announcedGesture;
    bool kept;  // m_bUserGesture while the owner handles the event.
  };
  const Step steps[] = {
      {false, false, true, true},
      {false, false, false, false},
      // A diverted window carries the gesture of its request, not of the
      // view's own navigation to it.
      {true, true, false, true},
      {true, false, true, false},
  };
  std::vector<bool> seen;
  // The flag is sampled inside the notification, because that is when the owner would read it.
  owner_.onEvent = [&](unsigned) { seen.push_back(view_->m_bUserGesture); };
  for (const Step& step : steps) {
    if (step.newWindow) Events().OnNewWindow(L"http://portal.example/w", step.windowGesture);
    // In the third step the request carries a gesture and the announcement does not, and true is
    // kept. The fourth step swaps them and keeps false, so the request's value wins both ways.
    Events().OnBeforeNavigate(L"http://portal.example/w", "", step.announcedGesture);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), step.kept);
    EXPECT_EQ(owner_.events.back().code,
              step.newWindow ? unsigned{WN_NAVIGATE_BLOCKED} : unsigned{WN_BEFORE_NAVIGATE});
  }
  // One event for each step shows that the new-window request itself notifies nobody.
  EXPECT_EQ(seen.size(), std::size(steps));
}

TEST_F(BrowserViewTest, NewWindowsOnNoWebAddressOrThisMachineAreDropped) {
  CreateView();
  FakePage& page = *engine_.page;
  const app::Deployment portal;  // The demo portal's hosts, on localhost.
  // The deployment decides which hosts on this machine may open windows, so it must be set before
  // the requests below.
  view_->m_pDeployment = &portal;
  const std::size_t before = page.navigations.size();
  for (const wchar_t* url : {
           L"",
           L"about:blank",
           L"about:srcdoc",
           L"javascript:alert(1)",
           L"javascript:void(location='http://portal.example/')",
           L"data:text/html,x",
           L"file:///tmp/evil.desktop?.exe",
           L"ssh://portal.example/",
           L"a127.0.0.1b",
           L"http://127.0.0.1/x",
           L"http://127.0.0.2:8080/y",
           L"http://[::1]/",
           L"http://[::ffff:7f00:1]/",
           L"http://0.0.0.0/",
           L"http://2130706433/",
           L"http://0x7f.1/",
           L"http://localhost./",
           L"http://localhost:17808/",
       }) {
    SCOPED_TRACE(testing::Message() << std::string(url, url + wcslen(url)));
    Events().OnNewWindow(url, true);
    EXPECT_EQ(page.navigations.size(), before);
    // No mark may stay behind for a dropped request, or a later click could be taken for the
    // window and cancelled.
    EXPECT_FALSE(view_->m_bDivertNext);
  }
  EXPECT_TRUE(owner_.events.empty());
  // The player's next click goes where it leads, not to the outside browser.
  EXPECT_FALSE(Events().OnBeforeNavigate(
      L"http://localhost:17801/kdrs/wd/game.html?wd_entergame=1&wd_server=12", "", true));
  EXPECT_EQ(owner_.events.back().code, WN_BEFORE_NAVIGATE);

  // The deployment's own hosts may open windows, on this machine or not,
  // and so may hosts whose names merely contain a loopback address.
  for (const wchar_t* url :
       {L"http://localhost:17802/weibo?client=launcher", L"http://127.0.0.1.portal.example/"}) {
    SCOPED_TRACE(testing::Message() << std::string(url, url + wcslen(url)));
    Events().OnNewWindow(url, true);
    EXPECT_TRUE(view_->m_bDivertNext);
    EXPECT_EQ(page.navigations.back().url, url);
    // The announcement uses up the mark, so the next address starts from a clear state.
    EXPECT_TRUE(Events().OnBeforeNavigate(url, "", false));
    EXPECT_EQ(owner_.events.back().code, WN_NAVIGATE_BLOCKED);
  }
}

TEST_F(BrowserViewTest, AWindowTheEngineRefusesLeavesNoDiversionBehind) {
  CreateView();
  engine_.page->acceptNavigate = false;
  Events().OnNewWindow(L"http://portal.example/popup", true);
  // The view takes the mark back when the engine refuses the load. Otherwise the click on the same
  // address below would be diverted and cancelled.
  EXPECT_FALSE(view_->m_bDivertNext);
  EXPECT_FALSE(Events().OnBeforeNavigate(L"http://portal.example/popup", "", true));
  EXPECT_EQ(owner_.events.back().code, WN_BEFORE_NAVIGATE);
}

// Follows the record through two calls of Navigate. A completion is sent for the first commit
// after Navigate that is not the blank page, and a document event for finishes in the frame of
// that commit.
TEST_F(BrowserViewTest, TheNavigationRecordReportsCompletionOncePerNavigate) {
  CreateView();
  constexpr platform::WebFrame top = 100;
  // A second frame number stands for a frame inside the page.
  constexpr platform::WebFrame inner = 200;
  // Before any Navigate, nothing is recorded.
  Events().OnLoadCommitted(top, L"about:blank");
  Events().OnLoadFinished(top, L"about:blank");
  EXPECT_TRUE(owner_.events.empty());

  ASSERT_TRUE(view_->Navigate(L"http://localhost/a", ""));
  // A commit of the blank page does not use up the pending state, so the real page can still
  // report its completion.
  Events().OnLoadCommitted(top, L"about:blank");
  EXPECT_TRUE(view_->m_bNavigatePending);
  EXPECT_TRUE(owner_.events.empty());
  // A fragment after about:blank is another address.
  Events().OnLoadCommitted(top, L"http://localhost/a");
  EXPECT_FALSE(view_->m_bNavigatePending);
  EXPECT_EQ(view_->m_pTopFrame, top);
  ASSERT_EQ(owner_.events.size(), 1u);
  EXPECT_EQ(owner_.events[0].code, WN_NAVIGATE_COMPLETE);

  const int hidden = engine_.page->hideScrollBarCalls;
  Events().OnLoadFinished(inner, L"http://localhost/inner");
  EXPECT_EQ(owner_.events.size(), 1u);
  // An inner frame's finish is not reported, but the scroll bars are hidden again all the same.
  EXPECT_EQ(engine_.page->hideScrollBarCalls, hidden + 1);
  Events().OnLoadFinished(top, L"http://localhost/a");
  ASSERT_EQ(owner_.events.size(), 2u);
  EXPECT_EQ(owner_.events[1].code, WN_DOCUMENT_COMPLETE);

  // Later top-level pages: no second completion, but every document.
  Events().OnLoadCommitted(top, L"http://localhost/b");
  Events().OnLoadFinished(top, L"http://localhost/b");
  ASSERT_EQ(owner_.events.size(), 3u);
  EXPECT_EQ(owner_.events[2].code, WN_DOCUMENT_COMPLETE);

  // Navigate forgets the frame: its finish before the next commit says nothing.
  ASSERT_TRUE(view_->Navigate(L"http://localhost/c", ""));
  Events().OnLoadFinished(top, L"http://localhost/b");
  EXPECT_EQ(owner_.events.size(), 3u);
  // Commits compare the whole address with about:blank, so the fragment makes this a real page.
  // Announcements go by the prefix and would skip it.
  Events().OnLoadCommitted(top, L"about:blank#x");
  EXPECT_EQ(owner_.events.back().code, WN_NAVIGATE_COMPLETE);
}

TEST_F(BrowserViewTest, ADivertedWindowStillResetsTheRecord) {
  CreateView();
  ASSERT_TRUE(view_->Navigate(L"http://localhost/a", ""));
  // This commit ends the pending state, so a second completion can come only from a new Navigate.
  Events().OnLoadCommitted(1, L"http://localhost/a");
  owner_.events.clear();
  Events().OnNewWindow(L"http://portal.example/popup", false);
  Events().OnBeforeNavigate(L"http://portal.example/popup", "", false);
  // The diverted request went through Navigate, which set the pending state again. Cancelling the
  // load does not undo that, so the next commit reports a completion.
  Events().OnLoadCommitted(1, L"http://localhost/later");
  ASSERT_EQ(owner_.events.size(), 2u);
  EXPECT_EQ(owner_.events[0].code, WN_NAVIGATE_BLOCKED);
  EXPECT_EQ(owner_.events[1].code, WN_NAVIGATE_COMPLETE);
}

TEST_F(BrowserViewTest, FailuresExceptAbortsAreReported) {
  CreateView();
  // An aborted load was stopped rather than broken, so the owner is not told of an error.
  Events().OnLoadFailed(1, L"http://localhost/stopped", platform::WebLoadStatus::Aborted);
  EXPECT_TRUE(owner_.events.empty());
  // Set by hand because Owner copies the address from the view, and no Navigate has put this one
  // there.
  view_->m_strCurrentUrl = L"http://localhost:1/";
  Events().OnLoadFailed(1, L"http://localhost:1/", platform::WebLoadStatus::Failed);
  ASSERT_EQ(owner_.events.size(), 1u);
  EXPECT_EQ(owner_.events[0].code, WN_NAVIGATE_ERROR);
  EXPECT_EQ(owner_.events[0].url, L"http://localhost:1/");
}

TEST_F(BrowserViewTest, TitleIsPassedAsWideTextForTheCall) {
  CreateView();
  Events().OnTitleChanged(L"游戏 title");
  // An empty title is still sent, as a pointer to empty text, so the owner can clear an old one.
  Events().OnTitleChanged(L"");
  ASSERT_EQ(owner_.events.size(), 2u);
  EXPECT_EQ(owner_.events[0].code, WN_TITLE_CHANGE);
  EXPECT_EQ(owner_.events[0].title, L"游戏 title");
  EXPECT_EQ(owner_.events[1].title, L"");
}

TEST_F(BrowserViewTest, InputForTheViewIsForwardedAndOtherMessagesAreNot) {
  CreateView();
  FakePage& page = *engine_.page;
  platform::WindowClass inner;
  inner.name = L"Inner";
  inner.proc = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp,
                  platform::LParam lp) { return Windows().DefWindowProc(w, m, wp, lp); };
  ASSERT_TRUE(Windows().RegisterClass(inner));
  platform::CreateParams params;
  params.className = L"Inner";
  params.style = platform::WS_CHILD | platform::WS_VISIBLE;
  params.rect = {0, 0, 5, 5};
  // With WS_CHILD the owner field names the parent, which places this window inside the view's
  // own.
  params.owner = view_->m_hWnd;
  const platform::WindowHandle grandchild = Windows().CreateWindow(params);
  ASSERT_NE(grandchild, 0u);

  platform::Message onView{view_->m_hWnd, platform::WM_KEYDOWN, 0x43, 0};
  // The last mouse message still counts as input, and the window may be a descendant of the view
  // rather than the view itself.
  platform::Message inside{grandchild, platform::WM_MOUSELAST, 0, 0};
  platform::Message onParent{parent_, platform::WM_KEYUP, 9, 0};
  platform::Message notInput{view_->m_hWnd, platform::WM_TIMER, 1, 0};
  // One past the last key message, to pin the upper end of the key range.
  platform::Message justAfterKeys{view_->m_hWnd, platform::WM_KEYLAST + 1, 0, 0};
  EXPECT_EQ(view_->PreTranslateMessage(&onView), 1);
  EXPECT_EQ(view_->PreTranslateMessage(&inside), 1);
  EXPECT_EQ(view_->PreTranslateMessage(&onParent), 0);
  EXPECT_EQ(view_->PreTranslateMessage(&notInput), 0);
  EXPECT_EQ(view_->PreTranslateMessage(&justAfterKeys), 0);
  EXPECT_EQ(view_->PreTranslateMessage(nullptr), 0);
  // The rejected messages must not reach the page at all; a 0 result alone would not show that.
  ASSERT_EQ(page.translated.size(), 2u);
  EXPECT_EQ(page.translated[0].wParam, 0x43u);
  EXPECT_EQ(page.translated[1].window, grandchild);

  page.consumeInput = false;
  // The same message is still for the view, but the result is the page's own answer, so a key it
  // does not use stays available to the caller.
  EXPECT_EQ(view_->PreTranslateMessage(&onView), 0);
}

TEST_F(BrowserViewTest, ThePageFollowsTheWindowAndTakesFocus) {
  CreateView();
  FakePage& page = *engine_.page;
  ASSERT_TRUE(view_->SetWindowPos(platform::InsertAfter::None, 542, 202, 681, 427,
                                  platform::SWP_NOZORDER | platform::SWP_NOREDRAW));
  ASSERT_FALSE(page.moves.empty());
  // The arguments are x, y, width and height. Only the size, 681 by 427, reaches the page, whose
  // origin stays at 0,0 of the view's window.
  EXPECT_EQ(page.moves.back(), (platform::Rect{0, 0, 681, 427}));
  // Sizing the window directly works too: the page follows its messages.
  Windows().SetWindowPos(view_->m_hWnd, platform::InsertAfter::None, -1000, -1000, 0, 0,
                         platform::SWP_NOZORDER);
  // Moving to -1000 does not show in the page's rectangle, and a zero size is passed on rather
  // than skipped.
  EXPECT_EQ(page.moves.back(), (platform::Rect{0, 0, 0, 0}));
  view_->ShowWindow(platform::SW_HIDE);
  EXPECT_FALSE(page.shown);
  Windows().ShowWindow(view_->m_hWnd, platform::SW_SHOW);
  // Hiding went through the view and showing through the window system, and the page followed
  // both.
  EXPECT_TRUE(page.shown);

  Windows().SendMessage(view_->m_hWnd, platform::WM_SETFOCUS, 0, 0);
  // Exactly one call, so the sizing and showing above did not give the page the focus.
  EXPECT_EQ(page.focusCalls, 1);
  view_->Refresh();
  EXPECT_EQ(page.reloads, 1);
}

TEST_F(BrowserViewTest, ThePageGoesWithTheWindowEvenFromInsideItsOwnEvent) {
  CreateView();
  // The owner closes its window while the view announces a navigation.
  owner_.onEvent = [&](unsigned) { Windows().DestroyWindow(parent_); };
  // The hook destroys the parent, and with it the view's window and page, before this call
  // returns. The view must not touch the page after notifying, and must still return a plain
  // answer to the engine.
  EXPECT_FALSE(Events().OnBeforeNavigate(L"http://localhost/close", "", false));
  EXPECT_EQ(engine_.page, nullptr);
  EXPECT_EQ(engine_.destroyed, 1);
  // The view object itself lives on in view_. Its cleared handle and missing page are what make
  // the later Navigate fail instead of reaching a dead page.
  EXPECT_EQ(view_->m_hWnd, 0u);
  EXPECT_FALSE(view_->Navigate(L"http://localhost/after", ""));
  // A second view object can be created on a new parent afterwards.
  EXPECT_EQ(engine_.created, 1);
}

}  // namespace

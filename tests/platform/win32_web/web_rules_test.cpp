// The rules that turn the browser control's events into the page engine's,
// fed the events' arguments as plain data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32/web/web_event_rules.h"
#include "recording_events.h"

namespace {

using platform::win32::ControlEvents;
using webtest::RecordingEvents;

TEST(WebRulesTest, OwnerAndPageAddressesByScheme) {
  struct Case {
    const wchar_t* url;
    bool owner;
    bool page;
  };
  // The owner gets a shorter list than the page: about:blank must match exactly for it, so
  // about:blank#top and about:settings pass for the page alone. The case of the scheme does not
  // matter, but a leading space or a missing scheme refuses the address for both.
  const Case cases[] = {
      {L"http://portal.example/", true, true},
      {L"HTTPS://portal.example/x", true, true},
      {L"about:blank", true, true},
      {L"about:blank#top", false, true},
      {L"about:settings", false, true},
      {L"javascript:void(0)", false, true},
      {L"data:text/html,hi", false, true},
      {L"file:///C:/Windows/win.ini", false, false},
      {L"res://ieframe.dll/navcancl.htm", false, false},
      {L"mk:@MSITStore:C:\\x.chm::/a.htm", false, false},
      {L"vbscript:msgbox(1)", false, false},
      {L"ms-settings:privacy", false, false},
      {L" http://portal.example/", false, false},
      {L"//portal.example/", false, false},
      {L"C:\\Windows\\notepad.exe", false, false},
      {L"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::win32::OwnerMayLoad(c.url), c.owner) << c.url;
    EXPECT_EQ(platform::win32::PageMayLoad(c.url), c.page) << c.url;
  }
  const std::wstring withNul(L"http://a/\0file:", 15);
  EXPECT_FALSE(platform::win32::OwnerMayLoad(withNul));
  EXPECT_FALSE(platform::win32::PageMayLoad(withNul));
}

TEST(WebRulesTest, GesturesFromFlagsAndInputTimes) {
  EXPECT_FALSE(platform::win32::NewWindowByUser(0));
  EXPECT_FALSE(platform::win32::NewWindowByUser(0x4 | 0x10000));  // first, forced: a script's
  EXPECT_TRUE(platform::win32::NewWindowByUser(0x2 | 0x4));
  EXPECT_TRUE(platform::win32::NewWindowByUser(0x80));

  struct Case {
    std::uint32_t now;
    std::uint32_t input;
    bool recent;
  };
  // The age is now minus input in unsigned arithmetic, and 1000 still counts: 5000 - 4000 passes,
  // 5000 - 3999 = 1001 does not. Across the wrap 200 - 0xFFFFFF00 is 456, so recent, while an
  // input time ahead of now gives a huge age and is not.
  const Case cases[] = {
      {5000, 4500, true},        {5000, 4000, true},
      {5000, 3999, false},       {200, 0xFFFFFF00u, true},  // across the wrap
      {0xFFFFFF00u, 200, false}, {5000, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::win32::InputIsRecent(c.now, c.input), c.recent) << c.now << " " << c.input;
  }
}

TEST(WebRulesTest, StoppedLoadsAreAbortedEverythingElseFailed) {
  EXPECT_EQ(platform::win32::LoadStatusOf(platform::win32::kStatusAbort),
            platform::WebLoadStatus::Aborted);
  EXPECT_EQ(platform::win32::LoadStatusOf(platform::win32::kStatusTerminatedBind),
            platform::WebLoadStatus::Aborted);
  // The casts give the list one element type; a bare 0x800C0008 is unsigned and would not mix with
  // 404. HTTP statuses and negative codes alike end as Failed.
  for (const std::int32_t status :
       {404, 500, static_cast<std::int32_t>(0x800C0008u), static_cast<std::int32_t>(0x80040154u)}) {
    EXPECT_EQ(platform::win32::LoadStatusOf(status), platform::WebLoadStatus::Failed) << status;
  }
}

TEST(WebRulesTest, RefusedAddressesNeverReachTheOwner) {
  RecordingEvents owner;
  ControlEvents events(owner);
  // True cancels the navigation. The refusal comes before the owner is asked, for the top frame
  // and for an inner one, with the input flag set or not.
  EXPECT_TRUE(events.BeforeNavigate(true, L"file:///C:/secret.txt", "", true));
  EXPECT_TRUE(events.BeforeNavigate(false, L"res://ieframe.dll/dnserror.htm", "", false));
  EXPECT_TRUE(owner.lines.empty());
  EXPECT_TRUE(events.Url().empty());
}

TEST(WebRulesTest, NavigationsCarryTheOwnersAnswerBodyAndGesture) {
  RecordingEvents owner;
  ControlEvents events(owner);

  // The owner's own navigation is never the user's act, input or not.
  events.BeginOwnerNavigate(L"http://portal.example/login");
  // The address is known as soon as the owner starts, before the control has raised an event.
  EXPECT_EQ(events.Url(), L"http://portal.example/login");
  // The input flag is true here, yet the recorded line has no gesture, because the call falls
  // between BeginOwnerNavigate and EndOwnerNavigate. The next call, after the end, passes the same
  // flag and gets one.
  EXPECT_FALSE(events.BeforeNavigate(true, L"http://portal.example/login", "a=1&b=2", true));
  events.EndOwnerNavigate();

  EXPECT_FALSE(events.BeforeNavigate(true, L"http://portal.example/next", "", true));
  EXPECT_FALSE(events.BeforeNavigate(false, L"http://ads.example/frame", "", false));
  // From here the owner answers cancel, and BeforeNavigate hands that answer back. The line is
  // still recorded, since the owner has to be asked first.
  owner.cancelNavigation = true;
  EXPECT_TRUE(events.BeforeNavigate(true, L"http://portal.example/?wd_entergame=1", "", false));

  const std::vector<std::wstring> expected = {
      L"before http://portal.example/login",
      L"before http://portal.example/next gesture",
      L"before http://ads.example/frame",
      L"before http://portal.example/?wd_entergame=1",
  };
  EXPECT_EQ(owner.lines, expected);
  EXPECT_EQ(owner.posted.front(), "a=1&b=2");
  // Neither an inner frame nor a cancelled navigation moves the address.
  EXPECT_EQ(events.Url(), L"http://portal.example/next");
}

TEST(WebRulesTest, LoadsOfTheTopFrameAndOfInnerFrames) {
  RecordingEvents owner;
  ControlEvents events(owner);
  constexpr platform::WebFrame kTop = 0x1000;
  constexpr platform::WebFrame kInner = 0x2000;

  // Only the top frame's commit is reported, but finished documents are reported for both frames,
  // so the list below has one committed and two finished lines.
  events.NavigateComplete(kInner, false, L"http://ads.example/frame");
  events.NavigateComplete(kTop, true, L"http://portal.example/");
  events.DocumentComplete(kInner, L"http://ads.example/frame");
  events.DocumentComplete(kTop, L"http://portal.example/");
  // An inner frame's error is answered with true like the others but leaves no line.
  EXPECT_TRUE(events.NavigateError(kInner, false, L"http://ads.example/gone", 404));
  EXPECT_TRUE(events.NavigateError(kTop, true, L"http://portal.example/down", 0x800C0005));
  EXPECT_TRUE(
      events.NavigateError(kTop, true, L"http://portal.example/", platform::win32::kStatusAbort));
  events.TitleChange(L"登录");

  const std::vector<std::wstring> expected = {
      L"committed http://portal.example/", L"finished http://ads.example/frame",
      L"finished http://portal.example/",  L"failed http://portal.example/down",
      L"aborted http://portal.example/",   L"title 登录",
  };
  EXPECT_EQ(owner.lines, expected);
  // Five frames for six lines: the title is reported without a frame.
  const std::vector<platform::WebFrame> frames = {kTop, kInner, kTop, kTop, kTop};
  EXPECT_EQ(owner.frames, frames);
  EXPECT_EQ(events.Url(), L"http://portal.example/");
}

TEST(WebRulesTest, NewWindowsAreAlwaysCancelledAndReported) {
  RecordingEvents owner;
  ControlEvents events(owner);
  // NewWindow2 brings no address, so it is cancelled without a line; the expected list starts with
  // the first NewWindow3.
  EXPECT_TRUE(events.NewWindow2());
  EXPECT_TRUE(events.NewWindow3(L"http://qq.example/login", 0x2));
  EXPECT_TRUE(events.NewWindow3(L"http://ads.example/pop", 0x4));
  const std::vector<std::wstring> expected = {L"window http://qq.example/login gesture",
                                              L"window http://ads.example/pop"};
  EXPECT_EQ(owner.lines, expected);
  EXPECT_TRUE(ControlEvents::FileDownload(false));
  EXPECT_FALSE(ControlEvents::FileDownload(true));
}

TEST(WebRulesTest, ADetachedViewLoadsNothingAndTellsNoOne) {
  RecordingEvents owner;
  ControlEvents events(owner);
  events.Detach();
  // On an attached view this address would be allowed, as the scheme rule accepts it; the true
  // comes from Detach alone.
  EXPECT_TRUE(events.BeforeNavigate(true, L"http://portal.example/", "", true));
  EXPECT_TRUE(events.NewWindow3(L"http://portal.example/pop", 0x2));
  EXPECT_TRUE(events.NavigateError(1, true, L"http://portal.example/", 404));
  events.NavigateComplete(1, true, L"http://portal.example/");
  events.DocumentComplete(1, L"http://portal.example/");
  events.TitleChange(L"x");
  EXPECT_TRUE(owner.lines.empty());
}

}  // namespace

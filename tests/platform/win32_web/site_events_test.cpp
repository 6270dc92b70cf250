// The control's host answered and its events dispatched as the control
// delivers them (arguments last first, by reference where it passes them
// so), with no control: Wine cannot raise most of these events itself.
#include "platform/win32/web/browser_site.h"
// The Windows headers come first, through the site's header.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_events.h"

namespace {

using platform::win32::BrowserSite;
using platform::win32::ComPtr;
using webtest::RecordingEvents;

// A COM object standing for a frame of the control.
class FakeFrame : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Both interfaces give the same pointer, so the frame keeps one identity however it is asked
    // for. The load test compares frames by that pointer.
    if (iid != IID_IUnknown && iid != IID_IDispatch) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // The frames are members of the fixture, so the counts are fixed and Release never deletes.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }
};

// The arguments of one event, declared order; owns what it allocates.
class Arguments {
 public:
  // The by-reference values stay where they are while arguments point at them.
  Arguments() { values_.reserve(16); }
  ~Arguments() {
    for (VARIANT& value : values_) VariantClear(&value);
    // A by-reference argument only points into values_ or at cancel_, so it owns nothing. The
    // copies in reversed_ are not cleared at all, since they share their strings and arrays with
    // arguments_ and would free them twice.
    for (VARIANT& value : arguments_) {
      if ((value.vt & VT_BYREF) == 0) VariantClear(&value);
    }
  }
  Arguments& Frame(IDispatch* frame) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = frame;
    // Matches the Release that VariantClear makes in the destructor.
    frame->AddRef();
    arguments_.push_back(value);
    return *this;
  }
  Arguments& Text(const std::wstring& text, bool byReference) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return Add(value, byReference);
  }
  Arguments& Integer(LONG number, bool byReference) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return Add(value, byReference);
  }
  Arguments& Bytes(const std::string& bytes) {
    VARIANT value;
    VariantInit(&value);
    // An empty body stays VT_EMPTY, the form of a navigation that posts nothing, instead of
    // becoming an array of no elements.
    if (!bytes.empty()) {
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
      void* data = nullptr;
      SafeArrayAccessData(array, &data);
      std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
      // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed, so
      // VariantClear would fail on it.
      SafeArrayUnaccessData(array);
      value.vt = VT_ARRAY | VT_UI1;
      value.parray = array;
    }
    return Add(value, true);
  }
  Arguments& Cancel() {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BYREF | VT_BOOL;
    // The site writes its answer straight into this object, so it must stay in place from this
    // call until Send returns.
    value.pboolVal = &cancel_;
    arguments_.push_back(value);
    return *this;
  }
  Arguments& Empty() {
    VARIANT value;
    VariantInit(&value);
    return Add(value, true);
  }

  // DISPPARAMS holds arguments last first. For a navigation with seven of them, the cancel flag
  // added last lands at index 0 and the frame added first at index 6. The arguments are kept, and
  // the copy is rebuilt on each call.
  HRESULT Send(BrowserSite& site, DISPID id) {
    reversed_.assign(arguments_.rbegin(), arguments_.rend());
    DISPPARAMS params{reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
    return site.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }
  // True only for VARIANT_TRUE, so an untouched flag, still 7, does not count as cancelled.
  bool Cancelled() const { return cancel_ == VARIANT_TRUE; }
  VARIANT_BOOL cancel_ = 7;  // neither answer until the site writes one

 private:
  Arguments& Add(const VARIANT& value, bool byReference) {
    if (!byReference) {
      arguments_.push_back(value);
      return *this;
    }
    // The address of this element goes into the argument below. More than the 16 values reserved
    // would move the vector and leave the earlier arguments pointing at freed memory; the longest
    // event here uses five.
    values_.push_back(value);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &values_.back();
    arguments_.push_back(reference);
    return *this;
  }

  std::vector<VARIANT> values_;
  std::vector<VARIANT> arguments_;
  std::vector<VARIANT> reversed_;
};

// Drives a BrowserSite directly through Invoke and its host interfaces, with RecordingEvents as
// the owner. site_ is declared last and so destroyed first, while the owner, the frames and input_
// that it was given still exist.
class SiteEventsTest : public ::testing::Test {
 protected:
  SiteEventsTest() {
    // The lambda reads input_ when it is called, so a test can change the answer between two
    // events.
    site_.Attach(new BrowserSite(nullptr, owner_, [this] { return input_; }));
    site_->SetTopFrame(&top_);
  }

  HRESULT BeforeNavigate(IDispatch* frame, const std::wstring& url, const std::string& post,
                         Arguments& arguments) {
    // The declared order is frame, URL, flags, target frame name, posted data, headers, cancel.
    // All but the frame go by reference.
    arguments.Frame(frame).Text(url, true).Integer(0, true).Empty().Bytes(post).Empty().Cancel();
    return arguments.Send(*site_.Get(), DISPID_BEFORENAVIGATE2);
  }

  RecordingEvents owner_;
  bool input_ = false;
  FakeFrame top_;
  FakeFrame inner_;
  ComPtr<BrowserSite> site_;
};

TEST_F(SiteEventsTest, BeforeNavigateCarriesTheBodyAndTheOwnersAnswer) {
  // The body's bytes exactly, a NUL among them.
  const std::string body("a=1&b=2\0z", 9);
  Arguments allowed;
  input_ = true;
  ASSERT_EQ(BeforeNavigate(&top_, L"http://portal.example/form", body, allowed), S_OK);
  // Compared with VARIANT_FALSE itself, because Cancelled() would also be false if the site had
  // written nothing.
  EXPECT_EQ(allowed.cancel_, VARIANT_FALSE);

  owner_.cancelNavigation = true;
  input_ = false;
  Arguments refused;
  // An inner frame's navigation is put to the owner too, and its refusal reaches the control
  // through the cancel flag.
  BeforeNavigate(&inner_, L"http://portal.example/?wd_entergame=1", "", refused);
  EXPECT_TRUE(refused.Cancelled());

  // The owner would still refuse here, so the flag alone proves little. What shows that the site
  // decided by itself is that the expected list has no line for this address.
  Arguments local;
  BeforeNavigate(&top_, L"file:///C:/Windows/win.ini", "", local);
  EXPECT_TRUE(local.Cancelled());

  const std::vector<std::wstring> expected = {L"before http://portal.example/form gesture",
                                              L"before http://portal.example/?wd_entergame=1"};
  EXPECT_EQ(owner_.lines, expected);
  EXPECT_EQ(owner_.posted[0], body);
  EXPECT_EQ(owner_.posted[1], "");
  // The address stays that of the allowed navigation in the top frame; neither the refused inner
  // one nor the local file replaced it.
  EXPECT_EQ(site_->Events().Url(), L"http://portal.example/form");
}

TEST_F(SiteEventsTest, NewWindowsAreCancelledAndReportedWithTheirGesture) {
  Arguments second;
  Arguments third;
  // (new window, cancel, flags, referring URL, URL)
  third.Empty()
      .Cancel()
      .Integer(0x2, false)
      .Text(L"http://portal.example/", false)
      .Text(L"http://qq.example/login", false);
  ASSERT_EQ(third.Send(*site_.Get(), DISPID_NEWWINDOW3), S_OK);
  EXPECT_TRUE(third.Cancelled());
  // This event carries no address, so it is cancelled without a report, and the log keeps the
  // single line from the other one.
  second.Empty().Cancel();
  ASSERT_EQ(second.Send(*site_.Get(), DISPID_NEWWINDOW2), S_OK);
  EXPECT_TRUE(second.Cancelled());
  // input_ is false throughout this test, so the gesture has to come from the event's own flags.
  EXPECT_EQ(owner_.lines, std::vector<std::wstring>{L"window http://qq.example/login gesture"});
}

TEST_F(SiteEventsTest, LoadEventsNameTheirFrames) {
  // A commit in an inner frame is not reported: the expected list has no "committed" line for it,
  // although the same frame's finish is there.
  Arguments innerCommit;
  innerCommit.Frame(&inner_)
      .Text(L"http://ads.example/", true)
      .Send(*site_.Get(), DISPID_NAVIGATECOMPLETE2);
  Arguments topCommit;
  topCommit.Frame(&top_)
      .Text(L"http://portal.example/", true)
      .Send(*site_.Get(), DISPID_NAVIGATECOMPLETE2);
  Arguments innerDone;
  innerDone.Frame(&inner_)
      .Text(L"http://ads.example/", true)
      .Send(*site_.Get(), DISPID_DOCUMENTCOMPLETE);
  Arguments failed;
  // (frame, URL, target frame, status, cancel)
  failed.Frame(&top_).Text(L"http://portal.example/down", true).Empty().Integer(404, true).Cancel();
  ASSERT_EQ(failed.Send(*site_.Get(), DISPID_NAVIGATEERROR), S_OK);
  // Cancelling a failed navigation keeps the control from showing its own error page.
  EXPECT_TRUE(failed.Cancelled());
  Arguments stopped;
  stopped.Frame(&top_)
      .Text(L"http://portal.example/", true)
      .Empty()
      .Integer(static_cast<LONG>(0x80004004u), true)
      .Cancel();
  stopped.Send(*site_.Get(), DISPID_NAVIGATEERROR);
  EXPECT_TRUE(stopped.Cancelled());
  Arguments title;
  title.Text(L"选择服务器", false).Send(*site_.Get(), DISPID_TITLECHANGE);

  const std::vector<std::wstring> expected = {
      L"committed http://portal.example/", L"finished http://ads.example/",
      L"failed http://portal.example/down", L"aborted http://portal.example/", L"title 选择服务器"};
  EXPECT_EQ(owner_.lines, expected);
  // A frame is identified by its IUnknown pointer, which COM keeps the same for the life of an
  // object.
  const auto top = reinterpret_cast<platform::WebFrame>(static_cast<IUnknown*>(&top_));
  const auto inner = reinterpret_cast<platform::WebFrame>(static_cast<IUnknown*>(&inner_));
  // One for each reported load event: the top commit, the inner finish and the two top failures.
  // The dropped commit and the title add none.
  EXPECT_EQ(owner_.frames, (std::vector<platform::WebFrame>{top, inner, top, top}));
}

TEST_F(SiteEventsTest, MalformedEventsReportNothing) {
  // Two of the seven arguments, so the site must check the count before it reads the later ones.
  Arguments few;
  few.Frame(&top_).Text(L"http://portal.example/", true);
  EXPECT_EQ(few.Send(*site_.Get(), DISPID_BEFORENAVIGATE2), DISP_E_BADPARAMCOUNT);
  // The count is right for this event but neither type is. Only the silence is checked, not the
  // result.
  Arguments wrongTypes;
  wrongTypes.Integer(1, false).Integer(2, false);
  wrongTypes.Send(*site_.Get(), DISPID_NAVIGATECOMPLETE2);
  DISPPARAMS nothing{nullptr, nullptr, 0, 0};
  EXPECT_EQ(site_->Invoke(DISPID_TITLECHANGE, IID_NULL, 0, DISPATCH_METHOD, &nothing, nullptr,
                          nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // No parameter block at all is told apart from a block with no arguments, which gives the count
  // error above.
  EXPECT_EQ(site_->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                          nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_TRUE(owner_.lines.empty());
}

TEST_F(SiteEventsTest, DownloadsAreRefused) {
  Arguments file;
  file.Integer(0, false).Cancel();  // not a document: a file to save
  file.Send(*site_.Get(), DISPID_FILEDOWNLOAD);
  EXPECT_TRUE(file.Cancelled());

  ComPtr<IDownloadManager> manager;
  ASSERT_EQ(site_->QueryService(IID_IDownloadManager, IID_IDownloadManager,
                                reinterpret_cast<void**>(manager.GetAddressOf())),
            S_OK);
  // Success tells the control that the download has been taken care of, so it does not start its
  // own. The null arguments show that the answer does not depend on them.
  EXPECT_EQ(manager->Download(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0), S_OK);

  VARIANT control;
  VariantInit(&control);
  // Here a null parameter block is accepted, unlike for events: the control reads a property and
  // the answer comes back in the result.
  ASSERT_EQ(site_->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr,
                          &control, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(control.vt, VT_I4);
  // Bits are tested one by one, so the site may set further flags without breaking this.
  EXPECT_NE(control.lVal & DLCTL_NO_DLACTIVEXCTLS, 0);
  EXPECT_NE(control.lVal & DLCTL_SILENT, 0);
}

TEST_F(SiteEventsTest, HostAnswersHideTheChromeAndSilenceScripts) {
  DOCHOSTUIINFO info{};
  ASSERT_EQ(site_->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags & (DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER),
            static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER));
  EXPECT_EQ(info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO, 0u);
  // The second GetHostInfo must see the change, so the flags have to be worked out on each call
  // and not fixed when the site is made.
  site_->SetScrollBarsHidden();
  site_->GetHostInfo(&info);
  EXPECT_NE(info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO, 0u);
  POINT where{1, 1};
  // S_OK says that the host has dealt with the menu, so the control shows none.
  EXPECT_EQ(site_->ShowContextMenu(0, &where, nullptr, nullptr), S_OK);

  VARIANT keepRunning;
  VariantInit(&keepRunning);
  // Until the site is silent it declines both questions, here and in ShowMessage below, which
  // leaves the control to show its own dialogs.
  EXPECT_EQ(
      site_->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &keepRunning),
      OLECMDERR_E_NOTSUPPORTED);
  LRESULT answer = 0;
  EXPECT_EQ(site_->ShowMessage(nullptr, nullptr, nullptr, 1, nullptr, 0, &answer), S_FALSE);

  site_->SetSilent(true);
  EXPECT_EQ(
      site_->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &keepRunning),
      S_OK);
  EXPECT_EQ(keepRunning.vt, VT_BOOL);
  // True tells the control to go on running the page's scripts after the error.
  EXPECT_EQ(keepRunning.boolVal, VARIANT_TRUE);
  // With no one to ask, a box that offers a choice is answered with Cancel, so a script's question
  // is never agreed to on the user's behalf.
  EXPECT_EQ(
      site_->ShowMessage(nullptr, nullptr, nullptr, 1 /* OK and Cancel */, nullptr, 0, &answer),
      S_OK);
  EXPECT_EQ(answer, 2 /* cancelled */);
}

}  // namespace

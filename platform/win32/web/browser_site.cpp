/*
 * Hosts a web browser control in a window and turns what the control asks and reports into calls
 * on the owner's event object. The control obtains its site, frame, host-handler and event
 * interfaces from QueryInterface on one object, so its settings and reference count are shared by
 * them. Events arrive at Invoke, which guards the object's lifetime and passes them to OnEvent;
 * there the file's helpers unpack the variants, the event object is told, and a cancel answer is
 * written back into the control's own argument. Frames are told apart by COM identity, so
 * SetTopFrame has to run before an event can count as the top frame's.
 */
#include "platform/win32/web/browser_site.h"
// The Windows headers come in through the site's header, before the fence.

namespace platform::win32 {
namespace {

// What the control may fetch: pictures, video and sound of the page, and
// nothing that installs a program; it asks nothing and reports nothing.
constexpr LONG kDownloadControl =
    DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS | DLCTL_SILENT | DLCTL_NO_DLACTIVEXCTLS;

// Follows by-reference variants to the value they hold.
const VARIANT& Value(const VARIANT& argument) {
  // The walk stops after four steps, so a variant that refers to itself cannot loop forever. One
  // still nested deeper comes back as a reference to a variant, a type the readers below treat as
  // empty or zero.
  const VARIANT* value = &argument;
  for (int depth = 0;
       depth < 4 && value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr; ++depth) {
    value = value->pvarVal;
  }
  return *value;
}

// Argument `index` of an event as declared (the first is 0); the control
// passes them last first.
const VARIANT* Argument(const DISPPARAMS& params, UINT index, UINT declared) {
  // The count must match the declaration exactly, because positions are counted from the end: with
  // 7 declared, index 0 is rgvarg[6] and index 6, the cancel flag, is rgvarg[0]. With another
  // count the same index would name a different argument.
  if (params.rgvarg == nullptr || params.cArgs != declared || index >= declared) return nullptr;
  return &params.rgvarg[declared - 1 - index];
}

// An absent argument and one that is not text both read as empty, so callers that must tell them
// apart check Argument themselves.
std::wstring Text(const DISPPARAMS& params, UINT index, UINT declared) {
  const VARIANT* argument = Argument(params, index, declared);
  return argument != nullptr ? TextArgument(*argument) : std::wstring();
}

void SetCancel(const DISPPARAMS& params, UINT index, UINT declared, bool cancel) {
  if (const VARIANT* argument = Argument(params, index, declared)) SetBoolOutput(*argument, cancel);
}

// The pointer is borrowed from the event's arguments: no reference is added, so it must not be
// released or kept past the event. IDispatch derives from IUnknown and both share the variant's
// storage, so punkVal serves either type.
IUnknown* ObjectArgument(const VARIANT& argument) {
  const VARIANT& value = Value(argument);
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) return value.punkVal;
  if (value.vt == (VT_BYREF | VT_DISPATCH) && value.ppdispVal != nullptr) return *value.ppdispVal;
  return nullptr;
}

}  // namespace

// Accepts a string held directly or by reference. A null BSTR is a valid way to write an empty
// string, so it is tested before it is read.
std::wstring TextArgument(const VARIANT& argument) {
  const VARIANT& value = Value(argument);
  const BSTR* text = nullptr;
  if (value.vt == VT_BSTR) text = &value.bstrVal;
  if (value.vt == (VT_BYREF | VT_BSTR)) text = value.pbstrVal;
  if (text == nullptr || *text == nullptr) return {};
  // A text with a NUL inside would name something else to every later call.
  std::wstring result(*text, SysStringLen(*text));
  // SysStringLen counts the whole string, embedded NULs included, so the cut has to be made here:
  // "ab", NUL, "cd" arrives as five characters and leaves as "ab".
  if (result.find(L'\0') != std::wstring::npos) result.resize(result.find(L'\0'));
  return result;
}

std::string BytesArgument(const VARIANT& argument) {
  const VARIANT& value = Value(argument);
  SAFEARRAY* array = nullptr;
  if (value.vt == (VT_ARRAY | VT_UI1)) array = value.parray;
  if (value.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && value.pparray != nullptr) {
    array = *value.pparray;
  }
  // The bounds read below are those of dimension 1, which describe the full size only when there
  // is no other dimension.
  if (array == nullptr || SafeArrayGetDim(array) != 1) return {};
  LONG lower = 0;
  LONG upper = -1;
  // An array without elements has its upper bound one below its lower, such as 0 and -1, and gives
  // an empty result.
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower) {
    return {};
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return {};
  // Both bounds are inclusive, so 0 to 4 is five bytes. The subtraction is done in 64 bits because
  // a negative lower bound with a large upper one would overflow a LONG. The bytes are copied
  // while the array is locked; the pointer is not valid after the unlock.
  std::string bytes(static_cast<const char*>(data),
                    static_cast<std::size_t>(static_cast<LONGLONG>(upper) - lower + 1));
  SafeArrayUnaccessData(array);
  return bytes;
}

std::int32_t IntegerArgument(const VARIANT& argument) {
  const VARIANT& value = Value(argument);
  switch (value.vt) {
    case VT_I4:
    case VT_INT:
      return value.lVal;
    case VT_UI4:
    case VT_UINT:
      // The bits are kept, so a value above 2147483647 turns negative here. The NewWindow3 case
      // casts its flags back to unsigned and gets the original bits.
      return static_cast<std::int32_t>(value.ulVal);
    case VT_BYREF | VT_I4:
      return value.plVal != nullptr ? *value.plVal : 0;
    case VT_I2:
      return value.iVal;
    default:
      return 0;
  }
}

// VARIANT_TRUE is -1, not 1, so the value is chosen by name instead of being converted from the
// C++ bool.
void SetBoolOutput(const VARIANT& argument, bool value) {
  if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal != nullptr) {
    *argument.pboolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
}

// COM promises that asking one object for IUnknown gives the same pointer whichever interface the
// question came through, while other interface pointers of that object may differ. The reference
// is dropped on return, so the number keeps nothing alive: it may be compared but not called
// through, and it could be reused once the object is gone.
WebFrame IdentityOf(IUnknown* object) {
  if (object == nullptr) return 0;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&identity)))) return 0;
  return reinterpret_cast<WebFrame>(identity.Get());
}

// Goes from browser to document to body, and gives up quietly at the first step that is not there.
// This works on the loaded document, so it has to be repeated for each new one.
void HideDocumentScrollBars(IDispatch* browser) {
  ComPtr<IWebBrowser2> frame;
  if (browser == nullptr || FAILED(browser->QueryInterface(IID_PPV_ARGS(&frame)))) return;
  ComPtr<IDispatch> documentObject;
  if (FAILED(frame->get_Document(&documentObject)) || !documentObject) return;
  ComPtr<IHTMLDocument2> document;
  if (FAILED(documentObject.As(&document))) return;
  ComPtr<IHTMLElement> body;
  if (FAILED(document->get_body(&body)) || !body) return;
  ComPtr<IHTMLBodyElement> bodyElement;
  // The body of a frameset page is a frameset element, which does not have this interface; such a
  // page is left as it is.
  if (FAILED(body.As(&bodyElement))) return;
  // The string stays ours after the call, so it is freed here whether or not the property was set.
  BSTR no = SysAllocString(L"no");
  bodyElement->put_scroll(no);
  SysFreeString(no);
}

BrowserSite::BrowserSite(HWND host, WebEvents& events, InputProbe recentInput)
    : host_(host), events_(events), recentInput_(std::move(recentInput)) {}

// Each base interface has its own table, so the cast decides which pointer goes out, and a plain
// cast to IUnknown would be ambiguous. IUnknown is answered through IOleClientSite each time,
// which keeps the object's identity constant. The event interface is a pure dispatch interface, so
// IDispatch serves it.
STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (iid == IID_IDocHostUIHandler) {
    *out = static_cast<IDocHostUIHandler*>(this);
  } else if (iid == IID_IDocHostShowUI) {
    *out = static_cast<IDocHostShowUI*>(this);
  } else if (iid == IID_IOleCommandTarget) {
    *out = static_cast<IOleCommandTarget*>(this);
  } else if (iid == IID_IServiceProvider) {
    *out = static_cast<IServiceProvider*>(this);
  } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
    *out = static_cast<IDispatch*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // The caller receives its own reference and must release it.
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // The count is copied to a local because the member no longer exists after the delete.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

// Out pointers are cleared even on refusal, as COM callers expect; the other refusing methods
// below do the same.
STDMETHODIMP BrowserSite::GetContainer(IOleContainer** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = host_;
  return S_OK;
}

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                           LPRECT position, LPRECT clip,
                                           LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
      info == nullptr) {
    return E_POINTER;
  }
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame pointer handed out is this same object, and the control will release it, so it needs
  // a reference of its own.
  AddRef();
  *document = nullptr;
  // The control fills the whole client area, whose origin is 0,0. The clip is the same rectangle,
  // so nothing is cut off, and the null document window means that the frame serves as the
  // document window too.
  GetClientRect(host_, position);
  *clip = *position;
  info->cb = sizeof(OLEINPLACEFRAMEINFO);
  info->fMDIApp = FALSE;
  // The host is normally a child window, so the top-level window above it is reported as the
  // frame.
  info->hwndFrame = GetAncestor(host_, GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

// Drops the reference, so ActiveObject gives null afterwards and keyboard input is no longer
// offered to an inactive object.
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() {
  activeObject_.Reset();
  return S_OK;
}

STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
  // The assignment adds a reference to the new object and releases the previous one; a null object
  // just clears it.
  activeObject_ = object;
  return S_OK;
}

STDMETHODIMP BrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
  if (info == nullptr) return E_POINTER;
  info->cbSize = sizeof(DOCHOSTUIINFO);
  info->dwFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER |
                  DOCHOSTUIFLAG_NO3DOUTERBORDER | DOCHOSTUIFLAG_DISABLE_SCRIPT_INACTIVE;
  // This only affects answers given after SetScrollBarsHidden. OnEvent also hides the bars in each
  // document as it completes.
  if (scrollBarsHidden_) info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
  info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  info->pchHostCss = nullptr;
  info->pchHostNS = nullptr;
  return S_OK;
}

STDMETHODIMP BrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
  if (key != nullptr) *key = nullptr;
  // S_FALSE with a null key leaves the control on its default registry settings.
  return S_FALSE;
}

STDMETHODIMP BrowserSite::GetDropTarget(IDropTarget*, IDropTarget** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetExternal(IDispatch** out) {
  // Pages get no object of the launcher's.
  if (out != nullptr) *out = nullptr;
  return S_FALSE;
}

STDMETHODIMP BrowserSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) {
  if (out != nullptr) *out = nullptr;
  // S_FALSE tells the control that the address was not changed and its own is to be used.
  return S_FALSE;
}

STDMETHODIMP BrowserSite::FilterDataObject(IDataObject*, IDataObject** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;
}

STDMETHODIMP BrowserSite::ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD type, LPOLESTR, DWORD,
                                      LRESULT* result) {
  // S_FALSE lets the control show its own message box; S_OK below says that the message was dealt
  // with. The type is masked first because it also carries icon bits: an alert with MB_OK and an
  // icon still answers IDOK, and a box with OK and Cancel answers IDCANCEL.
  if (!silent_) return S_FALSE;
  // Answered as dismissed: an alert is gone, a confirmation is refused.
  if (result != nullptr) *result = (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
  return S_OK;
}

STDMETHODIMP BrowserSite::QueryStatus(const GUID* group, ULONG, OLECMD[], OLECMDTEXT*) {
  return group != nullptr && *group == CGID_DocHostCommandHandler ? OLECMDERR_E_NOTSUPPORTED
                                                                  : OLECMDERR_E_UNKNOWNGROUP;
}

STDMETHODIMP BrowserSite::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT* out) {
  if (group == nullptr || *group != CGID_DocHostCommandHandler) return OLECMDERR_E_UNKNOWNGROUP;
  // When not silent, the call falls through to "not supported" and the control handles the script
  // error itself.
  if (id == OLECMDID_SHOWSCRIPTERROR && silent_) {
    // The error is not shown and the page's scripts keep running.
    if (out != nullptr) {
      // Frees whatever the variant already held before its type is overwritten, which would
      // otherwise leak.
      VariantClear(out);
      out->vt = VT_BOOL;
      out->boolVal = VARIANT_TRUE;
    }
    return S_OK;
  }
  return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP BrowserSite::QueryService(REFGUID service, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The control asks its site for this service when a download begins; Download then answers that
  // it has been taken over.
  if (service == IID_IDownloadManager && iid == IID_IDownloadManager) {
    *out = static_cast<IDownloadManager*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::Download(IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR,
                                   LPCOLESTR, UINT) {
  // Taken over and dropped: nothing a page offers is ever saved.
  return S_OK;
}

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return S_OK;
}

STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

// No names or type information are needed, since the control calls Invoke with fixed, published
// ids.
STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
  // Must come before the test for negative ids below, because this id is itself negative and would
  // be refused there.
  if (id == DISPID_AMBIENT_DLCONTROL) {
    if (result == nullptr) return E_POINTER;
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = kDownloadControl;
    return S_OK;
  }
  // Every other ambient property keeps the control's default.
  if (id < 0) return DISP_E_MEMBERNOTFOUND;
  if (params == nullptr) return E_INVALIDARG;
  // The owner may let go of the view during the call: this site and the
  // control stay until it returns.
  ComPtr<BrowserSite> self(this);
  // A count and not a flag, because handling one event can make the control raise another inside
  // it. InCallback then stays true until the outermost call returns.
  ++callDepth_;
  const HRESULT answer = OnEvent(id, *params);
  // Done before `self` goes out of scope: its release may delete this object, and callDepth_ with
  // it.
  --callDepth_;
  return answer;
}

bool BrowserSite::IsTopFrame(const VARIANT& frame) const {
  const WebFrame identity = IdentityOf(ObjectArgument(frame));
  // 0 stands for "no object", so two missing identities never match. Until SetTopFrame has run, no
  // frame counts as the top one.
  return identity != 0 && identity == topFrame_;
}

void BrowserSite::HideScrollBarsOf(const VARIANT& frame) const {
  IUnknown* object = ObjectArgument(frame);
  ComPtr<IDispatch> browser;
  if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&browser)))) {
    HideDocumentScrollBars(browser.Get());
  }
}

// An event that lacks an argument it depends on is rejected before the owner hears of it. The
// arguments belong to the control and are valid only during this call.
HRESULT BrowserSite::OnEvent(DISPID id, const DISPPARAMS& params) {
  switch (id) {
    case DISPID_BEFORENAVIGATE2: {
      // (frame, URL, flags, target frame, post data, headers, cancel)
      constexpr UINT kArgs = 7;
      const VARIANT* frame = Argument(params, 0, kArgs);
      const VARIANT* post = Argument(params, 4, kArgs);
      if (frame == nullptr || post == nullptr) return DISP_E_BADPARAMCOUNT;
      // Calling an empty std::function throws, so a site built without a probe reports no recent
      // input.
      const bool recent = recentInput_ && recentInput_();
      const bool cancel = events_.BeforeNavigate(IsTopFrame(*frame), Text(params, 1, kArgs),
                                                 BytesArgument(*post), recent);
      // Written for both answers, so a refusal and a permission each replace whatever the control
      // had put there.
      SetCancel(params, 6, kArgs, cancel);
      return S_OK;
    }
    case DISPID_NEWWINDOW2:
      // (new window, cancel): no window is ever handed out.
      SetCancel(params, 1, 2, events_.NewWindow2());
      return S_OK;
    case DISPID_NEWWINDOW3: {
      // (new window, cancel, flags, referring URL, URL)
      constexpr UINT kArgs = 5;
      const VARIANT* flags = Argument(params, 2, kArgs);
      if (flags == nullptr) return DISP_E_BADPARAMCOUNT;
      // Cancelled before the owner hears of it, which may end the view.
      SetCancel(params, 1, kArgs, true);
      // Both values are read out of the arguments before the owner is called. The URL is the last
      // of the five, so it sits in rgvarg[0].
      events_.NewWindow3(Text(params, 4, kArgs),
                         static_cast<std::uint32_t>(IntegerArgument(*flags)));
      return S_OK;
    }
    case DISPID_NAVIGATECOMPLETE2: {
      // (frame, URL)
      const VARIANT* frame = Argument(params, 0, 2);
      if (frame == nullptr) return DISP_E_BADPARAMCOUNT;
      // Frames inside the page raise this event too, so the owner gets the frame's identity along
      // with whether it is the top one.
      events_.NavigateComplete(IdentityOf(ObjectArgument(*frame)), IsTopFrame(*frame),
                               Text(params, 1, 2));
      return S_OK;
    }
    case DISPID_DOCUMENTCOMPLETE: {
      // (frame, URL)
      const VARIANT* frame = Argument(params, 0, 2);
      if (frame == nullptr) return DISP_E_BADPARAMCOUNT;
      // Done before the owner is told, while the document just loaded is still in place.
      if (scrollBarsHidden_) HideScrollBarsOf(*frame);
      events_.DocumentComplete(IdentityOf(ObjectArgument(*frame)), Text(params, 1, 2));
      return S_OK;
    }
    case DISPID_NAVIGATEERROR: {
      // (frame, URL, target frame, status, cancel)
      constexpr UINT kArgs = 5;
      const VARIANT* frame = Argument(params, 0, kArgs);
      const VARIANT* status = Argument(params, 3, kArgs);
      if (frame == nullptr || status == nullptr) return DISP_E_BADPARAMCOUNT;
      // Cancelling keeps the control from going on to its own error page. It is written first,
      // because the owner's handler may end the view.
      SetCancel(params, 4, kArgs, true);
      events_.NavigateError(IdentityOf(ObjectArgument(*frame)), IsTopFrame(*frame),
                            Text(params, 1, kArgs), IntegerArgument(*status));
      return S_OK;
    }
    case DISPID_TITLECHANGE:
      // (text)
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      events_.TitleChange(Text(params, 0, 1));
      return S_OK;
    case DISPID_FILEDOWNLOAD: {
      // (active document, cancel)
      const VARIANT* active = Argument(params, 0, 2);
      if (active == nullptr) return DISP_E_BADPARAMCOUNT;
      const VARIANT& value = Value(*active);
      // VARIANT_FALSE is 0 and anything else counts as true. A value that is not a Boolean reads
      // as false.
      const bool document = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
      SetCancel(params, 1, 2, ControlEvents::FileDownload(document));
      return S_OK;
    }
    default:
      // Every other event is accepted and ignored.
      return S_OK;
  }
}

}  // namespace platform::win32

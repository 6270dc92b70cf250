// The browser control's host: the client site, in-place site and frame in a
// host window of ours, the host user-interface answers, the command target
// that keeps scripts silent, the download manager that saves nothing, and
// the one dispatch interface that serves the control's ambient properties
// and its DWebBrowserEvents2 events.
#pragma once

#include <windows.h>
// The rest of the Windows headers after <windows.h>.
#include <docobj.h>
#include <downloadmgr.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>
#include <servprov.h>
#include <wrl/client.h>

#include "platform/windows/names_fence.h"
// The platform headers after the fence.
#include <atomic>
#include <functional>
#include <string>

#include "platform/win32/web/web_event_rules.h"

namespace platform::win32 {

using Microsoft::WRL::ComPtr;

// Reads the arguments of the control's events, which come by value or by
// reference; each gives an empty or zero value for anything else.
std::wstring TextArgument(const VARIANT& argument);
// The bytes of a one-dimensional array of bytes (a posted body).
std::string BytesArgument(const VARIANT& argument);
std::int32_t IntegerArgument(const VARIANT& argument);
// Sets a by-reference Boolean output; nothing for any other argument.
void SetBoolOutput(const VARIANT& argument, bool value);
// The identity of a COM object, for comparing frames; 0 for none.
WebFrame IdentityOf(IUnknown* object);

class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler,
                          public IDocHostShowUI,
                          public IOleCommandTarget,
                          public IServiceProvider,
                          public IDownloadManager,
                          public IDispatch {
 public:
  // Tells whether the user's own input just happened (see InputIsRecent).
  using InputProbe = std::function<bool()>;

  // `host` is the window the control sits in. Starts with one reference,
  // the caller's.
  BrowserSite(HWND host, WebEvents& events, InputProbe recentInput);

  // The control whose top frame this site hosts; its events name frames
  // compared with it.
  void SetTopFrame(IUnknown* control) { topFrame_ = IdentityOf(control); }
  ControlEvents& Events() { return events_; }
  HWND Host() const { return host_; }
  // The in-place object the control announced, for keyboard input.
  IOleInPlaceActiveObject* ActiveObject() const { return activeObject_.Get(); }

  void SetSilent(bool silent) { silent_ = silent; }
  void SetScrollBarsHidden() { scrollBarsHidden_ = true; }
  // Inside one of the control's callbacks: the control must not be closed
  // before it returns.
  bool InCallback() const { return callDepth_ > 0; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override;
  STDMETHODIMP GetContainer(IOleContainer** out) override;
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, for the in-place site and the frame alike.
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: a frame with no menus, tool
  // space or status line.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override {
    return S_OK;
  }
  STDMETHODIMP HideUI() override { return S_OK; }
  STDMETHODIMP UpdateUI() override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override;
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override;
  STDMETHODIMP GetExternal(IDispatch** out) override;
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override;
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override;

  // IDocHostShowUI
  STDMETHODIMP ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD type, LPOLESTR, DWORD,
                           LRESULT* result) override;
  STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }

  // IOleCommandTarget
  STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                           OLECMDTEXT* text) override;
  STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;

  // IServiceProvider
  STDMETHODIMP QueryService(REFGUID service, REFIID iid, void** out) override;

  // IDownloadManager
  STDMETHODIMP Download(IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR, LPCOLESTR,
                        UINT) override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override;

 private:
  ~BrowserSite() = default;
  HRESULT OnEvent(DISPID id, const DISPPARAMS& params);
  bool IsTopFrame(const VARIANT& frame) const;
  // Hides the scroll bars of the document in `frame` (a browser object).
  void HideScrollBarsOf(const VARIANT& frame) const;

  std::atomic<ULONG> references_{1};
  HWND host_;
  ControlEvents events_;
  InputProbe recentInput_;
  WebFrame topFrame_ = 0;
  ComPtr<IOleInPlaceActiveObject> activeObject_;
  bool silent_ = false;
  bool scrollBarsHidden_ = false;
  int callDepth_ = 0;
};

// Hides the scroll bars of the document a browser object (the control or
// one of its frames) shows; nothing when it shows none.
void HideDocumentScrollBars(IDispatch* browser);

}  // namespace platform::win32

#include "platform/win32/web/web_event_rules.h"

#include <initializer_list>

namespace platform::win32 {
namespace {

constexpr std::wstring_view kBlankPage = L"about:blank";

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

wchar_t LowerAscii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

// The scheme of an absolute address, lower-cased; empty when the text does
// not begin with one (a letter, then letters, digits, "+", "-" or ".", then
// ":"). Nothing before the scheme is skipped: an address the control would
// read with leading blanks is not one of ours.
std::wstring Scheme(std::wstring_view url) {
  const std::size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos || colon == 0 || !IsAsciiLetter(url[0])) return {};
  std::wstring scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = url[i];
    const bool allowed =
        IsAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!allowed) return {};
    scheme.push_back(LowerAscii(c));
  }
  return scheme;
}

bool SchemeIsOneOf(std::wstring_view url, std::initializer_list<std::wstring_view> names) {
  const std::wstring scheme = Scheme(url);
  if (scheme.empty()) return false;
  for (const std::wstring_view name : names) {
    if (scheme == name) return true;
  }
  return false;
}

}  // namespace

bool OwnerMayLoad(std::wstring_view url) {
  if (url.find(L'\0') != std::wstring_view::npos) return false;
  return url == kBlankPage || SchemeIsOneOf(url, {L"http", L"https"});
}

bool PageMayLoad(std::wstring_view url) {
  if (url.find(L'\0') != std::wstring_view::npos) return false;
  return SchemeIsOneOf(url, {L"http", L"https", L"about", L"data", L"blob", L"javascript"});
}

bool NewWindowByUser(std::uint32_t flags) {
  return (flags & (kNewWindowUserInitiated | kNewWindowUserRequested)) != 0;
}

bool InputIsRecent(std::uint32_t nowMs, std::uint32_t lastInputMs) {
  // The unsigned difference stays right across the tick count's wrap.
  return nowMs - lastInputMs <= kGestureWindowMs;
}

WebLoadStatus LoadStatusOf(std::int32_t status) {
  return status == kStatusAbort || status == kStatusTerminatedBind ? WebLoadStatus::Aborted
                                                                   : WebLoadStatus::Failed;
}

void ControlEvents::BeginOwnerNavigate(const std::wstring& url) {
  ownerNavigating_ = true;
  url_ = url;
}

bool ControlEvents::BeforeNavigate(bool topFrame, const std::wstring& url,
                                   const std::string& postData, bool recentInput) {
  if (events_ == nullptr || !PageMayLoad(url)) return true;
  const bool gesture = recentInput && !ownerNavigating_;
  // Gathered before the owner hears of it: the owner may drop the view.
  WebEvents& events = *events_;
  const bool cancel = events.OnBeforeNavigate(url, postData, gesture);
  if (!cancel && topFrame) url_ = url;
  return cancel;
}

bool ControlEvents::NewWindow3(const std::wstring& url, std::uint32_t flags) {
  if (events_ != nullptr) events_->OnNewWindow(url, NewWindowByUser(flags));
  return true;
}

void ControlEvents::NavigateComplete(WebFrame frame, bool topFrame, const std::wstring& url) {
  if (events_ == nullptr || !topFrame) return;
  url_ = url;
  events_->OnLoadCommitted(frame, url);
}

void ControlEvents::DocumentComplete(WebFrame frame, const std::wstring& url) {
  if (events_ != nullptr) events_->OnLoadFinished(frame, url);
}

bool ControlEvents::NavigateError(WebFrame frame, bool topFrame, const std::wstring& url,
                                  std::int32_t status) {
  if (events_ != nullptr && topFrame) events_->OnLoadFailed(frame, url, LoadStatusOf(status));
  return true;
}

void ControlEvents::TitleChange(const std::wstring& title) {
  if (events_ != nullptr) events_->OnTitleChanged(title);
}

}  // namespace platform::win32

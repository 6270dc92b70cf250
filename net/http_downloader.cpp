#include "net/http_downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "app/deployment.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "net/download_pool.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/web_store.h"

namespace net {
namespace {

constexpr char kUserAgent[] = "HTTPDownloader";
constexpr char kFormContentType[] =
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8;";
constexpr std::size_t kMaxHostOrPath = 2048;
constexpr std::size_t kMaxUserOrPassword = 512;
constexpr std::size_t kCookieLength = 28;
constexpr long kMaxRedirects = 5;
constexpr long kReceiveBuffer = 100 * 1024;
constexpr std::chrono::milliseconds kIdleWake{10000};
constexpr int kRetryPauseSteps = 10;
constexpr std::chrono::milliseconds kRetryPauseStep{100};
// Longer time limits are taken as this, which keeps the deadline and the
// library's time-out in range.
constexpr std::chrono::milliseconds kLongestTimeLimit{std::chrono::hours(24 * 7)};

HTTPDownloader::Clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
  return HTTPDownloader::Clock::now() +
         std::clamp(limit, std::chrono::milliseconds(0), kLongestTimeLimit);
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;
using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;
using ListPtr = std::unique_ptr<curl_slist, ListCleanup>;

// Length of one part of a parsed address; 0 when the address has none.
std::size_t PartLength(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return 0;
  const std::size_t length = std::string_view(text).size();
  curl_free(text);
  return length;
}

// The address split into scheme, host, port, credentials, path and query;
// null when it cannot be split, is not http or https, or a part is longer
// than a connection accepts.
UrlPtr SplitUrl(const std::wstring& address, bool& secure) {
  UrlPtr url(curl_url());
  if (!url) return nullptr;
  // Addresses may carry blanks (a report's time of day); they go on the
  // wire as %20, as desktop HTTP stacks send them.
  std::string narrow;
  for (const char c : app::WideToAnsi(address)) {
    if (c == ' ') {
      narrow += "%20";
    } else {
      narrow += c;
    }
  }
  if (curl_url_set(url.get(), CURLUPART_URL, narrow.c_str(), 0) != CURLUE_OK) return nullptr;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
    return nullptr;
  }
  const std::string_view schemeText(scheme);
  const bool http = schemeText == "http";
  secure = schemeText == "https";
  curl_free(scheme);
  if (!http && !secure) return nullptr;
  if (PartLength(url.get(), CURLUPART_HOST) > kMaxHostOrPath ||
      PartLength(url.get(), CURLUPART_PATH) + PartLength(url.get(), CURLUPART_QUERY) + 1 >
          kMaxHostOrPath ||
      PartLength(url.get(), CURLUPART_USER) > kMaxUserOrPassword ||
      PartLength(url.get(), CURLUPART_PASSWORD) > kMaxUserOrPassword) {
    return nullptr;
  }
  return url;
}

// Everything after the address's last "/", query included.
std::wstring LastSegment(const std::wstring& address) {
  const std::size_t slash = address.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : address.substr(slash + 1);
}

// A header value never carries a line break: one in an outside address
// would otherwise start a header of its own.
std::string HeaderValue(std::string text) {
  const std::size_t brk = text.find_first_of("\r\n");
  if (brk != std::string::npos) text.resize(brk);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A Content-Length value: decimal digits only. At most 15 digits (under a
// petabyte), so the percentage's "done * 100" cannot overflow.
std::optional<std::int64_t> ParseLength(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The state of one attempt between libcurl's callbacks: the status and
// length of the final response, the local file and how much of the
// announced body is still due.
class Transfer {
 public:
  Transfer(HTTPDownloader& worker, DownloadRequest& request, CURL* curl)
      : m_worker(worker), m_request(request), m_curl(curl) {}

  static std::size_t HeaderThunk(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnHeader(std::string_view(data, size * count));
  }
  static std::size_t BodyThunk(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
  }
  static int ProgressThunk(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Seen about once a second even while the server is silent, so a stop
    // request never waits for a blocked transfer.
    return static_cast<Transfer*>(self)->m_worker.IsStopSet() ? 1 : 0;
  }

  std::int32_t Finish(CURLcode code, bool secure);

 private:
  std::size_t OnHeader(std::string_view line);
  std::size_t OnBody(const char* data, std::size_t size);
  bool Begin();
  bool End(std::int32_t result) {
    m_result = result;
    return false;
  }
  void NameFile();
  std::int32_t ClassifyFailure(CURLcode code, bool secure) const;

  HTTPDownloader& m_worker;
  DownloadRequest& m_request;
  CURL* m_curl;
  std::optional<std::int32_t> m_result;
  // Of the response whose headers are being read.
  long m_nStatus = 0;
  bool m_bLocation = false;
  std::optional<std::int64_t> m_contentLength;
  bool m_bLengthInvalid = false;
  // The headers of the response that carries the body have all arrived.
  bool m_bFinalHeaders = false;
  // Status, naming and length were checked and the file is open.
  bool m_bBegun = false;
  std::int64_t m_nLength = 0;
  std::int64_t m_nRemaining = 0;
  // The local file being written; closed on every path.
  platform::OutputFile m_file;
};

std::size_t Transfer::OnHeader(std::string_view line) {
  if (StartsWithNoCase(line, "HTTP/")) {
    // Every response of the exchange (interim, redirect, final) starts
    // afresh.
    m_nStatus = 0;
    m_bLocation = false;
    m_contentLength.reset();
    m_bLengthInvalid = false;
    m_bFinalHeaders = false;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      const std::string_view code = line.substr(space + 1, 3);
      if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        m_nStatus = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
      }
    }
  } else if (StartsWithNoCase(line, "Content-Length:")) {
    const auto value = ParseLength(line.substr(15));
    if (!value || (m_contentLength && *m_contentLength != *value)) {
      m_bLengthInvalid = true;
    } else {
      m_contentLength = value;
    }
  } else if (StartsWithNoCase(line, "Location:")) {
    m_bLocation = !Trim(line.substr(9)).empty();
  } else if (Trim(line).empty()) {
    const bool interim = m_nStatus >= 100 && m_nStatus < 200;
    const bool followed = m_nStatus >= 300 && m_nStatus < 400 && m_bLocation;
    m_bFinalHeaders = !interim && !followed;
  }
  return line.size();
}

// Status check, naming and creation of the file, once the final response's
// headers are in.
bool Transfer::Begin() {
  long status = 0;
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0 || status >= 400) return End(DL_ERR_RESPONSE);
  if (m_request.strFile.empty()) return End(DL_OK);
  NameFile();
  if (!m_contentLength || m_bLengthInvalid) return End(DL_ERR_RESPONSE);
  if (*m_contentLength > m_request.maxBytes) return End(DL_ERR_RESPONSE);
  if (m_worker.IsStopSet()) return End(DL_CANCELLED);
  if (!m_file.Create(app::WideToAnsi(m_request.strFile))) return End(DL_ERR_CREATE_FILE);
  m_nLength = *m_contentLength;
  m_nRemaining = m_nLength;
  m_bBegun = true;
  return true;
}

void Transfer::NameFile() {
  if (m_request.bNameFromUrl) {
    m_request.strFile =
        app::EnsureTrailingBackslash(m_request.strFile) + LastSegment(m_request.strUrl);
  } else if (m_request.bUniqueName) {
    m_request.strFile = app::EnsureTrailingBackslash(m_request.strFile) + app::NewGuidText() +
                        L"_" + LastSegment(m_request.strUrl);
  }
}

std::size_t Transfer::OnBody(const char* data, std::size_t size) {
  // Returning less than was given ends the transfer.
  constexpr std::size_t kAbort = 0;
  if (!m_bBegun && !Begin()) return kAbort;
  // The chunk libcurl hands over is counted and reported in blocks, then
  // written straight from libcurl's buffer in one call: a system call per
  // small block would make the transfer markedly slower.
  for (std::size_t done = 0; done < size;) {
    if (m_worker.IsStopSet()) return End(DL_CANCELLED), kAbort;
    const std::size_t block = std::min(HTTPDownloader::kReadBlock, size - done);
    // More than the server announced: the length or the body is wrong. The
    // announced length is within the request's cap, so this also cuts a
    // body that would grow past it.
    if (static_cast<std::int64_t>(block) > m_nRemaining) return End(DL_ERR_READ), kAbort;
    m_nRemaining -= static_cast<std::int64_t>(block);
    if (m_request.pfnCallback) {
      const std::int64_t percent =
          std::clamp<std::int64_t>((m_nLength - m_nRemaining) * 100 / m_nLength, 0, 100);
      m_request.pfnCallback(m_request.pContext, m_request.nTag, DL_EVENT_PROGRESS, 0,
                            static_cast<std::intptr_t>(percent));
    }
    done += block;
  }
  if (!m_file.Write({data, size})) return End(DL_ERR_WRITE), kAbort;
  return size;
}

std::int32_t Transfer::Finish(CURLcode code, bool secure) {
  if (m_result) return *m_result;
  if (code == CURLE_ABORTED_BY_CALLBACK) return DL_CANCELLED;
  if (code != CURLE_OK && !m_bFinalHeaders) return ClassifyFailure(code, secure);
  // The body may be empty (no body callback came), or it broke off.
  if (!m_bBegun && !Begin()) return *m_result;
  if (m_nRemaining > 0) return DL_ERR_READ;
  // The whole announced body is in. A server that keeps the connection
  // open after it (and so runs into the low-speed limit) does not spoil it.
  if (code != CURLE_OK && code != CURLE_OPERATION_TIMEDOUT) return DL_ERR_READ;
  return m_file.Close() ? DL_OK : DL_ERR_WRITE;
}

std::int32_t Transfer::ClassifyFailure(CURLcode code, bool secure) const {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return DL_ERR_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(m_curl, secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                        &connected);
      return connected > 0 ? DL_ERR_RESPONSE : DL_ERR_CONNECT;
    }
    case CURLE_SEND_ERROR:
    case CURLE_OUT_OF_MEMORY:
      return DL_ERR_REQUEST;
    default:
      // No usable status line: nothing came back, or not HTTP, or a
      // redirect that could not be followed.
      return DL_ERR_RESPONSE;
  }
}

// The request's extra header lines, in libcurl's list.
class HeaderList {
 public:
  bool Add(const std::string& header) {
    curl_slist* const grown = curl_slist_append(m_list.get(), header.c_str());
    if (!grown) return false;
    (void)m_list.release();
    m_list.reset(grown);
    return true;
  }
  curl_slist* Get() const { return m_list.get(); }

 private:
  ListPtr m_list;
};

// The connection: the split address (with any user name and password it
// carries), http and https only, certificates verified, bounded waits. The
// whole attempt ends at the deadline however slowly the server trickles.
bool SetConnection(CURL* h, CURLU* url, const TransferLimits& limits,
                   HTTPDownloader::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - HTTPDownloader::Clock::now());
  // Never 0, which would mean no limit at all.
  const long timeout = static_cast<long>(std::max<std::int64_t>(left.count(), 1));
  return curl_easy_setopt(h, CURLOPT_CURLU, url) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         (limits.caFile.empty() ||
          curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.c_str()) == CURLE_OK) &&
         curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(limits.connectTimeout.count())) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                          static_cast<long>(limits.lowSpeedTime.count())) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
}

// What every request shares. Redirects are followed (a download host may
// move its files) but never from https down to plain http. The connection
// is closed after the response and the body's length is checked here, not
// by libcurl, so that a body longer than announced is noticed instead of
// silently cut. No "Expect: 100-continue" delays a POST.
bool SetCommonRequest(CURL* h, bool secure, HeaderList& headers) {
  return curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") ==
             CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
         headers.Add("Connection: close") && headers.Add("Expect:");
}

bool SetPost(CURL* h, const DownloadRequest& request, HeaderList& headers) {
  return curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.pPostData.get()) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(request.nPostLen)) == CURLE_OK &&
         headers.Add(kFormContentType);
}

// The first GET after a page went to the portal's browser carries that page
// as its referrer and, when that page is on one of the deployment's hosts,
// stores a cookie for it. The test, the copy and the clearing are one step
// under the hand-off lock, so exactly one transfer consumes the flag; a
// failure leaves the flag set.
bool ApplyReferrer(app::HandOff* handOff, HeaderList& headers) {
  if (!handOff) return true;
  std::wstring page;
  std::wstring cookie;
  {
    const std::lock_guard guard(handOff->lock);
    if (!handOff->openedInPlatformBrowser) return true;
    if (!headers.Add("Referer: " + HeaderValue(app::WideToAnsi(handOff->lastOpenedUrl)))) {
      return false;
    }
    page = handOff->lastOpenedUrl;
    cookie = handOff->adapterDigest.substr(0, kCookieLength);
    handOff->openedInPlatformBrowser = false;
  }
  // The adapter digest is the portal's to read: it goes only to a page on
  // one of the deployment's hosts, never to whatever a page handed over.
  const std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(page);
  if (!parsed || !app::IsOnDeploymentHost(*parsed, app::GetDeployment())) return true;
  // Outside the lock: the store may have to wait for the UI thread.
  if (platform::WebStore* const store = platform::GetWebStore()) store->SetCookie(page, cookie);
  return true;
}

bool SetCallbacks(CURL* h, Transfer& transfer) {
  return curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::BodyThunk) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::ProgressThunk) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

void RunWorkLoop(void* worker) { static_cast<HTTPDownloader*>(worker)->WorkLoop(); }

}  // namespace

HTTPDownloader::HTTPDownloader(CDownloadPool* pool, TransferLimits limits, app::HandOff* handOff)
    : m_pPool(pool), m_limits(std::move(limits)), m_pHandOff(handOff) {
  InitCurlOnce();
  m_thread.SetThreadFunction(&RunWorkLoop, this);
}

// Every handle (address, transfer, header list, file) is owned by a local
// object, so each return below closes what was opened so far.
std::int32_t HTTPDownloader::Download(DownloadRequest& request, Clock::time_point deadline) {
  bool secure = false;
  const UrlPtr url = SplitUrl(request.strUrl, secure);
  if (!url) return DL_ERR_CONNECT;

  const CurlPtr curl(curl_easy_init());
  if (!curl) return DL_ERR_CONNECT;
  if (IsStopSet()) return DL_CANCELLED;

  CURL* const h = curl.get();
  if (!SetConnection(h, url.get(), m_limits, deadline)) return DL_ERR_CONNECT;
  if (IsStopSet()) return DL_CANCELLED;

  HeaderList headers;
  if (!SetCommonRequest(h, secure, headers)) return DL_ERR_REQUEST;
  if (request.pPostData) {
    if (!SetPost(h, request, headers)) return DL_ERR_REQUEST;
  } else {
    if (curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) != CURLE_OK) return DL_ERR_REQUEST;
    if (!ApplyReferrer(m_pHandOff, headers)) return DL_ERR_REQUEST;
  }
  if (curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get()) != CURLE_OK) return DL_ERR_REQUEST;
  if (IsStopSet()) return DL_CANCELLED;

  Transfer transfer(*this, request, h);
  if (!SetCallbacks(h, transfer)) return DL_ERR_REQUEST;
  const CURLcode code = curl_easy_perform(h);
  return transfer.Finish(code, secure);
}

std::int32_t HTTPDownloader::Download(DownloadRequest& request) {
  return Download(request, DeadlineAfter(request.timeLimit));
}

void HTTPDownloader::WorkLoop() {
  while (!IsStopSet()) {
    // The queue is looked at before each wait, and a wake given meanwhile
    // stays set, so no request is missed.
    std::unique_ptr<DownloadRequest> request = m_pPool ? m_pPool->TakeRequest() : nullptr;
    if (!request) {
      m_wake.Wait(kIdleWake);
      continue;
    }
    DownloadRequest& r = *request;
    if (r.pfnCallback) r.pfnCallback(r.pContext, r.nTag, DL_EVENT_STARTED, 0, 0);

    // A negative retry count still gets its one attempt. The time limit
    // covers the whole request: no attempt starts after the deadline, so a
    // slow server holds this worker no longer than that, retries or not.
    const std::int32_t retries = std::max<std::int32_t>(r.nRetry, 0);
    const Clock::time_point deadline = DeadlineAfter(r.timeLimit);
    const auto timeLeft = [deadline] { return Clock::now() < deadline; };
    std::int32_t result = DL_CANCELLED;
    for (std::int32_t attempt = 0; attempt <= retries && !IsStopSet();) {
      result = Download(r, deadline);
      if (result == DL_OK) break;
      ++attempt;
      if (attempt > retries) break;
      for (int step = 0; step < kRetryPauseSteps && !IsStopSet() && timeLeft(); ++step) {
        std::this_thread::sleep_for(kRetryPauseStep);
      }
      if (!timeLeft()) break;
    }

    const bool stopped = IsStopSet();
    if (!stopped && r.pfnCallback) {
      r.pfnCallback(r.pContext, r.nTag, DL_EVENT_FINISHED, result,
                    reinterpret_cast<std::intptr_t>(&r));
    }
    // A file removal, never a folder's: when the naming step did not run, the
    // path is the caller's folder, which must survive.
    if ((result != DL_OK || stopped) && r.bDeleteOnFail && !r.strFile.empty()) {
      platform::RemoveFile(app::WideToAnsi(r.strFile));
    }
  }
}

}  // namespace net

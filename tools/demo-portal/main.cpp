// The demo portal: a local stand-in for the game portal's seven hosts, for
// trying the launcher and for end-to-end tests. Every host serves every path
// below; the request log names the host a request reached.
//
//   /kdrs/wd/index.html and other pages   files under the pages folder
//   /Orlo/kdrs/official/app.ini            the version file
//   /Orlo/kdrs/official/Orlokdrs.exe       the signed demo installer (chosen variant)
//   /demo/installer/<variant>.exe          each installer variant, signed for the offer
//   /ps.gif                                statistics reports
//   /web/ajax70, /web/ajax71               union reports
//   /demo/config?version=&range=&variant=  changes the offer while running
//   /demo/status/<code>                    answers with that HTTP status
//   /demo/stall                            accepts and never answers
//   /demo/case, /demo/attachment/<name>,   what the hostile pages act out, a
//   /demo/redirect?to=, /hostile/beacon    download, a redirect, their reports
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/demo-portal/case_board.h"
#include "tools/demo-portal/installer_builder.h"
#include "tools/demo-portal/request_log.h"
#include "upgrade/installer_format.h"

namespace portal {
namespace {

namespace fs = std::filesystem;

struct HostRole {
  const char* name;       // command-line flag without "--", and the log's host name
  const char* deployKey;  // key in the deployment file's [Hosts] section
};

constexpr std::array<HostRole, 7> kRoles = {{
    {"web", "Web"},
    {"login", "Login"},
    {"gamelist", "GameList"},
    {"download", "Download"},
    {"statistics", "Statistics"},
    {"union", "UnionStatistics"},
    {"wechat", "WeChat"},
}};

constexpr int kDefaultBasePort = 17801;

// The paths of the login page and of the outside sign-in pages, which the
// hostile pages can stand in for.
constexpr const char* kLoginPath = "/kdrs/wd/index.html";
constexpr std::array<const char*, 3> kSignInPaths = {"/qq", "/weibo", "/connect/qrconnect"};

// How long a page waiting for the next case is kept waiting at most.
constexpr auto kCaseWait = std::chrono::seconds(20);

struct Options {
  std::array<int, kRoles.size()> ports{};
  std::string logPath;
  std::string deploymentPath;
  std::string version = "3.0.0.1";
  std::string range;
  std::string variant = "good";
  std::string recordDir;
  // A program to serve as the installer instead of the demo script.
  std::string payloadPath;
  std::string pagesDir = KX_PORTAL_PAGES_DIR;
  std::string keyPath = KX_PORTAL_DEMO_KEY;
  std::string installerPath;      // a signed installer served as "good"; empty: the demo script
  std::set<std::string> stalled;  // host names whose every request stalls
  std::set<std::string> down;     // host names that do not listen
  int outsidePort = -1;           // the host outside the deployment; -1: none
  std::string loginPage;          // page file served at the login path instead
  std::string signInPage;         // page file served at the sign-in paths instead
  std::string caseText;           // the first case of the hostile pages
};

void PrintUsage() {
  std::cerr << "usage: demo-portal [--base PORT] [--web PORT] [--login PORT] [--gamelist PORT]\n"
               "         [--download PORT] [--statistics PORT] [--union PORT] [--wechat PORT]\n"
               "         [--log FILE] [--write-deployment FILE] [--version-offer V]\n"
               "         [--upgrade-range R] [--installer-variant good|tampered|wrongkey|\n"
               "         truncated|unsigned|replay|relabelled|oldformat]\n"
               "         [--installer-record DIR] [--installer-payload FILE]\n"
               "         [--installer FILE] [--pages DIR] [--key PEM]\n"
               "         [--stall HOST,...|all] [--down HOST,...] [--outside PORT]\n"
               "         [--login-page FILE] [--sign-in-page FILE] [--case JSON]\n"
               "  --base PORT gives the seven hosts PORT, PORT+1, ... in the order above;\n"
               "  port 0 picks free ports. The chosen ports are printed on one line:\n"
               "  \"demo-portal ready web=P login=P ...\".\n"
               "  The installers are signed for the offered version V (digits and dots).\n"
               "  --installer-payload FILE signs that program instead of the demo script.\n"
               "  --installer FILE serves FILE, an installer signed with sign-installer, as\n"
               "  it is as the good variant, and makes the others from its installer part.\n";
}

bool ParseNumber(const std::string& text, long max, int& number) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > max) return false;
  number = static_cast<int>(value);
  return true;
}

bool ParsePort(const std::string& text, int& port) { return ParseNumber(text, 65535, port); }

// Only names and types that are safe in a header line, whatever the query says.
bool IsPlainToken(const std::string& text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_' || c == '/' || c == '+';
    if (!plain) return false;
  }
  return true;
}

std::set<std::string> ParseHostList(const std::string& text) {
  std::set<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "all") {
      for (const auto& role : kRoles) out.insert(role.name);
    } else if (!item.empty()) {
      out.insert(item);
    }
  }
  return out;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  bool base = false;
  std::array<bool, kRoles.size()> given{};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return false;
    if (i + 1 >= argc) {
      std::cerr << "demo-portal: " << arg << " needs a value\n";
      return false;
    }
    const std::string value = argv[++i];
    bool known = true;
    if (arg == "--base") {
      int port = 0;
      if (!ParsePort(value, port) || port + static_cast<int>(kRoles.size()) > 65536) return false;
      for (std::size_t r = 0; r < kRoles.size(); ++r) {
        if (!given[r]) o.ports[r] = port == 0 ? 0 : port + static_cast<int>(r);
      }
      base = true;
    } else if (arg == "--log") {
      o.logPath = value;
    } else if (arg == "--write-deployment") {
      o.deploymentPath = value;
    } else if (arg == "--version-offer") {
      o.version = value;
    } else if (arg == "--upgrade-range") {
      o.range = value;
    } else if (arg == "--installer-variant") {
      o.variant = value;
    } else if (arg == "--installer-record") {
      o.recordDir = value;
    } else if (arg == "--installer-payload") {
      o.payloadPath = value;
    } else if (arg == "--installer") {
      o.installerPath = value;
    } else if (arg == "--pages") {
      o.pagesDir = value;
    } else if (arg == "--key") {
      o.keyPath = value;
    } else if (arg == "--stall") {
      o.stalled = ParseHostList(value);
    } else if (arg == "--down") {
      o.down = ParseHostList(value);
    } else if (arg == "--outside") {
      if (!ParsePort(value, o.outsidePort)) return false;
    } else if (arg == "--login-page") {
      o.loginPage = value;
    } else if (arg == "--sign-in-page") {
      o.signInPage = value;
    } else if (arg == "--case") {
      o.caseText = value;
    } else {
      known = false;
      for (std::size_t r = 0; r < kRoles.size(); ++r) {
        if (arg == std::string("--") + kRoles[r].name) {
          if (!ParsePort(value, o.ports[r])) return false;
          given[r] = true;
          known = true;
        }
      }
    }
    if (!known) {
      std::cerr << "demo-portal: unknown option " << arg << "\n";
      return false;
    }
  }
  if (!base) {
    for (std::size_t r = 0; r < kRoles.size(); ++r) {
      if (!given[r]) o.ports[r] = kDefaultBasePort + static_cast<int>(r);
    }
  }
  return true;
}

bool ReadFile(const fs::path& path, std::string& out) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

// Writes `text` to `path` through a new file and a rename, so a reader that
// sees the file sees all of it.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

const char* ContentTypeFor(const fs::path& path) {
  static const std::map<std::string, const char*> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto it = kTypes.find(path.extension().string());
  return it == kTypes.end() ? "text/html; charset=utf-8" : it->second;
}

// Finds the page file for a request path: the file itself, the path with
// ".html" added, or the folder's index.html. Paths that climb out of the
// pages folder are refused.
bool FindPage(const fs::path& pagesDir, const std::string& requestPath, fs::path& found) {
  if (requestPath.empty() || requestPath[0] != '/' || requestPath.find('\0') != std::string::npos) {
    return false;
  }
  const fs::path relative = fs::path(requestPath.substr(1)).lexically_normal();
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  std::error_code ec;
  for (const fs::path& candidate : {pagesDir / relative, pagesDir / (relative.string() + ".html"),
                                    pagesDir / relative / "index.html"}) {
    if (fs::is_regular_file(candidate, ec)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

// The smallest transparent GIF, the usual answer of a statistics pixel.
const std::string& PixelGif() {
  static const std::string kGif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
      "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      43);
  return kGif;
}

// Lets stalled requests wait until the portal shuts down.
class StallGate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::minutes(10), [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class Portal {
 public:
  // Serves `installers`, built from `installerPayload` with `keyPem` for the
  // offered version, and builds them anew when the offer changes. With
  // `signedInstaller` (a publisher's signed file) they are built around it.
  Portal(Options options, std::string installerPayload, std::string signedInstaller,
         std::string keyPem, std::map<std::string, std::string> installers)
      : options_(std::move(options)),
        installerPayload_(std::move(installerPayload)),
        signedInstaller_(std::move(signedInstaller)),
        keyPem_(std::move(keyPem)),
        installers_(std::move(installers)),
        cases_(options_.caseText) {}

  RequestLog& Log() { return log_; }
  StallGate& Gate() { return gate_; }
  CaseBoard& Cases() { return cases_; }

  void Handle(const std::string& host, int port, const httplib::Request& req,
              httplib::Response& res) {
    log_.Append(host, port, req);
    if (options_.stalled.count(host) != 0 || req.path == "/demo/stall") {
      gate_.Wait();
      res.status = 503;
      return;
    }
    const std::string& path = req.path;
    if (path == "/Orlo/kdrs/official/app.ini") {
      std::lock_guard lock(mutex_);
      res.set_content("[version]\r\ncurrentversion=" + options_.version +
                          "\r\nupgraderange=" + options_.range + "\r\n",
                      "text/plain");
      return;
    }
    if (path == "/Orlo/kdrs/official/Orlokdrs.exe") {
      std::string variant;
      {
        std::lock_guard lock(mutex_);
        variant = options_.variant;
      }
      ServeInstaller(variant, res);
      return;
    }
    static const std::string kInstallerPrefix = "/demo/installer/";
    if (path.rfind(kInstallerPrefix, 0) == 0 && path.size() > kInstallerPrefix.size() + 4 &&
        path.compare(path.size() - 4, 4, ".exe") == 0) {
      ServeInstaller(
          path.substr(kInstallerPrefix.size(), path.size() - kInstallerPrefix.size() - 4), res);
      return;
    }
    if (path == "/ps.gif") {
      res.set_content(PixelGif(), "image/gif");
      return;
    }
    if (path == "/web/ajax70" || path == "/web/ajax71") {
      res.set_content("{\"code\":0}", "application/json");
      return;
    }
    if (path == "/demo/config") {
      Configure(req, res);
      return;
    }
    if (HandleHostile(req, res)) return;
    static const std::string kStatusPrefix = "/demo/status/";
    if (path.rfind(kStatusPrefix, 0) == 0) {
      int code = 0;
      if (ParsePort(path.substr(kStatusPrefix.size()), code) && code >= 100 && code <= 599) {
        res.status = code;
        res.set_content("status " + std::to_string(code) + "\n", "text/plain");
        return;
      }
    }
    const std::string standIn = StandInFor(path);
    ServePage(standIn.empty() ? path : "/" + standIn, res);
  }

 private:
  void ServePage(const std::string& path, httplib::Response& res) {
    fs::path page;
    if (FindPage(options_.pagesDir, path, page)) {
      std::string body;
      if (ReadFile(page, body)) {
        res.set_content(body, ContentTypeFor(page));
        return;
      }
    }
    res.status = 404;
    res.set_content("not found\n", "text/plain");
  }

  // The hostile page that stands in for the login page or a sign-in page at
  // `path`; empty when the real page is served.
  std::string StandInFor(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (path == kLoginPath) return options_.loginPage;
    for (const char* signIn : kSignInPaths) {
      if (path == signIn) return options_.signInPage;
    }
    return {};
  }

  // What the hostile pages need beside pages: the case to act out, a place
  // to report to, a download and a redirect. False for any other path.
  bool HandleHostile(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (path == "/demo/case") {
      res.set_header("Cache-Control", "no-store");
      int after = -1;
      if (req.has_param("after") && !ParseNumber(req.get_param_value("after"), 1L << 30, after)) {
        after = -1;
      }
      res.set_content(cases_.Read(after, kCaseWait), "application/json");
      return true;
    }
    if (path == "/hostile/beacon") {
      res.set_header("Cache-Control", "no-store");
      res.set_content(PixelGif(), "image/gif");
      return true;
    }
    if (path == "/demo/redirect" && req.has_param("to")) {
      res.set_redirect(req.get_param_value("to"), 302);
      return true;
    }
    static const std::string kAttachmentPrefix = "/demo/attachment/";
    if (path.rfind(kAttachmentPrefix, 0) == 0) {
      const std::string name = path.substr(kAttachmentPrefix.size());
      const std::string type =
          req.has_param("type") ? req.get_param_value("type") : std::string("text/plain");
      if (!IsPlainToken(name) || name.find('/') != std::string::npos || !IsPlainToken(type)) {
        res.status = 400;
        res.set_content("bad attachment\n", "text/plain");
        return true;
      }
      res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
      res.set_content("hostile attachment " + name + "\n", type);
      return true;
    }
    return false;
  }

  // A stand-in page must be a page of the pages folder; empty restores the
  // real page, and no parameter keeps the one in place.
  bool IsStandIn(const httplib::Request& req, const char* param) const {
    if (!req.has_param(param)) return true;
    const std::string page = req.get_param_value(param);
    fs::path found;
    return page.empty() || FindPage(options_.pagesDir, "/" + page, found);
  }

  void ServeInstaller(const std::string& variant, httplib::Response& res) {
    std::string body;
    {
      std::lock_guard lock(mutex_);
      const auto it = installers_.find(variant);
      if (it == installers_.end()) {
        res.status = 404;
        res.set_content("no such installer\n", "text/plain");
        return;
      }
      body = it->second;
    }
    res.set_content(body, "application/octet-stream");
  }

  // Changes are checked first and made together, so a refused request
  // changes nothing.
  void Configure(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> installers;
    if (req.has_param("version")) {
      installers = BuildVariants(req.get_param_value("version"));
      if (installers.empty()) {
        res.status = 400;
        res.set_content("the version is no version an installer can be signed for\n", "text/plain");
        return;
      }
    }
    if (req.has_param("variant") && installers_.count(req.get_param_value("variant")) == 0) {
      res.status = 400;
      res.set_content("unknown variant\n", "text/plain");
      return;
    }
    if (!IsStandIn(req, "login-page") || !IsStandIn(req, "sign-in-page")) {
      res.status = 400;
      res.set_content("no such page\n", "text/plain");
      return;
    }
    if (req.has_param("version")) {
      options_.version = req.get_param_value("version");
      installers_ = std::move(installers);
    }
    if (req.has_param("range")) options_.range = req.get_param_value("range");
    if (req.has_param("variant")) options_.variant = req.get_param_value("variant");
    if (req.has_param("login-page")) options_.loginPage = req.get_param_value("login-page");
    if (req.has_param("sign-in-page")) options_.signInPage = req.get_param_value("sign-in-page");
    std::string caseLine;
    if (req.has_param("case")) {
      caseLine = "case=" + std::to_string(cases_.Set(req.get_param_value("case"))) + "\n";
    }
    res.set_content("version=" + options_.version + "\nrange=" + options_.range +
                        "\nvariant=" + options_.variant + "\nlogin-page=" + options_.loginPage +
                        "\nsign-in-page=" + options_.signInPage + "\n" + caseLine,
                    "text/plain");
  }

  Options options_;
  std::map<std::string, std::string> BuildVariants(const std::string& version) const {
    return signedInstaller_.empty() ? BuildInstallerVariants(installerPayload_, version, keyPem_)
                                    : BuildVariantsAround(signedInstaller_, version, keyPem_);
  }

  const std::string installerPayload_;
  const std::string signedInstaller_;
  const std::string keyPem_;
  std::map<std::string, std::string> installers_;
  std::mutex mutex_;
  RequestLog log_;
  StallGate gate_;
  CaseBoard cases_;
};

// A free loopback port with nothing listening on it, for a host that is down.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Starts answering for the host `name` on `requested` (0: a free port) of
// 127.0.0.1, and of ::1 when the same port is free there; the port, or -1.
int Listen(Portal& portal, const std::string& name, int requested,
           std::vector<std::unique_ptr<httplib::Server>>& servers) {
  auto v4 = std::make_unique<httplib::Server>();
  const int port = requested == 0 ? v4->bind_to_any_port("127.0.0.1")
                                  : (v4->bind_to_port("127.0.0.1", requested) ? requested : -1);
  if (port <= 0) {
    std::cerr << "demo-portal: cannot listen for " << name << " on port " << requested << "\n";
    return -1;
  }
  const auto handler = [&portal, name, port](const httplib::Request& req, httplib::Response& res) {
    portal.Handle(name, port, req, res);
  };
  const auto attach = [&handler](httplib::Server& server) {
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
  };
  attach(*v4);
  servers.push_back(std::move(v4));
  // "localhost" may resolve to ::1 first; answer there too when the same
  // port is free on it.
  auto v6 = std::make_unique<httplib::Server>();
  if (v6->bind_to_port("::1", port)) {
    attach(*v6);
    servers.push_back(std::move(v6));
  }
  return port;
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  std::string keyPem;
  if (!ReadFile(options.keyPath, keyPem)) {
    std::cerr << "demo-portal: cannot read the publisher key " << options.keyPath << "\n";
    return 1;
  }
  if (!upgrade::SignedVersionNumber(options.version)) {
    std::cerr << "demo-portal: an installer cannot be signed for the version " << options.version
              << "\n";
    return 2;
  }
  std::string payload = DemoInstallerScript(options.recordDir);
  if (!options.payloadPath.empty() && !ReadFile(options.payloadPath, payload)) {
    std::cerr << "demo-portal: cannot read the installer " << options.payloadPath << "\n";
    return 1;
  }
  std::string signedInstaller;
  std::map<std::string, std::string> installers;
  if (!options.installerPath.empty()) {
    std::string ignored;
    if (!ReadFile(options.installerPath, signedInstaller) ||
        !SplitSignedInstaller(signedInstaller, payload, ignored)) {
      std::cerr << "demo-portal: " << options.installerPath
                << " is no installer signed with sign-installer\n";
      return 1;
    }
    installers = BuildVariantsAround(signedInstaller, options.version, keyPem);
  } else {
    installers = BuildInstallerVariants(payload, options.version, keyPem);
  }
  if (installers.empty()) {
    std::cerr << "demo-portal: cannot sign with the key " << options.keyPath << "\n";
    return 1;
  }
  if (installers.count(options.variant) == 0) {
    std::cerr << "demo-portal: unknown installer variant " << options.variant << "\n";
    return 2;
  }

  // Signals are taken by sigwait below; block them before any thread starts
  // so no server thread receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Portal portal(options, std::move(payload), std::move(signedInstaller), std::move(keyPem),
                std::move(installers));
  if (!options.logPath.empty() && !portal.Log().Open(options.logPath)) {
    std::cerr << "demo-portal: cannot open the log " << options.logPath << "\n";
    return 1;
  }

  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::array<int, kRoles.size()> ports{};
  for (std::size_t r = 0; r < kRoles.size(); ++r) {
    const std::string name = kRoles[r].name;
    if (options.down.count(name) != 0) {
      ports[r] = options.ports[r] != 0 ? options.ports[r] : ClosedPort();
      continue;
    }
    ports[r] = Listen(portal, name, options.ports[r], servers);
    if (ports[r] < 0) return 1;
  }
  // The host outside the deployment: a site the portal's pages do not own.
  const int outsidePort =
      options.outsidePort < 0 ? -1 : Listen(portal, "outside", options.outsidePort, servers);
  if (options.outsidePort >= 0 && outsidePort < 0) return 1;

  std::vector<std::thread> threads;
  for (auto& server : servers) {
    threads.emplace_back([&server] { server->listen_after_bind(); });
  }
  // The ready line promises every host answers; and a server told to stop
  // before its loop runs would never stop.
  for (auto& server : servers) {
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  if (!options.deploymentPath.empty()) {
    std::string ini = "[Hosts]\n";
    for (std::size_t r = 0; r < kRoles.size(); ++r) {
      ini += std::string(kRoles[r].deployKey) + "=localhost:" + std::to_string(ports[r]) + "\n";
    }
    if (!WriteFileAtomically(options.deploymentPath, ini)) {
      std::cerr << "demo-portal: cannot write " << options.deploymentPath << "\n";
    }
  }
  std::string ready = "demo-portal ready";
  for (std::size_t r = 0; r < kRoles.size(); ++r) {
    ready += std::string(" ") + kRoles[r].name + "=" + std::to_string(ports[r]);
  }
  if (outsidePort >= 0) ready += " outside=" + std::to_string(outsidePort);
  std::cout << ready << std::endl;

  int signal = 0;
  sigwait(&signals, &signal);
  portal.Gate().Open();
  portal.Cases().Close();
  for (auto& server : servers) server->stop();
  for (auto& thread : threads) thread.join();
  return 0;
}

}  // namespace
}  // namespace portal

int main(int argc, char** argv) { return portal::Main(argc, argv); }

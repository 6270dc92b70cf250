/*
 * Serves HTTP on a loopback port from a background thread while the test's thread keeps its window
 * messages moving. The constructor binds a port and starts Serve, which accepts one connection at
 * a time and passes it to Answer; Answer parses the request, stores it and sends the fixed page.
 * Requests and WaitForRequests read that store from the test's thread, under the mutex Answer also
 * takes. The destructor closes the listener to end the blocking accept, then joins the thread.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// The rest after the Winsock headers.
#include <windows.h>

#include "loopback_server.h"

#include <algorithm>
#include <cctype>

namespace webtest {
namespace {

// Content-Length must equal the length of the HTML, 44 bytes; change both together.
constexpr char kPage[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 44\r\nConnection: close\r\n\r\n"
    "<html><title>t</title><body>ok</body></html>";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string Request::Header(const std::string& name) const {
  // The colon is part of the match, so "Content" does not find "Content-Type".
  const std::string wanted = Lower(name) + ":";
  for (const std::string& line : headers) {
    if (Lower(line.substr(0, wanted.size())) != wanted) continue;
    std::string value = line.substr(wanted.size());
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
  }
  return {};
}

void PumpMessages(int milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LoopbackServer::LoopbackServer() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return;
  // The port stays 0, so the system picks a free one and getsockname reads it back. Failing before
  // port_ is set leaves Started() false.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(listener);
    return;
  }
  listener_ = listener;
  port_ = ntohs(address.sin_port);
  // Started last, because Serve reads listener_ without a lock.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (listener_ != ~std::uintptr_t{0}) closesocket(static_cast<SOCKET>(listener_));
  if (thread_.joinable()) thread_.join();
  WSACleanup();
}

std::wstring LoopbackServer::Url(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + path;
}

std::vector<Request> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackServer::WaitForRequests(std::size_t count, int milliseconds) const {
  return PumpUntil(
      [&] {
        // Held for one check only, so Answer can store requests while messages are pumped.
        std::lock_guard lock(mutex_);
        return requests_.size() >= count;
      },
      milliseconds);
}

void LoopbackServer::Serve() {
  while (!stopping_) {
    const SOCKET client = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    Answer(client);
    closesocket(client);
  }
}

void LoopbackServer::Answer(std::uintptr_t client) {
  const auto socket = static_cast<SOCKET>(client);
  std::string data;
  char chunk[4096];
  std::size_t headerEnd = std::string::npos;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const int got = recv(socket, chunk, sizeof(chunk), 0);
    // A connection that ends before its headers do is not recorded.
    if (got <= 0) return;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  Request request;
  std::size_t start = 0;
  bool first = true;
  while (start < headerEnd) {
    std::size_t end = data.find("\r\n", start);
    const std::string line = data.substr(start, end - start);
    if (first) {
      const std::size_t space = line.find(' ');
      request.method = line.substr(0, space);
      // For "GET /plain HTTP/1.1" the spaces are at 3 and 10, so the target is 10 - 3 - 1 = 6
      // characters from position 4.
      request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
      first = false;
    } else {
      request.headers.push_back(line);
    }
    start = end + 2;
  }
  const std::string length = request.Header("Content-Length");
  const std::size_t wanted = length.empty() ? 0 : std::stoul(length);
  // Part of the body may have arrived with the headers; the loop reads the rest.
  request.body = data.substr(headerEnd + 4);
  while (request.body.size() < wanted) {
    const int got = recv(socket, chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    request.body.append(chunk, static_cast<std::size_t>(got));
  }
  {
    // Stored before the page is sent, so a test that sees the page loaded also finds its request.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  send(socket, kPage, static_cast<int>(sizeof(kPage) - 1), 0);
  shutdown(socket, SD_SEND);
}

}  // namespace webtest

#include "tests/net/support/servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "app/text.h"

namespace nettest {

void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

std::wstring Wide(const std::string& text) { return app::AnsiToWide(text); }

HttpServer::HttpServer(std::unique_ptr<httplib::Server> server)
    : m_server(server ? std::move(server) : std::make_unique<httplib::Server>()) {}

HttpServer::~HttpServer() {
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

void HttpServer::Start() {
  m_port = m_server->bind_to_any_port("127.0.0.1");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::wstring HttpServer::Url(const std::string& path, const std::string& host,
                             const std::string& scheme) const {
  return Wide(scheme + "://" + host + ":" + std::to_string(m_port) + path);
}

RawServer::RawServer(Handler handler) : m_handler(std::move(handler)) {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "raw server could not listen";
    return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  {
    const std::lock_guard guard(m_lock);
    m_bShutdown = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_listen >= 0) close(m_listen);
}

std::wstring RawServer::Url(const std::string& path) const {
  return Wide("http://127.0.0.1:" + std::to_string(m_port) + path);
}

bool RawServer::WaitForShutdown(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, timeout, [this] { return m_bShutdown; });
}

bool RawServer::Send(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawServer::Trickle(int fd, const std::string& bytes, std::chrono::milliseconds gap) {
  for (const char c : bytes) {
    if (!Send(fd, std::string(1, c)) || WaitForShutdown(gap)) return false;
  }
  return true;
}

void RawServer::Serve() {
  for (;;) {
    {
      const std::lock_guard guard(m_lock);
      if (m_bShutdown) return;
    }
    pollfd waiting{m_listen, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 5000) <= 0) break;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    m_handler(*this, fd, request);
    close(fd);
  }
}

}  // namespace nettest

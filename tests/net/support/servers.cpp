/*
 * Runs two kinds of loopback server on background threads and turns text, paths and addresses into
 * wide strings. HttpServer binds a port, then listens on its thread until the destructor stops it.
 * RawServer listens from construction on: Serve takes one connection at a time, gathers the header
 * block and calls the handler on that same thread. A shutdown flag under a mutex, paired with a
 * condition variable, ends both the accept loop and a handler that waits.
 */
#include "tests/net/support/servers.h"

#include <gtest/gtest.h>

#include "app/text.h"
#include "tests/support/system.h"

namespace nettest {

void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    kxtest::UnsetEnvironment(name);
  }
}

std::wstring Wide(const std::string& text) { return app::AnsiToWide(text); }

std::wstring Wide(const char* text) { return app::AnsiToWide(text); }

std::wstring Wide(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return app::AnsiToWide(std::string(utf8.begin(), utf8.end()));
}

HttpServer::HttpServer(std::unique_ptr<httplib::Server> server)
    : m_server(server ? std::move(server) : std::make_unique<httplib::Server>()) {}

HttpServer::~HttpServer() {
  // Stopping makes listen_after_bind return; without it the join would not end.
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

void HttpServer::Start() {
  m_port = m_server->bind_to_any_port("127.0.0.1");
  // The port is already bound, so Url is right from here on; the loop below holds the caller until
  // the server runs.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::wstring HttpServer::Url(const std::string& path, const std::string& host,
                             const std::string& scheme) const {
  return Wide(scheme + "://" + host + ":" + std::to_string(m_port) + path);
}

RawServer::RawServer(Handler handler) : m_handler(std::move(handler)) {
  m_listen = kxtest::BindLoopback(16, m_port);
  if (m_listen == kxtest::kNoSocket) {
    ADD_FAILURE() << "raw server could not listen";
    return;
  }
  m_thread = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  {
    // Set under the lock so that a handler between testing the flag and going to sleep cannot miss
    // the wake-up.
    const std::lock_guard guard(m_lock);
    m_bShutdown = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  kxtest::CloseSocket(m_listen);
}

std::wstring RawServer::Url(const std::string& path) const {
  return Wide("http://127.0.0.1:" + std::to_string(m_port) + path);
}

bool RawServer::WaitForShutdown(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, timeout, [this] { return m_bShutdown; });
}

bool RawServer::Send(kxtest::Socket fd, const std::string& bytes) {
  return kxtest::SendAll(fd, bytes);
}

bool RawServer::Trickle(kxtest::Socket fd, const std::string& bytes,
                        std::chrono::milliseconds gap) {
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
    // The short wait brings the loop back to the flag, so an idle server ends within about 50 ms.
    if (!kxtest::WaitReadable(m_listen, std::chrono::milliseconds(50))) continue;
    const kxtest::Socket fd = kxtest::Accept(m_listen);
    if (fd == kxtest::kNoSocket) continue;
    ++m_connections;
    std::string request;
    char buffer[4096];
    // Headers may come in pieces. A close or five silent seconds also ends the loop, and the
    // handler then gets whatever has arrived.
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!kxtest::WaitReadable(fd, std::chrono::milliseconds(5000))) break;
      const long n = kxtest::Receive(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    m_handler(*this, fd, request);
    kxtest::CloseSocket(fd);
  }
}

}  // namespace nettest

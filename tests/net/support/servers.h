// Loopback servers for the networking tests: a real HTTP server
// (cpp-httplib) for well-formed exchanges and a raw socket server that
// answers with whatever bytes a test scripts, for malformed ones. Private
// folders and file helpers come from the shared test support.
#pragma once

#include "tests/support/http_library.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/sockets.h"
#include "tests/support/temp_dir.h"

namespace nettest {

// Proxies from the environment would take loopback traffic elsewhere.
void ClearProxyEnvironment();

std::wstring Wide(const std::string& text);
std::wstring Wide(const char* text);
// A path as the wide text the launcher's calls take.
std::wstring Wide(const std::filesystem::path& path);

// cpp-httplib on 127.0.0.1 at a port picked by the system. Register
// handlers on Server() before Start.
class HttpServer {
 public:
  explicit HttpServer(std::unique_ptr<httplib::Server> server = nullptr);
  ~HttpServer();
  httplib::Server& Server() { return *m_server; }
  void Start();
  int Port() const { return m_port; }
  std::wstring Url(const std::string& path, const std::string& host = "127.0.0.1",
                   const std::string& scheme = "http") const;

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

// Accepts connections on 127.0.0.1 one at a time, reads each request's
// header block and hands the socket to the handler, which writes the reply.
// The connection is closed when the handler returns.
class RawServer {
 public:
  using Handler =
      std::function<void(RawServer& server, kxtest::Socket fd, const std::string& request)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  int Port() const { return m_port; }
  std::wstring Url(const std::string& path) const;
  int Connections() const { return m_connections.load(); }
  // For handlers that stall: waits until the server shuts down or the
  // time passes; true when shutting down.
  bool WaitForShutdown(std::chrono::milliseconds timeout);
  // False when the peer has gone before all bytes were sent.
  static bool Send(kxtest::Socket fd, const std::string& bytes);
  // Sends the bytes one at a time, `gap` apart, as a server that trickles;
  // stops early when the peer has gone or the server shuts down. True when
  // every byte was sent.
  bool Trickle(kxtest::Socket fd, const std::string& bytes, std::chrono::milliseconds gap);

 private:
  void Serve();

  Handler m_handler;
  kxtest::Socket m_listen = kxtest::kNoSocket;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bShutdown = false;
  std::thread m_thread;
};

}  // namespace nettest

/*
 * Gives tests loopback TCP through the POSIX socket calls. A server binds to a port the kernel
 * picks and passes that port to StartConnect; it can then poll its listener, accept, and exchange
 * bytes. Descriptors travel as Socket values and are cast back to int at the system calls. No
 * state is kept here, so whoever receives a socket must close it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/sockets.h"

namespace kxtest {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

Socket BindLoopback(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // Port 0 asks the kernel for a free port; getsockname below overwrites the address with the one
  // chosen.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  // The chain stops at the first failure. A negative backlog skips listen, leaving the port bound
  // but not accepting connections.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog >= 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

Socket StartConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const sockaddr_in address = Loopback(port);
  // The result is not checked because a non-blocking connect normally returns -1 with EINPROGRESS
  // while the handshake goes on.
  connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

bool WaitReadable(Socket socket, std::chrono::milliseconds timeout) {
  pollfd waiting{static_cast<int>(socket), POLLIN, 0};
  return poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

Socket Accept(Socket listener) {
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  return static_cast<long>(recv(static_cast<int>(socket), buffer, size, 0));
}

bool SendAll(Socket socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // One send may take only part of the bytes, so the next starts at `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE.
    const ssize_t n =
        send(static_cast<int>(socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void CloseSocket(Socket socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

}  // namespace kxtest

/*
 * Gives tests loopback TCP through Winsock, with the same contract as the POSIX calls.
 * BindLoopback and StartConnect start Winsock before creating a socket; the other functions rely
 * on that, since they work on sockets those two or Accept returned. Handles are converted between
 * SOCKET and the signed Socket type at the edges, and the caller owns each one until it calls
 * CloseSocket.
 */
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <ws2tcpip.h>

#include "tests/support/sockets.h"

namespace kxtest {

namespace {

// Winsock works only after WSAStartup; done once, on first use.
void StartWinsock() {
  // The static's initialiser runs once even when threads arrive together; later calls pass
  // straight through.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

SOCKET Raw(Socket socket) { return static_cast<SOCKET>(socket); }

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

Socket BindLoopback(int backlog, int& port) {
  StartWinsock();
  // Not inherited by programs the test starts.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Binding to port 0 lets the system choose; getsockname then fills in the real port, which is
  // returned in host byte order.
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  // A negative backlog skips listen, so the socket only holds the port.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog >= 0 && listen(s, backlog) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(s);
}

Socket StartConnect(int port) {
  StartWinsock();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  // Must come before connect, which would otherwise block until the connection is made or refused.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  const sockaddr_in address = Loopback(port);
  // A pending connection is reported here as an error, WSAEWOULDBLOCK, so the result is not used.
  connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return static_cast<Socket>(s);
}

bool WaitReadable(Socket socket, std::chrono::milliseconds timeout) {
  // For a listener, POLLRDNORM means that a connection can be accepted. A timeout gives 0 and an
  // error a negative count, and both read as false.
  WSAPOLLFD waiting{Raw(socket), POLLRDNORM, 0};
  return WSAPoll(&waiting, 1, static_cast<INT>(timeout.count())) > 0;
}

Socket Accept(Socket listener) {
  const SOCKET s = accept(Raw(listener), nullptr, nullptr);
  // SOCKET is unsigned, so failure is tested against INVALID_SOCKET and not as a negative number.
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
  return recv(Raw(socket), buffer, static_cast<int>(size), 0);
}

bool SendAll(Socket socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may accept fewer bytes than offered; the loop carries on from `sent` until all are
    // taken or an error ends it.
    const int n = send(Raw(socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void CloseSocket(Socket socket) {
  if (socket != kNoSocket) closesocket(Raw(socket));
}

}  // namespace kxtest

// TCP sockets on the loopback interface for test servers, on the system's
// own socket calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxtest {

// A socket handle; wide enough for the system's own.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket bound to 127.0.0.1 at a port the system picks, listening with
// `backlog` unless it is negative; kNoSocket when that fails. `port` gets
// the port.
Socket BindLoopback(int backlog, int& port);

// Starts a connection to 127.0.0.1:`port` without waiting for it.
Socket StartConnect(int port);

// Waits up to `timeout` for the socket to be readable (for a listener: to
// have a connection waiting).
bool WaitReadable(Socket socket, std::chrono::milliseconds timeout);

// A connection waiting on `listener`, or kNoSocket.
Socket Accept(Socket listener);

// Reads what has arrived, up to `size` bytes; 0 at the end, negative on error.
long Receive(Socket socket, char* buffer, std::size_t size);

// Sends every byte; false when the peer has gone first. Never raises a signal.
bool SendAll(Socket socket, const std::string& bytes);

void CloseSocket(Socket socket);

}  // namespace kxtest

/*
 * Wraps the POSIX calls for TCP over 127.0.0.1. One address builder serves both the listening and
 * the connecting side, so neither uses another interface. Descriptors are returned raw, and the
 * caller has to close them.
 */
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace jdsales::test {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("loopback test socket");
  // Port 0 lets the kernel pick a free port; getsockname then overwrites the address with the one
  // bound, which the caller gets back.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("loopback test socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    // A send may take only part of the buffer: of 10 bytes with 4 taken, the next pass offers the
    // remaining 6.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WaitReadable(int fd, int milliseconds) {
  pollfd waiting{fd, POLLIN, 0};
  // poll reports a hang-up or error unasked, so a closed peer counts as readable too; a timeout
  // (0) and a failed poll (-1) both give false.
  return poll(&waiting, 1, milliseconds) > 0;
}

}  // namespace jdsales::test

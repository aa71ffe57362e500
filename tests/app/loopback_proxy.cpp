/*
 * Tunnels browser connections to local test servers: an accept thread hands each client to its own
 * thread, which reads the CONNECT head, looks up the host's route and copies bytes both ways until
 * a side closes. Those threads read the routes without a lock, so the table must be complete
 * before the start. Stopping raises a flag that the accept and copy loops check between polls of
 * at most 200 ms.
 */
#include "loopback_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace jdsales::test {
namespace {

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A peer that has already closed gives an error here; without MSG_NOSIGNAL the SIGPIPE would
    // by default end the whole test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes; wakes up regularly so a
// stopping proxy is noticed.
void Pump(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping) {
    int ready = ::poll(fds, 2, 200);
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) return;
      }
    }
  }
}

}  // namespace

LoopbackProxy::~LoopbackProxy() { Stop(); }

int LoopbackProxy::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  // The bind asked for port 0, which lets the kernel pick a free one; getsockname reads back
  // which.
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return port_;
}

void LoopbackProxy::Stop() {
  if (!acceptor_.joinable()) return;
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // The acceptor goes first, so no tunnel can be added while the list is joined. Serve never takes
  // the mutex, so holding it during the joins cannot deadlock.
  acceptor_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::thread& t : tunnels_) t.join();
  tunnels_.clear();
}

std::string LoopbackProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackProxy::Accept() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    tunnels_.emplace_back([this, client] { Serve(client); });
  }
}

void LoopbackProxy::Serve(int client) {
  std::string head;
  char c;
  // One byte at a time, so nothing past the blank line is consumed: what follows belongs to the
  // tunnel and must reach the upstream through Pump.
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    pollfd fd{client, POLLIN, 0};
    if (::poll(&fd, 1, 5000) <= 0 || ::recv(client, &c, 1, 0) != 1) break;
    head += c;
  }
  int upstream = -1;
  char host[256] = {0};
  int port = 0;
  // "CONNECT shop.test:443 HTTP/1.1" gives shop.test and 443, two conversions; another method or
  // port, or an unrouted host, leaves upstream at -1 and gets the 502.
  if (std::sscanf(head.c_str(), "CONNECT %255[^:]:%d ", host, &port) == 2 && port == 443) {
    auto route = routes_.find(host);
    if (route != routes_.end()) upstream = ConnectLoopback(route->second);
  }
  if (upstream < 0) {
    const char* refused = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(client, refused, std::strlen(refused));
  } else {
    const char* ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (SendAll(client, ok, std::strlen(ok))) Pump(client, upstream, stopping_);
    ::close(upstream);
  }
  ::close(client);
}

}  // namespace jdsales::test

#include "http/loopback_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace jdsales::test {
namespace {

// This bounds how long an idle loop takes to notice stopping_, and so how long the destructor
// waits for it.
constexpr int kPollMs = 20;

int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address was zeroed, so bind gets port 0 and the system picks a free port, which
  // getsockname then reads back.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test proxy socket");
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectToLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE could end the test process.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackProxy::LoopbackProxy() {
  // The socket must be listening before the thread starts, because Serve polls it at once.
  listenFd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackProxy::~LoopbackProxy() {
  // The order matters: closing the socket before the join would leave the thread polling a closed,
  // perhaps reused, descriptor.
  stopping_ = true;
  thread_.join();
  close(listenFd_);
}

std::string LoopbackProxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackProxy::heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void LoopbackProxy::Serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ServeConnection(fd);
    close(fd);
  }
}

// Reads the head byte by byte so nothing of the tunnelled stream is eaten.
void LoopbackProxy::ServeConnection(int fd) {
  std::string head;
  char c;
  while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    if (recv(fd, &c, 1, 0) != 1) return;
    head += c;
  }
  if (stopping_) return;
  {
    // The head is stored before any answer goes out, so a client that has its reply will find it
    // in heads().
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.push_back(head);
  }
  // "CONNECT 127.0.0.1:<port> HTTP/1.1"
  std::size_t colon = head.find(':');
  if (head.rfind("CONNECT 127.0.0.1:", 0) != 0 || colon == std::string::npos) {
    const char refusal[] = "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(fd, refusal, sizeof refusal - 1);
    return;
  }
  // stoi stops at the first character that is not a digit, so the " HTTP/1.1" after the port does
  // no harm.
  int target = ConnectToLoopback(std::stoi(head.substr(colon + 1)));
  if (target < 0) return;
  const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (SendAll(fd, established, sizeof established - 1)) Relay(fd, target);
  close(target);
}

void LoopbackProxy::Relay(int client, int target) {
  char buffer[16384];
  while (!stopping_) {
    pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors must reach recv too, which reports them; skipped here, they would make
      // poll return at once again and again.
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(p[1 - i].fd, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace jdsales::test

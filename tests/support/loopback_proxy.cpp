#include "support/loopback_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/loopback_socket.h"

namespace jdsales::test {
namespace {

// How often waiting threads look whether the proxy is stopping.
constexpr int kPollMs = 20;
// A head longer than this is not a request the tests send.
constexpr std::size_t kMaxHead = 16384;

void SendText(int fd, const char* text) { SendAll(fd, text, std::strlen(text)); }

}  // namespace

LoopbackProxy::LoopbackProxy() {
  listenFd_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackProxy::~LoopbackProxy() { Stop(); }

void LoopbackProxy::Route(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[host] = port;
}

std::string LoopbackProxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackProxy::Url() const { return "http://" + Address(); }

std::vector<std::string> LoopbackProxy::heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void LoopbackProxy::Stop() {
  // After the first Stop the thread is no longer joinable, so the destructor may call this again.
  if (!acceptor_.joinable()) return;
  stopping_ = true;
  // The listening socket is closed only after this join, since the acceptor polls it until it
  // ends.
  acceptor_.join();
  close(listenFd_);
  // The acceptor has ended, so nothing adds connections any more.
  for (Connection& connection : connections_) connection.thread.join();
  connections_.clear();
}

void LoopbackProxy::Accept() {
  while (!stopping_) {
    if (!WaitReadable(listenFd_, kPollMs)) continue;
    const int client = accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    // Finished tunnels are joined here so a long-lived proxy does not pile
    // them up.
    connections_.remove_if([](Connection& c) {
      // done is set as the thread's last step, so the join hardly waits, and clients still being
      // served are left alone.
      if (!c.done) return false;
      c.thread.join();
      return true;
    });
    // The thread keeps this reference, which stays valid while other elements are added or
    // removed.
    Connection& connection = connections_.emplace_back();
    connection.thread = std::thread([this, client, &connection] {
      Serve(client);
      close(client);
      connection.done = true;
    });
  }
}

// Reads the head byte by byte so nothing of the tunnelled stream is eaten.
void LoopbackProxy::Serve(int client) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    // A stopping proxy or an overlong head ends the connection without an answer.
    if (stopping_ || head.size() > kMaxHead) return;
    if (!WaitReadable(client, kPollMs)) continue;
    if (recv(client, &c, 1, 0) != 1) return;
    head += c;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any answer is chosen, so heads() also shows requests that were refused.
    heads_.push_back(head);
  }
  if (askForCredentials_) {
    SendText(client,
             "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n"
             "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (head.rfind("CONNECT ", 0) != 0) {
    SendText(client, "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const int port = TargetPort(head);
  const int target = port > 0 ? ConnectToLoopback(port) : -1;
  if (target < 0) {
    SendText(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  // The minus 1 leaves out the terminating zero, which the client would otherwise take as the
  // first byte from the target.
  if (SendAll(client, established, sizeof established - 1)) Relay(client, target);
  close(target);
}

int LoopbackProxy::TargetPort(const std::string& head) const {
  char host[256] = {0};
  int port = 0;
  // CONNECT shop.test:443 gives the host shop.test and port 443. The width of 255 leaves room for
  // the terminating zero in host.
  if (std::sscanf(head.c_str(), "CONNECT %255[^: ]:%d ", host, &port) != 2 || port <= 0 || port > 65535) return 0;
  if (std::strcmp(host, "127.0.0.1") == 0) return port;
  std::lock_guard<std::mutex> lock(mutex_);
  auto route = routes_.find(host);
  // A routed name counts for port 443 alone. Anything else gives 0, which Serve answers with 502
  // instead of looking the name up.
  return route != routes_.end() && port == 443 ? route->second : 0;
}

// Copies bytes both ways until either side closes or the proxy stops.
void LoopbackProxy::Relay(int client, int target) {
  char buffer[16384];
  while (!stopping_) {
    pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error is also passed to recv, which first hands over bytes still waiting and
      // then returns 0 or less, ending the relay.
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
      // Index 1 - i is the opposite side: client bytes go to the target and target bytes to the
      // client.
      if (n <= 0 || !SendAll(p[1 - i].fd, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace jdsales::test

// A plain HTTP proxy on 127.0.0.1 for tests: it records the head of every
// request it gets (for an https target, the CONNECT request) and tunnels
// CONNECT requests to their target.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jdsales::test {

class LoopbackProxy {
 public:
  LoopbackProxy();
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // "127.0.0.1:<port>", the form a proxy setting takes.
  std::string Address() const;
  // Request heads (request line and header lines) in arrival order.
  std::vector<std::string> heads() const;

 private:
  void Serve();
  void ServeConnection(int fd);
  void Relay(int client, int target);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace jdsales::test

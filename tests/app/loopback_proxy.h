// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests for chosen host
// names to loopback ports, so a browser can reach test servers under real
// dot-domain names (and their cookie domain) without any name resolution.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jdsales::test {

class LoopbackProxy {
 public:
  LoopbackProxy() = default;
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // CONNECT <host>:443 goes to 127.0.0.1:<port>. Call before Start().
  void Route(const std::string& host, int port) { routes_[host] = port; }

  // Listens on a free loopback port; returns it.
  int Start();
  void Stop();
  // "http://127.0.0.1:<port>"
  std::string Url() const;

 private:
  void Accept();
  void Serve(int client);

  std::map<std::string, int> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> tunnels_;
};

}  // namespace jdsales::test

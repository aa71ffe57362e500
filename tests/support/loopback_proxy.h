// A plain HTTP proxy on 127.0.0.1 for tests. It records the head of every
// request it gets (for an https target, the CONNECT request) and tunnels
// CONNECT requests: "CONNECT 127.0.0.1:<port>" to that loopback port, and
// "CONNECT <host>:443" for a routed host name to the port chosen for it, so
// a browser can reach test servers under real dot-domain names (and their
// cookie domain) without any name resolution. Anything else is refused.
// Listens from construction on; each connection is served on its own thread,
// as a browser opens several at once.
#pragma once

#include <atomic>
#include <list>
#include <map>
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

  // From now on, CONNECT <host>:443 goes to 127.0.0.1:<port>.
  void Route(const std::string& host, int port);
  // From now on every request is answered 407, as by a proxy that wants
  // credentials (none are ever accepted).
  void AskForCredentials() { askForCredentials_ = true; }

  int port() const { return port_; }
  // "127.0.0.1:<port>", the form a proxy setting takes.
  std::string Address() const;
  // "http://127.0.0.1:<port>", the form a browser's proxy setting takes.
  std::string Url() const;
  // Request heads (request line and header lines, with the blank line) in
  // arrival order.
  std::vector<std::string> heads() const;

  // Stops listening and ends every tunnel; the destructor does it too.
  void Stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Accept();
  void Serve(int client);
  // The loopback port for the target of a CONNECT head, or 0.
  int TargetPort(const std::string& head) const;
  void Relay(int client, int target);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> askForCredentials_{false};
  mutable std::mutex mutex_;
  std::map<std::string, int> routes_;
  std::vector<std::string> heads_;
  std::list<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace jdsales::test

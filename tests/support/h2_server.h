// The Node HTTP/2 test server (h2_server.js) as a child process on
// 127.0.0.1 with the loopback test certificate. It counts TLS handshakes,
// HTTP/2 sessions (connections), requests, and the most requests it was
// answering at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace jdsales::test {

class NodeH2Server {
 public:
  struct Stats {
    int handshakes = 0;
    int sessions = 0;
    int requests = 0;
    int maxInFlight = 0;
  };

  // `endless`: every reply body goes on until the client stops reading.
  explicit NodeH2Server(int delayMs, bool endless = false);
  // Another Node script (`script` relative to the source tree) run the same
  // way: given the certificate and key files and then `args`, printing
  // "port <n>" once listening, answering each stdin line with one line.
  NodeH2Server(const std::string& script, const std::vector<std::string>& args);
  ~NodeH2Server();
  NodeH2Server(const NodeH2Server&) = delete;
  NodeH2Server& operator=(const NodeH2Server&) = delete;

  int port() const { return port_; }
  Stats stats();
  // Sends `line` to the script and returns its one-line answer.
  std::string Ask(const std::string& line);

 private:
  std::string ReadLine();

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int port_ = 0;
};

}  // namespace jdsales::test

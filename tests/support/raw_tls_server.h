// A minimal HTTPS server on 127.0.0.1 that records each request exactly as
// the bytes arrived (request line, header lines in order, names as spelt,
// body) and answers with whatever bytes the test scripts, or not at all.
// httplib sorts headers by name and cannot send odd response header
// spellings; this can. One request per connection, connections one at a time.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace jdsales::test {

// A whole HTTP/1.1 response with Content-Length and "Connection: close".
// `headerLines` are raw lines, each without its CR LF.
std::string RawReply(int status, const std::vector<std::string>& headerLines, const std::string& body);

struct RawRequest {
  std::string head;  // request line and header lines, ending with the blank line
  std::string body;

  std::string RequestLine() const;
  // The header lines in the order they arrived, without CR LF.
  std::vector<std::string> HeaderLines() const;
  // Header lines other than Host and Content-Length (which the HTTP library
  // adds itself).
  std::vector<std::string> CallerHeaderLines() const;
  // Lines whose name equals `name` (letter case ignored).
  std::vector<std::string> LinesNamed(const std::string& name) const;
};

class RawTlsServer {
 public:
  // Returns the reply bytes for a request; nullopt leaves the client waiting
  // until the server stops.
  using Responder = std::function<std::optional<std::string>(const RawRequest&)>;

  explicit RawTlsServer(Responder responder);
  // Answers every request with the same whole response bytes.
  explicit RawTlsServer(std::string response);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  // "https://127.0.0.1:<port>" + path
  std::string Url(const std::string& path = "/") const;
  int port() const { return port_; }
  // Every complete request so far, in arrival order.
  std::vector<RawRequest> requests() const;
  RawRequest LastRequest() const;

 private:
  void Serve();
  void ServeConnection(int fd);

  Responder responder_;
  SSL_CTX* context_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<RawRequest> requests_;
  std::thread thread_;
};

}  // namespace jdsales::test

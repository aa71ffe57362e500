// An HTTPS/1.1 server on 127.0.0.1 whose handler writes the reply itself,
// piece by piece and at its own pace: for servers that stall, trickle or
// never stop sending. Each connection is served on its own thread and may
// carry several requests (keep-alive); the server counts connections (each a
// TLS handshake), requests, and the most requests it was answering at once.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/raw_tls_server.h"

namespace jdsales::test {

class ScriptedTlsServer {
 public:
  class Channel {
   public:
    // False once the client has gone or the server is stopping.
    bool Write(std::string_view bytes);
    // Waits, returning false early when the server stops.
    bool Sleep(std::chrono::milliseconds duration);

   private:
    friend class ScriptedTlsServer;
    Channel(SSL* ssl, const std::atomic<bool>& stopping) : ssl_(ssl), stopping_(stopping) {}
    SSL* ssl_;
    const std::atomic<bool>& stopping_;
  };

  // Answers one request; returns whether the connection stays open for the
  // next one.
  using Handler = std::function<bool(const RawRequest&, Channel&)>;

  explicit ScriptedTlsServer(Handler handler);
  ~ScriptedTlsServer();
  ScriptedTlsServer(const ScriptedTlsServer&) = delete;
  ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;

  std::string Url(const std::string& path = "/") const;
  int connections() const { return connections_; }
  int requests() const { return requests_; }
  int maxInFlight() const { return maxInFlight_; }

 private:
  void Serve();
  void ServeConnection(int fd);

  Handler handler_;
  SSL_CTX* context_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::mutex mutex_;
  std::vector<std::thread> connectionThreads_;
  std::thread thread_;
};

// Replies with Content-Length (and keep-alive) or chunked, as handlers write
// them.
std::string ReplyHead(int status, const std::vector<std::string>& headerLines, long contentLength);
std::string Chunk(std::string_view data);

}  // namespace jdsales::test

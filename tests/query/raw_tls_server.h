// A TLS server on 127.0.0.1 that keeps every request exactly as it arrived:
// header lines in their order, names as spelt. For checks that a parsing
// server (which sorts headers by name) cannot make. One request per
// connection, answered with fixed bytes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jdsales::test {

class RawTlsServer {
 public:
  // `response`: the whole HTTP response to send to every request.
  explicit RawTlsServer(std::string response);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requests() const;

 private:
  void Serve();
  void ServeOne(int client);

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  void* context_ = nullptr;  // SSL_CTX
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace jdsales::test

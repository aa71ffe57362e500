// A real HTTPS server on 127.0.0.1 for tests, on a free port, serving from its
// own thread with the loopback test certificate.
//
// Note on cpp-httplib: it compresses a reply by itself when the request
// accepts gzip/br and the Content-Type is exactly "application/json" or text/*.
// A handler that sends bytes it already encoded should use a Content-Type such
// as "application/json;charset=UTF-8", which httplib leaves alone.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace jdsales::test {

class HttpsServer {
 public:
  // More than the most connections any client in the tests keeps open.
  static constexpr std::size_t kServingThreads = 48;

  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Register handlers here before Start().
  httplib::SSLServer& server() { return *server_; }

  // Binds 127.0.0.1 on a free port and starts serving; returns the port.
  int Start();
  void Stop();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" + path
  std::string Url(const std::string& path = "/") const;
  // Distinct client connections that have sent at least one request (each a
  // TLS handshake). Counted by the server's logger: do not replace it.
  int connections() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::set<int> remotePorts_;
};

}  // namespace jdsales::test

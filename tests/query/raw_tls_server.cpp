/*
 * Serves canned HTTPS replies on loopback and records what clients sent. The constructor sets up
 * TLS and the listening socket, then starts one thread, which takes connections one after another
 * until the destructor sets stopping_ and joins it. For each connection the thread finishes the
 * handshake, reads until RequestComplete is satisfied, stores the raw bytes under mutex_ and only
 * then writes the response, so a client that has read its reply will find its request in
 * requests().
 */
#include "query/raw_tls_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/test_paths.h"

namespace jdsales::test {
namespace {

SSL_CTX* Context(void* context) { return static_cast<SSL_CTX*>(context); }

// Bytes of a request once its header and its Content-Length body are in.
bool RequestComplete(const std::string& data) {
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::size_t length = 0;
  const std::string head = data.substr(0, end);
  for (const char* name : {"\r\ncontent-length:", "\r\nContent-Length:"}) {
    const std::size_t at = head.find(name);
    // The leading line break in each name ties the match to the start of a header line. With no
    // match length stays 0, so the request ends at the blank line; a header end at 40 and a length
    // of 5 need 49 bytes.
    if (at != std::string::npos) length = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
  }
  return data.size() >= end + 4 + length;
}

}  // namespace

RawTlsServer::RawTlsServer(std::string response) : response_(std::move(response)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  EXPECT_EQ(SSL_CTX_use_certificate_chain_file(context, ServerCertFile().c_str()), 1);
  EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context, ServerKeyFile().c_str(), SSL_FILETYPE_PEM), 1);
  context_ = context;

  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener_, 8), 0);
  socklen_t length = sizeof address;
  // The port was left at 0, so the kernel picked a free one at bind; it is read back here for
  // port().
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawTlsServer::~RawTlsServer() {
  stopping_ = true;
  // Joining comes before closing because Serve uses the listener and the context until it returns.
  thread_.join();
  close(listener_);
  SSL_CTX_free(Context(context_));
}

std::vector<std::string> RawTlsServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void RawTlsServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stopping_ when no client connects.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ServeOne(client);
    close(client);
  }
}

void RawTlsServer::ServeOne(int client) {
  SSL* ssl = SSL_new(Context(context_));
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    std::string data;
    char buffer[16384];
    while (!RequestComplete(data)) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // A client that stops early still gets its partial bytes recorded below.
      if (n <= 0) break;
      data.append(buffer, n);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(data);
    }
    SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace jdsales::test

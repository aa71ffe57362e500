/*
 * Serves TLS connections on a thread each and lets the test's handler write the replies through a
 * Channel. The accept thread starts connection threads, and each of these cuts its received bytes
 * into requests and calls the handler for one after another. All loops look at the shared stop
 * flag, which the destructor sets before it joins the threads and frees the socket and the
 * context. As handlers can run at the same time on several connections, state they share needs its
 * own locking.
 */
#include "support/scripted_tls_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/loopback_socket.h"
#include "support/test_paths.h"

namespace jdsales::test {
namespace {

constexpr int kPollMs = 20;

std::size_t ContentLength(const std::string& head) {
  RawRequest probe{head, {}};
  auto lines = probe.LinesNamed("Content-Length");
  if (lines.empty()) return 0;
  return std::stoul(lines.front().substr(lines.front().find(':') + 1));
}

}  // namespace

bool ScriptedTlsServer::Channel::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ScriptedTlsServer::Channel::Sleep(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_) return false;
    // Sleeps in slices of at most 20 ms so that a stop is noticed soon; a 50 ms wait takes about
    // 20, 20 and 10.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(kPollMs),
                                                                              end - std::chrono::steady_clock::now()));
  }
  return !stopping_;
}

ScriptedTlsServer::ScriptedTlsServer(Handler handler) : handler_(std::move(handler)) {
  // A client that hangs up mid-reply must fail the write, not end the test.
  signal(SIGPIPE, SIG_IGN);
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, ServerCertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, ServerKeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context_);
    throw std::runtime_error("test TLS context");
  }
  try {
    listenFd_ = ListenOnLoopback(port_);
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
  thread_ = std::thread([this] { Serve(); });
}

ScriptedTlsServer::~ScriptedTlsServer() {
  stopping_ = true;
  // The accept thread is the one that adds to `connectionThreads_`, so once it is joined the list
  // can be walked without the lock.
  thread_.join();
  for (std::thread& connection : connectionThreads_) connection.join();
  close(listenFd_);
  SSL_CTX_free(context_);
}

std::string ScriptedTlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedTlsServer::Serve() {
  while (!stopping_) {
    if (!WaitReadable(listenFd_, kPollMs)) continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connectionThreads_.emplace_back([this, fd] {
      ServeConnection(fd);
      close(fd);
    });
  }
}

void ScriptedTlsServer::ServeConnection(int fd) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    // Counted after the handshake succeeds, so a client that rejects the certificate does not show
    // up.
    ++connections_;
    std::string received;
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
      const std::size_t headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const std::size_t total = headEnd + 4 + ContentLength(received.substr(0, headEnd + 4));
        if (received.size() >= total) {
          RawRequest request{received.substr(0, headEnd + 4), received.substr(headEnd + 4, total - headEnd - 4)};
          // Bytes past `total` belong to the next request and stay. If requests of 80 and 60 bytes
          // arrive in one read, 60 remain, and the next pass serves them without reading.
          received.erase(0, total);
          ++requests_;
          const int now = ++inFlight_;
          // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
          // once this count is stored or another thread has stored one at least as high.
          for (int seen = maxInFlight_; now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
          }
          Channel channel(ssl, stopping_);
          open = handler_(request, channel);
          --inFlight_;
          continue;
        }
      }
      // SSL may hold decrypted bytes that no longer make the socket readable, so it is asked
      // first; polling alone could wait for data that is already here.
      if (SSL_pending(ssl) == 0 && !WaitReadable(fd, kPollMs)) continue;
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

std::string ReplyHead(int status, const std::vector<std::string>& headerLines, long contentLength) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& line : headerLines) head += line + "\r\n";
  // A negative length selects chunked encoding, and the handler then sends the body as Chunk
  // pieces.
  head += contentLength >= 0 ? "Content-Length: " + std::to_string(contentLength) + "\r\n"
                             : std::string("Transfer-Encoding: chunked\r\n");
  return head + "\r\n";
}

std::string Chunk(std::string_view data) {
  char size[32];
  // The size is in hexadecimal: 26 bytes start with "1a". Empty data gives "0\r\n\r\n", which ends
  // a chunked body.
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

}  // namespace jdsales::test

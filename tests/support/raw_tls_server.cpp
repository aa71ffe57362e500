/*
 * Runs a TLS server on one background thread that takes a connection, reads one request, stores it
 * and sends the bytes the responder returns. The constructor prepares the certificate context and
 * the listening socket before it starts the thread, and the destructor joins the thread before it
 * releases either. Stored requests are shared with the test's thread under the mutex, which also
 * serves the wait of a connection that gets no reply.
 */
#include "support/raw_tls_server.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/loopback_socket.h"
#include "support/test_paths.h"

namespace jdsales::test {
namespace {

constexpr int kPollMs = 20;

// The size of the body that follows a head: "Content-Length: 12" gives 12, as stoul skips the
// blank after the colon. Without such a line the body counts as empty.
std::size_t ContentLength(const std::string& head) {
  RawRequest probe{head, {}};
  auto lines = probe.LinesNamed("Content-Length");
  if (lines.empty()) return 0;
  return std::stoul(lines.front().substr(lines.front().find(':') + 1));
}

std::string NameOf(const std::string& line) { return line.substr(0, line.find(':')); }

SSL_CTX* ServerContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, ServerCertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, ServerKeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    // SSL_CTX_free accepts null, so one branch serves a failed creation as well as an unusable
    // certificate or key.
    SSL_CTX_free(context);
    throw std::runtime_error("test TLS context");
  }
  return context;
}

}  // namespace

std::string RawReply(int status, const std::vector<std::string>& headerLines, const std::string& body) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& line : headerLines) reply += line + "\r\n";
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return reply;
}

std::string RawRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RawRequest::HeaderLines() const {
  std::vector<std::string> lines;
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    // `pos` stays on the CR LF before the next line. In "GET / HTTP/1.1\r\nA: b\r\n\r\n" it starts
    // at 14, `next` is 20 and the line is the 4 characters from 16; then `next` is 22, right
    // behind `pos`, which marks the blank line and ends the loop.
    std::size_t next = head.find("\r\n", pos + 2);
    if (next == std::string::npos || next == pos + 2) break;
    lines.push_back(head.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

std::vector<std::string> RawRequest::CallerHeaderLines() const {
  std::vector<std::string> lines;
  for (auto& line : HeaderLines()) {
    std::string name = NameOf(line);
    if (strcasecmp(name.c_str(), "Host") != 0 && strcasecmp(name.c_str(), "Content-Length") != 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RawRequest::LinesNamed(const std::string& name) const {
  std::vector<std::string> lines;
  for (auto& line : HeaderLines()) {
    if (strcasecmp(NameOf(line).c_str(), name.c_str()) == 0) lines.push_back(line);
  }
  return lines;
}

RawTlsServer::RawTlsServer(Responder responder) : responder_(std::move(responder)) {
  context_ = ServerContext();
  try {
    listenFd_ = ListenOnLoopback(port_);
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
  // Started last, because Serve uses the context and the socket at once, and a throw above must
  // not leave a running thread behind.
  thread_ = std::thread([this] { Serve(); });
}

RawTlsServer::RawTlsServer(std::string response)
    : RawTlsServer(
          [response = std::move(response)](const RawRequest&) { return std::optional<std::string>(response); }) {}

RawTlsServer::~RawTlsServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a connection about to wait cannot check the flag, miss the
    // notification and then sleep for good.
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
  close(listenFd_);
  SSL_CTX_free(context_);
}

std::string RawTlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> RawTlsServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

RawRequest RawTlsServer::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.empty() ? RawRequest{} : requests_.back();
}

void RawTlsServer::Serve() {
  while (!stopping_) {
    // The short wait brings the loop back to `stopping_` about every 20 ms even when no client
    // connects.
    if (!WaitReadable(listenFd_, kPollMs)) continue;
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ServeConnection(fd);
    close(fd);
  }
}

// One request per connection: read it whole, answer, close.
void RawTlsServer::ServeConnection(int fd) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string received;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    bool complete = false;
    while (!stopping_) {
      if (headEnd == std::string::npos) headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos &&
          received.size() >= headEnd + 4 + ContentLength(received.substr(0, headEnd + 4))) {
        complete = true;
        break;
      }
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (complete) {
      RawRequest request{received.substr(0, headEnd + 4), received.substr(headEnd + 4)};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      // Called without the lock, so a responder may itself call requests() or LastRequest(), which
      // already include this request.
      std::optional<std::string> reply = responder_(request);
      if (reply) {
        SSL_write(ssl, reply->data(), static_cast<int>(reply->size()));
        SSL_shutdown(ssl);
      } else {
        std::unique_lock<std::mutex> lock(mutex_);
        // Keeps the connection open and silent until the destructor runs. The accept loop is held
        // up here too, so no further client is served.
        stopped_.wait(lock, [this] { return stopping_.load(); });
      }
    }
  }
  SSL_free(ssl);
}

}  // namespace jdsales::test

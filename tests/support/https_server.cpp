#include "support/https_server.h"

#include "support/test_paths.h"

namespace jdsales::test {

HttpsServer::HttpsServer()
    : server_(std::make_unique<httplib::SSLServer>(ServerCertFile().c_str(), ServerKeyFile().c_str())) {
  // A thread serves one connection for as long as the client keeps it
  // alive, so the pool must outnumber every connection a test keeps open
  // (all the engine's, idle ones included); httplib's default is 8.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
  server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    remotePorts_.insert(req.remote_port);
  });
}

HttpsServer::~HttpsServer() { Stop(); }

int HttpsServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
  return port_;
}

void HttpsServer::Stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

int HttpsServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(remotePorts_.size());
}

std::string HttpsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace jdsales::test

/*
 * Answers estimate requests over HTTPS with scripted replies and records what was asked, over
 * either of two protocols. For HTTP/1.1, SetReply fills a table in this process, and Answer logs a
 * request, waits, then replies from that table; one mutex guards the table, log and counters, and
 * one condition variable wakes waiting replies. For HTTP/2 the calls are passed on to a Node child
 * process. A reply has to be set before its SKU is asked for.
 */
#include "fake_estimate_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/compression.h"
#include "support/h2_server.h"
#include "support/https_server.h"

namespace jdsales::test {
namespace {

class Http1Server : public FakeEstimateServer {
 public:
  explicit Http1Server(std::string sessionPair) : sessionPair_(std::move(sessionPair)) {
    // The client keeps connections for reuse; a server that closes them
    // after each reply stops at once instead of waiting out its keep-alive
    // time.
    server_.server().set_keep_alive_max_count(1);
    server_.server().Post("/dmp/new/tag/portrait/and/estimate",
                          [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    // Starting comes last because requests may call Answer from here on, which needs the members
    // below to be built.
    if (server_.Start() <= 0) throw std::runtime_error("the HTTP/1.1 fake did not start");
  }

  ~Http1Server() override {
    // Replies still waiting out their delay give up, so the server stops at
    // once.
    {
      // Setting the flag under the mutex keeps a reply that has just checked it from sleeping
      // through the wake-up. The lock must be gone before Stop, since woken replies need it to
      // finish.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.Stop();
  }

  void SetReply(const std::string& sku, int status, std::int64_t figure, int delayMs, int holdUntil) override {
    std::lock_guard lock(mutex_);
    // A request already waiting keeps the copy it took on arrival; only later ones see this.
    replies_[sku] = {status, figure, delayMs, holdUntil};
  }
  std::string Host() const override { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> Asked() override {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  int MaxInFlight() override {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }
  int Connections() override { return server_.connections(); }

 private:
  struct Reply {
    int status = 200;
    std::int64_t figure = -1;
    int delayMs = 0;
    int holdUntil = 0;
  };

  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::string sku;
    // A malformed body gives a discarded value instead of an exception; contains is then false,
    // and the request is logged with an empty SKU.
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.contains("skus") && body["skus"].is_array() && !body["skus"].empty() && body["skus"][0].is_string())
      sku = body["skus"][0].get<std::string>();
    Reply reply;
    {
      std::unique_lock lock(mutex_);
      asked_.push_back(sku);
      // A request counts itself, so holdUntil 0 or 1 passes at once. With 3, two requests sleep
      // until the third raises the maximum and wakes them. The maximum never falls, so a hold once
      // met stays met for later requests.
      maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
      wake_.notify_all();  // a reply may be holding until this many are in
      if (const auto found = replies_.find(sku); found != replies_.end()) reply = found->second;
      // At most five seconds, so that a client that never gets there fails
      // the test instead of hanging it.
      wake_.wait_for(lock, std::chrono::seconds(5),
                     [this, &reply] { return stopping_ || maxInFlight_ >= reply.holdUntil; });
      wake_.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopping_; });
      --inFlight_;
    }
    // Wrapping the header in separators makes only a whole pair match, even first or last in the
    // list: for the pair thor=a, `x=1; thor=a` matches and `thor=ab` does not.
    const std::string cookies = "; " + req.get_header_value("Cookie") + ";";
    if (cookies.find("; " + sessionPair_ + ";") == std::string::npos || reply.status == 401) {
      res.status = 401;
      res.set_content(R"({"code":401,"msg":"请登录"})", "application/json;charset=UTF-8");
      return;
    }
    res.status = reply.status;
    // The body follows the figure alone: an error set through SetStatus has figure -1 and carries
    // the no-data JSON, while 0 is sent as a real figure.
    const std::string json = reply.figure < 0
                                 ? R"({"code":0,"msg":"无数据","data":{}})"
                                 : R"({"code":0,"msg":"成功","data":{"totalUV":)" + std::to_string(reply.figure) + "}}";
    res.set_header("Content-Encoding", "gzip");
    res.set_content(GzipOf(json), "application/json;charset=UTF-8");
  }

  HttpsServer server_;
  std::string sessionPair_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> asked_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
};

// The same script in fake_estimate_h2.js, driven over the child's stdin.
class Http2Server : public FakeEstimateServer {
 public:
  explicit Http2Server(const std::string& sessionPair) : node_("tests/cli/fake_estimate_h2.js", {sessionPair}) {}

  void SetReply(const std::string& sku, int status, std::int64_t figure, int delayMs, int holdUntil) override {
    const std::string answer = node_.Ask(nlohmann::json{
        {"set", sku}, {"status", status}, {"figure", figure}, {"delayMs", delayMs}, {"holdUntil", holdUntil}}
                                             .dump());
    // Throwing stops the test while it is being set up, before it runs against a reply that was
    // not taken.
    if (answer != "ok") throw std::runtime_error("the HTTP/2 fake refused a reply: " + answer);
  }
  std::string Host() const override { return "127.0.0.1:" + std::to_string(node_.port()); }
  std::vector<std::string> Asked() override {
    return nlohmann::json::parse(node_.Ask(R"({"ask":"asked"})")).get<std::vector<std::string>>();
  }
  int MaxInFlight() override { return node_.stats().maxInFlight; }
  int Connections() override { return node_.stats().handshakes; }

 private:
  NodeH2Server node_;
};

}  // namespace

std::unique_ptr<FakeEstimateServer> StartFakeEstimateServer(Protocol protocol, const std::string& sessionPair) {
  if (protocol == Protocol::kHttp2) return std::make_unique<Http2Server>(sessionPair);
  return std::make_unique<Http1Server>(sessionPair);
}

}  // namespace jdsales::test

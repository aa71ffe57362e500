#include "fake_estimate_server.h"

#include <nlohmann/json.hpp>

#include "support/compression.h"

namespace jdsales::test {

FakeEstimateServer::FakeEstimateServer(std::string sessionPair) : sessionPair_(std::move(sessionPair)) {
  // The client keeps connections for reuse; a server that closes them after
  // each reply stops at once instead of waiting out its keep-alive time.
  server_.server().set_keep_alive_max_count(1);
  server_.server().Post(
      "/dmp/new/tag/portrait/and/estimate", [this](const httplib::Request& req, httplib::Response& res) {
        std::string sku;
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.contains("skus") && body["skus"].is_array() && !body["skus"].empty())
          sku = body["skus"][0].get<std::string>();
        {
          std::lock_guard lock(mutex_);
          asked_.push_back(sku);
        }
        const std::string cookies = "; " + req.get_header_value("Cookie") + ";";
        const auto found = replies_.find(sku);
        const Reply reply = found == replies_.end() ? Reply{} : found->second;
        if (cookies.find("; " + sessionPair_ + ";") == std::string::npos || reply.status == 401) {
          res.status = 401;
          res.set_content(R"({"code":401,"msg":"请登录"})", "application/json;charset=UTF-8");
          return;
        }
        res.status = reply.status;
        const std::string json =
            reply.figure < 0 ? R"({"code":0,"msg":"无数据","data":{}})"
                             : R"({"code":0,"msg":"成功","data":{"totalUV":)" + std::to_string(reply.figure) + "}}";
        res.set_header("Content-Encoding", "gzip");
        res.set_content(GzipOf(json), "application/json;charset=UTF-8");
      });
}

std::vector<std::string> FakeEstimateServer::Asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace jdsales::test

/*
 * Answers the estimate POST from figures held in memory. A request is counted first, then its SKU
 * is cut from the body, then the session is checked, and only then is the figure looked up.
 * Refused requests therefore count too, and their 401 reply is plain JSON while the others are
 * gzipped.
 */
#include "fake_ad_platform.h"

#include <regex>

#include "support/compression.h"

namespace jdsales::test {

FakeAdPlatform::FakeAdPlatform(std::string sessionPair) : sessionPair_(std::move(sessionPair)) {
  server_.server().Post(
      "/dmp/new/tag/portrait/and/estimate", [this](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        std::smatch match;
        const std::string sku =
            std::regex_search(req.body, match, std::regex(R"re("skus":\["([^"]*)"\])re")) ? match[1].str() : "";
        // Padding both sides makes the search match whole pairs: `sid=s1` is not found in
        // `sid=s10`.
        const std::string cookies = "; " + req.get_header_value("Cookie") + ";";
        if (cookies.find("; " + sessionPair_ + ";") == std::string::npos || expired_.count(sku)) {
          res.status = 401;
          res.set_content("{\"code\":401,\"msg\":\"\xE8\xAF\xB7\xE7\x99\xBB\xE5\xBD\x95\"}",
                          "application/json;charset=UTF-8");
          return;
        }
        auto figure = figures_.find(sku);
        // An unknown SKU is no error: it gets code 0 with empty data.
        const std::string json = figure == figures_.end()
                                     ? "{\"code\":0,\"msg\":\"\xE6\x97\xA0\xE6\x95\xB0\xE6\x8D\xAE\",\"data\":{}}"
                                     : "{\"code\":0,\"msg\":\"\xE6\x88\x90\xE5\x8A\x9F\",\"data\":{\"totalUV\":" +
                                           std::to_string(figure->second) + ",\"sku\":\"" + sku + "\"}}";
        res.set_header("Content-Encoding", "gzip");
        res.set_content(GzipOf(json), "application/json;charset=UTF-8");
      });
}

}  // namespace jdsales::test

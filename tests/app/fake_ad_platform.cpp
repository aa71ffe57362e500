#include "fake_ad_platform.h"

#include <zlib.h>

#include <regex>

namespace jdsales::test {
namespace {

std::string Gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

FakeAdPlatform::FakeAdPlatform(std::string sessionPair) : sessionPair_(std::move(sessionPair)) {
  server_.server().Post("/dmp/new/tag/portrait/and/estimate", [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
    ++requests_;
    std::smatch match;
    const std::string sku =
        std::regex_search(req.body, match, std::regex(R"re("skus":\["([^"]*)"\])re")) ? match[1].str() : "";
    const std::string cookies = "; " + req.get_header_value("Cookie") + ";";
    if (cookies.find("; " + sessionPair_ + ";") == std::string::npos || expired_.count(sku)) {
      res.status = 401;
      res.set_content("{\"code\":401,\"msg\":\"\xE8\xAF\xB7\xE7\x99\xBB\xE5\xBD\x95\"}", "application/json;charset=UTF-8");
      return;
    }
    auto figure = figures_.find(sku);
    const std::string json =
        figure == figures_.end()
            ? "{\"code\":0,\"msg\":\"\xE6\x97\xA0\xE6\x95\xB0\xE6\x8D\xAE\",\"data\":{}}"
            : "{\"code\":0,\"msg\":\"\xE6\x88\x90\xE5\x8A\x9F\",\"data\":{\"totalUV\":" +
                  std::to_string(figure->second) + ",\"sku\":\"" + sku + "\"}}";
    res.set_header("Content-Encoding", "gzip");
    res.set_content(Gzip(json), "application/json;charset=UTF-8");
  });
}

}  // namespace jdsales::test

/*
 * Sends estimate requests to local TLS servers and checks both directions: the bytes that go out
 * and the text and EstimateOutcome that come back. Settings from SettingsFor point the client at a
 * server on the loopback address, whose certificate is accepted through the extra CA file set once
 * for the suite. HttpsServer gives parsed requests, while RawTlsServer keeps the header block as
 * sent, for checks on order. Separate tests call EstimateRequestBody and EstimateHeaderText
 * directly, without a connection. SKUs go in as GBK and leave as UTF-8 JSON, and replies come back
 * as GBK.
 */
#include "query/estimate_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "platform/http_request.h"
#include "support/compression.h"
#include "support/https_server.h"
#include "support/raw_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

constexpr const char* kPath = "/dmp/new/tag/portrait/and/estimate";
constexpr const char* kSku = "100006723433";
constexpr const char* kCookie = "pin=seller; thor=AB12CD; __jda=1.2.3";
constexpr const char* kSiteHost = "ad.example.test";
// Already-encoded bodies need a Content-Type that cpp-httplib does not
// compress by itself.
constexpr const char* kJsonType = "application/json;charset=UTF-8";

// A reply like the platform's, with Chinese text, whose gzip form is larger
// than one 8192-byte pass both compressed and decoded.
std::string BigUtf8Reply() {
  // The fixed seed gives the same reply on each run. The random numbers keep the text from
  // shrinking too far, since repeated names alone would compress to very little.
  std::mt19937 random(7);
  std::string names;
  for (int i = 0; i < 1500; ++i) {
    names += std::string(i ? "," : "") + "\"人群" + std::to_string(random()) + "月销估算\"";
  }
  return R"({"code":0,"msg":"成功","data":{"totalUV":345678,"tags":[)" + names + "]}}";
}

// The client keeps connections for reuse; a server that closes them itself
// stops at once instead of waiting out its keep-alive time.
void CloseAfterEachReply(test::HttpsServer& server) { server.server().set_keep_alive_max_count(1); }

// Holds one server and what its handler last saw. The handler writes these members on a server
// thread, so a test reads them only after RequestEstimate has returned.
class EstimateRequestTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the CA file is in place before a client has
  // to check a certificate.
  static void SetUpTestSuite() { SetExtraCaFileForTests(test::CaFile()); }

  Settings SettingsFor(int port) const {
    Settings settings = DefaultSettings();
    settings.adApiHost = "127.0.0.1:" + std::to_string(port);
    // This host shows up only in the Origin and Referer headers; the connection goes to adApiHost.
    settings.adSiteHost = kSiteHost;
    return settings;
  }

  // Serves one fixed reply at the estimate path and records the request.
  int ServeReply(int status, std::string contentEncoding, std::string contentType, std::string body) {
    CloseAfterEachReply(server_);
    // The reply values are captured by copy because the handler runs after ServeReply has returned
    // and its parameters are gone. The members are reached through `this`.
    server_.server().Post(kPath, [=, this](const httplib::Request& req, httplib::Response& res) {
      lastRequest_ = req;
      // Counted so that a request sent twice, or not at all, is noticed.
      ++requests_;
      res.status = status;
      if (!contentEncoding.empty()) res.set_header("Content-Encoding", contentEncoding);
      res.set_header("Set-Cookie", "thor=CHANGED; path=/");
      res.set_content(body, contentType);
    });
    return server_.Start();
  }

  test::HttpsServer server_;
  httplib::Request lastRequest_;
  int requests_ = 0;
};

TEST_F(EstimateRequestTest, SendsTheFixedRequestAndDecodesAGzipReplyIntoGbk) {
  const std::string reply = BigUtf8Reply();
  const std::string gzip = test::GzipTool(reply, 1);
  // Guards the purpose of the test: a smaller gzip body would fit in a single pass and leave the
  // loop over several passes untested.
  ASSERT_GT(gzip.size(), 8192u);
  const int port = ServeReply(200, "gzip", kJsonType, gzip);

  EstimateOutcome outcome;
  const Text text = RequestEstimate(SettingsFor(port), kSku, kCookie, &outcome);

  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two long GBK texts.
  EXPECT_TRUE(text == Utf8ToGbk(reply)) << text.size() << " bytes";
  EXPECT_EQ(outcome.failure, EstimateFailure::kNone);
  EXPECT_EQ(outcome.httpStatus, 200);
  EXPECT_EQ(outcome.contentType, kJsonType);

  ASSERT_EQ(requests_, 1);
  const httplib::Request& req = lastRequest_;
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, kPath);
  EXPECT_EQ(req.body, R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":["100006723433"]})");
  // 62 bytes come before the SKU, 12 are the SKU and 3 close the string, the array and the object:
  // 62 + 12 + 3 = 77.
  EXPECT_EQ(req.body.size(), 77u);
  EXPECT_EQ(req.get_header_value("Cookie"), kCookie);
  EXPECT_EQ(req.get_header_value_count("Cookie"), 1u);

  // The header names as they went over the wire (the server keeps their
  // spelling), with the values the platform's own site sends.
  const std::map<std::string, std::string> expected = {
      {"Accept", "application/json, text/plain, */*"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Accept-Language", "zh,zh-TW;q=0.9,en-US;q=0.8,en;q=0.7,zh-CN;q=0.6"},
      {"Content-Type", "application/json"},
      {"Jtzs-Version", "1.0.8"},
      {"Origin", "https://ad.example.test"},
      {"Referer", "https://ad.example.test/"},
      {"Sec-Ch-Ua-Mobile", "?0"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-site"},
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 "
       "Safari/537.36"},
  };
  for (const auto& [name, value] : expected) {
    // httplib looks header names up without regard to case, so find() succeeds for other spellings
    // too. The check of it->first below is what pins the spelling.
    auto it = req.headers.find(name);
    ASSERT_NE(it, req.headers.end()) << name;
    EXPECT_EQ(it->first, name) << "sent with another spelling";
    EXPECT_EQ(it->second, value) << name;
    EXPECT_EQ(req.get_header_value_count(name), 1u) << name;
  }
}

TEST_F(EstimateRequestTest, HeaderLinesGoOutInTheirFixedOrder) {
  const std::string body = R"({"data":{"totalUV":5}})";
  // The raw server is used because httplib files headers by name and loses the order in which they
  // came. Content-Length and Connection: close tell the client where this hand-written reply ends.
  test::RawTlsServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EstimateOutcome outcome;
  // The body is plain ASCII, which has the same bytes in UTF-8 and GBK, so it can be compared
  // without conversion.
  EXPECT_EQ(RequestEstimate(SettingsFor(server.port()), kSku, kCookie, &outcome), body);
  const std::vector<test::RawRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);

  // The header block as sent, less the lines the transport adds itself.
  std::vector<std::string> names;
  std::string head = requests[0].head.substr(0, requests[0].head.find("\r\n\r\n"));
  EXPECT_EQ(head.substr(0, head.find("\r\n")), std::string("POST ") + kPath + " HTTP/1.1");
  // `at` stands on the line break before the next header, so starting at the first break skips the
  // request line. The last header has no break after it: `next` is npos, the rest of the text is
  // taken, and the loop ends.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::string name = line.substr(0, line.find(':'));
    if (name != "Host" && name != "Content-Length") names.push_back(name);
    at = next;
  }
  // Cookie comes first, followed by the twelve lines in the order EstimateHeaderText gives them.
  const std::vector<std::string> expected = {
      "Cookie",  "Accept",           "Accept-Encoding", "Accept-Language", "Content-Type",   "Jtzs-Version", "Origin",
      "Referer", "Sec-Ch-Ua-Mobile", "Sec-Fetch-Dest",  "Sec-Fetch-Mode",  "Sec-Fetch-Site", "User-Agent",
  };
  EXPECT_EQ(names, expected) << head;
  // The line breaks on both sides make this match a whole header line, so a changed or extended
  // cookie value would not pass.
  EXPECT_NE(head.find(std::string("\r\nCookie: ") + kCookie + "\r\n"), std::string::npos);
}

// A body that cannot be decoded gives empty text even with status 200, while a 401 keeps its
// decoded body beside kHttpStatus. An HTML login page counts as no failure, so a caller has to
// tell it by contentType or by the text. In the "gzip sent as plain" case the bytes 1F 8B are read
// as UTF-8: 1F is kept, and 8B, which cannot start a character, becomes '?'.
TEST_F(EstimateRequestTest, RepliesInEveryEncodingAndStatus) {
  const std::string reply = BigUtf8Reply();
  const std::string error = R"({"code":401,"msg":"未登录"})";
  struct Case {
    const char* name;
    int status;
    std::string encoding, type, body;
    Text expectedText;
    EstimateFailure failure;
  } cases[] = {
      {"plain", 200, "", kJsonType, reply, Utf8ToGbk(reply), EstimateFailure::kNone},
      {"deflate", 200, "deflate", kJsonType, test::ZlibDeflate(reply), Utf8ToGbk(reply), EstimateFailure::kNone},
      {"br", 200, "br", kJsonType, test::BrotliTool(reply), Utf8ToGbk(reply), EstimateFailure::kNone},
      {"truncated gzip", 200, "gzip", kJsonType, test::GzipTool(reply).substr(0, 5000), "",
       EstimateFailure::kUndecodableBody},
      {"gzip sent as plain", 200, "", kJsonType, test::GzipTool(reply).substr(0, 2) + "{}", "\x1F?{}",
       EstimateFailure::kNone},
      {"unknown coding", 200, "zstd", kJsonType, reply, "", EstimateFailure::kUndecodableBody},
      {"empty body", 200, "", kJsonType, "", "", EstimateFailure::kNone},
      {"401 with JSON", 401, "", kJsonType, error, Utf8ToGbk(error), EstimateFailure::kHttpStatus},
      {"login page", 200, "", "text/html; charset=utf-8", "<html>登录</html>", Utf8ToGbk("<html>登录</html>"),
       EstimateFailure::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so no handler or connection is carried over from the case
    // before.
    test::HttpsServer server;
    CloseAfterEachReply(server);
    // Capturing by reference is fine here because the server is destroyed at the end of the same
    // loop pass, while `c` still exists.
    server.server().Post(kPath, [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.encoding.empty()) res.set_header("Content-Encoding", c.encoding);
      res.set_content(c.body, c.type);
    });
    const int port = server.Start();
    EstimateOutcome outcome;
    const Text text = RequestEstimate(SettingsFor(port), kSku, kCookie, &outcome);
    EXPECT_TRUE(text == c.expectedText) << text.size() << " bytes: " << text.substr(0, 40);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.httpStatus, c.status);
    EXPECT_EQ(outcome.contentType, c.type);
  }
}

TEST_F(EstimateRequestTest, EmptySkuAndEmptyCookieStillSendARequest) {
  const int port = ServeReply(200, "", kJsonType, R"({"data":{"totalUV":0}})");
  EstimateOutcome outcome;
  EXPECT_EQ(RequestEstimate(SettingsFor(port), "", "", &outcome), R"({"data":{"totalUV":0}})");
  ASSERT_EQ(requests_, 1);
  // An empty SKU still gives an array with one empty string, not an empty array.
  EXPECT_EQ(lastRequest_.body, R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":[""]})");
  // The Cookie line goes out with no value; the server may drop it as such.
  EXPECT_EQ(lastRequest_.get_header_value("Cookie"), "");
}

TEST_F(EstimateRequestTest, NoReplyFromARefusedPortOrAStalledServer) {
  // A port that was free a moment ago: nothing listens there.
  int refusedPort = 0;
  {
    // The port in the zeroed address is 0, so the system picks a free one at bind(). listen() is
    // never called, and closing the socket leaves a port number that refuses connections.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // Reads back the port the system chose; it is in network byte order, hence the ntohs below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    refusedPort = ntohs(address.sin_port);
    close(fd);
  }
  EstimateOutcome outcome;
  // A value no reply could have, so that the 0 expected below shows RequestEstimate resets the
  // outcome it is given.
  outcome.httpStatus = -1;
  EXPECT_EQ(RequestEstimate(SettingsFor(refusedPort), kSku, kCookie, &outcome), "");
  EXPECT_EQ(outcome.failure, EstimateFailure::kNoReply);
  EXPECT_EQ(outcome.httpStatus, 0);
  EXPECT_EQ(outcome.transportFailure, HttpFailure::kConnect) << outcome.transportError;

  test::HttpsServer stalled;
  CloseAfterEachReply(stalled);
  stalled.server().Post(kPath, [](const httplib::Request&, httplib::Response& res) {
    // Longer than the limit of 1 passed to the request below, so the client must give up before
    // this reply is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("{}", kJsonType);
  });
  const int port = stalled.Start();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RequestEstimate(SettingsFor(port), kSku, kCookie, &outcome, 1), "");
  // 2400 ms is less than the 2500 ms the handler sleeps, so passing this means the client stopped
  // by itself and did not wait for the late reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  EXPECT_EQ(outcome.failure, EstimateFailure::kNoReply);
  EXPECT_EQ(outcome.transportFailure, HttpFailure::kTimeout) << outcome.transportError;
}

// The SKU inside the body, as it goes out in UTF-8.
TEST(EstimateRequestBody, SkuIsAJsonString) {
  const std::string prefix = R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":[")";
  // Ties the prefix to the 77 bytes checked in the request test: with the 12-digit SKU and the 3
  // closing bytes the sum must agree.
  ASSERT_EQ(prefix.size(), 62u);
  struct Case {
    std::string sku, inBody;
  } cases[] = {
      {"100006723433", "100006723433"},
      {"", ""},
      {"a\"],\"tagId\":1,\"x\":[\"", R"(a\"],\"tagId\":1,\"x\":[\")"},
      {"a\\b", R"(a\\b)"},
      {"a\r\n\tb\x01\x7F", "a\\r\\n\\tb\\u0001\x7F"},
      {"\xD6\xD0", "\xE4\xB8\xAD"},  // 中
      // 0x81 0x5C is one GBK character (U+4E57), its second byte no backslash;
      // 0x81 0x22 is none: the lead byte becomes '?', the quote stays a quote.
      {"\x81\\\x81\"", "\xE4\xB9\x97?\\\""},
      {"\x81\n", "?\\n"},
      {"\xFE", "?"},
  };
  for (const auto& c : cases) {
    // Quotes, backslashes and control bytes must be escaped after the conversion from GBK. Done
    // before it, the 0x5C that ends the character 81 5C would be doubled and the character broken.
    EXPECT_EQ(EstimateRequestBody(c.sku), prefix + c.inBody + "\"]}") << c.sku;
  }
}

// Whatever bytes the SKU holds, the body is JSON with that one string in it.
TEST(EstimateRequestBody, IsValidJsonForHostileSkus) {
  // Many of these put a lead byte before a quote, a backslash or a control byte. If the lead byte
  // swallowed the quote, the string would end in the wrong place. The two entries with a zero byte
  // are given a length because a plain literal would stop at the zero.
  std::vector<std::string> skus = {"\x81\"",
                                   "\x81\n",
                                   "\x81\\",
                                   "\xFE\"]}",
                                   std::string("\x81\0", 2),
                                   std::string("a\0b", 3),
                                   "\x80\"",
                                   "\xFF\\",
                                   "\xA2\xA0\\",
                                   "\x81\x7F\"",
                                   "\x81\x81\"",
                                   "\\u0000\"",
                                   "\xC0\xAF\"\x81\t",
                                   "\x1F\x81"};
  std::mt19937 random(12);
  // Drawn as int and then cast, since the standard does not allow char as the type of this
  // distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 500; ++i) {
    // Lengths run from 0 to 11, so empty SKUs and ones cut off after a lead byte can occur as
    // well.
    std::string sku(static_cast<std::size_t>(random() % 12), '\0');
    for (char& c : sku) c = static_cast<char>(byte(random));
    skus.push_back(sku);
  }
  for (const std::string& sku : skus) {
    const Bytes body = EstimateRequestBody(sku);
    // With `false` as the third argument a parse error does not throw but gives a discarded value,
    // so the assertion below can print the SKU that caused it.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << testing::PrintToString(sku) << " -> " << testing::PrintToString(body);
    ASSERT_TRUE(parsed["skus"].is_array());
    ASSERT_EQ(parsed["skus"].size(), 1u);
    // The string holds the SKU as the program reads it in UTF-8.
    EXPECT_EQ(parsed["skus"][0].get<std::string>(), GbkToUtf8(sku)) << testing::PrintToString(sku);
    // Checked for each SKU, to show that nothing in it can leave its string and replace another
    // field.
    EXPECT_EQ(parsed["tagId"], 294);
  }
}

// Carries the checks on EstimateRequestBody over to the wire: the transport must pass the body on
// byte for byte.
TEST_F(EstimateRequestTest, AHostileSkuGoesOutAsValidJson) {
  test::RawTlsServer server(test::RawReply(200, {"Content-Type: application/json"}, R"({"data":{"totalUV":1}})"));
  // Taken as std::string because the list holds plain literals. The third one is A2 A0 followed by
  // two backslashes.
  for (const std::string sku : {"\x81\"", "\x81\n", "\xA2\xA0\\\\"}) {
    // The outcome pointer is left out, as a caller that wants only the text may do.
    RequestEstimate(SettingsFor(server.port()), sku, kCookie);
    const std::string sent = server.LastRequest().body;
    EXPECT_EQ(sent, EstimateRequestBody(sku));
    const nlohmann::json parsed = nlohmann::json::parse(sent, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << testing::PrintToString(sent);
    EXPECT_EQ(parsed["skus"][0].get<std::string>(), GbkToUtf8(sku));
  }
}

// The names are in lower case here but reach the server capitalized, as the tests above show, so
// the spelling changes on the way out. The text has no Cookie line, and its last line has no line
// break; code that appends another header must add one first.
TEST(EstimateHeaderText, TwelveLinesInOrder) {
  EXPECT_EQ(EstimateHeaderText("ad.example.test"),
            "accept: application/json, text/plain, */*\r\n"
            "accept-encoding: gzip, deflate, br\r\n"
            "accept-language: zh,zh-TW;q=0.9,en-US;q=0.8,en;q=0.7,zh-CN;q=0.6\r\n"
            "content-type: application/json\r\n"
            "jtzs-version: 1.0.8\r\n"
            "origin: https://ad.example.test\r\n"
            "referer: https://ad.example.test/\r\n"
            "sec-ch-ua-mobile: ?0\r\n"
            "sec-fetch-dest: empty\r\n"
            "sec-fetch-mode: cors\r\n"
            "sec-fetch-site: same-site\r\n"
            "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/91.0.4472.124 Safari/537.36");
}

}  // namespace
}  // namespace jdsales

// WebRequest against real HTTPS servers on loopback, certificate checking on:
// what the server received, and what the caller gets back.
#include "http/web_request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "http/header_list.h"
#include "support/https_server.h"
#include "support/loopback_proxy.h"
#include "support/raw_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

using test::RawReply;
using test::RawRequest;
using test::RawTlsServer;
using Lines = std::vector<std::string>;

const std::string kDefaultAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

class WebRequestTest : public ::testing::Test {
 protected:
  // Every test starts out accepting the test CA; without it, the handshake with these servers is
  // refused.
  void SetUp() override { SetExtraCaFileForTests(test::CaFile()); }

  static RawTlsServer::Responder Reply(int status, Lines headers, std::string body) {
    // The arguments are captured by copy, because the responder is called long after Reply has
    // returned.
    return [=](const RawRequest&) { return RawReply(status, headers, body); };
  }
  // The client's shared connection pool keeps connections open; a server
  // that closes after each reply stops at once instead of waiting for them.
  static void CloseAfterEachReply(test::HttpsServer& server) { server.server().set_keep_alive_max_count(1); }

  static RawTlsServer::Responder Stall() {
    // An empty optional means that no reply is written, which leaves the client waiting until its
    // timeout.
    return [](const RawRequest&) { return std::optional<std::string>(); };
  }
};

TEST_F(WebRequestTest, DefaultHeadersAreSentInOrderAfterCompletion) {
  RawTlsServer server(Reply(200, {}, "ok"));
  std::string url = server.Url("/defaults");

  EXPECT_EQ(WebRequest(url), "ok");
  EXPECT_EQ(server.LastRequest().RequestLine(), "GET /defaults HTTP/1.1");
  EXPECT_EQ(server.LastRequest().CallerHeaderLines(),
            (Lines{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kDefaultAgent}));

  // A POST gets one default more than a GET, the form content type, placed after the other four.
  WebRequest(url, 1, "a=b");
  EXPECT_EQ(server.LastRequest().CallerHeaderLines(),
            (Lines{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kDefaultAgent,
                   "Content-Type: application/x-www-form-urlencoded"}));

  // A lower-case accept line is kept (normalised), not doubled.
  WebRequest(url, 0, {}, nullptr, nullptr, "accept: text/html");
  // The caller's line comes first and the missing defaults follow it, in their usual order.
  EXPECT_EQ(server.LastRequest().CallerHeaderLines(),
            (Lines{"Accept: text/html", "Referer: " + url, "Accept-Language: zh-cn", kDefaultAgent}));

  // Without defaults and normalisation the caller's lines go as written.
  WebRequest(url, {.headerText = "x-one: 1\r\nx-two: 2", .addDefaultHeaders = false, .normaliseHeaders = false});
  EXPECT_EQ(server.LastRequest().CallerHeaderLines(), (Lines{"x-one: 1", "x-two: 2"}));
}

TEST_F(WebRequestTest, EstimateStyleRequestSendsCookieThenTheTwelveNormalisedHeaders) {
  RawTlsServer server(Reply(200, {}, "{}"));
  // The values are sent from this table and also expected from it further down; only the names
  // change on the way. The table already holds every default header, so none is added.
  const std::pair<const char*, const char*> headers[] = {
      {"accept", "application/json, text/plain, */*"},
      {"accept-encoding", "gzip, deflate, br"},
      {"accept-language", "zh,zh-TW;q=0.9,en-US;q=0.8,en;q=0.7,zh-CN;q=0.6"},
      {"content-type", "application/json"},
      {"jtzs-version", "1.0.8"},
      {"origin", "https://site.example.test"},
      {"referer", "https://site.example.test/"},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-site"},
      {"user-agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/91.0.4472.124 Safari/537.36"},
  };
  HeaderList list;
  for (auto& [name, value] : headers) list.AddHeader(name, value);
  const std::string body = R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":["100006723433"]})";
  Text cookies = "pin=abc; thor=xyz";

  WebRequest(server.Url("/dmp/new/tag/portrait/and/estimate"), 1, body, &cookies, nullptr, list.ToHeaderText());

  RawRequest seen = server.LastRequest();
  EXPECT_EQ(seen.RequestLine(), "POST /dmp/new/tag/portrait/and/estimate HTTP/1.1");
  EXPECT_EQ(seen.body, body);
  // The cookies go out ahead of the lines of the header text, although they are passed separately.
  Lines expected = {"Cookie: pin=abc; thor=xyz"};
  // These names pair with the entries of headers by position, so both arrays must keep the same
  // order and length, as must the 12 in the loop.
  const char* normalised[] = {"Accept",         "Accept-Encoding", "Accept-Language", "Content-Type",
                              "Jtzs-Version",   "Origin",          "Referer",         "Sec-Ch-Ua-Mobile",
                              "Sec-Fetch-Dest", "Sec-Fetch-Mode",  "Sec-Fetch-Site",  "User-Agent"};
  for (std::size_t i = 0; i < 12; ++i) expected.push_back(std::string(normalised[i]) + ": " + headers[i].second);
  EXPECT_EQ(seen.CallerHeaderLines(), expected);
  // The reply set no cookies, so the merge leaves the caller's text as it was.
  EXPECT_EQ(cookies, "pin=abc; thor=xyz");
}

TEST_F(WebRequestTest, CookieHeaderOmittedEmptyAndStripped) {
  RawTlsServer server(Reply(200, {}, "ok"));
  std::string url = server.Url();

  WebRequest(url);
  EXPECT_TRUE(server.LastRequest().LinesNamed("Cookie").empty());

  // A null pointer sends no Cookie line, whereas a pointer to empty text sends the line without a
  // value.
  Text empty;
  WebRequest(url, 0, {}, &empty);
  EXPECT_EQ(server.LastRequest().LinesNamed("Cookie"), Lines{"Cookie:"});
  EXPECT_EQ(empty, "");

  // "Cookie:" in the text is cut out (any case, every occurrence), nothing
  // else; the caller's variable holds the shortened text.
  Text prefixed = "Cookie: a=1";
  // With the merge off, the space left behind by the cut stays visible: "Cookie: a=1" becomes "
  // a=1", and the line sent has two spaces after its colon.
  WebRequest(url, {.cookies = &prefixed, .updateCookies = false});
  EXPECT_EQ(server.LastRequest().LinesNamed("Cookie"), Lines{"Cookie:  a=1"});
  EXPECT_EQ(prefixed, " a=1");

  // Cutting both occurrences leaves " a=1; b=2", which is what the server sees. The merge after
  // the reply then trims the leading space.
  Text twice = "cookie: a=1; COOKIE:b=2";
  WebRequest(url, 0, {}, &twice);
  EXPECT_EQ(server.LastRequest().LinesNamed("Cookie"), Lines{"Cookie:  a=1; b=2"});
  EXPECT_EQ(twice, "a=1; b=2");  // after merging with nothing received
}

TEST_F(WebRequestTest, KeepAliveLineIsSkippedOnlyInsideSeveralLines) {
  RawTlsServer server(Reply(200, {}, "ok"));
  std::string url = server.Url();
  auto send = [&](std::string headerText, bool defaults) {
    WebRequest(url, {.headerText = headerText, .addDefaultHeaders = defaults});
    return server.LastRequest().LinesNamed("Connection");
  };
  // On its own the line is sent. The defaults, or a second line from the caller, turn the text
  // into several lines, and then it is left out.
  EXPECT_EQ(send("Connection: keep-alive", false), Lines{"Connection: keep-alive"});
  EXPECT_EQ(send("Connection: keep-alive", true), Lines{});
  EXPECT_EQ(send("X-A: 1\r\nConnection: keep-alive", false), Lines{});
  // The skipped line is compared with its letter case, so "Keep-Alive" goes out even among the
  // defaults.
  EXPECT_EQ(send("Connection: Keep-Alive", true), Lines{"Connection: Keep-Alive"});
}

TEST_F(WebRequestTest, TextWithLineBreaksCannotAddHeaderLines) {
  RawTlsServer server(Reply(200, {}, "ok"));
  int status = 0;
  Text cookies = "a=1\r\nX-Evil-Cookie: 1";
  // The header text is split at "\r\n" only, giving three lines. The first two still contain a
  // lone '\n' or '\r' and are refused whole, so even their harmless beginnings X-A and X-B are
  // missing at the server. The cookie text holds a line break as well, and no Cookie line is sent
  // at all.
  WebRequest(server.Url(), 0, {}, &cookies, nullptr, "X-A: 1\nX-Evil: 2\r\nX-B: 3\rX-Evil2: 4\r\nX-C: 3", nullptr,
             &status, false, {}, {}, 0, {}, {}, 1, nullptr, true, false);
  RawRequest seen = server.LastRequest();
  EXPECT_EQ(status, 200);  // the refused lines are left out, the request goes on
  EXPECT_EQ(seen.CallerHeaderLines(), Lines{"X-C: 3"});
  EXPECT_EQ(seen.head.find("Evil"), std::string::npos);

  // The length of 11 counts the zero byte and the 'b' after it; without it the string would stop
  // at "X-Zero: a" and the test would send an ordinary line.
  const std::string zero("X-Zero: a\0b", 11);
  WebRequest(server.Url(), {.headerText = zero, .addDefaultHeaders = false});
  EXPECT_EQ(server.LastRequest().CallerHeaderLines(), Lines{});
}

TEST_F(WebRequestTest, BodyBytesGoUnchangedAndWinOverText) {
  RawTlsServer server(Reply(200, {}, "ok"));
  // The zero byte, the line break and the bytes that are not valid text would show any conversion
  // or cut on the way. The explicit length of 8 keeps what follows the zero.
  const std::string bytes("\x1f\x8b\x00\xff\r\nzz", 8);
  WebRequest(server.Url(), 1, "ignored", nullptr, nullptr, {}, nullptr, nullptr, false, bytes);
  EXPECT_EQ(server.LastRequest().body, bytes);

  WebRequest(server.Url(), 3, "text body");
  EXPECT_EQ(server.LastRequest().RequestLine(), "PUT / HTTP/1.1");
  EXPECT_EQ(server.LastRequest().body, "text body");

  // Text is the program's GBK; it goes out as UTF-8.
  WebRequest(server.Url(), 1, "\xD6\xD0");
  EXPECT_EQ(server.LastRequest().body, "\xE4\xB8\xAD");

  // A POST without a body still announces its length as 0.
  WebRequest(server.Url(), 1);
  EXPECT_EQ(server.LastRequest().body, "");
  EXPECT_EQ(server.LastRequest().LinesNamed("Content-Length"), Lines{"Content-Length: 0"});
}

TEST_F(WebRequestTest, MethodIndexSelectsTheRequestLine) {
  RawTlsServer server(Reply(200, {}, "ok"));
  // The indexes -1 and 8 lie just outside the method table and have to fall back to GET.
  const std::pair<int, const char*> cases[] = {{-1, "GET"},    {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"},
                                               {4, "OPTIONS"}, {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"}};
  for (auto [index, method] : cases) {
    int status = 0;
    Bytes body = WebRequest(server.Url("/m"), index, {}, nullptr, nullptr, {}, nullptr, &status);
    EXPECT_EQ(server.LastRequest().RequestLine(), std::string(method) + " /m HTTP/1.1") << index;
    EXPECT_EQ(status, 200) << index;
    // The responder writes "ok" for every method, but a reply to HEAD has no body, so the client
    // must not hand it over.
    EXPECT_EQ(body, index == 2 ? "" : "ok") << index;
  }
}

TEST_F(WebRequestTest, SetCookieLinesAreCollectedAndMerged) {
  // Only lines that begin exactly with "Set-Cookie: " are collected, which leaves out the
  // lower-case one and the one without a space.
  RawTlsServer server(
      Reply(200,
            {"Content-Type: text/plain", "Set-Cookie: a=1; Path=/; HttpOnly", "set-cookie: low=1", "Set-Cookie:tight=1",
             "Set-Cookie: sid=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT", "Set-Cookie: d=4"},
            "ok"));
  Text received, headers;
  int status = 0;
  // Without a cookie variable there is nothing to merge into, so the received pairs come back raw,
  // with the deletion marker still in them.
  WebRequest(server.Url(), 0, {}, nullptr, &received, {}, &headers, &status);
  EXPECT_EQ(received, "a=1; sid=deleted; d=4");
  EXPECT_EQ(status, 200);
  // The header text keeps every line as received, in order, but has neither the status line nor a
  // final line break.
  EXPECT_EQ(headers,
            "Content-Type: text/plain\r\nSet-Cookie: a=1; Path=/; HttpOnly\r\nset-cookie: low=1\r\n"
            "Set-Cookie:tight=1\r\nSet-Cookie: sid=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT\r\n"
            "Set-Cookie: d=4\r\nContent-Length: 2\r\nConnection: close");

  Text cookies = "sid=old; e=5; a=0";
  // The received pairs come first, then the old ones whose names the reply did not set. Here
  // sid=old and a=0 give way to sid=deleted and a=1, only e=5 is carried over, and the deletion
  // marker is dropped last, leaving "a=1; d=4; e=5".
  WebRequest(server.Url(), 0, {}, &cookies, &received);
  // The request itself still carries the old cookies, since the merge waits for the reply.
  EXPECT_EQ(server.LastRequest().LinesNamed("Cookie"), Lines{"Cookie: sid=old; e=5; a=0"});
  EXPECT_EQ(cookies, "a=1; d=4; e=5");
  // With merging on, the received text is overwritten with the merged list and no longer shows
  // what the server alone had set.
  EXPECT_EQ(received, cookies);

  // Merging off: the caller's cookies stay, the received ones come back raw.
  cookies = "sid=old";
  WebRequest(server.Url(), {.cookies = &cookies, .receivedCookies = &received, .updateCookies = false});
  EXPECT_EQ(cookies, "sid=old");
  EXPECT_EQ(received, "a=1; sid=deleted; d=4");
}

TEST_F(WebRequestTest, RedirectsAreFollowedUnlessNoRedirect) {
  test::HttpsServer server;
  server.server().Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
    res.set_header("Set-Cookie", "hop=1; Path=/");
    res.set_content("moved", "text/plain");
  });
  server.server().Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "final=2");
    res.set_content("arrived", "text/plain");
  });
  CloseAfterEachReply(server);
  server.Start();

  int status = 0;
  Text headers, received;
  EXPECT_EQ(WebRequest(server.Url("/from"), 0, {}, nullptr, &received, {}, &headers, &status), "arrived");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(received, "final=2");  // the final response's headers only
  EXPECT_EQ(headers.find("Location"), std::string::npos);

  // The trailing true turns following off, so the 302 itself is the result, with its own body,
  // cookie and Location line.
  EXPECT_EQ(WebRequest(server.Url("/from"), 0, {}, nullptr, &received, {}, &headers, &status, true), "moved");
  EXPECT_EQ(status, 302);
  EXPECT_EQ(received, "hop=1");
  EXPECT_NE(headers.find("Location: /to"), std::string::npos);
}

TEST_F(WebRequestTest, RedirectToAnotherHostCarriesNoLoginCookie) {
  // The login cookies belong to the host they were meant for; a redirect to
  // another host (here another port) must not take them along.
  test::HttpsServer other;
  // This start value tells a redirect that was never followed from one that arrived without a
  // cookie, so a broken redirect cannot pass the test.
  std::string cookieSeen = "<no request>";
  other.server().Get("/end", [&](const httplib::Request& req, httplib::Response& res) {
    cookieSeen = req.has_header("Cookie") ? req.get_header_value("Cookie") : "<none>";
    res.set_content("arrived", "text/plain");
  });
  CloseAfterEachReply(other);
  // The second server is started first, because its port goes into the Location that the first one
  // sends.
  other.Start();
  test::HttpsServer first;
  const std::string target = "https://localhost:" + std::to_string(other.port()) + "/end";
  first.server().Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", target);
  });
  CloseAfterEachReply(first);
  first.Start();

  Text cookies = "thor=SECRET; pin=seller";
  int status = 0;
  EXPECT_EQ(WebRequest(first.Url("/start"), 0, {}, &cookies, nullptr, {}, nullptr, &status), "arrived");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(cookieSeen, "<none>");
}

// An error status is still an answer: the body and the code come back as sent, unlike a request
// that got no reply, which ends with an empty body and status 0.
TEST_F(WebRequestTest, ErrorStatusesReturnTheirBodies) {
  test::HttpsServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such page", "text/plain");
  });
  server.server().Post("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("{\"error\":1}", "application/json;charset=UTF-8");
  });
  CloseAfterEachReply(server);
  server.Start();
  int status = 0;
  EXPECT_EQ(WebRequest(server.Url("/missing"), 0, {}, nullptr, nullptr, {}, nullptr, &status), "no such page");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(WebRequest(server.Url("/broken"), 1, "x", nullptr, nullptr, {}, nullptr, &status), "{\"error\":1}");
  EXPECT_EQ(status, 500);
}

// What a failed request leaves: empty body, headers and status, and the
// caller's cookies normalised by the merge with nothing received.
struct FailedRequest {
  // Every field starts with a value that a failed request must overwrite, so an output the call
  // forgets to reset shows up in ExpectFailed.
  Bytes body = "stale";
  Text headers = "stale";
  Text received = "stale";
  // The outer spaces and the last ';' are there to be removed: the merge turns this into "a=1;
  // b=2" even though nothing was received.
  Text cookies = "  a=1; b=2;";
  int status = 99;
  double seconds = 0;
};

FailedRequest SendExpectingFailure(const std::string& url, int timeoutSeconds,
                                   std::shared_ptr<HttpRequest> object = nullptr) {
  FailedRequest r;
  auto start = std::chrono::steady_clock::now();
  r.body = WebRequest(url, {.methodIndex = 1,
                            .bodyText = "x",
                            .cookies = &r.cookies,
                            .receivedCookies = &r.received,
                            .responseHeaders = &r.headers,
                            .statusCode = &r.status,
                            .timeoutSeconds = timeoutSeconds,
                            .requestObject = std::move(object)});
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

void ExpectFailed(const FailedRequest& r) {
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cookies, "a=1; b=2");
  // The received text ends up equal to the cookies, since the merge writes its result to both.
  EXPECT_EQ(r.received, "a=1; b=2");
}

TEST_F(WebRequestTest, StallingServerIsCutOffByTheTimeout) {
  RawTlsServer server(Stall());
  FailedRequest r = SendExpectingFailure(server.Url("/slow"), 1);
  ExpectFailed(r);
  // The lower bound shows that the call really waited for its 1 s and did not fail at once for
  // another reason; the upper one, that the 15 s default did not apply.
  EXPECT_GE(r.seconds, 0.9);
  EXPECT_LT(r.seconds, 5.0);
  // The request is not sent again after the timeout.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebRequestTest, ServerThatNeverAnswersTheHandshakeIsCutOff) {
  // A socket that listens but never accepts: the TCP connection completes in
  // the kernel, the TLS handshake never does.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  // bind was given port 0, so the port the system chose has to be read back before the address can
  // be built.
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  FailedRequest r = SendExpectingFailure("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", 1);
  // The socket stays open until the request is over; closed earlier, it would refuse the
  // connection and the handshake would never be tried.
  close(fd);
  ExpectFailed(r);
  EXPECT_LT(r.seconds, 5.0);  // connecting, handshake included, is bounded by 1 s + 1 s
}

TEST_F(WebRequestTest, GivenRequestObjectIsUsedAndKeepsItsOwnTimeoutsForMinusOne) {
  auto object = HttpRequest::Create();
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->SetTimeouts(1000, 1000, 1000, 1000));

  RawTlsServer fine(Reply(201, {}, "made"));
  int status = 0;
  // With -1 the call sets no timeouts, so those given to the object above remain in force.
  EXPECT_EQ(WebRequest(fine.Url(), {.statusCode = &status, .timeoutSeconds = -1, .requestObject = object}), "made");
  // The reply can also be read from the object afterwards, which shows that the call used this one
  // and not one of its own.
  EXPECT_EQ(object->Status(), 201);
  EXPECT_EQ(object->ResponseBody(), "made");

  RawTlsServer stalling(Stall());
  // The same object serves a second request to another server, still with its own timeouts.
  FailedRequest r = SendExpectingFailure(stalling.Url(), -1, object);
  ExpectFailed(r);
  EXPECT_LT(r.seconds, 5.0);  // the object's 1 s, not the 15 s default
}

TEST_F(WebRequestTest, UnreachableOrInvalidTargetsFailQuietly) {
  // A server is started just to learn a port and is gone at the end of the block, so nothing
  // listens there any more when the request is made.
  int closedPort;
  {
    RawTlsServer gone(Reply(200, {}, ""));
    closedPort = gone.port();
  }
  ExpectFailed(SendExpectingFailure("https://127.0.0.1:" + std::to_string(closedPort) + "/", 1));
  // Text that is no URL, a scheme other than HTTP and an empty address must all end like a refused
  // connection: no exception, and the same empty outputs.
  ExpectFailed(SendExpectingFailure("not a url", 1));
  ExpectFailed(SendExpectingFailure("ftp://127.0.0.1/", 1));
  ExpectFailed(SendExpectingFailure("", 1));
}

TEST_F(WebRequestTest, UntrustedServerCertificateIsRefused) {
  RawTlsServer server(Reply(200, {}, "secret"));
  SetExtraCaFileForTests("");
  FailedRequest r = SendExpectingFailure(server.Url(), 2);
  // The CA file is put back before the checks, so that whatever runs next finds the usual setting.
  SetExtraCaFileForTests(test::CaFile());
  ExpectFailed(r);
  // The refusal comes during the handshake, so neither the request line nor the body has reached
  // the server.
  EXPECT_TRUE(server.requests().empty());
}

// The credentials are the Base64 form of "user:password". An empty password still sends the line,
// with the colon at the end of the encoded text, while an empty user name or a credential target
// of 0 sends none.
TEST_F(WebRequestTest, ProxyUserIsSentToTheProxyAsBasicAuthorization) {
  RawTlsServer origin(Reply(200, {}, "via proxy"));
  struct Case {
    std::string user, password;
    int target;
    std::string expectedProxyLine;  // empty: no Proxy-Authorization at all
  } cases[] = {
      {"user", "pass", 1, "Proxy-Authorization: Basic dXNlcjpwYXNz"},
      {"user", "", 1, "Proxy-Authorization: Basic dXNlcjo="},
      {"\xD6\xD0", "p:w", 1, "Proxy-Authorization: Basic 1tA6cDp3"},  // the bytes as they are
      {"user", "pass", 0, ""},
      {"", "pass", 1, ""},
  };
  for (const auto& c : cases) {
    // A new proxy for each case, so its list of heads holds this case's request alone.
    test::LoopbackProxy proxy;
    int status = 0;
    const std::string proxyAddress = proxy.Address();
    Bytes body = WebRequest(origin.Url("/p"), {.statusCode = &status,
                                               .proxyServer = proxyAddress,
                                               .timeoutSeconds = 5,
                                               .proxyUser = c.user,
                                               .proxyPassword = c.password,
                                               .credentialTarget = c.target});
    EXPECT_EQ(body, "via proxy") << c.user;
    EXPECT_EQ(status, 200);
    // This has to be an ASSERT because the next line reads the first head. A single head also
    // shows that the credentials went out with the first CONNECT, without the proxy having to ask
    // for them.
    ASSERT_EQ(proxy.heads().size(), 1u);
    // The recorded head is wrapped as a request with an empty body, to use the same line lookups
    // as for the server's requests.
    RawRequest connect{proxy.heads()[0], {}};
    EXPECT_EQ(connect.RequestLine(), "CONNECT 127.0.0.1:" + std::to_string(origin.port()) + " HTTP/1.1");
    // An empty expectation has to become an empty list, because a list holding one empty line
    // would never match.
    EXPECT_EQ(connect.LinesNamed("Proxy-Authorization"),
              c.expectedProxyLine.empty() ? Lines{} : Lines{c.expectedProxyLine});
    // The proxy's credentials never travel on to the server.
    EXPECT_TRUE(origin.LastRequest().LinesNamed("Proxy-Authorization").empty());
  }
}

TEST_F(WebRequestTest, ProxyUserWithoutProxyServerSendsNoCredentials) {
  RawTlsServer server(Reply(200, {}, "direct"));
  EXPECT_EQ(WebRequest(server.Url(), {.timeoutSeconds = 5, .proxyUser = "user", .proxyPassword = "pass"}), "direct");
  EXPECT_TRUE(server.LastRequest().LinesNamed("Proxy-Authorization").empty());
  // The proxy's user must not turn into a login at the server itself either.
  EXPECT_TRUE(server.LastRequest().LinesNamed("Authorization").empty());
}

}  // namespace
}  // namespace jdsales

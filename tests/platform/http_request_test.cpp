// The request object against a real HTTPS server on loopback with
// certificate checking on.
#include "platform/http_request.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <thread>

#include "support/https_server.h"
#include "support/loopback_socket.h"
#include "support/raw_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

// Unpacks a whole gzip stream; any failure, a truncated stream included, gives an empty string.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  std::string out;
  char buffer[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  // Each turn appends only the part of the buffer that was filled. The loop ends at the stream's
  // end or at an error, and cut-off input stops it with a buffer error once no progress is
  // possible.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

// Gives each test its own HTTPS server with a few fixed pages, and a helper that sends one
// complete GET to it. The routes are registered before the server starts.
class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtraCaFileForTests(test::CaFile());
    auto& s = server_.server();
    s.set_keep_alive_timeout(1);  // the shared pool holds connections open
    // The server closes a connection after this many requests, so the limit must stay above the 20
    // that the connection-sharing test sends.
    s.set_keep_alive_max_count(1000);
    s.Get("/json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(json_, "application/json");  // httplib gzips it when asked
    });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        // The offset is the number of bytes written so far: 0 gives a block of "a", 1000 of "b",
        // 2000 of "c", and 3000 ends the body.
        if (offset < 3000) {
          std::string piece(1000, static_cast<char>('a' + offset / 1000));
          sink.write(piece.data(), piece.size());
        } else {
          sink.done();
        }
        return true;
      });
    });
    s.Get("/to-plain-http", [this](const httplib::Request&, httplib::Response& res) {
      // The target only has to have the http scheme. Tests use it either to see the downgrade
      // refused or to see the redirect itself, so nothing needs to answer there.
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/json");
    });
    s.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Two", "a: b");
      res.set_content("hello", "text/plain");
    });
    server_.Start();
  }

  // Returns the request even when a step failed. The checks are EXPECT because ASSERT can only be
  // used in functions that return void.
  std::shared_ptr<HttpRequest> Get(const std::string& path,
                                   const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    auto request = HttpRequest::Create();
    EXPECT_TRUE(request->Open("GET", server_.Url(path)));
    for (auto& [name, value] : headers) EXPECT_TRUE(request->SetRequestHeader(name, value));
    EXPECT_TRUE(request->SendText(""));
    return request;
  }

  test::HttpsServer server_;
  // The padding makes the unpacked body larger than the 4096-byte buffer in Gunzip, so its loop
  // has to run more than once.
  std::string json_ = std::string(5000, ' ') + "{\"data\":{\"totalUV\":123456}}";
};

TEST_F(HttpRequestTest, BodyIsKeptAsReceivedWithoutContentDecoding) {
  auto request = Get("/json", {{"Accept-Encoding", "gzip"}});
  Bytes body = request->ResponseBody();
  ASSERT_GE(body.size(), 2u);
  // These are the two bytes a gzip stream starts with, so the body was not unpacked on the way.
  EXPECT_EQ(body.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(Gunzip(body), json_);
  EXPECT_NE(request->GetAllResponseHeaders().find("Content-Encoding: gzip"), std::string::npos);

  // Without Accept-Encoding nothing is asked for, so none is added.
  EXPECT_EQ(Get("/json")->ResponseBody(), json_);
}

TEST_F(HttpRequestTest, ChunkedTransferIsUndone) {
  EXPECT_EQ(Get("/chunked")->ResponseBody(), std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
}

TEST_F(HttpRequestTest, ResponseHeadersAreTheFinalLinesJoinedByCrLf) {
  auto request = Get("/plain");
  EXPECT_EQ(request->Status(), 200);
  Text headers = request->GetAllResponseHeaders();
  EXPECT_EQ(headers.find("HTTP/"), std::string::npos) << headers;
  EXPECT_FALSE(headers.ends_with("\r\n"));
  // Which lines httplib adds, and in what order, differs between its
  // versions; the lines it was told to send are all there, whole.
  const Text wrapped = "\r\n" + headers + "\r\n";
  // The breaks added at both ends let one pattern match a first, middle or last line, and a match
  // on only part of a line does not count.
  for (const char* line : {"Content-Length: 5", "Content-Type: text/plain", "X-Two: a: b"})
    EXPECT_NE(wrapped.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << " in " << headers;
}

TEST_F(HttpRequestTest, RequestsOfSeparateObjectsShareOneConnection) {
  // Each Get makes a new HttpRequest, so a single connection at the server shows that connections
  // outlive the objects that used them.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Get("/plain")->ResponseBody(), "hello");
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(HttpRequestTest, RefusesHeadersThatCouldAddLines) {
  auto request = HttpRequest::Create();
  // Headers belong to an opened request, so one set before Open is refused.
  EXPECT_FALSE(request->SetRequestHeader("X-Early", "before Open"));
  ASSERT_TRUE(request->Open("GET", server_.Url("/plain")));
  // Empty and blank values are allowed. CR, LF and NUL are refused in names and values alike, and
  // so are an empty name and a colon in a name. The strings with a NUL are built with an explicit
  // length, as they would otherwise end at it.
  struct Case {
    std::string name, value;
    bool accepted;
  } cases[] = {
      {"X-Ok", "fine", true},
      {"X-Empty", "", true},
      {"X-Sp", "  ", true},
      {"", "no name", false},
      {"X-Cr", "a\rb", false},
      {"X-Lf", "a\nb", false},
      {"X-Crlf\r\nEvil", "x", false},
      {std::string("X\0", 2), "v", false},
      {"X-Nul", std::string("a\0b", 3), false},
      {"X:Colon", "v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(request->SetRequestHeader(c.name, c.value), c.accepted) << c.name;
  // The refused headers leave the request usable: it still goes out and gets its reply.
  EXPECT_TRUE(request->SendText(""));
  EXPECT_EQ(request->Status(), 200);
}

TEST_F(HttpRequestTest, FailingCallsReturnFalseAndLeaveNoReply) {
  auto request = HttpRequest::Create();
  // Each of these calls is refused by its return value alone, and the object can still be opened
  // and used afterwards.
  EXPECT_FALSE(request->SendText("x"));  // not opened
  EXPECT_FALSE(request->Open("GET", "no scheme"));
  EXPECT_FALSE(request->Open("GET", "ftp://127.0.0.1/"));
  EXPECT_FALSE(request->Open("GET", server_.Url("/plain"), true));  // no asynchronous mode
  EXPECT_FALSE(request->Open("GE T", server_.Url("/plain")));
  EXPECT_FALSE(request->SetOption(5, false));
  EXPECT_FALSE(request->SetTimeouts(-1, 0, 0, 0));
  EXPECT_FALSE(request->SetProxy(HttpRequest::kProxyNamed, ""));
  EXPECT_FALSE(request->SetCredentials("u", "p", 2));

  // A success followed by a failure leaves nothing of the first reply.
  ASSERT_TRUE(request->Open("GET", server_.Url("/plain")));
  ASSERT_TRUE(request->SendText(""));
  EXPECT_EQ(request->ResponseBody(), "hello");
  // The same object is used again, so anything left of the first reply would show in the checks
  // below.
  ASSERT_TRUE(request->Open("GET", server_.Url("/to-plain-http")));
  EXPECT_FALSE(request->SendText(""));  // https never redirects down to http
  EXPECT_EQ(request->ResponseBody(), "");
  EXPECT_EQ(request->GetAllResponseHeaders(), "");
  EXPECT_EQ(request->Status(), 0);
}

TEST_F(HttpRequestTest, RedirectOptionAndSettingsSurviveOpen) {
  auto request = HttpRequest::Create();
  // Set once before two rounds of Open and SendText, the option must hold for both. With redirects
  // followed, this page would make SendText fail, so a 302 shows that it was not followed.
  ASSERT_TRUE(request->SetOption(HttpRequest::kOptionEnableRedirects, false));
  ASSERT_TRUE(request->Open("GET", server_.Url("/to-plain-http")));
  ASSERT_TRUE(request->SendText(""));
  EXPECT_EQ(request->Status(), 302);
  ASSERT_TRUE(request->Open("GET", server_.Url("/to-plain-http")));
  ASSERT_TRUE(request->SendText(""));
  EXPECT_EQ(request->Status(), 302);
}

TEST_F(HttpRequestTest, CertificateCheckingCannotBeSkipped) {
  // Without the test CA the server's certificate has no known issuer, so the request must fail.
  SetExtraCaFileForTests("");
  auto request = HttpRequest::Create();
  ASSERT_TRUE(request->Open("GET", server_.Url("/plain")));
  EXPECT_FALSE(request->SendText(""));
  // The CA setting is shared by the whole process, so it is put back as soon as the request is
  // done.
  SetExtraCaFileForTests(test::CaFile());
  EXPECT_EQ(request->Status(), 0);
  EXPECT_EQ(request->Failure(), HttpFailure::kCertificate) << request->FailureReason();
}

// The lines come in the server's order and spelling, without the status
// line and the blank line that ends them.
TEST(HttpRequestWire, ResponseHeadersKeepTheServersOrder) {
  // This test has no fixture to name the CA, so it does so itself.
  SetExtraCaFileForTests(test::CaFile());
  // A raw server sends these lines exactly as given, with mixed case and repeated spaces, which
  // must come back unchanged. RawReply adds the length and connection lines that end the expected
  // text.
  test::RawTlsServer server(test::RawReply(200, {"X-Zulu: 1", "x-alpha:  two  words", "Set-Cookie: a=b"}, "ok"));
  auto request = HttpRequest::Create();
  ASSERT_TRUE(request->Open("GET", server.Url("/")));
  ASSERT_TRUE(request->SendText(""));
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(request->GetAllResponseHeaders(),
            "X-Zulu: 1\r\nx-alpha:  two  words\r\nSet-Cookie: a=b\r\nContent-Length: 2\r\nConnection: close");
}

// Only the caller's lines go out: libcurl adds a form Content-Type to every
// request with a body unless it is told not to.
TEST(HttpRequestWire, BodyGoesOutWithOnlyTheCallersContentType) {
  SetExtraCaFileForTests(test::CaFile());
  test::RawTlsServer server(test::RawReply(200, {}, "ok"));
  // `contentTypeLines` lists the exact lines the server must see. With no header from the caller
  // there must be none, even for a POST with a body, and a header with an empty value must still
  // go out as a bare name and colon.
  struct Case {
    std::string method, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> contentTypeLines;
  } cases[] = {
      {"POST", "a=b", {}, {}},
      {"POST", "", {}, {}},
      {"PUT", "x", {}, {}},
      {"POST", "{}", {{"Content-Type", "application/json"}}, {"Content-Type: application/json"}},
      {"POST", "{}", {{"content-type", "text/plain"}}, {"content-type: text/plain"}},
      {"POST", "{}", {{"Content-Type", ""}}, {"Content-Type:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto request = HttpRequest::Create();
    ASSERT_TRUE(request->Open(c.method, server.Url("/form")));
    for (const auto& [name, value] : c.headers) ASSERT_TRUE(request->SetRequestHeader(name, value));
    ASSERT_TRUE(request->SendText(c.body));
    // SendText returns only after the reply, so the server has already taken in this request.
    const test::RawRequest sent = server.LastRequest();
    EXPECT_EQ(sent.RequestLine(), c.method + " /form HTTP/1.1");
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.LinesNamed("Content-Type"), c.contentTypeLines) << sent.head;
    // By default libcurl also sends an Accept line, and for some larger bodies an Expect line;
    // neither came from the caller.
    EXPECT_TRUE(sent.LinesNamed("Accept").empty()) << sent.head;
    EXPECT_TRUE(sent.LinesNamed("Expect").empty()) << sent.head;
  }
}

// A port nothing listens on (it was free a moment ago).
int RefusedPort() {
  int port = 0;
  // The helper stores the port it was given in `port`, and closing the socket at once leaves
  // nobody listening there.
  close(test::ListenOnLoopback(port));
  return port;
}

// Each way a request can fail gives its own reason, whatever libcurl's
// message says.
TEST(HttpRequestFailure, EachKindOfFailureHasItsReason) {
  SetExtraCaFileForTests(test::CaFile());
  using Responder = test::RawTlsServer::Responder;
  // Builds a responder that gives the same reply to any request. It holds its own copy of the
  // text, because it is called after this function has returned.
  const auto always = [](std::string reply) -> Responder {
    return [reply](const test::RawRequest&) { return std::optional<std::string>(reply); };
  };
  // Every path gets this same reply, so following it leads back to /loop until the client gives
  // up.
  const std::string redirectLoop =
      "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  // An empty string and an empty optional differ: the first closes the connection without a reply,
  // the second never answers, and they must end in different failures.
  struct Case {
    const char* name;
    Responder responder;
    HttpFailure failure;
  } cases[] = {
      {"a whole reply", always(test::RawReply(500, {}, "oops")), HttpFailure::kNone},
      {"garbage instead of HTTP", always("garbage that is not HTTP\r\n\r\n"), HttpFailure::kProtocol},
      {"a broken status line", always("HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n"), HttpFailure::kProtocol},
      {"a redirect loop", always(redirectLoop), HttpFailure::kRedirect},
      {"a redirect down to plain http",
       always("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
       HttpFailure::kRedirect},
      {"closed without a reply", always(""), HttpFailure::kConnectionLost},
      {"closed halfway through the body", always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"),
       HttpFailure::kConnectionLost},
      {"no answer", [](const test::RawRequest&) { return std::optional<std::string>(); }, HttpFailure::kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawTlsServer server(c.responder);
    auto request = HttpRequest::Create();
    // Small limits keep the case of the silent server short.
    ASSERT_TRUE(request->SetTimeouts(0, 2000, 300, 300));
    ASSERT_TRUE(request->Open("GET", server.Url("/start")));
    // A complete reply counts as success whatever its status, so the 500 in the first case is no
    // failure.
    EXPECT_EQ(request->SendText(""), c.failure == HttpFailure::kNone);
    EXPECT_EQ(request->Failure(), c.failure) << request->FailureReason();
    // The reason is empty exactly when there was no failure.
    EXPECT_EQ(request->FailureReason().empty(), c.failure == HttpFailure::kNone) << request->FailureReason();
    if (c.failure != HttpFailure::kNone) {
      EXPECT_EQ(request->Status(), 0);
    }
  }

  auto request = HttpRequest::Create();
  // Sending before Open fails without any network traffic. The same object is then opened and used
  // for the refused connection, so its failure must be replaced by the new one.
  EXPECT_FALSE(request->SendText(""));
  EXPECT_EQ(request->Failure(), HttpFailure::kInvalidRequest);
  ASSERT_TRUE(request->Open("GET", "https://127.0.0.1:" + std::to_string(RefusedPort()) + "/"));
  EXPECT_FALSE(request->SendText(""));
  EXPECT_EQ(request->Failure(), HttpFailure::kConnect) << request->FailureReason();
}

// A peer that speaks plain text where the TLS handshake should be.
TEST(HttpRequestFailure, AHandshakeWithNoTlsPeerIsATlsFailure) {
  int port = 0;
  const int listener = test::ListenOnLoopback(port);
  // SendText blocks until the handshake fails, so the other end needs a thread of its own.
  std::thread peer([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    test::SendAll(fd, reply.data(), reply.size());
    test::WaitReadable(fd, 2000);
    close(fd);
  });
  auto request = HttpRequest::Create();
  ASSERT_TRUE(request->Open("GET", "https://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(request->SendText(""));
  // The peer's bytes are no TLS record, so the handshake breaks off before any certificate is
  // looked at and the failure is not kCertificate.
  EXPECT_EQ(request->Failure(), HttpFailure::kTls) << request->FailureReason();
  // The thread uses the listener, so it is closed only after the join. Destroying a std::thread
  // that was not joined would end the process.
  peer.join();
  close(listener);
}

}  // namespace
}  // namespace jdsales

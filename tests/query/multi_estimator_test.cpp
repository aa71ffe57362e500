/*
 * Runs MultiEstimator against local TLS servers and checks the request it sends, the figure it
 * reads and the failure it reports. The fixture's Estimate starts one request and turns the loop
 * until the callback has stored the answer, so a test reads like a synchronous call. The handlers
 * in the middle play misbehaving servers; a table pairs each with the failure it must end in under
 * small bounds. Some tests run the synchronous RequestEstimate as well, to hold both ways of
 * asking to the same behaviour.
 */
#include "query/multi_estimator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_request.h"
#include "query/estimate_request.h"
#include "query/failure_reason.h"
#include "support/closure_queue.h"
#include "support/compression.h"
#include "support/raw_tls_server.h"
#include "support/scripted_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

using namespace std::chrono_literals;
using test::ScriptedTlsServer;
using Channel = ScriptedTlsServer::Channel;
using Clock = std::chrono::steady_clock;

// The Chinese message makes the conversion from UTF-8 to GBK visible in a comparison; plain ASCII
// would pass without one.
constexpr const char* kReply = R"({"code":0,"msg":"成功","data":{"totalUV":345678}})";
constexpr const char* kJson = "Content-Type: application/json;charset=UTF-8";

Settings SettingsFor(int port) {
  Settings settings = DefaultSettings();
  settings.adApiHost = "127.0.0.1:" + std::to_string(port);
  settings.adSiteHost = "ad.example.test";
  return settings;
}

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

struct Result {
  ProductQueryResult result;
  EstimateOutcome outcome;
};

class MultiEstimatorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExtraCaFileForTests(test::CaFile()); }

  // One estimate through `estimator`, run to its end on this thread.
  std::optional<Result> Estimate(MultiEstimator& estimator, std::chrono::milliseconds wait = 20s) {
    // Still empty on return when no answer came within the wait, so callers assert on it before
    // they read it.
    std::optional<Result> result;
    estimator.Start("100006723433", [&](ProductQueryResult answer, EstimateOutcome outcome) {
      result = Result{answer, outcome};
    });
    loop_.RunUntil([&] { return result.has_value(); }, wait);
    return result;
  }

  test::ClosureQueue loop_;
};

TEST_F(MultiEstimatorTest, SendsWhatRequestEstimateSendsAndDecodesTheSame) {
  // Compressed, so both ways of asking have to undo the coding before they can agree on the text.
  const std::string gzip = test::GzipTool(kReply);
  test::RawTlsServer server(test::RawReply(200, {kJson, "Content-Encoding: gzip"}, gzip));
  const Settings settings = SettingsFor(server.port());
  const std::string cookie = "pin=seller; thor=AB12CD";

  EstimateOutcome syncOutcome;
  const Text syncText = RequestEstimate(settings, "100006723433", cookie, &syncOutcome);
  // Has to be read before the estimator sends its request, which then becomes the server's last
  // one.
  const test::RawRequest syncRequest = server.LastRequest();

  MultiEstimator estimator(
      settings, [&] { return cookie; }, loop_.Poster());
  const std::optional<Result> async = Estimate(estimator);
  ASSERT_TRUE(async);
  const test::RawRequest asyncRequest = server.LastRequest();

  EXPECT_EQ(asyncRequest.RequestLine(), syncRequest.RequestLine());
  EXPECT_EQ(asyncRequest.CallerHeaderLines(), syncRequest.CallerHeaderLines());
  EXPECT_EQ(asyncRequest.body, syncRequest.body);
  EXPECT_EQ(syncText, Utf8ToGbk(kReply));
  EXPECT_EQ(async->result.figure, 345678);
  EXPECT_EQ(async->result.reason, "");
  EXPECT_EQ(async->outcome.failure, EstimateFailure::kNone);
  EXPECT_EQ(async->outcome.httpStatus, 200);
}

TEST_F(MultiEstimatorTest, ReadsTheCookiesWhenEachRequestStarts) {
  test::RawTlsServer server(test::RawReply(200, {kJson}, kReply));
  std::string cookie = "thor=FIRST";
  MultiEstimator estimator(
      SettingsFor(server.port()), [&] { return cookie; }, loop_.Poster());
  int done = 0;
  estimator.Start("1", [&](ProductQueryResult, EstimateOutcome) { ++done; });
  // Changed before the loop has run at all. The first request must still carry FIRST, so the
  // cookie has to be read inside Start; reading it later would send SECOND twice.
  cookie = "thor=SECOND";
  estimator.Start("2", [&](ProductQueryResult, EstimateOutcome) { ++done; });
  ASSERT_TRUE(loop_.RunUntil([&] { return done == 2; }, 20s));
  std::vector<std::string> sent;
  for (const auto& request : server.requests()) sent.push_back(request.LinesNamed("Cookie").at(0));
  // The two requests are out together and may arrive in either order.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"Cookie: thor=FIRST", "Cookie: thor=SECOND"}));
}

// Servers that misbehave, each met by its own bound. The bounds are the
// program's own shrunk to test scale.
struct Hostile {
  const char* name;
  ScriptedTlsServer::Handler handler;
  EstimateFailure failure;
  HttpFailure transport;  // for kNoReply
};

// One byte every 100 ms is about 10 bytes a second, below the 256 that the test's low-speed limit
// asks for over one second. The announced 100000 bytes would take almost three hours.
bool Trickle(const test::RawRequest&, Channel& channel) {
  // Each byte comes well within the idle limit, the whole far too slowly.
  if (!channel.Write(test::ReplyHead(200, {kJson}, 100000))) return false;
  while (channel.Write("[") && channel.Sleep(100ms)) {
  }
  return false;
}

// 1000 bytes every 200 ms make about 5000 bytes a second, well above the limit of 256. At that
// rate the 2 MiB body cap is some seven minutes away, while the deadline comes after 3 seconds.
bool SteadyButEndless(const test::RawRequest&, Channel& channel) {
  // Fast enough for the low-speed limit, and small enough for the body cap
  // to take minutes: only the deadline ends it.
  if (!channel.Write(test::ReplyHead(200, {kJson}, -1))) return false;
  while (channel.Write(test::Chunk(std::string(1000, ' '))) && channel.Sleep(200ms)) {
  }
  return false;
}

// Sends 64 KiB chunks without a pause, so a cap of 2 MiB is passed after some 32 of them, before
// the time limits matter.
bool EndlessBody(const test::RawRequest&, Channel& channel) {
  if (!channel.Write(test::ReplyHead(200, {kJson}, -1))) return false;
  const std::string chunk = test::Chunk(std::string(64 * 1024, '['));
  while (channel.Write(chunk)) {
  }
  return false;
}

bool HugeAnnouncedBody(const test::RawRequest&, Channel& channel) {
  // Announces 100 GiB and sends none of it, so a size failure here can only come from the
  // announced length.
  channel.Write(test::ReplyHead(200, {kJson}, 100L << 30));
  channel.Sleep(10s);
  return false;
}

// Writes nothing, not even a status line, and outlasts the one-second timeout by far.
bool Stall(const test::RawRequest&, Channel& channel) {
  channel.Sleep(1h);
  return false;
}

// The length sent is that of the body as passed in, so for a compressed body it counts the
// compressed bytes. The handler owns its headers and body because it runs after this function has
// returned.
ScriptedTlsServer::Handler Reply(std::vector<std::string> headers, std::string body) {
  return [headers = std::move(headers), body = std::move(body)](const test::RawRequest&, Channel& channel) {
    channel.Write(test::ReplyHead(200, headers, static_cast<long>(body.size())) + body);
    return false;
  };
}

// Adds no HTTP head, so the bytes can be something other than HTTP.
ScriptedTlsServer::Handler Raw(std::string bytes) {
  return [bytes = std::move(bytes)](const test::RawRequest&, Channel& channel) {
    channel.Write(bytes);
    return false;
  };
}

TEST_F(MultiEstimatorTest, EachHostileServerFailsWithItsOwnReasonAndTheNextRequestWorks) {
  const std::string zeros(64 << 20, '0');
  const std::string gzipBomb = test::GzipOf(zeros, 9);
  const std::string brBomb = test::BrotliTool(zeros);
  // Both bombs must stay below the 2 MiB body cap. Otherwise the transport would refuse them
  // first, and the limit on the decoded size (here 64 MiB of zeros) would go untested.
  ASSERT_LT(gzipBomb.size(), 1u << 20);
  ASSERT_LT(brBomb.size(), 1u << 20);
  // The body really is gzipped three times, as its header says, so it can only be refused for the
  // number of codings.
  const std::string stacked = test::GzipOf(test::GzipOf(test::GzipOf(kReply)));
  // 100000 levels in just 200000 bytes: the depth must be what fails here, not the size.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  // A little over 3 MiB once decoded but far less when compressed, so it passes the body cap and
  // meets the limit on the reply's length instead.
  const std::string longReply = "{\"data\":{\"totalUV\":1},\"pad\":\"" + std::string(3 << 20, 'x') + "\"}";

  const Hostile cases[] = {
      {"stall", Stall, EstimateFailure::kNoReply, HttpFailure::kTimeout},
      {"trickle", Trickle, EstimateFailure::kNoReply, HttpFailure::kTooSlow},
      {"steady but endless", SteadyButEndless, EstimateFailure::kNoReply, HttpFailure::kDeadline},
      {"endless body", EndlessBody, EstimateFailure::kNoReply, HttpFailure::kSizeLimit},
      {"huge announced body", HugeAnnouncedBody, EstimateFailure::kNoReply, HttpFailure::kSizeLimit},
      {"gzip, gzip, gzip", Reply({kJson, "Content-Encoding: gzip, gzip, gzip"}, stacked),
       EstimateFailure::kTooManyCodings, HttpFailure::kNone},
      {"gzip bomb", Reply({kJson, "Content-Encoding: gzip"}, gzipBomb), EstimateFailure::kDecodedTooLarge,
       HttpFailure::kNone},
      {"br bomb", Reply({kJson, "Content-Encoding: br"}, brBomb), EstimateFailure::kDecodedTooLarge,
       HttpFailure::kNone},
      {"deeply nested", Reply({kJson, "Content-Encoding: gzip"}, test::GzipOf(nested)), EstimateFailure::kReplyTooDeep,
       HttpFailure::kNone},
      {"too long", Reply({kJson, "Content-Encoding: gzip"}, test::GzipOf(longReply)), EstimateFailure::kReplyTooLong,
       HttpFailure::kNone},
      {"garbage", Raw("SSH-2.0-OpenSSH\r\n\r\nnothing like HTTP"), EstimateFailure::kNoReply, HttpFailure::kProtocol},
  };

  EstimateBounds bounds;
  bounds.timeoutSeconds = 1;
  // The values are spaced so that each server meets its own limit first: one second of silence,
  // under 256 bytes a second for one second, 3 seconds in all, or 2 MiB received.
  bounds.limits = HttpLimits{
      .deadlineMs = 3000, .lowSpeedBytesPerSec = 256, .lowSpeedWindowMs = 1000, .maxBodyBytes = std::size_t{2} << 20};
  ScriptedTlsServer good(Reply({kJson}, kReply));
  std::vector<Text> reasons;
  for (const Hostile& c : cases) {
    ScriptedTlsServer hostile(c.handler);
    std::string target = hostile.Url();
    MultiEstimator estimator(
        SettingsFor(PortOf(target)), [] { return Text("thor=X"); }, loop_.Poster(), {}, bounds);
    const auto start = Clock::now();
    const std::optional<Result> bad = Estimate(estimator);
    ASSERT_TRUE(bad) << c.name;
    // Twice the deadline of 3 seconds, yet far below the 20 seconds Estimate waits, so the request
    // must have been ended by its own bound.
    EXPECT_LT(Clock::now() - start, 6s) << c.name;
    EXPECT_EQ(bad->outcome.failure, c.failure) << c.name;
    EXPECT_EQ(bad->outcome.transportFailure, c.transport) << c.name << ": " << bad->outcome.transportError;
    EXPECT_FALSE(bad->result.figure) << c.name;
    EXPECT_EQ(bad->result.reason, EstimateFailureText(bad->outcome)) << c.name;
    reasons.push_back(bad->result.reason);

    // Made while the failed estimator still exists, to show that a failure does not spoil the
    // requests that follow.
    MultiEstimator next(
        SettingsFor(PortOf(good.Url())), [] { return Text("thor=X"); }, loop_.Poster(), {}, bounds);
    const std::optional<Result> fine = Estimate(next);
    ASSERT_TRUE(fine) << c.name;
    EXPECT_EQ(fine->outcome.failure, EstimateFailure::kNone) << c.name;
    EXPECT_EQ(fine->result.figure, 345678) << c.name;
  }
  // Every bound reads differently on the status line; the two cases of a
  // received body too large share theirs, as do the two bombs.
  std::sort(reasons.begin(), reasons.end());
  // unique only drops neighbours, hence the sort. Eleven cases with two shared texts leave nine
  // different ones.
  EXPECT_EQ(std::unique(reasons.begin(), reasons.end()) - reasons.begin(), std::size(cases) - 2);
}

// A redirect from the platform, even to a host the certificate vouches for,
// is a failure of its own in both the engine's and the synchronous request:
// neither the POST nor its body goes on to the other host.
TEST_F(MultiEstimatorTest, ARedirectIsAFailureAndNoRequestReachesTheOtherHost) {
  test::RawTlsServer other(test::RawReply(200, {kJson}, R"({"data":{"totalUV":666}})"));
  const std::string away = "https://localhost:" + std::to_string(other.port()) + "/dmp/new/tag/portrait/and/estimate";
  for (const int status : {301, 302, 303, 307, 308}) {
    // The redirect's own body holds a figure, 1, which must not be taken for an answer.
    test::RawTlsServer server(test::RawReply(status, {kJson, "Location: " + away}, R"({"data":{"totalUV":1}})"));
    const Settings settings = SettingsFor(server.port());
    MultiEstimator estimator(
        settings, [] { return Text("thor=X"); }, loop_.Poster());
    const std::optional<Result> async = Estimate(estimator);
    ASSERT_TRUE(async) << status;
    EstimateOutcome sync;
    const Text syncText = RequestEstimate(settings, "100006723433", "thor=X", &sync);
    // Checks both outcomes alike, so the engine and the synchronous request cannot drift apart in
    // how they report a redirect.
    for (const EstimateOutcome& outcome : {async->outcome, sync}) {
      EXPECT_EQ(outcome.failure, EstimateFailure::kRedirected) << status;
      EXPECT_EQ(outcome.httpStatus, status);
      EXPECT_EQ(GbkToUtf8(EstimateFailureText(outcome)),
                "服务器要求转到其他地址（" + std::to_string(status) + "），查询未跟随");
    }
    EXPECT_FALSE(async->result.figure) << status;
    EXPECT_EQ(async->result.reason, EstimateFailureText(sync)) << status;
    EXPECT_TRUE(syncText.empty()) << status;
    // One request from the engine and one from the synchronous call; a retry would make it three.
    EXPECT_EQ(server.requests().size(), 2u) << status;
  }

  // A redirect to the login page is how the platform answers stale cookies:
  // the login has expired, and still nothing is followed.
  const std::string login = "https://localhost:" + std::to_string(other.port()) + "/new/login.aspx?ReturnUrl=x";
  // Differs from the redirects above in its target: the login path turns the failure into an
  // expired login.
  test::RawTlsServer toLogin(test::RawReply(302, {"Content-Type: text/html", "Location: " + login}, "<html></html>"));
  MultiEstimator estimator(
      SettingsFor(toLogin.port()), [] { return Text("thor=X"); }, loop_.Poster());
  const std::optional<Result> expired = Estimate(estimator);
  ASSERT_TRUE(expired);
  EXPECT_TRUE(expired->result.loginExpired);
  EXPECT_FALSE(expired->result.figure);
  // Covers the five statuses above as well as the login redirect, as all of them point at this
  // server.
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace jdsales

namespace jdsales {
namespace {

// The synchronous request (the command-line tool's) carries the same body cap:
// an endless body ends as too large instead of filling memory.
TEST_F(MultiEstimatorTest, TheSynchronousRequestStopsAnEndlessBodyToo) {
  ScriptedTlsServer hostile(EndlessBody);
  EstimateOutcome outcome;
  const Text text = RequestEstimate(SettingsFor(PortOf(hostile.Url())), "100006723433", "thor=X", &outcome, 5);
  // Nothing of the part received before the cap is handed to the caller.
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(outcome.failure, EstimateFailure::kNoReply);
  EXPECT_EQ(outcome.transportFailure, HttpFailure::kSizeLimit) << outcome.transportError;
}

}  // namespace
}  // namespace jdsales

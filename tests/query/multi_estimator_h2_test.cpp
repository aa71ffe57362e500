// MultiEstimator against a real HTTP/2 server (Node's http2 module) on
// loopback: the batch's requests share one connection and one handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "query/failure_reason.h"
#include "query/multi_estimator.h"
#include "support/closure_queue.h"
#include "support/h2_server.h"
#include "support/raw_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

using namespace std::chrono_literals;

Settings SettingsFor(int port) {
  Settings settings = DefaultSettings();
  settings.adApiHost = "127.0.0.1:" + std::to_string(port);
  settings.adSiteHost = "ad.example.test";
  return settings;
}

// The outcome stays empty until the line's callback has run, which tells a line that was not
// answered from one that failed.
struct Line {
  std::optional<EstimateOutcome> outcome;
  ProductQueryResult result;
};

// Runs `count` estimates keeping `inFlight` of them out at a time, as the
// batch does: each completion starts the next line.
std::vector<Line> RunBatch(MultiEstimator& estimator, test::ClosureQueue& loop, int count, int inFlight) {
  std::vector<Line> lines(count);
  int next = 0;
  int done = 0;
  std::function<void()> startNext = [&] {
    // Captured by value below, because next has moved on by the time the answer comes. Answers in
    // any order thus land in their own slots.
    const int index = next++;
    estimator.Start(std::to_string(100000000000 + index),
                    [&, index](ProductQueryResult result, EstimateOutcome outcome) {
                      lines[index] = Line{outcome, result};
                      ++done;
                      // One start per completion keeps the number out steady: of 50 lines with 4
                      // out, the first 46 completions start one more each and the last 4 start
                      // none.
                      if (next < count) startNext();
                    });
  };
  for (int i = 0; i < inFlight && next < count; ++i) startNext();
  // Whether the wait ran out is not checked here. The callers assert on each line's outcome
  // instead, which is still empty for an unfinished line.
  loop.RunUntil([&] { return done == count; }, 60s);
  return lines;
}

class MultiEstimatorH2Test : public ::testing::Test {
 protected:
  // The loopback servers show certificates of the tests' own CA, so requests to them fail the TLS
  // check unless it is added first.
  void SetUp() override { SetExtraCaFileForTests(test::CaFile()); }
  // A member of the fixture, so it outlives the estimators, which are locals of the test bodies
  // and post their completions to it.
  test::ClosureQueue loop_;
};

TEST_F(MultiEstimatorH2Test, ABatchKeepsNInFlightOverOneConnection) {
  for (const int n : {1, 4}) {
    // A new server for each N, so its counts start from zero.
    test::NodeH2Server server(30);
    MultiEstimator estimator(SettingsFor(server.port()), [] { return Text("thor=X"); }, loop_.Poster(),
                             {.maxHostConnections = n});
    const std::vector<Line> lines = RunBatch(estimator, loop_, 50, n);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(lines[i].outcome) << "N=" << n << " line " << i;
      EXPECT_EQ(lines[i].outcome->failure, EstimateFailure::kNone) << "N=" << n << " line " << i;
      EXPECT_TRUE(lines[i].result.figure) << "N=" << n << " line " << i;
    }
    const test::NodeH2Server::Stats stats = server.stats();
    EXPECT_EQ(stats.requests, 50) << "N=" << n;
    // The peak must equal N: a higher one would break the limit, a lower one would mean that the
    // batch did not keep N out.
    EXPECT_EQ(stats.maxInFlight, n) << "N=" << n;
    // With N at 4 the estimator may open four connections, yet four requests at once must still
    // travel as streams of a single one.
    EXPECT_EQ(stats.sessions, 1) << "N=" << n;
    EXPECT_EQ(stats.handshakes, 1) << "N=" << n;
  }
}

TEST_F(MultiEstimatorH2Test, AnEndlessStreamStopsAtTheBodyCapAndTheConnectionServesOn) {
  test::NodeH2Server server(0, /*endless=*/true);
  EstimateBounds bounds;
  // The cap is 1 MiB. The body has no end, so each request has to be cut off at it.
  bounds.limits.maxBodyBytes = std::size_t{1} << 20;
  MultiEstimator estimator(
      SettingsFor(server.port()), [] { return Text("thor=X"); }, loop_.Poster(), {}, bounds);
  // With 4 of 8 lines out, the later four start only after earlier streams were cut off, and they
  // must still reach the server.
  const std::vector<Line> lines = RunBatch(estimator, loop_, 8, 4);
  for (const Line& line : lines) {
    ASSERT_TRUE(line.outcome);
    EXPECT_EQ(line.outcome->failure, EstimateFailure::kNoReply);
    EXPECT_EQ(line.outcome->transportFailure, HttpFailure::kSizeLimit) << line.outcome->transportError;
  }
  EXPECT_EQ(server.stats().requests, 8);
}

// A redirect from the platform, even to a host the certificate vouches for,
// is a failure of its own: the request is not repeated at the other host.
TEST_F(MultiEstimatorH2Test, ARedirectIsAFailureAndNoRequestReachesTheOtherHost) {
  // Would answer with the figure 666, so a redirect that was followed shows both as a figure and
  // as a request in this server's list.
  test::RawTlsServer other(test::RawReply(200, {"Content-Type: application/json"}, R"({"data":{"totalUV":666}})"));
  const std::string away = "https://localhost:" + std::to_string(other.port()) + "/dmp/new/tag/portrait/and/estimate";
  for (const int status : {301, 302, 303, 307, 308}) {
    test::NodeH2Server server("tests/support/h2_server.js", {"0", "redirect", std::to_string(status), away});
    MultiEstimator estimator(
        SettingsFor(server.port()), [] { return Text("thor=X"); }, loop_.Poster());
    const std::vector<Line> lines = RunBatch(estimator, loop_, 2, 2);
    for (const Line& line : lines) {
      ASSERT_TRUE(line.outcome) << status;
      EXPECT_EQ(line.outcome->failure, EstimateFailure::kRedirected) << status;
      EXPECT_EQ(line.outcome->httpStatus, status);
      EXPECT_FALSE(line.result.figure) << status;
      EXPECT_EQ(GbkToUtf8(line.result.reason), "服务器要求转到其他地址（" + std::to_string(status) + "），查询未跟随");
    }
    // Two lines, two requests: a redirected request is not tried again at the first host either.
    EXPECT_EQ(server.stats().requests, 2) << status;
  }
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace jdsales

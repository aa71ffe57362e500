/*
 * Drives RequestEngine against TLS servers on loopback to check how many requests and connections
 * it keeps open, what cancelling or destroying it silences, and on which thread callbacks run. The
 * engine hands its completions to loop_ through a poster, and the test hears them when it runs
 * that loop. Several tests use this gap, sleeping without running the loop so that a reply has
 * arrived but has not been delivered yet.
 */
#include "http/request_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/http_request.h"
#include "support/closure_queue.h"
#include "support/scripted_tls_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

using namespace std::chrono_literals;
using test::ScriptedTlsServer;

// Answers "ok" after `delay`, keeping the connection for the next request.
ScriptedTlsServer::Handler DelayedOk(std::chrono::milliseconds delay) {
  return [delay](const test::RawRequest&, ScriptedTlsServer::Channel& channel) {
    return channel.Sleep(delay) && channel.Write(test::ReplyHead(200, {}, 2) + "ok");
  };
}

// Never answers (until the server stops).
bool Stall(const test::RawRequest&, ScriptedTlsServer::Channel& channel) {
  channel.Sleep(1h);
  return false;
}

HttpRequestPlan Get(const std::string& url) {
  HttpRequestPlan plan;
  plan.url = url;
  plan.scheme = "https";
  plan.timeouts = HttpTimeouts{5000, 5000, 5000, 5000};
  plan.allowHttp2 = true;
  return plan;
}

class RequestEngineTest : public ::testing::Test {
 protected:
  // The test servers' certificates are issued by the test CA, so the client has to be told to
  // accept it before the first handshake.
  void SetUp() override { SetExtraCaFileForTests(test::CaFile()); }
  test::ClosureQueue loop_;
};

TEST_F(RequestEngineTest, KeepsNRequestsInFlightOverAtMostNReusedConnections) {
  for (const int n : {1, 4}) {
    ScriptedTlsServer server(DelayedOk(40ms));
    int done = 0;
    int ok = 0;
    {
      // The inner scope destroys the engine before the server's counters are read.
      RequestEngine engine(loop_.Poster(), {.maxHostConnections = n});
      for (int i = 0; i < 50; ++i) {
        engine.Submit(Get(server.Url("/" + std::to_string(i))), [&](HttpReply reply) {
          ++done;
          ok += reply.status == 200 && reply.body == "ok";
        });
      }
      // With n = 4, 50 replies of 40 ms take 13 rounds, about half a second; with n = 1 about two
      // seconds. The 60 s only keep a hang from lasting forever.
      ASSERT_TRUE(loop_.RunUntil([&] { return done == 50; }, 60s)) << "N=" << n;
    }
    EXPECT_EQ(ok, 50) << "N=" << n;
    EXPECT_EQ(server.requests(), 50) << "N=" << n;
    // The limit must be reached exactly, while fewer connections than n are allowed. Fifty
    // requests over at most n connections also show that connections are reused.
    EXPECT_EQ(server.maxInFlight(), n) << "N=" << n;
    EXPECT_LE(server.connections(), n) << "N=" << n;
  }
}

TEST_F(RequestEngineTest, OverHttp11AllNRequestsAreOutBeforeAnyIsAnswered) {
  // The server answers nothing until `n` requests wait at once (or 5 s
  // pass), so a request held back for a connection that might have
  // multiplexed shows as fewer out at once.
  constexpr int n = 5;
  // The handler needs the server it belongs to, which is still being constructed when the handler
  // is made. The pointer is filled in afterwards, and it is atomic because the handler runs on
  // another thread; until then the handler sees null and waits on.
  std::atomic<const ScriptedTlsServer*> self{nullptr};
  ScriptedTlsServer server([&](const test::RawRequest&, ScriptedTlsServer::Channel& channel) {
    for (int waited = 0; waited < 100; ++waited) {
      const ScriptedTlsServer* it = self.load();
      if (it != nullptr && it->maxInFlight() >= n) break;
      if (!channel.Sleep(50ms)) return false;
    }
    return channel.Write(test::ReplyHead(200, {}, 2) + "ok");
  });
  self = &server;
  int ok = 0;
  RequestEngine engine(loop_.Poster(), {.maxHostConnections = n});
  for (int i = 0; i < 2 * n; ++i)
    engine.Submit(Get(server.Url("/" + std::to_string(i))), [&](HttpReply reply) { ok += reply.status == 200; });
  ASSERT_TRUE(loop_.RunUntil([&] { return ok == 2 * n; }, 60s));
  EXPECT_EQ(server.maxInFlight(), n);
  // Ten requests over five connections: the second five have to reuse those of the first.
  EXPECT_EQ(server.connections(), n);
}

TEST_F(RequestEngineTest, ACancelledRequestNeverCallsBack) {
  ScriptedTlsServer slow(DelayedOk(200ms));
  ScriptedTlsServer fast(DelayedOk(0ms));
  RequestEngine engine(loop_.Poster());
  std::vector<int> called;
  // Each callback copies its number, because the parameter is gone by the time the reply comes.
  auto record = [&](int which) { return [&called, which](HttpReply) { called.push_back(which); }; };

  engine.Submit(Get(slow.Url()), record(1));
  // Requests 1 and 3 go to the same server, to show that cancelling one leaves its neighbours
  // alone.
  const RequestId cancelled = engine.Submit(Get(slow.Url()), record(2));
  engine.Submit(Get(slow.Url()), record(3));
  engine.Cancel(cancelled);
  engine.Cancel(cancelled);  // twice, and unknown ids, are harmless
  engine.Cancel(987654);
  ASSERT_TRUE(loop_.RunUntil([&] { return called.size() == 2; }, 10s));

  // Cancelled after its reply was already on its way to this thread.
  const RequestId answered = engine.Submit(Get(fast.Url()), record(4));
  // The loop is not running during this sleep, so the reply can arrive but its callback cannot
  // run. Cancel must still silence it.
  std::this_thread::sleep_for(500ms);
  engine.Cancel(answered);

  // CancelAll takes only what was submitted before it.
  engine.Submit(Get(slow.Url()), record(5));
  engine.Submit(Get(fast.Url()), record(6));
  engine.CancelAll();
  engine.Submit(Get(fast.Url()), record(7));
  ASSERT_TRUE(loop_.RunUntil([&] { return called.size() == 3; }, 10s));
  // Request 5 would answer after 200 ms, so this wait gives a callback that was wrongly kept time
  // to show itself.
  loop_.RunFor(800ms);

  // Requests 1 and 3 may finish in either order.
  std::sort(called.begin(), called.end());
  EXPECT_EQ(called, (std::vector<int>{1, 3, 7}));
}

// The reply is read on a thread of the engine's while the owner's loop is
// not even running; the owner hears of it afterwards, on its own thread.
TEST_F(RequestEngineTest, ReadsEachReplyOffTheOwnersThreadBeforeTheOwnerHears) {
  ScriptedTlsServer fast(DelayedOk(0ms));
  RequestEngine engine(loop_.Poster());
  const std::thread::id owner = std::this_thread::get_id();
  std::thread::id readOn;
  std::string body;
  std::atomic<bool> read{false};
  std::thread::id finishedOn;
  bool finished = false;
  engine.Submit(
      Get(fast.Url()),
      [&](HttpReply reply) {
        readOn = std::this_thread::get_id();
        body = reply.body;
        // This store has to stay last: the owner reads readOn and body only after seeing it, which
        // makes those plain variables visible to it without a lock.
        read = true;
      },
      [&] {
        finishedOn = std::this_thread::get_id();
        finished = true;
      });
  // Waits up to 10 s without running loop_, so the reply can be read but the second callback
  // cannot have run yet.
  for (int i = 0; i < 1000 && !read; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(read);
  EXPECT_FALSE(finished);
  ASSERT_TRUE(loop_.RunUntil([&] { return finished; }, 10s));
  EXPECT_NE(readOn, owner);
  EXPECT_EQ(finishedOn, owner);
  EXPECT_EQ(body, "ok");
}

TEST_F(RequestEngineTest, DestroyingTheEngineWithRequestsOutIsPromptAndSilent) {
  ScriptedTlsServer stalling(Stall);
  ScriptedTlsServer fast(DelayedOk(0ms));
  int called = 0;
  auto engine = std::make_unique<RequestEngine>(loop_.Poster());
  for (int i = 0; i < 5; ++i) {
    engine->Submit(Get(stalling.Url()), [&](HttpReply) { ++called; });
    engine->Submit(Get(fast.Url()), [&](HttpReply) { ++called; });
  }
  // The fast replies are posted but not yet run when the engine goes.
  std::this_thread::sleep_for(500ms);
  const auto start = std::chrono::steady_clock::now();
  engine.reset();
  // The stalled requests have timeouts of 5 s, so finishing within 3 s shows that the destructor
  // does not wait for them to expire.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Runs whatever the engine had posted before it went; none of it may reach a callback.
  loop_.RunFor(300ms);
  EXPECT_EQ(called, 0);
}

TEST_F(RequestEngineTest, ACallbackMayDestroyTheEngine) {
  ScriptedTlsServer fast(DelayedOk(0ms));
  auto engine = std::make_unique<RequestEngine>(loop_.Poster());
  int called = 0;
  for (int i = 0; i < 4; ++i) {
    engine->Submit(Get(fast.Url()), [&](HttpReply) {
      ++called;
      // The engine goes while one of its own callbacks is running. The other three replies must
      // then be dropped, which is why the count stays at 1.
      engine.reset();
    });
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return called > 0; }, 10s));
  loop_.RunFor(500ms);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(engine, nullptr);
}

}  // namespace
}  // namespace jdsales

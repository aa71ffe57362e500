// A batch of 200 SKUs through the real batch command, WebRequest and reply
// decoding, against a loopback HTTPS fake of the ad platform that takes 20 ms
// per request. Reported: wall time per line, and its ratio to the 20 ms the
// server alone spends (the floor a sequential batch cannot beat).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "platform/http_request.h"
#include "query/async_estimator.h"
#include "query/estimator.h"
#include "query/query_commands.h"
#include "support/compression.h"
#include "support/https_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace {

constexpr int kLines = 200;
constexpr auto kServerDelay = std::chrono::milliseconds(20);

// A window without a display: keeps texts, counts finished lines.
class HeadlessWindow : public jdsales::QueryControls {
 public:
  jdsales::Text GetText(jdsales::QueryControl c) override { return texts_[static_cast<int>(c)]; }
  void SetText(jdsales::QueryControl c, const jdsales::Text& t) override { texts_[static_cast<int>(c)] = t; }
  void AppendText(jdsales::QueryControl c, const jdsales::Text& t) override { texts_[static_cast<int>(c)] += t; }
  void SetClipboardText(const jdsales::Text& t) override { clipboard = t; }
  jdsales::LocalDateTime Now() override { return {2021, 8, 2, 11, 35, 28, 0}; }
  void NotifyLoginExpired() override { ++expired; }
  void ShowBatchRunning(bool) override {}
  void ShowBatchProgress(const jdsales::BatchProgress& progress) override { linesDone = progress.done; }
  void ShowSingleRunning(bool) override {}

  int linesDone = 0;
  int expired = 0;
  jdsales::Text clipboard;

 private:
  jdsales::Text texts_[5];
};

// The synchronous estimator behind the asynchronous interface: requests
// queue up and run one after the other when the loop below drains them.
class SequentialEstimator : public jdsales::AsyncEstimator {
 public:
  explicit SequentialEstimator(jdsales::Estimator& estimator) : estimator_(estimator) {}
  jdsales::EstimateId Start(std::string_view sku, Done done) override {
    waiting_.push_back({std::string(sku), std::move(done)});
    return ++lastId_;
  }
  void Cancel(jdsales::EstimateId) override {}
  void CancelAll() override { waiting_.clear(); }
  void RunAll() {
    while (!waiting_.empty()) {
      auto [sku, done] = std::move(waiting_.front());
      waiting_.pop_front();
      jdsales::EstimateOutcome outcome;
      jdsales::Text reply = estimator_.Estimate(sku, outcome);
      done(jdsales::InterpretEstimate(reply, outcome), outcome);
    }
  }

 private:
  jdsales::Estimator& estimator_;
  std::deque<std::pair<std::string, Done>> waiting_;
  jdsales::EstimateId lastId_ = 0;
};

void BM_BatchQuery200Lines(benchmark::State& state) {
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  jdsales::test::HttpsServer server;
  server.server().Post("/dmp/new/tag/portrait/and/estimate", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(kServerDelay);
    const std::string sku = req.body.substr(req.body.rfind('[') + 2, 12);
    res.set_header("Content-Encoding", "gzip");
    res.set_content(jdsales::test::GzipOf(R"({"code":0,"msg":"成功","data":{"totalUV":)" + sku + "}}"),
                    "application/json;charset=UTF-8");
  });
  // Like a production front end: many requests per kept-alive connection
  // (httplib's default is 5) and no Nagle delay between the reply's header
  // and body writes.
  server.server().set_keep_alive_max_count(1000);
  server.server().set_tcp_nodelay(true);
  const int port = server.Start();

  jdsales::Settings settings = jdsales::DefaultSettings();
  settings.adApiHost = "127.0.0.1:" + std::to_string(port);
  const jdsales::Text savedCookie = "pin=seller; thor=AB12CD";
  jdsales::WebEstimator webEstimator(settings, savedCookie);
  SequentialEstimator estimator(webEstimator);

  jdsales::Text input;
  for (int i = 0; i < kLines; ++i) {
    input += "https://" + settings.productPageHost + "/" + std::to_string(100006723433LL + i) + ".html\r\n";
  }

  double seconds = 0;
  for (auto _ : state) {
    HeadlessWindow window;
    jdsales::QueryCommands commands(window, estimator, settings.productPageHost);
    window.SetText(jdsales::QueryControl::kBatchInput, input);
    const auto start = std::chrono::steady_clock::now();
    commands.RunBatchQuery();
    estimator.RunAll();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const jdsales::Text results = window.GetText(jdsales::QueryControl::kBatchResults);
    if (results.rfind(std::to_string(100006723433LL + kLines - 1)) == std::string::npos || window.linesDone != kLines) {
      state.SkipWithError("the batch did not produce every figure");
    }
  }
  const double perLineMs = seconds * 1000 / (state.iterations() * kLines);
  state.counters["ms_per_line"] = perLineMs;
  state.counters["ratio_to_20ms_floor"] = perLineMs / 20.0;
  state.counters["tls_connections"] = server.connections();
}

BENCHMARK(BM_BatchQuery200Lines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

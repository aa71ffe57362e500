// Start-up of the program with a valid saved login, from process start to the
// query window on screen, against the loopback back office (HTTPS through the
// loopback proxy), beside a bare WebKitGTK window loading the same page with
// the same seeded cookies. Needs a display: run under xvfb-run.
// Counters: peak_kib = the process's own peak resident memory; tree_kib = the
// resident memory of the process and the browser's helper processes then.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "child_process.h"
#include "fake_back_office.h"
#include "login/cookie_jar.h"
#include "process_figures.h"
#include "support/loopback_proxy.h"
#include "support/test_paths.h"

namespace {

using namespace jdsales::test;

std::string Field(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// One back office, one proxy and one saved login for every run.
struct Stage {
  FakeBackOffice backOffice;
  LoopbackProxy proxy;
  std::string data;
  std::string savedCookie;

  Stage() {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    backOffice.Start();
    proxy.Route(FakeBackOffice::kHomeHost, backOffice.port());
    proxy.Route(FakeBackOffice::kLoginHost, backOffice.port());
    char pattern[] = "/tmp/jdsales-startup-XXXXXX";
    data = std::string(::mkdtemp(pattern)) + "/";
    ChildResult login = RunChild(Driver("login"), std::chrono::seconds(60));
    savedCookie = ReadFile(data + "cookie_shop.ini");
  }
  ~Stage() {
    std::error_code ignoredError;
    std::filesystem::remove_all(data, ignoredError);
  }

  std::vector<std::string> Driver(const std::string& mode) const {
    return {JDSALES_PROGRAM_START_DRIVER,
            "--mode",
            mode,
            "--data",
            data,
            "--proxy",
            proxy.Url(),
            "--cert",
            ServerCertFile(),
            "--shots",
            ""};
  }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv, const std::function<void()>& before) {
  long peak = 0, tree = 0;
  for (auto _ : state) {
    before();
    const std::int64_t start = MonotonicNanoseconds();
    ChildResult run = RunChild(argv, std::chrono::seconds(60));
    const std::string shown = Field(run.output, "shown_ns");
    if (shown.empty()) {
      state.SkipWithError(("no window shown: " + run.output).c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(std::stoll(shown) - start) / 1e9);
    peak = std::max(peak, std::stol(Field(run.output, "peak_kib")));
    tree = std::max(tree, std::stol(Field(run.output, "tree_kib")));
  }
  state.counters["peak_kib"] = static_cast<double>(peak);
  state.counters["tree_kib"] = static_cast<double>(tree);
}

void BM_ProgramStartToQueryWindow(benchmark::State& state) {
  Stage& stage = TheStage();
  if (stage.savedCookie.empty()) {
    state.SkipWithError("the first login did not save a login");
    return;
  }
  Measure(state, stage.Driver("measure"), [] {});
}

void BM_BareWebViewLoadsHomePage(benchmark::State& state) {
  Stage& stage = TheStage();
  // The same jar the program seeds at its start.
  Measure(state,
          {JDSALES_BARE_WEBVIEW, "--data", stage.data, "--proxy", stage.proxy.Url(), "--cert", ServerCertFile(),
           "--url", FakeBackOffice::HomeUrl()},
          [&stage] { jdsales::WriteCookieJar(FakeBackOffice::kCookieDomain, stage.savedCookie, stage.data); });
}

BENCHMARK(BM_ProgramStartToQueryWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareWebViewLoadsHomePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

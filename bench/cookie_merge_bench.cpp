// MergeCookies with n old cookies and n received ones (half of them renaming
// old ones, a few deletions), at 1,000 and 10,000 cookies, beside the first
// quadratic merge at 1,000 (10,000 takes it seconds per call). The merge is
// linear when ten times the cookies cost about ten times the time; the
// complexity line reports the fitted order.
//
// Links: http (through test_support's include path for the reference merge).
#include <benchmark/benchmark.h>

#include <string>

#include "http/cookie_merge.h"
#include "http/cookie_merge_reference.h"

namespace {

struct CookieTexts {
  jdsales::Text old;
  jdsales::Text received;
};

CookieTexts MakeCookies(int n) {
  CookieTexts texts;
  for (int i = 0; i < n; ++i) {
    if (i) texts.old += "; ";
    texts.old += "old" + std::to_string(i) + "=value" + std::to_string(i * 7);
  }
  for (int i = 0; i < n; ++i) {
    if (i) texts.received += "; ";
    // Every other received cookie replaces an old one; every tenth deletes.
    const std::string name = (i % 2 ? "new" : "old") + std::to_string(i);
    texts.received += name + (i % 10 == 3 ? "=deleted" : "=fresh" + std::to_string(i));
  }
  return texts;
}

void BM_MergeCookies(benchmark::State& state) {
  const CookieTexts texts = MakeCookies(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    jdsales::Text cookies = texts.old;
    benchmark::DoNotOptimize(jdsales::MergeCookies(cookies, texts.received));
  }
  state.SetComplexityN(state.range(0));
}

void BM_QuadraticMergeCookies(benchmark::State& state) {
  const CookieTexts texts = MakeCookies(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(jdsales::test::QuadraticMergeCookies(texts.old, texts.received));
}

}  // namespace

BENCHMARK(BM_MergeCookies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_QuadraticMergeCookies)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

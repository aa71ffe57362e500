// Decoding a 1 MiB gzip reply into GBK: the program's GzipDecompress +
// ConvertCharset against the floor of one whole-buffer zlib inflate into a
// buffer of the known size plus one iconv call, on the same data in one run.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <zlib.h>

#include <random>
#include <string>

#include "query/charset_convert.h"
#include "query/reply_decoding.h"
#include "support/compression.h"

namespace {

// About 1 MiB of reply-like UTF-8 JSON with Chinese text.
std::string ReplyText() {
  std::mt19937 random(1);
  std::string text = R"({"code":0,"msg":"成功","data":{"totalUV":123456,"list":[)";
  while (text.size() < (1u << 20)) {
    text += R"({"sku":")" + std::to_string(random() % 1000000000000ULL) + R"(","name":"商品名称)" +
            std::to_string(random() % 1000) + R"(月销估算","uv":)" + std::to_string(random() % 100000) + "},";
  }
  text += "{}]}}";
  return text;
}

struct Fixture {
  std::string plain = ReplyText();
  std::string gzip = jdsales::test::GzipOf(plain);
};
const Fixture& Data() {
  static const Fixture fixture;
  return fixture;
}

void BM_GzipDecompressAndConvertCharset(benchmark::State& state) {
  const Fixture& data = Data();
  for (auto _ : state) {
    const std::string gbk = jdsales::ConvertCharset(jdsales::GzipDecompress(data.gzip));
    benchmark::DoNotOptimize(gbk.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.plain.size()));
}

// The floor: the output size is known in advance, one inflate call, one
// iconv call, no replacement handling.
void BM_SingleInflateAndIconv(benchmark::State& state) {
  const Fixture& data = Data();
  for (auto _ : state) {
    std::string utf8(data.plain.size(), '\0');
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.gzip.data()));
    s.avail_in = static_cast<uInt>(data.gzip.size());
    s.next_out = reinterpret_cast<Bytef*>(utf8.data());
    s.avail_out = static_cast<uInt>(utf8.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    inflateEnd(&s);

    std::string gbk(utf8.size(), '\0');
    iconv_t cd = iconv_open("CP936", "UTF-8");
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* out = gbk.data();
    std::size_t outLeft = gbk.size();
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    gbk.resize(gbk.size() - outLeft);
    benchmark::DoNotOptimize(gbk.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.plain.size()));
}

BENCHMARK(BM_GzipDecompressAndConvertCharset)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SingleInflateAndIconv)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();

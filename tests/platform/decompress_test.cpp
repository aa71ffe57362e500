#include "platform/decompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace jdsales {
namespace {

std::string ZlibCompress(const std::string& plain, int windowBits) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, plain.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}
std::string Gzip(const std::string& plain) { return ZlibCompress(plain, 15 + 16); }

// Runs a command-line tool with `input` on its standard input.
std::string Filter(const std::string& command, const std::string& input) {
  char path[] = "/tmp/jdsales-decompress-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  std::string output;
  if (FILE* pipe = popen((command + " < " + path).c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  unlink(path);
  return output;
}

// Made by Debian's brotli tool, as a server's encoder would make it.
std::string Brotli(const std::string& plain) { return Filter("brotli -c -q 5", plain); }

std::string SampleText() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "{\"totalUV\":" + std::to_string(i * 7919 % 100003) + "},";
  return text;
}

struct Decoded {
  std::string bytes;
  DecompressStatus last = DecompressStatus::kMore;
  bool stalled = false;  // a pass took and gave nothing before the end
};

// Feeds `input` in pieces of `inStep` bytes into an output window of `outStep`
// bytes, advancing by what each pass consumed, as the reply decoder does.
Decoded DecodeInSteps(CompressionFormat format, const std::string& input, std::size_t inStep, std::size_t outStep) {
  Decoded d;
  auto context = CreateDecompression(format);
  EXPECT_TRUE(context);
  if (!context) return d;
  std::string window(outStep, '\0');
  std::size_t offset = 0;
  for (;;) {
    const std::size_t take = std::min(inStep, input.size() - offset);
    std::size_t consumed = 0, produced = 0;
    d.last = Decompress(*context, reinterpret_cast<const unsigned char*>(input.data()) + offset, take,
                        reinterpret_cast<unsigned char*>(window.data()), window.size(), consumed, produced);
    offset += consumed;
    d.bytes.append(window, 0, produced);
    if (d.last == DecompressStatus::kError) break;
    if (d.last == DecompressStatus::kStreamEnd && offset == input.size()) break;
    if (consumed == 0 && produced == 0) {
      d.stalled = true;
      break;
    }
  }
  return d;
}

TEST(Decompress, DecodesEachFormatWholeWhateverThePieceSizes) {
  const std::string plain = SampleText();
  struct Case {
    const char* name;
    CompressionFormat format;
    std::string stream;
  } cases[] = {
      {"gzip", CompressionFormat::kGzip, Gzip(plain)},
      {"zlib", CompressionFormat::kZlib, ZlibCompress(plain, 15)},
      {"brotli", CompressionFormat::kBrotli, Brotli(plain)},
  };
  // One byte at a time makes passes that consume the header and produce
  // nothing; a one-byte window makes passes that are all output.
  const std::pair<std::size_t, std::size_t> steps[] = {{1, 8192}, {8192, 1}, {8192, 8192}, {1 << 20, 1 << 20}};
  ASSERT_TRUE(InitDecompression());
  for (const auto& c : cases) {
    for (const auto& [in, out] : steps) {
      const Decoded d = DecodeInSteps(c.format, c.stream, in, out);
      EXPECT_EQ(d.last, DecompressStatus::kStreamEnd) << c.name << " in " << in << " out " << out;
      EXPECT_FALSE(d.stalled);
      EXPECT_EQ(d.bytes, plain) << c.name << " in " << in << " out " << out;
    }
  }
}

TEST(Decompress, GzipMembersFollowingEachOtherDecodeAsOneStream) {
  const std::string stream = Gzip("first member, ") + Gzip("") + Gzip("third member");
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    const Decoded d = DecodeInSteps(CompressionFormat::kGzip, stream, step, 64);
    EXPECT_EQ(d.bytes, "first member, third member") << step;
    EXPECT_EQ(d.last, DecompressStatus::kStreamEnd);
  }
}

TEST(Decompress, CutStreamStallsAndForeignBytesFail) {
  const std::string plain = SampleText();
  const std::string gzip = Gzip(plain);
  const std::string brotli = Brotli(plain);

  const Decoded cutGzip = DecodeInSteps(CompressionFormat::kGzip, gzip.substr(0, gzip.size() / 2), 100, 4096);
  EXPECT_TRUE(cutGzip.stalled);
  EXPECT_FALSE(cutGzip.bytes.empty());
  EXPECT_EQ(plain.compare(0, cutGzip.bytes.size(), cutGzip.bytes), 0);

  const Decoded cutBrotli = DecodeInSteps(CompressionFormat::kBrotli, brotli.substr(0, brotli.size() - 4), 100, 4096);
  EXPECT_TRUE(cutBrotli.stalled);

  const Decoded empty = DecodeInSteps(CompressionFormat::kGzip, "", 8192, 8192);
  EXPECT_TRUE(empty.stalled);
  EXPECT_TRUE(empty.bytes.empty());

  struct Case {
    CompressionFormat format;
    std::string stream;
  } foreign[] = {
      {CompressionFormat::kGzip, "{\"data\":{\"totalUV\":1}}"},
      {CompressionFormat::kGzip, ZlibCompress(plain, 15)},  // zlib wrapper is not gzip
      {CompressionFormat::kZlib, gzip},
      {CompressionFormat::kBrotli, gzip},
  };
  for (const auto& c : foreign) {
    const Decoded d = DecodeInSteps(c.format, c.stream, 8192, 8192);
    EXPECT_EQ(d.last, DecompressStatus::kError);
    EXPECT_TRUE(d.bytes.empty());
  }
}

TEST(Decompress, AfterAnErrorEveryPassFails) {
  auto context = CreateDecompression(CompressionFormat::kGzip);
  ASSERT_TRUE(context);
  const std::string junk = "not gzip at all";
  unsigned char out[64];
  std::size_t consumed = 0, produced = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(junk.data());
  EXPECT_EQ(Decompress(*context, in, junk.size(), out, sizeof out, consumed, produced), DecompressStatus::kError);
  const std::string good = Gzip("x");
  EXPECT_EQ(Decompress(*context, reinterpret_cast<const unsigned char*>(good.data()), good.size(), out, sizeof out,
                       consumed, produced),
            DecompressStatus::kError);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(produced, 0u);
}

}  // namespace
}  // namespace jdsales

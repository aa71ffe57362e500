/*
 * Feeds compressed streams to Decompress in pieces of chosen sizes and compares what comes out
 * with the plain text. DecodeInSteps drives one context through as many passes as the stream
 * needs, and the Decoded it returns tells apart a finished stream, a failed one and one that ran
 * out of input. The last test calls Decompress directly, because DecodeInSteps stops at the first
 * error.
 */
#include "platform/decompress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/compression.h"

namespace jdsales {
namespace {

using test::BrotliTool;
using test::GzipOf;
using test::ZlibDeflate;

// Brotli streams come from Debian's brotli tool at the quality a server's
// encoder would use.
constexpr int kServerBrotliQuality = 5;

// Gives about 50 KB of repetitive text with changing numbers, so it compresses well yet a
// misplaced piece is noticed. For i = 13 the number is 102947 % 100003 = 2944. The text is larger
// than the 8192-byte window, so that window has to be filled several times.
std::string SampleText() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "{\"totalUV\":" + std::to_string(i * 7919 % 100003) + "},";
  return text;
}

struct Decoded {
  std::string bytes;
  // Stays kMore when no context could be made, so such a result cannot pass for a finished stream.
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
    // At the end of the input this is 0, but passes go on: the decoder may still hold output that
    // did not fit the window.
    const std::size_t take = std::min(inStep, input.size() - offset);
    std::size_t consumed = 0, produced = 0;
    d.last = Decompress(*context, reinterpret_cast<const unsigned char*>(input.data()) + offset, take,
                        reinterpret_cast<unsigned char*>(window.data()), window.size(), consumed, produced);
    offset += consumed;
    d.bytes.append(window, 0, produced);
    if (d.last == DecompressStatus::kError) break;
    // An end with input left over is only the end of one gzip member, so the loop goes on with the
    // same context.
    if (d.last == DecompressStatus::kStreamEnd && offset == input.size()) break;
    // With no progress the next pass would be given the same input again, so the loop would not
    // end. A cut stream finishes here.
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
      {"gzip", CompressionFormat::kGzip, GzipOf(plain, 9)},
      {"zlib", CompressionFormat::kZlib, ZlibDeflate(plain, 9)},
      {"brotli", CompressionFormat::kBrotli, BrotliTool(plain, kServerBrotliQuality)},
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
  // The middle member holds no text, so a member has to be able to end without giving output. A
  // step of 1 splits the stream inside each header and trailer, while the last step offers all
  // three members at once.
  const std::string stream = GzipOf("first member, ", 9) + GzipOf("", 9) + GzipOf("third member", 9);
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    const Decoded d = DecodeInSteps(CompressionFormat::kGzip, stream, step, 64);
    EXPECT_EQ(d.bytes, "first member, third member") << step;
    EXPECT_EQ(d.last, DecompressStatus::kStreamEnd);
  }
}

TEST(Decompress, CutStreamStallsAndForeignBytesFail) {
  const std::string plain = SampleText();
  const std::string gzip = GzipOf(plain, 9);
  const std::string brotli = BrotliTool(plain, kServerBrotliQuality);

  const Decoded cutGzip = DecodeInSteps(CompressionFormat::kGzip, gzip.substr(0, gzip.size() / 2), 100, 4096);
  EXPECT_TRUE(cutGzip.stalled);
  EXPECT_FALSE(cutGzip.bytes.empty());
  // What was decoded before the cut must be a true beginning of the text.
  EXPECT_EQ(plain.compare(0, cutGzip.bytes.size(), cutGzip.bytes), 0);

  // Only the last four bytes are missing, yet the stream must not be reported as ended.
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
      {CompressionFormat::kGzip, ZlibDeflate(plain, 9)},  // zlib wrapper is not gzip
      {CompressionFormat::kZlib, gzip},
      {CompressionFormat::kBrotli, gzip},
  };
  // Each stream must be refused before it gives a single byte, so a wrong format cannot pass as
  // partial output.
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
  // This stream is valid, so only the context's earlier error can make the pass fail. Decoding
  // something else takes a new context.
  const std::string good = GzipOf("x", 9);
  EXPECT_EQ(Decompress(*context, reinterpret_cast<const unsigned char*>(good.data()), good.size(), out, sizeof out,
                       consumed, produced),
            DecompressStatus::kError);
  // A caller that advances by these counts stays where it was after a failed pass.
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(produced, 0u);
}

}  // namespace
}  // namespace jdsales

/*
 * Checks the reply decoders and the charset converter against tables of inputs and expected
 * results. Compressed inputs are made at run time from generated text by the helpers in test
 * support, so each round trip compares the decoder with a separate encoder. The cases go from
 * single gzip streams, through lists of content codings, to decoding under limits, and they pin
 * down what the output holds after a failure as well as after a success.
 */
#include "query/reply_decoding.h"

#include <gtest/gtest.h>

#include <random>

#include "query/charset_convert.h"
#include "support/compression.h"

namespace jdsales {
namespace {

using test::BrotliTool;
using test::GzipTool;
using test::ZlibDeflate;

// Text that compresses like a real reply: repeated structure, varying
// numbers, some Chinese.
std::string JsonLikeText(std::size_t size) {
  // The fixed seed gives the same text on every run, so sizes and cut points in the tests stay
  // stable.
  std::mt19937 random(42);
  std::string text = "[";
  while (text.size() < size) {
    text += "{\"sku\":\"" + std::to_string(random() % 1000000000000ULL) +
            "\",\"name\":\"月销\",\"totalUV\":" + std::to_string(random() % 100000) + "},";
  }
  // The loop overshoots by up to one record; cutting back gives exactly the size asked for, which
  // the limit tests rely on. The text may therefore end in the middle of a record and is not valid
  // JSON.
  text.resize(size);
  return text;
}

TEST(GzipDecompress, StreamsOfTheGzipTool) {
  const std::string big = JsonLikeText(1 << 20);
  // A gzip file may hold several members back to back, and the last case expects their contents
  // joined in order, with different compression levels mixed.
  struct Case {
    const char* name;
    std::string plain, stream;
  } cases[] = {
      {"level 1", big, GzipTool(big, 1)},
      {"level 9", big, GzipTool(big, 9)},
      {"one byte", "x", GzipTool("x")},
      {"empty file", "", GzipTool("")},
      {"three members", "first\nsecond\n" + big.substr(0, 70000),
       GzipTool("first\n") + GzipTool("second\n", 9) + GzipTool(big.substr(0, 70000), 1)},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_TRUE(DecodeGzip(c.stream, out)) << c.name;
    // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of text; the two sizes
    // are shown instead.
    EXPECT_TRUE(out == c.plain) << c.name << ": " << out.size() << " bytes instead of " << c.plain.size();
    EXPECT_TRUE(GzipDecompress(c.stream) == c.plain) << c.name;
  }
}

TEST(GzipDecompress, CutOrForeignInputKeepsWhatDecodedAndSaysSo) {
  const std::string plain = JsonLikeText(100000);
  const std::string stream = GzipTool(plain);

  Bytes out;
  EXPECT_FALSE(DecodeGzip(stream.substr(0, stream.size() / 2), out));
  EXPECT_GT(out.size(), 0u);
  // Whatever came out of the half stream must be an exact prefix of the original text.
  EXPECT_EQ(plain.compare(0, out.size(), out), 0);
  // Here only the final byte of the trailer is gone, so the compressed data itself is whole, yet
  // the stream must still count as incomplete.
  EXPECT_FALSE(DecodeGzip(stream.substr(0, stream.size() - 1), out));  // trailer cut

  for (const std::string& foreign : {std::string(), std::string("{\"data\":{\"totalUV\":1}}"), BrotliTool(plain)}) {
    // The same out still holds text from the earlier calls, so the check for an empty string also
    // proves that old content is cleared.
    EXPECT_FALSE(DecodeGzip(foreign, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(GzipDecompress(foreign), "");
  }
  // Bytes after a whole member that are not another member.
  EXPECT_FALSE(DecodeGzip(GzipTool("ok") + "garbage", out));
  // The failure is reported, but the member that decoded in full is kept.
  EXPECT_EQ(out, "ok");
}

TEST(DecodeContent, ByContentEncoding) {
  const std::string plain = JsonLikeText(20000);
  struct Case {
    std::string encoding, body;
    // Empty and absent differ: an empty body without a coding decodes to an empty string, while an
    // empty body labelled gzip is a failure and gives nullopt.
    std::optional<std::string> expected;
  } cases[] = {
      {"", plain, plain},
      {"identity", plain, plain},
      {"gzip", GzipTool(plain), plain},
      {"GZIP", GzipTool(plain), plain},
      {"x-gzip", GzipTool(plain), plain},
      {"deflate", ZlibDeflate(plain), plain},
      {"br", BrotliTool(plain), plain},
      {" br ", BrotliTool(plain), plain},
      {"gzip, br", BrotliTool(GzipTool(plain)), plain},  // applied in order, undone last first
      {"", "", ""},
      {"gzip", "", std::nullopt},
      {"gzip", plain, std::nullopt},
      {"br", GzipTool(plain), std::nullopt},
      {"br", BrotliTool(plain).substr(0, 100), std::nullopt},
      {"compress", plain, std::nullopt},
      {"zstd", plain, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Bytes> decoded = DecodeContent(c.body, c.encoding);
    EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << "'" << c.encoding << "'";
    // Both must hold a value before either is dereferenced; a mismatch was already reported by the
    // line above.
    if (decoded && c.expected) {
      EXPECT_TRUE(*decoded == *c.expected) << "'" << c.encoding << "'";
    }
  }
}

TEST(ConvertCharset, Utf8ToGbkByDefault) {
  struct Case {
    std::string input, source, target;
    // Counts bytes of the converted output to drop from its front. The two characters become four
    // GBK bytes, so 2 leaves the second character and 9, past the end, leaves nothing.
    std::optional<std::size_t> skip;
    std::string expected;
  } cases[] = {
      {"月销", "", "", std::nullopt, "\xD4\xC2\xCF\xFA"},
      {"月销", "UTF-8", "GBK", std::nullopt, "\xD4\xC2\xCF\xFA"},
      {"€", "", "", std::nullopt, "\x80"},   // code page 936 keeps the euro sign in one byte
      {"a♪b", "", "", std::nullopt, "a?b"},  // no GBK form: replaced, conversion goes on
      {"a\xFF"
       "b",
       "", "", std::nullopt, "a?b"},  // not UTF-8
      {"月销", "", "", 2, "\xCF\xFA"},
      {"月销", "", "", 9, ""},
      {"\xD4\xC2", "GBK", "UTF-8", std::nullopt, "月"},
      {"\xEF\xBB\xBF{}", "", "", std::nullopt, "{}"},  // byte-order mark dropped
      {"月", "NO-SUCH-CHARSET", "", std::nullopt, ""},
      {"月", "", "NO-SUCH-CHARSET", std::nullopt, ""},
      {"", "", "", std::nullopt, ""},
  };
  // Empty charset names select UTF-8 as source and GBK as target. An unknown name on either side
  // gives an empty result, whereas a single bad or unmappable character costs only a question
  // mark.
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertCharset(c.input, c.source, c.target, c.skip), c.expected) << c.input << " " << c.source;
  }
  // The explicit length of 3 is needed because building the string from the bare literal would
  // stop at the zero byte.
  const std::string withZero("a\0b", 3);
  EXPECT_EQ(ConvertCharset(withZero), withZero);
}

}  // namespace
}  // namespace jdsales

namespace jdsales {
namespace {

TEST(DecodeContentBounded, HoldsTheDecodedSizeAndTheNumberOfCodings) {
  const std::string plain = JsonLikeText(100000);
  // The size limit is inclusive: exactly 100000 decoded bytes pass, while the 99999 of oneShort
  // make the same body too large.
  const DecodeLimits limits{.maxDecodedBytes = plain.size(), .maxCodings = 2};
  const DecodeLimits oneShort{.maxDecodedBytes = plain.size() - 1, .maxCodings = 2};
  // Identity entries don't use up the coding limit, so the list of three with one gzip passes
  // under a maximum of 2, but three real gzip layers are refused. The size limit also holds for a
  // body with no coding at all.
  struct Case {
    const char* name;
    std::string body, encoding;
    DecodeLimits limits;
    DecodeStatus status;
  } cases[] = {
      {"gzip at the limit", GzipTool(plain), "gzip", limits, DecodeStatus::kDecoded},
      {"two codings", BrotliTool(GzipTool(plain)), "gzip, br", limits, DecodeStatus::kDecoded},
      {"identity is no coding", GzipTool(plain), "identity, gzip, identity", limits, DecodeStatus::kDecoded},
      {"gzip one byte past", GzipTool(plain), "gzip", oneShort, DecodeStatus::kTooLarge},
      {"br one byte past", BrotliTool(plain), "br", oneShort, DecodeStatus::kTooLarge},
      {"deflate one byte past", ZlibDeflate(plain), "deflate", oneShort, DecodeStatus::kTooLarge},
      {"plain body past", plain, "", oneShort, DecodeStatus::kTooLarge},
      {"three codings", GzipTool(GzipTool(GzipTool(plain))), "gzip,gzip,gzip", limits, DecodeStatus::kTooManyCodings},
      {"unknown coding", plain, "zstd", limits, DecodeStatus::kUndecodable},
      {"cut stream", GzipTool(plain).substr(0, 1000), "gzip", limits, DecodeStatus::kUndecodable},
  };
  for (const auto& c : cases) {
    // Starting with old text shows that a failed call empties the output. Unlike DecodeGzip, which
    // keeps the part it decoded, the cut stream must leave nothing here.
    Bytes content = "left over";
    EXPECT_EQ(DecodeContentBounded(c.body, c.encoding, content, c.limits), c.status) << c.name;
    if (c.status == DecodeStatus::kDecoded) {
      EXPECT_TRUE(content == plain) << c.name;
    } else {
      EXPECT_TRUE(content.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace jdsales

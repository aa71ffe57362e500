#include "query/reply_decoding.h"

#include <algorithm>
#include <cstdint>

#include "platform/decompress.h"

namespace jdsales {
namespace {

// Deflate cannot expand a byte into more than about 1032 bytes, which bounds
// any size a stream claims about itself.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kMinOutputRoom = 8192;
// The size a stream claims is only a hint: never set aside more than this
// before the bytes are actually there (the buffer still grows as needed).
constexpr std::size_t kMaxInitialOutput = std::size_t{64} << 20;

// A first output size: a gzip stream ends with its (last member's) decoded
// size modulo 2^32, which spares the copies of growing from small; otherwise
// a few times the input.
std::size_t InitialOutputSize(CompressionFormat format, std::string_view input, std::size_t maxOutput) {
  std::size_t guess = input.size() * 4;
  if (format == CompressionFormat::kGzip && input.size() >= 18) {
    const auto* tail = reinterpret_cast<const unsigned char*>(input.data() + input.size() - 4);
    guess = std::uint32_t{tail[0]} | std::uint32_t{tail[1]} << 8 | std::uint32_t{tail[2]} << 16 |
            std::uint32_t{tail[3]} << 24;
  }
  const std::size_t most =
      std::min({input.size() * kMaxDeflateRatio + kMinOutputRoom, kMaxInitialOutput, maxOutput + kMinOutputRoom});
  return std::clamp(guess, kMinOutputRoom, most);
}

// Decodes `input` into `output`, always advancing by what each pass consumed,
// and stops once more than `maxOutput` bytes came out.
DecodeStatus DecodeStream(CompressionFormat format, std::string_view input, Bytes& output, std::size_t maxOutput) {
  output.clear();
  InitDecompression();
  DecompressionHandle context = CreateDecompression(format);
  if (!context) return DecodeStatus::kUndecodable;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t offset = 0;
  std::size_t used = 0;
  output.resize(InitialOutputSize(format, input, maxOutput));
  DecodeStatus result = DecodeStatus::kUndecodable;
  for (;;) {
    if (used > maxOutput) {
      result = DecodeStatus::kTooLarge;
      break;
    }
    // Grows by doubling, but never much past the limit.
    if (output.size() - used < kMinOutputRoom)
      output.resize(std::min(output.size() * 2, maxOutput + 2 * kMinOutputRoom));
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const DecompressStatus status =
        Decompress(*context, in + offset, input.size() - offset, reinterpret_cast<unsigned char*>(output.data()) + used,
                   output.size() - used, consumed, produced);
    offset += consumed;
    used += produced;
    if (status == DecompressStatus::kError) break;
    if (status == DecompressStatus::kStreamEnd && offset == input.size()) {
      result = used > maxOutput ? DecodeStatus::kTooLarge : DecodeStatus::kDecoded;
      break;
    }
    // Nothing taken and nothing given: the stream is cut short (or, after
    // the end of a brotli or zlib stream, bytes follow it).
    if (consumed == 0 && produced == 0) break;
  }
  output.resize(std::min(used, maxOutput));
  return result;
}

std::optional<CompressionFormat> FormatOfCoding(std::string_view coding) {
  if (EqualsIgnoreCase(coding, "gzip") || EqualsIgnoreCase(coding, "x-gzip")) return CompressionFormat::kGzip;
  if (EqualsIgnoreCase(coding, "deflate")) return CompressionFormat::kZlib;
  if (EqualsIgnoreCase(coding, "br")) return CompressionFormat::kBrotli;
  return std::nullopt;
}

Text TrimHeaderSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return Text(text.substr(first, last - first + 1));
}

}  // namespace

bool DecodeGzip(std::string_view input, Bytes& output) {
  return DecodeStream(CompressionFormat::kGzip, input, output, DecodeLimits().maxDecodedBytes) ==
         DecodeStatus::kDecoded;
}

Bytes GzipDecompress(std::string_view input) {
  Bytes output;
  DecodeGzip(input, output);
  return output;
}

std::optional<Bytes> DecodeContent(std::string_view body, std::string_view contentEncoding) {
  Bytes content;
  if (DecodeContentBounded(body, contentEncoding, content) != DecodeStatus::kDecoded) return std::nullopt;
  return content;
}

DecodeStatus DecodeContentBounded(std::string_view body, std::string_view contentEncoding, Bytes& content,
                                  const DecodeLimits& limits) {
  content.clear();
  TextList codings;
  for (const Text& piece : SplitText(contentEncoding, ",")) {
    Text coding = TrimHeaderSpace(piece);
    if (!coding.empty() && !EqualsIgnoreCase(coding, "identity")) codings.push_back(std::move(coding));
  }
  if (codings.size() > static_cast<std::size_t>(std::max(limits.maxCodings, 0))) return DecodeStatus::kTooManyCodings;
  Bytes current(body);
  // The codings were applied in the order listed; undo them last first.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    const std::optional<CompressionFormat> format = FormatOfCoding(*it);
    if (!format) return DecodeStatus::kUndecodable;
    Bytes decoded;
    const DecodeStatus status = DecodeStream(*format, current, decoded, limits.maxDecodedBytes);
    if (status != DecodeStatus::kDecoded) return status;
    current = std::move(decoded);
  }
  if (current.size() > limits.maxDecodedBytes) return DecodeStatus::kTooLarge;
  content = std::move(current);
  return DecodeStatus::kDecoded;
}

}  // namespace jdsales

/*
 * Puts zlib and brotli behind one pass-by-pass interface. CreateDecompression opens a context for
 * one format, and each Decompress call goes through Run to that format's decoder, which keeps its
 * position between calls. Two flags carry the outcome from pass to pass: an error is final, while
 * an ended stream stays ended unless it is gzip and more input arrives.
 */
#include "platform/decompress.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace jdsales {

class DecompressionContext {
 public:
  explicit DecompressionContext(CompressionFormat format) : format_(format) {}
  ~DecompressionContext() {
    // inflateEnd may only follow a successful inflateInit2, so a context whose Open failed skips
    // it.
    if (zlibReady_) inflateEnd(&zlib_);
    if (brotli_) BrotliDecoderDestroyInstance(brotli_);
  }
  DecompressionContext(const DecompressionContext&) = delete;
  DecompressionContext& operator=(const DecompressionContext&) = delete;

  bool Open() {
    if (format_ == CompressionFormat::kBrotli) {
      brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      return brotli_ != nullptr;
    }
    // 15 + 16 accepts exactly the gzip wrapper; 15 alone the zlib wrapper.
    const int windowBits = format_ == CompressionFormat::kGzip ? 15 + 16 : 15;
    zlibReady_ = inflateInit2(&zlib_, windowBits) == Z_OK;
    return zlibReady_;
  }

  DecompressStatus Run(const unsigned char* input, std::size_t inputLength, unsigned char* output,
                       std::size_t outputCapacity, std::size_t& consumed, std::size_t& produced) {
    // Zeroed first because the early returns below, for a failed or ended stream, touch neither
    // count.
    consumed = 0;
    produced = 0;
    if (failed_) return DecompressStatus::kError;
    if (format_ == CompressionFormat::kBrotli) {
      return RunBrotli(input, inputLength, output, outputCapacity, consumed, produced);
    }
    return RunZlib(input, inputLength, output, outputCapacity, consumed, produced);
  }

 private:
  DecompressStatus RunZlib(const unsigned char* input, std::size_t inputLength, unsigned char* output,
                           std::size_t outputCapacity, std::size_t& consumed, std::size_t& produced) {
    if (ended_) {
      // Without input a finished gzip stream keeps reporting its end, so a caller with nothing
      // left to feed is not told kMore.
      if (format_ != CompressionFormat::kGzip || inputLength == 0) return DecompressStatus::kStreamEnd;
      // Another gzip member follows the one that ended.
      inflateReset(&zlib_);
      ended_ = false;
    }
    // zlib counts in 32-bit uInt, so a larger buffer is offered in part: of 5,000,000,000 input
    // bytes one pass sees 4,294,967,295. The caller learns from `consumed` where to go on.
    const uInt inLength = static_cast<uInt>(std::min<std::size_t>(inputLength, UINT_MAX));
    const uInt outLength = static_cast<uInt>(std::min<std::size_t>(outputCapacity, UINT_MAX));
    zlib_.next_in = const_cast<Bytef*>(input);
    zlib_.avail_in = inLength;
    zlib_.next_out = output;
    zlib_.avail_out = outLength;
    const int rc = inflate(&zlib_, Z_NO_FLUSH);
    // inflate lowers avail_in and avail_out as it works: 100 bytes offered with 30 left means 70
    // consumed. Both counts are set before the switch, so they hold for an error as well.
    consumed = inLength - zlib_.avail_in;
    produced = outLength - zlib_.avail_out;
    switch (rc) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: the caller sees 0 consumed, 0 produced
        return DecompressStatus::kMore;
      case Z_STREAM_END:
        ended_ = true;
        return DecompressStatus::kStreamEnd;
      // Z_NEED_DICT also lands here: a zlib stream that asks for a preset dictionary ends as an
      // error.
      default:
        failed_ = true;
        return DecompressStatus::kError;
    }
  }

  DecompressStatus RunBrotli(const unsigned char* input, std::size_t inputLength, unsigned char* output,
                             std::size_t outputCapacity, std::size_t& consumed, std::size_t& produced) {
    if (ended_) return DecompressStatus::kStreamEnd;
    std::size_t inLeft = inputLength;
    const uint8_t* next = input;
    std::size_t outLeft = outputCapacity;
    uint8_t* out = output;
    // The decoder moves the pointers and lowers the counts itself. They are size_t, so no clamping
    // is needed as for zlib.
    const BrotliDecoderResult rc = BrotliDecoderDecompressStream(brotli_, &inLeft, &next, &outLeft, &out, nullptr);
    consumed = inputLength - inLeft;
    produced = outputCapacity - outLeft;
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        ended_ = true;
        return DecompressStatus::kStreamEnd;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        return DecompressStatus::kMore;
      default:
        failed_ = true;
        return DecompressStatus::kError;
    }
  }

  CompressionFormat format_;
  // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own
  // allocator.
  z_stream zlib_{};
  bool zlibReady_ = false;
  BrotliDecoderState* brotli_ = nullptr;
  bool ended_ = false;
  bool failed_ = false;
};

bool InitDecompression() { return true; }

DecompressionHandle CreateDecompression(CompressionFormat format) {
  DecompressionHandle context(new DecompressionContext(format));
  // The reset runs the destructor, which releases only what Open managed to set up.
  if (!context->Open()) context.reset();
  return context;
}

DecompressStatus Decompress(DecompressionContext& context, const unsigned char* input, std::size_t inputLength,
                            unsigned char* output, std::size_t outputCapacity, std::size_t& consumed,
                            std::size_t& produced) {
  return context.Run(input, inputLength, output, outputCapacity, consumed, produced);
}

void DestroyDecompression(DecompressionContext* context) { delete context; }

}  // namespace jdsales

// Streaming decompression over zlib (gzip and zlib/"deflate") and Debian's
// libbrotli, in the shape the reply decoding drives it: create a context, feed
// it input in pieces, read what each pass produced, destroy it.
#pragma once

#include <cstddef>
#include <memory>

namespace jdsales {

enum class CompressionFormat {
  kGzip,    // RFC 1952; several members one after another decode as one stream
  kZlib,    // RFC 1950, what HTTP calls "deflate"
  kBrotli,  // RFC 7932, HTTP "br"
};

enum class DecompressStatus {
  kMore,       // no error; give more input or more output room
  kStreamEnd,  // the stream (for gzip: the current member) ended properly
  kError,      // the input is not a valid stream; the context is finished
};

class DecompressionContext;

// Nothing needs setting up process-wide for zlib or brotli; kept so that the
// callers' sequence stays init, create, decompress, destroy. Always true.
bool InitDecompression();

void DestroyDecompression(DecompressionContext* context);

struct DecompressionContextDeleter {
  void operator()(DecompressionContext* context) const { DestroyDecompression(context); }
};
using DecompressionHandle = std::unique_ptr<DecompressionContext, DecompressionContextDeleter>;

// A new context for one stream; null when the library cannot make one.
DecompressionHandle CreateDecompression(CompressionFormat format);

// One pass: decodes from `input` into `output` and reports how many bytes it
// took and wrote. A pass that neither consumes nor produces means the decoder
// needs input that is not there (the stream is cut short). After kStreamEnd
// of a gzip member, a further pass with input starts the next member.
DecompressStatus Decompress(DecompressionContext& context, const unsigned char* input, std::size_t inputLength,
                            unsigned char* output, std::size_t outputCapacity, std::size_t& consumed,
                            std::size_t& produced);

}  // namespace jdsales

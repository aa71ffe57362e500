// Bounds on one HTTP request, apart from libcurl, so callers above the
// platform layer can set them without seeing libcurl.
#pragma once

#include <cstddef>

namespace jdsales {

// Bounds on what one request may cost beside the per-phase timeouts; 0 means
// no limit. A real reply is a few hundred bytes that arrive at once, so these
// stop only a stalled, trickling or endless reply.
struct HttpLimits {
  int deadlineMs = 0;            // the whole request, connecting included
  long lowSpeedBytesPerSec = 0;  // once the reply has begun, the average over
  int lowSpeedWindowMs = 0;      // each window must reach this speed
  std::size_t maxBodyBytes = 0;  // the received body (before any decoding)
};

}  // namespace jdsales

#include "login/timestamp.h"

#include <string>

namespace jdsales {

std::int64_t UnixSeconds(std::chrono::system_clock::time_point now) {
  // floor, not truncation: a moment before 1970 is still counted in whole
  // seconds downwards.
  return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

Text MakeTimestamp(std::chrono::system_clock::time_point now) { return std::to_string(UnixSeconds(now)); }

Text MakeTimestamp() { return MakeTimestamp(std::chrono::system_clock::now()); }

}  // namespace jdsales

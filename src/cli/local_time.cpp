/*
 * Converts with localtime_r into a local buffer; when that fails, the plain number of seconds is
 * returned as text.
 */
#include "cli/local_time.h"

#include <ctime>

namespace jdsales::cli {

std::string LocalTimeText(int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return std::to_string(unixSeconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace jdsales::cli

// Times as jdsales-cli prints them: the machine's local time, to the minute.
#pragma once

#include <cstdint>
#include <string>

namespace jdsales::cli {

// "2026-12-18 08:30" for UTC Unix seconds.
std::string LocalTimeText(int64_t unixSeconds);

}  // namespace jdsales::cli

// The current time as the cookie jar's expiry field reads it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/text.h"

namespace jdsales {

// Whole seconds since 1970-01-01 00:00:00 UTC (true Unix time, independent of
// the local time zone), 64-bit so it keeps counting past 2038.
std::int64_t UnixSeconds(std::chrono::system_clock::time_point now);

// The decimal text of UnixSeconds(now): ten digits from 2001 to 2286.
Text MakeTimestamp(std::chrono::system_clock::time_point now);
Text MakeTimestamp();

}  // namespace jdsales

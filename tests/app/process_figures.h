// Figures a measured process reports about itself.
#pragma once

#include <cstdint>

namespace jdsales::test {

// CLOCK_MONOTONIC in nanoseconds (the same clock in every process).
std::int64_t MonotonicNanoseconds();
// Peak resident memory of this process (VmHWM), in KiB.
long PeakResidentKib();
// Resident memory now of this process and all its descendants (the browser's
// helper processes), in KiB.
long TreeResidentKib();

}  // namespace jdsales::test

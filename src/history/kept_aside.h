// Moving a damaged history file out of the way without losing it, and
// putting the file that replaces it in its place.
#pragma once

#include <cstdint>
#include <string>

#include "history/history_error.h"

namespace jdsales::history {

// "<path>.damaged-YYYYMMDDTHHMMSSZ" (UTC, from `nowMs`), with "-2", "-3", ...
// added when that name or its -wal or -shm is taken.
std::string AsideName(const std::string& path, int64_t nowMs);

// Renames `path` to `aside` with its -wal and -shm (which hold part of its
// content), and `replacement` to `path`. The swap of the two files is one
// atomic step where the file system allows it, so no program ever finds no
// file at `path` and starts a history of its own meanwhile.
Error ReplaceAside(const std::string& path, const std::string& aside, const std::string& replacement);

}  // namespace jdsales::history

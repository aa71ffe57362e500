// Moving a damaged history file out of the way without losing it.
#pragma once

#include <cstdint>
#include <string>

namespace jdsales::history {

// Renames `path` to "<path>.damaged-YYYYMMDDTHHMMSSZ" (UTC, from `nowMs`;
// "-2", "-3", ... added when that name is taken), along with its -wal and
// -shm companions, which hold part of its content. Returns the new path, or
// the empty string when the file could not be renamed.
std::string KeepAside(const std::string& path, int64_t nowMs);

}  // namespace jdsales::history

// Whole-file reads and private, crash-safe whole-file writes.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

// Every byte of the file; empty when it is missing or unreadable.
Bytes ReadWholeFile(const std::string& path);

// Replaces the file's content with `bytes`, readable and writable by the owner
// only (0600). The bytes go to a temporary file beside it, which is flushed to
// disk and then renamed over the target, so a crash leaves either the old or
// the new content, never a part of it. Returns false (leaving the old file and
// no temporary behind) when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Makes `path` and any missing parents; the folders it makes get mode 0700.
// True when the folder exists afterwards.
bool MakePrivateFolder(const std::string& path);

}  // namespace jdsales

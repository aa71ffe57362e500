// Replacing a user's document with new bytes, whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "export/save.h"

namespace jdsales {

// Writes `bytes` to a new hidden file in the target's folder
// (".<name>.<16 hex digits>.part"), flushes it to disk and renames it over
// `path`; the folder is flushed too, so the new name survives a crash. On any
// failure the temporary file is removed, the old target is untouched, and the
// result says which step failed and why.
// A file that replaces a regular file keeps that file's permission bits; a
// new one gets 0666 less the umask of `options`.
// First, temporaries of this target that a killed save left behind are
// removed: only regular files of this user with that name, unchanged for a
// minute and not locked by a save still writing them.
SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

// Whether ReplaceFileContent could write `path` now, without writing: its
// folder exists and may be written, and the target, if it exists, is a
// regular file (a link to one counts) that may be replaced there. A run that
// exports at its end asks first, so a bad name costs no work.
SaveResult CheckReplaceable(const std::string& path);

}  // namespace jdsales

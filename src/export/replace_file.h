// Replacing a user's document with new bytes, whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "export/save.h"

namespace jdsales {

// Writes `bytes` to a new hidden file in the target's folder, flushes it to
// disk and renames it over `path`; the folder is flushed too, so the new name
// survives a crash. On any failure the temporary file is removed, the old
// target is untouched, and the result says which step failed and why. The
// file is created with mode 0666 less the umask, as any document the user
// saves.
SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace jdsales

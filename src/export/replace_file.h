// Saving a user's document in place of the old one, whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "export/save.h"

namespace jdsales {

// Replaces the content of `path` with `bytes` (ReplaceFileContent of
// platform/files.h): the old target stays as it was when any step fails,
// and the result says why. A file that replaces a regular file keeps that
// file's permission bits; a new one gets 0666 less the umask of `options`.
SaveResult SaveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

// Whether SaveBytes could write `path` now, without writing: its folder
// exists and may be written, and the target, if it exists, is a regular file
// (a link to one counts) that may be replaced there. A run that exports at
// its end asks first, so a bad name costs no work.
SaveResult CheckReplaceable(const std::string& path);

}  // namespace jdsales

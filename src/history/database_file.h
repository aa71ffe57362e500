// Making and checking the history file by its path only. SQLite keeps POSIX
// advisory locks on the file, and closing any descriptor of it in this
// process drops every such lock the process holds; so nothing here keeps a
// descriptor of the file, its -wal or its -shm, and a new file is made under
// another name and linked into place with no descriptor of it open.
#pragma once

#include <string>

#include "history/history_error.h"

namespace jdsales::history {

// Makes `path` an empty private (0600) file when nothing is there, and
// otherwise requires a regular file: a symbolic link is refused (kSymlink),
// never followed. An existing file, -wal or -shm that others could read is
// narrowed to 0600.
Error PrepareDatabaseFile(const std::string& path);

// A new private (0600) empty file beside `path`, named "<path>.XXXXXX", with
// no descriptor of it left open; empty when it could not be made (errno
// tells why).
std::string MakeEmptyPrivateFile(const std::string& path);

// The error for a failed file step on `path` with the system's errno.
Error FileError(int errnoValue, const std::string& path);

}  // namespace jdsales::history

// Whole-file reads, private crash-safe whole-file writes, and the checks that
// keep the per-user data folder private.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

// Every byte of the file; empty when it is missing or unreadable.
Bytes ReadWholeFile(const std::string& path);

enum class SavedFileStatus { kRead, kMissing, kNotARegularFile, kTooLarge, kUnreadable };

struct SavedFile {
  SavedFileStatus status = SavedFileStatus::kMissing;
  Bytes bytes;  // only with kRead
};

// Reads a file the program saved earlier, trusting nothing about what now
// stands at `path`: a symbolic link, a FIFO, a device or a folder is refused
// without being followed or waited on, and so is a file larger than
// `maxBytes` (nothing of it is kept).
SavedFile ReadSavedFile(const std::string& path, std::size_t maxBytes);

// Writes all of `bytes` to `fd`, going on after short writes and signals;
// false (errno telling why) when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Replaces the file's content with `bytes`, readable and writable by the owner
// only (0600). The bytes go to a temporary file beside it ("<path>.XXXXXX"),
// which is flushed to disk and then renamed over the target, so a crash leaves
// either the old or the new content, never a part of it. Returns false
// (leaving the old file and no temporary behind) when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Removes the temporaries WriteFileAtomically leaves when the process is
// killed mid-write: regular files "<name>.XXXXXX" in `folder` (ending in "/")
// for each of `names`. Anything else is left alone.
void RemoveStaleTemporaries(const std::string& folder, std::initializer_list<std::string_view> names);

// Makes `path` and any missing parents; the folders it makes get mode 0700.
// True when the folder exists afterwards.
bool MakePrivateFolder(const std::string& path);

// Makes sure `path` (ending in "/") is a private folder of this user: made
// with its parents when missing, and then required to be a real folder (a
// symbolic link in its place is never followed) owned by the effective user;
// its mode is tightened to 0700. Returns what is wrong, in English, or the
// empty text when the folder can be used.
std::string PreparePrivateFolder(const std::string& path);

}  // namespace jdsales

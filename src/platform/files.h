// Whole-file reads, crash-safe whole-file replacement, and the checks that
// keep the per-user data folder private.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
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

// How the file that replaces a target gets its permission bits.
struct ReplaceMode {
  // Exactly these bits, whatever the old file had (0600 for a secret).
  std::optional<mode_t> exact;
  // Without `exact`: an old regular file's bits are kept, and a new file
  // gets 0666 less this umask, as any document the user saves (unset: the
  // process's umask).
  std::optional<mode_t> newFileUmask;
};

// Replaces the content of `path` with `bytes`, whole or not at all: the bytes
// go to a new hidden part file beside it (see part_files.h), locked while it
// is written, which is flushed to disk and renamed over `path`; the folder
// is flushed too, so the new name survives a crash. On any failure the part
// file is removed and the old file is untouched. Part files of this target
// that a killed write left are removed first. Returns 0, or the errno of the
// step that failed (EISDIR when `path` names no file).
int ReplaceFileContent(const std::string& path, std::string_view bytes, const ReplaceMode& mode);

// ReplaceFileContent for the program's own files: readable and writable by
// the owner only (0600). False when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Removes the temporaries of the files `names` in `folder` (ending in "/")
// that a killed write left, at once rather than after a while, for a
// program starting up and the only one writing them: the part files
// ReplaceFileContent gives, when not locked, and regular files
// "<name>.XXXXXX" that versions before it gave. Anything else is left alone.
void RemoveStaleTemporaries(const std::string& folder, std::initializer_list<std::string_view> names);

// Makes `path` and any missing parents; the folders it makes get mode 0700.
// True when the folder exists afterwards.
bool MakePrivateFolder(const std::string& path);

enum class FolderProblem {
  kNone,
  kNoPath,             // no folder was named
  kCannotMakeParents,  // a folder above it is missing and could not be made
  kCannotMake,         // it is missing and could not be made
  kSymbolicLink,       // a symbolic link stands in its place
  kNotAFolder,         // something other than a folder stands in its place
  kCannotOpen,         // it could not be opened or looked at
  kOtherUser,          // it belongs to another user
  kCannotMakePrivate,  // its mode could not be tightened to 0700
};

struct FolderCheck {
  FolderProblem problem = FolderProblem::kNone;
  int systemError = 0;  // errno of the failing step, 0 when none applies

  bool ok() const { return problem == FolderProblem::kNone; }
};

// Makes sure `path` (ending in "/") is a private folder of this user: made
// with its parents when missing, and then required to be a real folder (a
// symbolic link in its place is never followed) owned by the effective user;
// its mode is tightened to 0700.
FolderCheck PreparePrivateFolder(const std::string& path);

}  // namespace jdsales

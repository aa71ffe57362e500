// A file read with a cap on its size, trusting nothing about what stands at
// its path: the saved login and settings, and the command line's batch
// files, are read through it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace jdsales {

class BoundedFile {
 public:
  // A symbolic link at the path: the program's own files refuse it (their
  // folder is private, so one there was not put by the program), a file the
  // user names follows it.
  enum class Links { kRefuse, kFollow };

  // Opens `path` without waiting on a FIFO and checks that it is a regular
  // file of at most `maxBytes`; nothing of it is read yet.
  BoundedFile(const std::string& path, std::size_t maxBytes, Links links);
  ~BoundedFile();
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;

  // kRead once opened and checked: the file is ready to be read.
  SavedFileStatus status() const { return status_; }
  // The errno of a failed open or read (kMissing, kUnreadable).
  int systemError() const { return systemError_; }

  // Hands the file's bytes to `piece` as they are read, in pieces of at most
  // 64 KiB, until the end or until `piece` returns false, so a caller keeps
  // only what it wants of the file. kRead when it got there; kTooLarge when
  // the file grew past the cap meanwhile (the piece that would pass it is not
  // handed on); kUnreadable when a read failed.
  SavedFileStatus Read(const std::function<bool(std::string_view piece)>& piece);

 private:
  std::size_t maxBytes_;
  int fd_ = -1;
  SavedFileStatus status_ = SavedFileStatus::kUnreadable;
  int systemError_ = 0;
};

}  // namespace jdsales

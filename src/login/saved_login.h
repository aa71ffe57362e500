// The saved login file (kSavedLoginFileName) as both programs read it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/text.h"

namespace jdsales {

// A real login's cookie text is a few kilobytes; anything far larger is not
// ours and is not read.
inline constexpr std::size_t kSavedLoginLimit = 256 * 1024;

struct SavedLogin {
  SavedFileStatus status = SavedFileStatus::kMissing;
  Text cookieText;  // "a=1; b=2" (GBK); only with kRead, and may be empty
};

// Reads the saved login at `path` as ReadSavedFile reads a saved file. Line
// breaks (CR, LF) at its end are dropped: a text editor adds one when the
// file is saved by hand, and they are never part of the last cookie's value.
// Nothing else of the text is changed.
SavedLogin ReadSavedLogin(const std::string& path);

}  // namespace jdsales

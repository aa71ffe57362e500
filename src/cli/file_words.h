// How jdsales-cli words, in English, what went wrong with a file: an export
// that cannot be or was not written, and an unusable data folder.
#pragma once

#include <string>

#include "export/save.h"
#include "platform/data_folder.h"

namespace jdsales::cli {

// Why an export cannot be or was not written ("its folder does not exist"),
// to follow the target's name; empty for a save that went well.
std::string SaveFailureText(const SaveResult& result);

// "/home/me/.local/share/jdsales/ is a symbolic link, not a folder"; empty
// when the folder can be used.
std::string DataFolderProblemText(const DataFolder& folder);

}  // namespace jdsales::cli

// How the window program words what went wrong with a file: a failed export
// in Chinese for the windows' status lines (UTF-8, as GTK takes it), and an
// unusable data folder in English for the line it writes on the terminal.
#pragma once

#include <string>

#include "export/save.h"
#include "platform/data_folder.h"

namespace jdsales {

// "保存失败：文件夹不存在（No such file or directory）"; empty for a save that
// went well.
std::string SaveFailureText(const SaveResult& result);

// "/home/me/.local/share/jdsales/ is a symbolic link, not a folder"; empty
// when the folder can be used.
std::string DataFolderProblemText(const DataFolder& folder);

}  // namespace jdsales

// A batch's export that would be written over the batch's own input file,
// or over the files the programs keep.
#pragma once

#include <string>

namespace jdsales::cli {

// What is wrong (English) when `outputPath` is the file `inputPath` names,
// compared as files (device and inode) so that another spelling of the path,
// a symbolic link or a hard link to the input is caught too; empty when they
// differ, when there is no output, and when the output does not exist yet.
std::string OutputOverwritesInput(const std::string& inputPath, const std::string& outputPath);

// What is wrong (English) when `outputPath` names one of the programs' own
// files in the data folder `dataFolder`: the history (with its companions,
// the copies kept aside and the temporaries), the login and the settings
// files, matched by the start of the name. The export is renamed over the
// file it names, and over the history, which other programs may have open,
// that loses every figure in it. The folder is compared as a folder (device
// and inode), so any spelling of the path is caught. Empty when the output
// is another file, when there is no output and when there is no data folder.
std::string OutputInDataFolder(const std::string& dataFolder, const std::string& outputPath);

}  // namespace jdsales::cli

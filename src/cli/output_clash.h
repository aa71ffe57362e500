// A batch's export that would be written over the batch's own input file.
#pragma once

#include <string>

namespace jdsales::cli {

// What is wrong (English) when `outputPath` is the file `inputPath` names,
// compared as files (device and inode) so that another spelling of the path,
// a symbolic link or a hard link to the input is caught too; empty when they
// differ, when there is no output, and when the output does not exist yet.
std::string OutputOverwritesInput(const std::string& inputPath, const std::string& outputPath);

}  // namespace jdsales::cli

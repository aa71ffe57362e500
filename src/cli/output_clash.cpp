#include "cli/output_clash.h"

#include <sys/stat.h>

namespace jdsales::cli {

std::string OutputOverwritesInput(const std::string& inputPath, const std::string& outputPath) {
  if (inputPath.empty() || outputPath.empty()) return {};
  struct stat input {};
  struct stat output {};
  if (::stat(inputPath.c_str(), &input) != 0 || ::stat(outputPath.c_str(), &output) != 0) return {};
  if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) return {};
  return "the output file " + outputPath + " is the batch file " + inputPath +
         " itself; writing the results there would destroy the input: give another output name";
}

}  // namespace jdsales::cli

/*
 * Both checks return a message for a clash and an empty string otherwise, which includes an empty
 * path and one that stat fails on, whatever the cause.
 */
#include "cli/output_clash.h"

#include <sys/stat.h>

#include "platform/data_folder.h"

namespace jdsales::cli {

std::string OutputOverwritesInput(const std::string& inputPath, const std::string& outputPath) {
  if (inputPath.empty() || outputPath.empty()) return {};
  struct stat input {};
  struct stat output {};
  if (::stat(inputPath.c_str(), &input) != 0 || ::stat(outputPath.c_str(), &output) != 0) return {};
  // Inode numbers are unique only within one device, so both must match.
  if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) return {};
  return "the output file " + outputPath + " is the batch file " + inputPath +
         " itself; writing the results there would destroy the input: give another output name";
}

std::string OutputInDataFolder(const std::string& dataFolder, const std::string& outputPath) {
  if (dataFolder.empty() || outputPath.empty()) return {};
  const std::size_t slash = outputPath.rfind('/');
  // "a.csv" gives ".", "/a.csv" gives "/" and "out/a.csv" gives "out"; without the middle case the
  // folder would be empty and stat would fail.
  const std::string outputFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : outputPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
  const char* kept = nullptr;
  for (const char* file : {kHistoryFileName, kSavedLoginFileName, kCookieAttributesFileName, kCookieJarFileName,
                           kHistoryViewFileName, kWebhookFileName, kRunLockFileName}) {
    // The loop runs on after a match: if several names fit, the last is reported.
    if (name.starts_with(file)) kept = file;
  }
  if (!kept) return {};
  struct stat data {};
  struct stat output {};
  // Looks up the folder, not the output, which need not exist yet.
  if (::stat(dataFolder.c_str(), &data) != 0 || ::stat(outputFolder.c_str(), &output) != 0) return {};
  if (data.st_dev != output.st_dev || data.st_ino != output.st_ino) return {};
  return "the output file " + outputPath + " would replace " + kept + " in the data folder " + dataFolder +
         ", where the history and the login are kept: give another name";
}

}  // namespace jdsales::cli

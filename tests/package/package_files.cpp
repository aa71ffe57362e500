/*
 * Runs shell commands for the package tests and hands them the one built package and its unpacked
 * tree. UnpackedRoot finds the .deb through PackageFile, quotes both paths with ShellQuoted and
 * unpacks with RunCommand, once per process.
 */
#include "package/package_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace jdsales::test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The redirection is put on the shell itself, so the parts of a pipeline or list inherit it too.
  FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote closes, an escaped one follows
      // and a new one opens: a'b becomes 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string PackageFile() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(JDSALES_PACKAGE_DIR)) {
    if (entry.path().extension() == ".deb") found.push_back(entry.path().string());
  }
  EXPECT_EQ(found.size(), 1u) << "packages in " << JDSALES_PACKAGE_DIR;
  return found.empty() ? std::string() : found.front();
}

std::string UnpackedRoot() {
  static const std::string root = [] {
    // The process id keeps test processes that run side by side out of each other's folders.
    const std::string dir = std::string(JDSALES_PACKAGE_DIR) + "/root-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    const CommandResult unpacked = RunCommand("dpkg -x " + ShellQuoted(PackageFile()) + " " + ShellQuoted(dir));
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    return dir;
  }();
  return root;
}

}  // namespace jdsales::test

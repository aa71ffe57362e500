// The Debian package made for the tests (by the package_build fixture) and
// the commands the tests run on it.
#pragma once

#include <string>

namespace jdsales::test {

struct CommandResult {
  int status = -1;     // exit status; -1 when the command did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh.
CommandResult RunCommand(const std::string& command);

// The command-line form of `text` as one shell word.
std::string ShellQuoted(const std::string& text);

// The one .deb in the fixture's folder; fails the calling test when there is
// not exactly one.
std::string PackageFile();

// The package unpacked with dpkg -x into a fresh folder of this process
// (made on the first call). No trailing "/".
std::string UnpackedRoot();

}  // namespace jdsales::test

// The command line of jdsales-cli, parsed into what to run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/save.h"

namespace jdsales::cli {

// How many estimates a run keeps out at once: the window's bounds.
inline constexpr int kDefaultJobs = 4;
inline constexpr int kMaxJobs = 16;

enum class CommandKind { kHelp, kVersion, kQuery, kBatch, kWatch };

struct CommandLine {
  CommandKind kind = CommandKind::kHelp;
  std::vector<std::string> inputs;  // kQuery: the arguments as given
  std::string batchFile;            // kBatch
  std::string exportPath;           // kBatch: empty when nothing is exported
  ExportFormat exportFormat = ExportFormat::kCsv;
  int jobs = kDefaultJobs;  // estimates out at once
};

struct ParsedCommandLine {
  std::optional<CommandLine> command;
  std::string error;  // English, set when `command` is empty
};

// `args` are the arguments after the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// The --help text.
const char* UsageText();

}  // namespace jdsales::cli

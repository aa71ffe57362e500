#include "cli/command_line.h"

namespace jdsales::cli {
namespace {

ParsedCommandLine Fail(std::string error) { return {std::nullopt, std::move(error)}; }

ParsedCommandLine Parsed(CommandLine command) { return {std::move(command), {}}; }

ParsedCommandLine Parsed(CommandKind kind) {
  CommandLine command;
  command.kind = kind;
  return Parsed(std::move(command));
}

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

ParsedCommandLine ParseBatch(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kBatch;
  bool haveFile = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (arg == "--csv" || arg == "--xlsx") {
      if (!command.exportPath.empty()) return Fail("only one of --csv and --xlsx may be given, once");
      if (i + 1 >= rest.size() || rest[i + 1].empty()) return Fail(arg + " needs a file name");
      command.exportPath = rest[++i];
      command.exportFormat = arg == "--csv" ? ExportFormat::kCsv : ExportFormat::kXlsx;
    } else if (arg == "--") {
      if (haveFile || i + 2 != rest.size()) return Fail("batch takes one file");
      command.batchFile = rest[++i];
      haveFile = true;
    } else if (LooksLikeOption(arg)) {
      return Fail("unknown option for batch: " + arg);
    } else {
      if (haveFile) return Fail("batch takes one file");
      command.batchFile = arg;
      haveFile = true;
    }
  }
  if (!haveFile || command.batchFile.empty()) return Fail("batch needs a file of lines");
  return Parsed(std::move(command));
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  if (args.empty()) return Fail("no command given");
  // --help anywhere before "--" wins, as users type it after a command.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return Parsed(CommandKind::kHelp);
  }
  const std::string& first = args[0];
  const std::span<const std::string> rest = args.subspan(1);
  if (first == "--version") return Parsed(CommandKind::kVersion);
  if (first == "query") {
    CommandLine command;
    command.kind = CommandKind::kQuery;
    bool optionsEnded = false;
    for (const std::string& arg : rest) {
      if (!optionsEnded && arg == "--") {
        optionsEnded = true;
      } else if (!optionsEnded && LooksLikeOption(arg)) {
        return Fail("unknown option for query: " + arg);
      } else {
        command.inputs.push_back(arg);
      }
    }
    if (command.inputs.empty()) return Fail("query needs at least one SKU or product link");
    return Parsed(std::move(command));
  }
  if (first == "batch") return ParseBatch(rest);
  if (first == "watch") {
    if (!rest.empty()) return Fail("watch takes no arguments");
    return Parsed(CommandKind::kWatch);
  }
  if (LooksLikeOption(first)) return Fail("unknown option: " + first);
  return Fail("unknown command: " + first);
}

const char* UsageText() {
  return "Usage: jdsales-cli query SKU_OR_LINK...\n"
         "       jdsales-cli batch FILE [--csv OUT | --xlsx OUT]\n"
         "       jdsales-cli watch\n"
         "       jdsales-cli --help | --version\n"
         "\n"
         "Looks up monthly sales (月销) with the login saved by jdsales.\n"
         "\n"
         "  query   query each SKU or product link given\n"
         "  batch   query each non-empty line of FILE (UTF-8 or GBK);\n"
         "          --csv/--xlsx also write the results to OUT\n"
         "  watch   query every product on the watch list\n"
         "\n"
         "Prints one line per input: the input, the SKU, and the figure or the\n"
         "reason it failed, separated by tabs. Every result is recorded in the\n"
         "history.\n"
         "\n"
         "Exit status: 0 all succeeded, 1 some failed, 2 wrong command line,\n"
         "3 the saved login has expired or there is none (open jdsales and log in).\n";
}

}  // namespace jdsales::cli

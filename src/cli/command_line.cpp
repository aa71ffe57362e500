#include "cli/command_line.h"

#include <charconv>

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

// -j N, -jN, --jobs N and --jobs=N. Returns false when `args[i]` is not
// that option; otherwise it consumes its value (moving `i` past it) and
// sets `jobs` or `error`.
bool TakeJobs(std::span<const std::string> args, std::size_t& i, int& jobs, std::string& error) {
  const std::string& arg = args[i];
  std::string value;
  if (arg == "-j" || arg == "--jobs") {
    if (i + 1 >= args.size()) {
      error = arg + " needs a number from 1 to " + std::to_string(kMaxJobs);
      return true;
    }
    value = args[++i];
  } else if (arg.starts_with("--jobs=")) {
    value = arg.substr(7);
  } else if (arg.starts_with("-j")) {
    value = arg.substr(2);
  } else {
    return false;
  }
  int number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data(), end, number);
  if (value.empty() || ec != std::errc() || stop != end || number < 1 || number > kMaxJobs) {
    error = "--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
  } else {
    jobs = number;
  }
  return true;
}

ParsedCommandLine ParseBatch(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kBatch;
  bool haveFile = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    std::string error;
    if (TakeJobs(rest, i, command.jobs, error)) {
      if (!error.empty()) return Fail(error);
    } else if (arg == "--csv" || arg == "--xlsx") {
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
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const std::string& arg = rest[i];
      std::string error;
      if (!optionsEnded && TakeJobs(rest, i, command.jobs, error)) {
        if (!error.empty()) return Fail(error);
      } else if (!optionsEnded && arg == "--") {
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
    CommandLine command;
    command.kind = CommandKind::kWatch;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      std::string error;
      if (!TakeJobs(rest, i, command.jobs, error)) return Fail("watch takes no arguments but --jobs");
      if (!error.empty()) return Fail(error);
    }
    return Parsed(std::move(command));
  }
  if (LooksLikeOption(first)) return Fail("unknown option: " + first);
  return Fail("unknown command: " + first);
}

const char* UsageText() {
  return "Usage: jdsales-cli query [-j N] SKU_OR_LINK...\n"
         "       jdsales-cli batch [-j N] FILE [--csv OUT | --xlsx OUT]\n"
         "       jdsales-cli watch [-j N]\n"
         "       jdsales-cli --help | --version\n"
         "\n"
         "Looks up monthly sales (月销) with the login saved by jdsales.\n"
         "\n"
         "  query   query each SKU or product link given\n"
         "  batch   query each non-empty line of FILE (UTF-8 or GBK);\n"
         "          --csv/--xlsx also write the results to OUT\n"
         "  watch   query every product on the watch list\n"
         "\n"
         "  -j, --jobs N   keep up to N queries out at once (1 to 16, default 4)\n"
         "\n"
         "Prints one line per input, in input order: the input, the SKU, and the\n"
         "figure or the reason it failed, separated by tabs. Every result is\n"
         "recorded in the history, every few seconds as the answers come.\n"
         "\n"
         "Once a reply says the login has expired, nothing more is sent; the\n"
         "inputs not sent are printed as 未查询 (not queried). Ctrl+C (or SIGTERM,\n"
         "SIGHUP, or a closed standard output) stops sending and cancels what is\n"
         "out: what came back is printed, recorded and exported, the rest is\n"
         "marked 未查询. A second Ctrl+C ends the program at once.\n"
         "\n"
         "Exit status: 0 all succeeded, 1 some failed (or standard output was\n"
         "closed), 2 wrong command line, 3 the saved login has expired or there is\n"
         "none (open jdsales and log in), 130 stopped by Ctrl+C, 143 stopped by\n"
         "SIGTERM, 129 stopped by SIGHUP.\n";
}

}  // namespace jdsales::cli

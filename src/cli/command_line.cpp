#include "cli/command_line.h"

#include <charconv>
#include <string_view>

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

// A file named for the other format would open as garbage (a zip named
// .csv) or not at all; a name without either ending is the user's choice.
std::string ExtensionClash(const std::string& path, ExportFormat format) {
  const auto endsWith = [&path](std::string_view ending) {
    if (path.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
      const char c = path[path.size() - ending.size() + i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ending[i]) return false;
    }
    return true;
  };
  if (format == ExportFormat::kXlsx && endsWith(".csv"))
    return "--xlsx writes an Excel workbook, not a .csv file: use --csv " + path + ", or a name ending in .xlsx";
  if (format == ExportFormat::kCsv && endsWith(".xlsx"))
    return "--csv writes a .csv file, not an Excel workbook: use --xlsx " + path + ", or a name ending in .csv";
  return {};
}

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
      // "--csv --xlsx out" is a slip, not a file named "--xlsx"; a file
      // whose name starts with a dash is written as ./-name.
      if (LooksLikeOption(rest[i + 1])) return Fail(arg + " needs a file name, not the option " + rest[i + 1]);
      command.exportPath = rest[++i];
      command.exportFormat = arg == "--csv" ? ExportFormat::kCsv : ExportFormat::kXlsx;
      if (const std::string clash = ExtensionClash(command.exportPath, command.exportFormat); !clash.empty())
        return Fail(clash);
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
  if (first == "--version") {
    if (!rest.empty()) return Fail("--version takes no arguments");
    return Parsed(CommandKind::kVersion);
  }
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
  return "用法：jdsales-cli query [-j N] SKU或商品链接...\n"
         "      jdsales-cli batch [-j N] 文件 [--csv 输出文件 | --xlsx 输出文件]\n"
         "      jdsales-cli watch [-j N]\n"
         "      jdsales-cli --help | --version\n"
         "\n"
         "用 jdsales 保存的登录查询商品的月销。\n"
         "\n"
         "  query   查询给出的每个SKU或商品链接\n"
         "  batch   查询文件（UTF-8或GBK，最多10000行）中的每个非空行；\n"
         "          --csv/--xlsx 同时把结果保存到输出文件\n"
         "  watch   查询关注列表中的每个商品\n"
         "\n"
         "  -j, --jobs N   同时最多发出N个查询（1到16，默认4）\n"
         "\n"
         "按输入顺序每个输入输出一行：输入、SKU、月销或失败原因，以制表符分隔。\n"
         "从表格复制的行（以制表符、逗号或全角逗号分隔）取第一个含SKU或商品链接\n"
         "的单元格，去掉\"SKU:\"标签和两边的空格（含全角空格）；找不到SKU的输入\n"
         "不会发送，标为 未找到SKU。每个结果都在回复到达时陆续记入历史记录。\n"
         "\n"
         "回复表明登录已过期后不再发送，未发送的输入标为 未查询。Ctrl+C（或\n"
         "SIGTERM、SIGHUP、标准输出被关闭）停止发送并取消未完成的查询：已返回的\n"
         "结果照常输出、记录和导出，其余标为 未查询。再按一次Ctrl+C立即退出。\n"
         "在终端上运行时，最后在标准错误输出一行汇总（成功、失败、未查询的个数和\n"
         "结果保存的位置）。无法写入的输出文件在发出任何查询之前就会报错。\n"
         "\n"
         "退出状态：0 全部成功，1 有失败（或标准输出被关闭、结果未能保存），\n"
         "2 命令行错误（包括无法写入的输出文件），3 登录已过期或没有保存的登录\n"
         "（请打开 jdsales 登录），130 被Ctrl+C停止，143 被SIGTERM停止，\n"
         "129 被SIGHUP停止。\n"
         "\n"
         "Usage: jdsales-cli query [-j N] SKU_OR_LINK...\n"
         "       jdsales-cli batch [-j N] FILE [--csv OUT | --xlsx OUT]\n"
         "       jdsales-cli watch [-j N]\n"
         "       jdsales-cli --help | --version\n"
         "\n"
         "Looks up monthly sales (月销) with the login saved by jdsales.\n"
         "\n"
         "  query   query each SKU or product link given\n"
         "  batch   query each non-empty line of FILE (UTF-8 or GBK, at most\n"
         "          10000 lines);\n"
         "          --csv/--xlsx also write the results to OUT\n"
         "  watch   query every product on the watch list\n"
         "\n"
         "  -j, --jobs N   keep up to N queries out at once (1 to 16, default 4)\n"
         "\n"
         "Prints one line per input, in input order: the input, the SKU, and the\n"
         "figure or the reason it failed, separated by tabs. Every result is\n"
         "recorded in the history, every few seconds as the answers come.\n"
         "A row copied from a spreadsheet (cells split at tabs, commas or\n"
         "full-width commas) is read from its first cell that holds a SKU or a\n"
         "product link, without a \"SKU:\" label and the spaces (of either width)\n"
         "around it; an input in which no SKU is found is not sent and is printed\n"
         "as 未找到SKU (no SKU found).\n"
         "\n"
         "Once a reply says the login has expired, nothing more is sent; the\n"
         "inputs not sent are printed as 未查询 (not queried). Ctrl+C (or SIGTERM,\n"
         "SIGHUP, or a closed standard output) stops sending and cancels what is\n"
         "out: what came back is printed, recorded and exported, the rest is\n"
         "marked 未查询. A second Ctrl+C ends the program at once.\n"
         "On a terminal, a closing line on standard error sums up the run: how\n"
         "many succeeded, failed and were not queried, and where the results were\n"
         "saved. An output file that cannot be written is reported before\n"
         "anything is sent.\n"
         "\n"
         "Exit status: 0 all succeeded, 1 some failed (or standard output was\n"
         "closed, or the results could not be saved), 2 wrong command line\n"
         "(an output file that cannot be written included), 3 the saved login\n"
         "has expired or there is none (open jdsales and log in),\n"
         "130 stopped by Ctrl+C, 143 stopped by SIGTERM, 129 stopped by SIGHUP.\n";
}

}  // namespace jdsales::cli

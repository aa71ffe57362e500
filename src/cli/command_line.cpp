/*
 * Turns the argument words into one CommandLine or one error text, and runs nothing itself.
 * ParseCommandLine looks for help first, then picks a parser by the first word and hands it the
 * words after that; alert picks once more by its second word. Every parser ends in Parsed or Fail
 * and stops at the first mistake. They share an index convention: whoever takes an option's value
 * moves the index onto it, and the loop's own increment then steps past it.
 */
#include "cli/command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "history/alert.h"
#include "http/request_engine.h"

namespace jdsales::cli {
namespace {

// With Parsed below, this keeps the rule that a result holds either a command or an error text:
// here the command is nullopt, there the text is empty.
ParsedCommandLine Fail(std::string error) { return {std::nullopt, std::move(error)}; }

ParsedCommandLine Parsed(CommandLine command) { return {std::move(command), {}}; }

ParsedCommandLine Parsed(CommandKind kind) {
  CommandLine command;
  command.kind = kind;
  return Parsed(std::move(command));
}

// A lone "-" is too short to count and passes as an ordinary word. A negative number such as "-5"
// does count as an option.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// A file named for the other format would open as garbage (a zip named
// .csv) or not at all; a name without either ending is the user's choice.
std::string ExtensionClash(const std::string& path, ExportFormat format) {
  // Only the path's letters are folded to lower case, so `ending` must be given in lower case:
  // "Out.CSV" matches ".csv". The folding covers A to Z alone and does not depend on the locale.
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
  // The exact forms come before the prefix tests below; otherwise a bare "-j" would match its own
  // prefix and yield an empty value rather than take the next word.
  if (arg == "-j" || arg == "--jobs") {
    if (i + 1 >= args.size()) {
      error = arg + " needs a number from 1 to " + std::to_string(kMaxHostConnections);
      // True although there is no value: the option was recognised, and the caller learns of the
      // mistake from `error`. A caller must therefore look at `error` after every true.
      return true;
    }
    value = args[++i];
  } else if (arg.starts_with("--jobs=")) {
    // 7 is the length of "--jobs=", so "--jobs=8" leaves "8".
    value = arg.substr(7);
  } else if (arg.starts_with("-j")) {
    // Anything that starts with "-j" ends up here, so "-jx" is reported as a bad number, not as an
    // unknown option.
    value = arg.substr(2);
  } else {
    return false;
  }
  int number = 0;
  const char* end = value.data() + value.size();
  // from_chars skips no leading spaces and takes no plus sign, and it reports a number too large
  // for an int through `ec`. It stops quietly at the first character it cannot use, so "4x" is
  // caught by stop != end; "-3" parses and fails the range test.
  const auto [stop, ec] = std::from_chars(value.data(), end, number);
  if (value.empty() || ec != std::errc() || stop != end || number < 1 || number > kMaxHostConnections) {
    error = "--jobs takes a number from 1 to " + std::to_string(kMaxHostConnections) + ", not '" + value + "'";
  } else {
    jobs = number;
  }
  return true;
}

// The options and the file may come in any order. TakeJobs goes first in the chain, so the later
// branches never see a jobs option.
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
      // A non-empty path doubles as the mark that an export was already asked for, which is why
      // the next check refuses an empty file name.
      if (!command.exportPath.empty()) return Fail("only one of --csv and --xlsx may be given, once");
      if (i + 1 >= rest.size() || rest[i + 1].empty()) return Fail(arg + " needs a file name");
      // "--csv --xlsx out" is a slip, not a file named "--xlsx"; a file
      // whose name starts with a dash is written as ./-name.
      if (LooksLikeOption(rest[i + 1])) return Fail(arg + " needs a file name, not the option " + rest[i + 1]);
      command.exportPath = rest[++i];
      command.exportFormat = arg == "--csv" ? ExportFormat::kCsv : ExportFormat::kXlsx;
      // Tested once path and format are both set. A clash is refused here, while parsing, before
      // the command can run.
      if (const std::string clash = ExtensionClash(command.exportPath, command.exportFormat); !clash.empty())
        return Fail(clash);
    } else if (arg == "--") {
      // Exactly one word must follow, and it is taken as the file even if it starts with a dash:
      // in "batch -- -list.txt", i is 0 and the size is 2.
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
  // An empty argument sets haveFile but names nothing, so the name is tested as well.
  if (!haveFile || command.batchFile.empty()) return Fail("batch needs a file of lines");
  return Parsed(std::move(command));
}

// The words add, remove and list count only in first place: "watch -j 4 list" reaches the option
// loop and is refused at "list". With no words at all the command is a plain run of the watch
// list.
ParsedCommandLine ParseWatch(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kWatch;
  if (!rest.empty() && (rest[0] == "add" || rest[0] == "remove")) {
    command.kind = rest[0] == "add" ? CommandKind::kWatchAdd : CommandKind::kWatchRemove;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      // Dropped only ahead of the first input, so "watch add -- 123" holds the single input "123".
      if (rest[i] == "--" && command.inputs.empty()) continue;
      command.inputs.push_back(rest[i]);
    }
    if (command.inputs.empty()) return Fail("watch " + rest[0] + " needs at least one SKU or product link");
    return Parsed(std::move(command));
  }
  if (!rest.empty() && rest[0] == "list") {
    if (rest.size() > 1) return Fail("watch list takes no arguments");
    command.kind = CommandKind::kWatchList;
    return Parsed(std::move(command));
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    std::string error;
    if (rest[i] == "--notify") {
      command.notify = true;
      continue;
    }
    // False means the word is not a jobs option, and so nothing this form accepts; a jobs option
    // with a bad value gives true and is caught by the check of `error` after it.
    if (!TakeJobs(rest, i, command.jobs, error))
      return Fail("watch takes add, remove or list, or only the options --jobs and --notify, not '" + rest[i] + "'");
    if (!error.empty()) return Fail(error);
  }
  return Parsed(std::move(command));
}

ParsedCommandLine ParseSchedule(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kSchedule;
  // Handled before the schedule's own parser because it asks for the state and chooses no
  // schedule. With further words after it, "status" goes on to that parser like everything else.
  if (rest.size() == 1 && rest[0] == "status") {
    command.showSchedule = true;
    return Parsed(std::move(command));
  }
  const schedule::ParsedSchedule parsed = schedule::ParseScheduleWords(rest);
  // Only a bad time or a bad number of hours shows which form was meant and gets its own hint; the
  // other errors leave the switch for the list of all forms.
  switch (parsed.error) {
    case schedule::WordsError::kNone:
      command.schedule = parsed.schedule;
      return Parsed(std::move(command));
    case schedule::WordsError::kBadTime:
      return Fail("schedule daily takes a time of day as HH:MM, from 00:00 to 23:59");
    case schedule::WordsError::kBadHours:
      return Fail("schedule every takes a number of hours that divides a day: 1h, 2h, 3h, 4h, 6h, 8h or 12h");
    case schedule::WordsError::kExtraWords:
    case schedule::WordsError::kUnknownRepeat:
      break;
  }
  return Fail("schedule takes one of: daily HH:MM, every Nh, off, status");
}

// "30", "30%", "12.5": a threshold in percent within the store's bounds.
bool ReadPercent(std::string text, double& percent) {
  // One sign is dropped: "30%%" keeps a "%" that stops the parse short of the end, and "%" alone
  // becomes empty; both are refused. `text` is a copy, so the caller can still quote the word as
  // typed.
  if (text.ends_with('%')) text.pop_back();
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, percent);
  // from_chars reads "inf" and "nan" as numbers, hence isfinite. `percent` may have been written
  // even when the answer is false, as with "30x", so it counts only after a true.
  return !text.empty() && ec == std::errc() && stop == end && std::isfinite(percent) &&
         percent >= history::kMinAlertPercent && percent <= history::kMaxAlertPercent;
}

// Without words the command goes back with its action untouched. Otherwise the first word is the
// value and the second, if there is one, the SKU: "12.5 100012" sets 12.5 for that product, while
// "12.5" alone leaves the SKU empty and concerns the default.
ParsedCommandLine ParseThreshold(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kAlertThreshold;
  if (rest.empty()) return Parsed(std::move(command));
  if (rest.size() > 2) return Fail("alert threshold takes a percentage and at most one SKU");
  if (rest.size() == 2) command.sku = rest[1];
  if (rest[0] == "default") {
    if (command.sku.empty()) return Fail("alert threshold default needs the SKU that goes back to the default");
    command.action = SettingAction::kUseDefault;
    return Parsed(std::move(command));
  }
  if (!ReadPercent(rest[0], command.percent)) {
    // The casts print the bounds as whole numbers; std::to_string on a double would add six
    // decimals.
    return Fail("alert threshold takes a percentage from " + std::to_string(int(history::kMinAlertPercent)) + " to " +
                std::to_string(int(history::kMaxAlertPercent)) + ", not '" + rest[0] + "'");
  }
  command.action = SettingAction::kSet;
  return Parsed(std::move(command));
}

// The terminal's English wording, local to this file; the window has a function of the same name
// with Chinese texts, so a new kind of problem needs a sentence in both.
std::string UrlProblemText(watch::UrlProblem problem) {
  switch (problem) {
    case watch::UrlProblem::kNotHttps:
      return "the webhook URL must start with https:// (its key must not travel in the clear)";
    case watch::UrlProblem::kNoHost:
      return "the webhook URL names no host";
    case watch::UrlProblem::kTooLong:
      return "the webhook URL is longer than " + std::to_string(watch::kMaxWebhookUrlBytes) + " bytes";
    case watch::UrlProblem::kBadCharacters:
      return "the webhook URL holds spaces, quotes, control characters or characters outside ASCII";
    case watch::UrlProblem::kNone:
      break;
  }
  return {};
}

ParsedCommandLine ParseWebhook(std::span<const std::string> rest) {
  CommandLine command;
  command.kind = CommandKind::kAlertWebhook;
  if (rest.empty()) return Parsed(std::move(command));
  // "off" has this meaning only when it stands alone. Next to --format it is taken for the URL and
  // goes to CheckWebhookUrl like any other.
  if (rest.size() == 1 && rest[0] == "off") {
    command.action = SettingAction::kOff;
    return Parsed(std::move(command));
  }
  bool haveUrl = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (arg == "--format" || arg.starts_with("--format=")) {
      std::string word;
      if (arg == "--format") {
        if (i + 1 >= rest.size()) return Fail("--format needs msgtype or msg_type");
        word = rest[++i];
      } else {
        // 9 is the length of "--format=". With nothing after it the word is empty and goes to
        // ParseWebhookFormat all the same.
        word = arg.substr(9);
      }
      const auto format = watch::ParseWebhookFormat(word);
      if (!format) return Fail("--format takes msgtype or msg_type, not '" + word + "'");
      command.webhook.format = *format;
    } else if (LooksLikeOption(arg) || haveUrl) {
      return Fail("alert webhook takes a URL and --format, or off");
    } else {
      command.webhook.url = arg;
      haveUrl = true;
    }
  }
  if (!haveUrl) return Fail("alert webhook needs the group bot's URL, or off");
  // Checked after the loop, so mistakes in the options are told first. The action becomes kSet
  // only past this point: a command that sets a webhook carries a URL that passed the check.
  if (const watch::UrlProblem problem = watch::CheckWebhookUrl(command.webhook.url);
      problem != watch::UrlProblem::kNone)
    return Fail(UrlProblemText(problem));
  command.action = SettingAction::kSet;
  return Parsed(std::move(command));
}

// subspan(1) drops the word that chose the parser, so each one sees only its own arguments. The
// empty test must stay first, as rest[0] needs an element.
ParsedCommandLine ParseAlert(std::span<const std::string> rest) {
  if (rest.empty()) return Fail("alert takes threshold, webhook or list");
  if (rest[0] == "threshold") return ParseThreshold(rest.subspan(1));
  if (rest[0] == "webhook") return ParseWebhook(rest.subspan(1));
  if (rest[0] == "list") {
    if (rest.size() > 1) return Fail("alert list takes no arguments");
    return Parsed(CommandKind::kAlertList);
  }
  return Fail("alert takes threshold, webhook or list, not '" + rest[0] + "'");
}

}  // namespace

// `args` starts at the command, without the program's name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  if (args.empty()) return Fail("no command given");
  // --help anywhere before "--" wins, as users type it after a command.
  for (const std::string& arg : args) {
    // Words after "--" are inputs, so "query -- --help" looks up "--help". Before it, help wins
    // even over mistakes elsewhere on the line, because no parser has run yet.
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
      // optionsEnded must be tested before the call: TakeJobs moves `i`, so after "--" it would
      // swallow a "-j" and the word behind it instead of leaving both as inputs.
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
  if (first == "watch") return ParseWatch(rest);
  if (first == "schedule") return ParseSchedule(rest);
  if (first == "alert") return ParseAlert(rest);
  // Reached only when no command matched, so this merely chooses between two wordings of the same
  // failure.
  if (LooksLikeOption(first)) return Fail("unknown option: " + first);
  return Fail("unknown command: " + first);
}

// The usage below spells the most jobs out.
static_assert(kMaxHostConnections == 16);

// One string literal with static storage, which the caller must not free. The Chinese and English
// halves say the same and have to be changed together. Their numbers, such as the default of 4
// jobs, the 30 percent, the 10000 lines and the 15 minutes, are typed in by hand; the assertion
// above guards only the most jobs. Adjacent pieces are joined without a break, so each line needs
// its own \n.
const char* UsageText() {
  return "用法：jdsales-cli query [-j N] SKU或商品链接...\n"
         "      jdsales-cli batch [-j N] 文件 [--csv 输出文件 | --xlsx 输出文件]\n"
         "      jdsales-cli watch [-j N] [--notify]\n"
         "      jdsales-cli watch add|remove SKU或商品链接... | watch list\n"
         "      jdsales-cli schedule daily HH:MM | every Nh | off | status\n"
         "      jdsales-cli alert threshold [百分比|default] [SKU]\n"
         "      jdsales-cli alert webhook [URL [--format msgtype|msg_type] | off]\n"
         "      jdsales-cli alert list\n"
         "      jdsales-cli --help | --version\n"
         "\n"
         "用 jdsales 保存的登录查询商品的月销。\n"
         "\n"
         "  query   查询给出的每个SKU或商品链接\n"
         "  batch   查询文件（UTF-8或GBK，最多10000行）中的每个非空行；\n"
         "          --csv/--xlsx 同时把结果保存到输出文件\n"
         "  watch   查询关注列表中的每个商品；--notify 把本次的提醒发到桌面通知\n"
         "          和工作群（定时查询就这样运行）；另一个查询正在进行时先等它结束，\n"
         "          等待超过15分钟则跳过本次并在历史中留下记录\n"
         "  watch add/remove/list  加入、移出、列出关注的商品\n"
         "  schedule  定时查询关注商品：每天在某时刻，或每N小时（N为1、2、3、4、\n"
         "          6、8或12），用 systemd 用户定时器运行 watch --notify；off 关闭；\n"
         "          status 显示设置、下次和上次运行\n"
         "  alert threshold  关注商品的月销比上一次变化超过阈值（百分比，默认30）\n"
         "          时提醒；给出SKU则只设这个商品的阈值，default 让它回到默认值\n"
         "  alert webhook  工作群机器人的地址（仅限https），msgtype 为企业微信的\n"
         "          格式（默认），msg_type 为飞书的格式；off 不再发送\n"
         "  alert list  列出最近的提醒\n"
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
         "       jdsales-cli watch [-j N] [--notify]\n"
         "       jdsales-cli watch add|remove SKU_OR_LINK... | watch list\n"
         "       jdsales-cli schedule daily HH:MM | every Nh | off | status\n"
         "       jdsales-cli alert threshold [PERCENT|default] [SKU]\n"
         "       jdsales-cli alert webhook [URL [--format msgtype|msg_type] | off]\n"
         "       jdsales-cli alert list\n"
         "       jdsales-cli --help | --version\n"
         "\n"
         "Looks up monthly sales (月销) with the login saved by jdsales.\n"
         "\n"
         "  query   query each SKU or product link given\n"
         "  batch   query each non-empty line of FILE (UTF-8 or GBK, at most\n"
         "          10000 lines);\n"
         "          --csv/--xlsx also write the results to OUT\n"
         "  watch   query every product on the watch list; --notify also tells\n"
         "          the desktop and the work chat about the run's alerts (the\n"
         "          scheduled run does this); waits for another run to end, and\n"
         "          after 15 minutes skips with a note in the history\n"
         "  watch add/remove/list  change or show the watch list\n"
         "  schedule  run watch --notify by itself, daily at a time or every N\n"
         "          hours (N one of 1, 2, 3, 4, 6, 8, 12), through a systemd user\n"
         "          timer; off turns it off; status shows it and its runs\n"
         "  alert threshold  alert when a watched product's figure moves by more\n"
         "          than PERCENT (default 30) from its previous figure; with a\n"
         "          SKU, for that product only; default gives it the default back\n"
         "  alert webhook  the work chat's group bot URL (https only): msgtype\n"
         "          for WeCom (the default), msg_type for Feishu; off sends nothing\n"
         "  alert list  print the recent alerts\n"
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

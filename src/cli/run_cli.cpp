#include "cli/run_cli.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "cli/answer_recorder.h"
#include "cli/command_line.h"
#include "cli/file_words.h"
#include "cli/input_lines.h"
#include "cli/interrupt_signals.h"
#include "cli/output_clash.h"
#include "cli/schedule_command.h"
#include "cli/setting_commands.h"
#include "cli/shown_text.h"
#include "cli/watch_alerts.h"
#include "export/replace_file.h"
#include "export/report_tables.h"
#include "export/save.h"
#include "history/history_store.h"
#include "login/saved_login.h"
#include "login/secret.h"
#include "platform/bounded_file.h"
#include "platform/closure_loop.h"
#include "platform/files.h"
#include "query/kept_results.h"
#include "query/multi_estimator.h"
#include "query/ordered_batch.h"
#include "query/product_cell.h"
#include "watch/run_lock.h"

namespace jdsales::cli {
namespace {

// Bounds what is read from the batch file.
constexpr std::size_t kBatchFileLimit = 64 * 1024 * 1024;
// A seller's batch is a shop's products or a competitor's list: hundreds,
// a few thousand at most. Far beyond that the file is a mistake, and a run
// of it would take the store's API for hours.
constexpr std::size_t kBatchLineLimit = 10'000;
// A product link is a few hundred bytes and a spreadsheet row a few
// thousand; a longer line is not a seller's input, and reading one would cost
// several copies of it.
constexpr std::size_t kBatchLineBytes = 64 * 1024;

// An input as shown and recorded (UTF-8); the query reads it as GBK.
using Input = InputLine;

Input InputFromArgument(long long lineNumber, const std::string& arg) {
  // A terminal in a GBK locale hands GBK arguments over: read those as GBK.
  if (IsValidUtf8(arg)) return {lineNumber, arg};
  return {lineNumber, GbkToUtf8(arg)};
}


// The closing summary on a terminal: the counts and where the results went,
// in Chinese and then English, on one line.
struct RunCounts {
  std::size_t succeeded = 0;
  std::size_t failed = 0;  // answered without a figure
  std::size_t withoutSku = 0;
  std::size_t notQueried = 0;
};

std::string SummaryLine(const RunCounts& counts, bool stopped, const std::string& savedTo) {
  const auto n = [](std::size_t count) { return std::to_string(count); };
  std::string chinese = std::string(stopped ? "已停止" : "完成") + "：成功 " + n(counts.succeeded) + "，失败 " +
                        n(counts.failed) + "，未查询 " + n(counts.notQueried);
  std::string english = std::string(stopped ? "stopped" : "done") + ": " + n(counts.succeeded) + " succeeded, " +
                        n(counts.failed) + " failed, " + n(counts.notQueried) + " not queried";
  if (counts.withoutSku > 0) {
    chinese += "，未找到SKU " + n(counts.withoutSku);
    english += ", " + n(counts.withoutSku) + " without a SKU";
  }
  if (!savedTo.empty()) {
    chinese += "；结果已保存到 " + savedTo;
    english += "; results saved to " + savedTo;
  }
  return chinese + " (" + english + ")";
}

// Wipes the login cookie text however the run ends.
struct SecretText {
  Text value;
  ~SecretText() { WipeSecret(value); }
};

class Runner {
 public:
  explicit Runner(const CliEnvironment& env) : env_(env), out_(*env.out), err_(*env.err) {}

  int Run(const CommandLine& command);

 private:
  // Messages carry paths and texts from outside: shown escaped.
  void Message(const std::string& text) {
    ClearProgress();
    err_ << "jdsales-cli: " << ShownOnTerminal(text) << '\n' << std::flush;
  }
  void ShowProgress(std::size_t done, std::size_t total) {
    if (!env_.showProgress) return;
    err_ << "\r\x1b[K"
         << "[" << done << "/" << total << "]" << std::flush;
    progressShown_ = true;
  }
  void ClearProgress() {
    if (!progressShown_) return;
    err_ << "\r\x1b[K" << std::flush;
    progressShown_ = false;
  }

  bool CheckBatchFile(const std::string& path, const BoundedFile& file);
  bool ReadBatchFile(const std::string& path, BoundedFile& file, std::vector<Input>& inputs);
  bool LoadLogin(Text& cookie);
  // Runs the queries; `tally` (may be null) learns how they went.
  int QueryAll(const std::vector<Input>& inputs, const Text& cookie, history::HistoryStore& store,
               const CommandLine& command, WatchTally* tally = nullptr);
  // What the printed lines of a run came to.
  struct PrintedLines {
    RunCounts counts;
    bool anyFailed = false;
    FailureSide side = FailureSide::kNone;
    // Set once a write to the output fails: its reader went away (a closed
    // pipe, with SIGPIPE ignored) or its disk is full.
    bool outputClosed = false;
  };
  void PrintLine(const Input& input, const LineOutcome& line, PrintedLines& printed);
  struct BatchEnd {
    bool interrupted = false;
    bool loginExpired = false;
    std::size_t notQueried = 0;
  };
  BatchEnd RunBatch(std::vector<Text> skus, std::size_t total, const Text& cookie, int jobs, ClosureLoop& loop,
                    const OrderedBatch::Write& write, const OrderedBatch::Answered& answered, const bool& outputClosed);
  void TellEnd(const BatchEnd& end, bool outputClosed, std::size_t recorded);
  void TellHistory(const AnswerRecorder& recorder, history::HistoryStore& store);
  bool ExportRows(std::span<const BatchResultRow> rows, const CommandLine& command);
  int RunWatch(const CommandLine& command);
  // The lock on the data folder's runs when it is free.
  watch::RunLock TakeRunLock();
  struct Turn {
    watch::RunLock lock;
    bool anotherWatch = false;  // a watch run holds the lock or held it while this one waited
  };
  Turn WaitForTurn();

  const CliEnvironment& env_;
  std::ostream& out_;
  std::ostream& err_;
  bool progressShown_ = false;
};

// Found out before anything else is done, so a mistyped path costs nothing.
bool Runner::CheckBatchFile(const std::string& path, const BoundedFile& file) {
  switch (file.status()) {
    case SavedFileStatus::kRead:
      return true;
    case SavedFileStatus::kNotARegularFile:
      Message(path + " is not a regular file");
      return false;
    case SavedFileStatus::kTooLarge:
      Message(path + " is larger than " + std::to_string(kBatchFileLimit / (1024 * 1024)) + " MiB");
      return false;
    case SavedFileStatus::kMissing:
    case SavedFileStatus::kUnreadable:
      break;
  }
  Message("cannot open " + path + ": " + std::strerror(file.systemError()));
  return false;
}

// Each line is kept once as it is read; the file itself never is.
bool Runner::ReadBatchFile(const std::string& path, BoundedFile& file, std::vector<Input>& inputs) {
  BatchLineReader reader(kBatchLineLimit, kBatchLineBytes);
  const SavedFileStatus read = file.Read([&reader](std::string_view piece) { return reader.Add(piece); });
  if (read != SavedFileStatus::kRead) {
    Message("cannot read " + path +
            (read == SavedFileStatus::kTooLarge ? std::string(": it grew too large")
                                                : std::string(": ") + std::strerror(file.systemError())));
    return false;
  }
  inputs = reader.Finish();
  switch (reader.problem()) {
    case BatchLineReader::Problem::kNone:
      return true;
    case BatchLineReader::Problem::kTooManyLines: {
      const std::string limit = std::to_string(kBatchLineLimit);
      Message(path + " 中要查询的行超过 " + limit + " 行，请把它分成每个不超过 " + limit + " 行的文件 (" + path +
              " holds more than " + limit + " lines to query: split it into files of at most " + limit +
              " lines); nothing was sent");
      break;
    }
    case BatchLineReader::Problem::kLineTooLong: {
      const std::string line = std::to_string(reader.longLine());
      const std::string limit = std::to_string(kBatchLineBytes / 1024);
      Message(path + " 的第 " + line + " 行超过 " + limit + " KiB，不是SKU或商品链接 (" + path + ": line " + line +
              " is longer than " + limit + " KiB, too long for a SKU or product link); nothing was sent");
      break;
    }
  }
  inputs.clear();
  return false;
}

bool Runner::LoadLogin(Text& cookie) {
  constexpr const char* kLogIn = "open jdsales, log in, and run the command again";
  if (env_.dataFolder.empty()) {
    Message("the data folder cannot be used (" + env_.dataFolderProblem + "), so there is no saved login: " + kLogIn);
    return false;
  }
  const std::string path = env_.dataFolder + kSavedLoginFileName;
  SavedLogin file = ReadSavedLogin(path);
  switch (file.status) {
    case SavedFileStatus::kRead:
      cookie = std::move(file.cookieText);
      if (!cookie.empty()) return true;
      [[fallthrough]];
    case SavedFileStatus::kMissing:
      Message(std::string("no login is saved: ") + kLogIn);
      return false;
    case SavedFileStatus::kNotARegularFile:
      Message(path + " is not a regular file; it was not read: " + kLogIn);
      return false;
    case SavedFileStatus::kTooLarge:
      Message(path + " is too large to be a saved login: " + kLogIn);
      return false;
    case SavedFileStatus::kUnreadable:
      break;
  }
  Message(path + " cannot be read: " + kLogIn);
  return false;
}

// Prints each line as the batch writes it, unless the output went away, and
// counts it.
void Runner::PrintLine(const Input& input, const LineOutcome& line, PrintedLines& printed) {
  if (!printed.outputClosed) {
    ClearProgress();
    WriteShown(out_, input.text);
    out_ << '\t';
    WriteShown(out_, GbkToUtf8(line.result.sku));
    out_ << '\t';
    WriteShown(out_, line.result.figure ? std::to_string(*line.result.figure) : GbkToUtf8(line.result.reason));
    out_ << '\n' << std::flush;
    printed.outputClosed = !out_;
  }
  if (!line.result.figure) printed.anyFailed = true;
  // The weightiest trouble of the run is the one to tell (FailureSide's order).
  if (line.result.side != FailureSide::kNone && (printed.side == FailureSide::kNone || line.result.side < printed.side))
    printed.side = line.result.side;
  if (line.result.figure) {
    ++printed.counts.succeeded;
  } else if (line.state == LineState::kNoSku) {
    ++printed.counts.withoutSku;
  } else if (line.state == LineState::kAnswered) {
    ++printed.counts.failed;
  }
}

// Sends the lines and runs the loop until the batch is over, a signal
// stops it or the output went away (which stops it as a signal does).
Runner::BatchEnd Runner::RunBatch(std::vector<Text> skus, std::size_t total, const Text& cookie, int jobs,
                                  ClosureLoop& loop, const OrderedBatch::Write& write,
                                  const OrderedBatch::Answered& answered, const bool& outputClosed) {
  MultiEstimator estimator(env_.settings, [&cookie] { return cookie; }, loop.Poster(), {.maxHostConnections = jobs});
  OrderedBatch batch(estimator, std::move(skus), static_cast<std::size_t>(jobs), write, answered);
  if (total > 0) ShowProgress(0, total);
  batch.Start();
  BatchEnd end;
  end.interrupted =
      loop.RunUntil([&] { return batch.finished() || outputClosed; }, env_.interrupt) == ClosureLoop::Ended::kStopped;
  if (!batch.finished()) batch.Interrupt();
  end.loginExpired = batch.loginExpired();
  end.notQueried = batch.notQueried();
  return end;
}

// Says why a run ended before every line was answered, if it did.
void Runner::TellEnd(const BatchEnd& end, bool outputClosed, std::size_t recorded) {
  const std::string notQueriedText =
      end.notQueried > 0 ? "; " + std::to_string(end.notQueried) + " input(s) were not queried" : std::string();
  if (end.interrupted) {
    Message(StoppedBy(env_.interrupt->load()) + notQueriedText);
  } else if (outputClosed) {
    Message("standard output was closed" + notQueriedText + "; " + std::to_string(recorded) +
            " answer(s) were recorded in the history");
  } else if (end.loginExpired) {
    Message(
        "登录已过期，请打开 jdsales 重新登录 (the saved login has expired: open jdsales, log in, and run the "
        "command again)" +
        notQueriedText);
  }
}

// A history that cannot be written costs the history, never the results:
// says what of the run it lost, and what became of a damaged file.
void Runner::TellHistory(const AnswerRecorder& recorder, history::HistoryStore& store) {
  if (recorder.refused() > 0) Message("not every result was recorded in the history: " + recorder.refusal().message);
  if (recorder.unsaved() > 0) {
    Message("the history was not saved: " + recorder.failure().message + "; " + std::to_string(recorder.unsaved()) +
            " answer(s) were not recorded");
  }
  if (const auto damage = store.TakeDamage()) {
    Message("the damaged history file was kept aside as " + damage->keptAsidePath + "; " +
            std::to_string(damage->productsKept) + " products and " + std::to_string(damage->recordsKept) +
            " records were kept in a new file, " +
            (damage->recordsLost < 0 ? std::string("nothing more of it could be read")
                                     : std::to_string(damage->recordsLost) + " records could not be read"));
  }
}

// Saves the results table where the command asked; false, said, when it
// could not be.
bool Runner::ExportRows(std::span<const BatchResultRow> rows, const CommandLine& command) {
  const SaveResult saved = SaveTable(BatchResultTable(rows), command.exportPath, command.exportFormat);
  if (saved.ok()) return true;
  Message("the results were not saved to " + command.exportPath + ": " + SaveFailureText(saved));
  return false;
}

int Runner::QueryAll(const std::vector<Input>& inputs, const Text& cookie, history::HistoryStore& store,
                     const CommandLine& command, WatchTally* tally) {
  std::vector<Text> skus;
  skus.reserve(inputs.size());
  std::size_t total = 0;  // the lines that are sent
  for (const Input& input : inputs) {
    skus.push_back(SkuOfLine(Utf8ToGbk(input.text), env_.settings.productPageHost));
    if (!skus.back().empty()) ++total;
  }
  // Only an export needs the rows once printed.
  const bool keepRows = !command.exportPath.empty();
  std::vector<BatchResultRow> rows;
  if (keepRows) rows.reserve(inputs.size());
  PrintedLines printed;
  auto write = [&](std::size_t index, const LineOutcome& line) {
    PrintLine(inputs[index], line, printed);
    if (keepRows) rows.push_back(ExportRowOf(inputs[index].lineNumber, inputs[index].text, line));
  };

  // The loop outlives the recorder and the estimator: the engine's network
  // thread posts to it until the engine is gone, and the recorder's timer
  // lives in it.
  ClosureLoop loop;
  AnswerRecorder recorder(store, loop);
  std::size_t answered = 0;
  // Recorded as answers come rather than as lines are printed: an answer
  // waiting behind a slower line above it is kept all the same. Only an
  // answer says something about the product.
  auto onAnswered = [&](std::size_t index, const LineOutcome& line) {
    recorder.Add(HistoryRecordOf(inputs[index].text, line));
    ShowProgress(++answered, total);
  };
  const BatchEnd end =
      RunBatch(std::move(skus), total, cookie, command.jobs, loop, write, onAnswered, printed.outputClosed);
  printed.counts.notQueried = end.notQueried;
  recorder.Finish();
  ClearProgress();
  const bool stopped = end.interrupted || printed.outputClosed;
  if (tally) *tally = {total - end.notQueried, printed.counts.failed, end.loginExpired, stopped};

  TellEnd(end, printed.outputClosed, recorder.recorded());
  if (printed.side != FailureSide::kNone) Message(GbkToUtf8(FailureSideAdvice(printed.side)));
  TellHistory(recorder, store);
  const bool exportFailed = keepRows && !ExportRows(rows, command);
  if (env_.showProgress) {
    err_ << ShownOnTerminal(
                SummaryLine(printed.counts, stopped, !keepRows || exportFailed ? std::string() : command.exportPath))
         << '\n'
         << std::flush;
  }
  if (end.interrupted) return ExitStatusForSignal(env_.interrupt->load());
  if (printed.outputClosed) return kSomeFailed;
  if (end.loginExpired) return kLoginExpired;
  return printed.anyFailed || exportFailed ? kSomeFailed : kAllSucceeded;
}

int Runner::Run(const CommandLine& command) {
  if (command.kind == CommandKind::kHelp) {
    out_ << UsageText();
    return kAllSucceeded;
  }
  if (command.kind == CommandKind::kVersion) {
    out_ << "jdsales-cli " << env_.version << '\n';
    return kAllSucceeded;
  }

  switch (command.kind) {
    case CommandKind::kWatch:
      return RunWatch(command);
    case CommandKind::kSchedule:
      return RunScheduleCommand(command, env_);
    case CommandKind::kWatchAdd:
    case CommandKind::kWatchRemove:
    case CommandKind::kWatchList:
    case CommandKind::kAlertThreshold:
    case CommandKind::kAlertWebhook:
    case CommandKind::kAlertList:
      return RunSettingCommand(command, env_);
    default:
      break;
  }

  std::vector<Input> inputs;
  std::optional<BoundedFile> batchFile;
  if (command.kind == CommandKind::kQuery) {
    for (std::size_t i = 0; i < command.inputs.size(); ++i)
      inputs.push_back(InputFromArgument(static_cast<long long>(i + 1), command.inputs[i]));
  } else if (command.kind == CommandKind::kBatch) {
    if (const std::string clash = OutputOverwritesInput(command.batchFile, command.exportPath); !clash.empty()) {
      Message(clash);
      return kUsageError;
    }
    if (const std::string clash = OutputInDataFolder(env_.dataFolder, command.exportPath); !clash.empty()) {
      Message(clash);
      return kUsageError;
    }
    // Found out now rather than after every request has been answered.
    if (!command.exportPath.empty()) {
      if (const SaveResult check = CheckReplaceable(command.exportPath); !check.ok()) {
        Message("cannot write the results to " + command.exportPath + ": " + SaveFailureText(check) +
                "; nothing was sent");
        return kUsageError;
      }
    }
    batchFile.emplace(command.batchFile, kBatchFileLimit, BoundedFile::Links::kFollow);
    if (!CheckBatchFile(command.batchFile, *batchFile)) return kUsageError;
  }

  // Before the batch file is read: without a login, nothing of it is needed.
  SecretText cookie;
  if (!LoadLogin(cookie.value)) return kLoginExpired;
  if (command.kind == CommandKind::kBatch && !ReadBatchFile(command.batchFile, *batchFile, inputs)) return kUsageError;
  history::HistoryStore store(env_.dataFolder + kHistoryFileName);
  if (inputs.empty()) Message(command.batchFile + " holds no lines to query");
  // The seller asked for this run: it goes ahead even while another runs,
  // and holds the lock when it is free so that a scheduled run waits for it.
  const watch::RunLock lock = TakeRunLock();
  return QueryAll(inputs, cookie.value, store, command);
}

// The name a watch run gives the lock: a watch run that finds another
// holding it skips at once, since that one queries the same products now.
constexpr std::string_view kWatchHolder = "watch";

watch::RunLock Runner::TakeRunLock() {
  return watch::RunLock::TryTake(env_.dataFolder.empty() ? std::string()
                                                         : DataFilePath(env_.dataFolder, kRunLockFileName));
}

// Waits in slices: a watch run that holds the lock (its name perhaps not
// written yet when this run first looked), or took and let go of it while
// this one waited, has just queried the same products, and this run skips.
Runner::Turn Runner::WaitForTurn() {
  Turn turn{TakeRunLock()};
  if (turn.lock.state() != watch::RunLock::State::kBusy) return turn;
  const std::string path = DataFilePath(env_.dataFolder, kRunLockFileName);
  constexpr auto kSlice = std::chrono::milliseconds(250);
  const auto deadline = std::chrono::steady_clock::now() + env_.runLockWait;
  bool said = false;
  for (;;) {
    if (turn.lock.state() == watch::RunLock::State::kBusy && watch::RunLock::HolderOf(path) == kWatchHolder) {
      turn.anotherWatch = true;
      return turn;
    }
    if (turn.lock.held() && turn.lock.previousHolder() == kWatchHolder) {
      turn.lock = watch::RunLock::TryTake({});
      turn.anotherWatch = true;
      return turn;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (turn.lock.state() != watch::RunLock::State::kBusy || left.count() <= 0) return turn;
    if (!said) {
      Message("另一个查询正在进行，等它结束后再查询关注商品 (another run of queries is going: waiting for it to end)");
      said = true;
    }
    turn.lock = watch::RunLock::Take(path, std::min<std::chrono::milliseconds>(kSlice, left), env_.interrupt);
  }
}

// A watch run waits its turn behind any other run of queries, so that runs
// started together never send the same requests twice, and tells about its
// alerts once it is over.
int Runner::RunWatch(const CommandLine& command) {
  history::HistoryStore store(DataFilePath(env_.dataFolder, kHistoryFileName));
  WatchAlerts alerts(store, env_, [this](const std::string& text) { Message(text); });
  Turn turn = WaitForTurn();
  if (turn.anotherWatch || turn.lock.state() == watch::RunLock::State::kBusy) {
    const std::string minutes =
        std::to_string(std::chrono::duration_cast<std::chrono::minutes>(env_.runLockWait).count());
    const std::string why =
        turn.anotherWatch
            ? "另一个关注商品查询正在进行或刚刚结束，本次未查询 (another run of the watch list is going or has just "
              "ended: this run was skipped)"
            : "另一个查询进行了 " + minutes + " 分钟仍未结束，本次未查询 (another run of queries went on for " +
                  minutes + " minutes: this run was skipped)";
    Message(why);
    history::Alert note;
    note.kind = history::AlertKind::kRunSkipped;
    note.timeMs = history::NowUtcMs();
    note.detail = why;
    if (const auto added = store.AddAlert(note); added.error)
      Message("the skipped run was not noted in the history: " + added.error.message);
    return kAllSucceeded;
  }
  switch (turn.lock.state()) {
    case watch::RunLock::State::kHeld:
      turn.lock.Describe(kWatchHolder);
      break;
    case watch::RunLock::State::kStopped:
      Message(StoppedBy(env_.interrupt->load()) + "; nothing was sent");
      return ExitStatusForSignal(env_.interrupt->load());
    case watch::RunLock::State::kFailed:
      // Without the lock the run still runs: a collision costs requests, a
      // skipped run costs the seller's figures.
      if (!env_.dataFolder.empty())
        Message("the run lock " + DataFilePath(env_.dataFolder, kRunLockFileName) +
                " cannot be used: " + std::strerror(turn.lock.systemError()));
      break;
    case watch::RunLock::State::kBusy:
      break;
  }

  SecretText cookie;
  if (!LoadLogin(cookie.value)) {
    if (!env_.dataFolder.empty()) alerts.Finish({.loginExpired = true}, command.notify);
    return kLoginExpired;
  }
  // Read once the lock is held: the list as it is when the run starts.
  history::Result<std::vector<std::string>> watched = store.WatchedSkus();
  if (watched.error) {
    Message("the watch list cannot be read: " + watched.error.message);
    return kSomeFailed;
  }
  std::vector<Input> inputs;
  inputs.reserve(watched.value.size());
  for (std::size_t i = 0; i < watched.value.size(); ++i)
    inputs.push_back(InputFromArgument(static_cast<long long>(i + 1), watched.value[i]));
  if (inputs.empty()) {
    Message("no products are watched; mark them in the history window of jdsales or with jdsales-cli watch add");
    return kAllSucceeded;
  }
  WatchTally tally;
  const int status = QueryAll(inputs, cookie.value, store, command, &tally);
  alerts.Finish(tally, command.notify);
  return status;
}

}  // namespace

int RunCli(std::span<const std::string> args, const CliEnvironment& env) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.command) {
    *env.err << "jdsales-cli: " << ShownOnTerminal(parsed.error) << "\nTry 'jdsales-cli --help'.\n" << std::flush;
    return kUsageError;
  }
  Runner runner(env);
  return runner.Run(*parsed.command);
}

}  // namespace jdsales::cli

// The command line of jdsales-cli, parsed into what to run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/save.h"
#include "schedule/schedule.h"
#include "watch/webhook.h"

namespace jdsales::cli {

// How many estimates a run keeps out at once unless told (the window's
// default too); at most kMaxHostConnections.
inline constexpr int kDefaultJobs = 4;

enum class CommandKind {
  kHelp,
  kVersion,
  kQuery,
  kBatch,
  kWatch,        // runs the watch list
  kWatchAdd,     // `inputs`: SKUs or product links
  kWatchRemove,  // `inputs`: SKUs or product links
  kWatchList,
  kSchedule,
  kAlertThreshold,
  kAlertWebhook,
  kAlertList,
};

// What `alert threshold` and `alert webhook` do with their values.
enum class SettingAction {
  kShow,        // print the current value
  kSet,         // set `percent` / `webhook`
  kUseDefault,  // threshold of `sku`: back to the default
  kOff,         // webhook: send nothing
};

struct CommandLine {
  CommandKind kind = CommandKind::kHelp;
  std::vector<std::string> inputs;  // kQuery: the arguments as given
  std::string batchFile;            // kBatch
  std::string exportPath;           // kBatch: empty when nothing is exported
  ExportFormat exportFormat = ExportFormat::kCsv;
  int jobs = kDefaultJobs;  // estimates out at once
  bool notify = false;      // kWatch: tell the desktop and the work chat about the run's alerts

  bool showSchedule = false;  // kSchedule: print the state rather than change it
  schedule::Schedule schedule;

  SettingAction action = SettingAction::kShow;  // kAlertThreshold, kAlertWebhook
  double percent = 0;                           // kAlertThreshold with kSet
  std::string sku;                              // kAlertThreshold: empty for the default threshold
  watch::WebhookSetting webhook;                // kAlertWebhook with kSet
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

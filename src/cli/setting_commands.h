// The commands that change or show what the watch keeps, without querying:
// the watch list, the alert thresholds, the work-chat webhook and the recent
// alerts.
#pragma once

#include "cli/command_line.h"
#include "cli/run_cli.h"

namespace jdsales::cli {

// Runs kWatchAdd, kWatchRemove, kWatchList, kAlertThreshold, kAlertWebhook or
// kAlertList and returns the exit status.
int RunSettingCommand(const CommandLine& command, const CliEnvironment& env);

}  // namespace jdsales::cli

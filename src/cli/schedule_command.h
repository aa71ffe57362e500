// `jdsales-cli schedule`: the watch list's timer switched on and off and its
// state shown, through the user's systemd manager.
#pragma once

#include "cli/command_line.h"
#include "cli/run_cli.h"

namespace jdsales::cli {

int RunScheduleCommand(const CommandLine& command, const CliEnvironment& env);

}  // namespace jdsales::cli

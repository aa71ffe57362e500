// jdsales-cli: the monthly-sales queries without a window, for scripts and
// timers, with the login the window program saved.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/file_words.h"
#include "cli/interrupt_signals.h"
#include "cli/run_cli.h"
#include "platform/data_folder.h"
#include "schedule/timer_switch.h"

namespace {

// This program's own path, for the timer that runs it, and the window
// program installed beside it, for the expired-login notification.
std::string OwnPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  return n > 0 && static_cast<std::size_t>(n) < sizeof path ? std::string(path, static_cast<std::size_t>(n))
                                                            : std::string();
}

// The package installs both programs in one folder; a build tree has them
// in two, and then the installed window program is the one to start.
std::string WindowProgramBeside(const std::string& ownPath) {
  constexpr const char* kInstalled = "/usr/bin/jdsales";
  const std::size_t slash = ownPath.rfind('/');
  if (slash == std::string::npos) return kInstalled;
  const std::string beside = ownPath.substr(0, slash + 1) + "jdsales";
  return ::access(beside.c_str(), X_OK) == 0 ? beside : kInstalled;
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  jdsales::cli::CliEnvironment env;
  env.settings = jdsales::DefaultSettings();
  // JDSALES_VERSION comes from the build (cmake/Install.cmake).
  env.version = JDSALES_VERSION;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.showProgress = ::isatty(STDERR_FILENO) == 1;
  // --help, --version and wrong command lines need no data folder; it is
  // made only when a command runs.
  const jdsales::cli::ParsedCommandLine parsed = jdsales::cli::ParseCommandLine(args);
  std::optional<jdsales::cli::InterruptSignals> interrupt;
  if (parsed.command && parsed.command->kind != jdsales::cli::CommandKind::kHelp &&
      parsed.command->kind != jdsales::cli::CommandKind::kVersion) {
    // The same folder, by the same rule, as the window program finds.
    const jdsales::DataFolder folder = jdsales::FindDataFolder();
    env.dataFolder = folder.path;
    env.dataFolderProblem = jdsales::cli::DataFolderProblemText(folder);
    interrupt.emplace();
    env.interrupt = &interrupt->flag();
    // JDSALES_APP_ID comes from the build, as JDSALES_VERSION does.
    env.appId = JDSALES_APP_ID;
    env.programPath = OwnPath();
    env.windowProgramPath = WindowProgramBeside(env.programPath);
    env.unitFolder = jdsales::schedule::UserUnitFolder();
  }
  return jdsales::cli::RunCli(args, env);
}

}  // namespace

int main(int argc, char** argv) {
  // The login cookies live in this process's memory: keep them out of core
  // files and away from other processes of the user.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  // The inputs are bounded, but a machine short of memory (or a ulimit) can
  // still refuse an allocation: say so and exit as a failed run rather than
  // abort.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "jdsales-cli: 内存不足，运行已停止 (out of memory: the run was stopped)\n" << std::flush;
    return jdsales::cli::kSomeFailed;
  }
}

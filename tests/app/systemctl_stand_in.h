// A `systemctl` early in PATH for the window tests: it records each call's
// arguments and answers as its mode says, "ok" or "nobus" (no user manager
// to reach). Nothing reaches a real service manager.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace jdsales::test {

class SystemctlStandIn {
 public:
  // The next run is at 1766052000 (Unix time); the last one ended at
  // 1766030000 with exit status 3.
  static constexpr long long kNextRunSeconds = 1766052000;
  static constexpr long long kLastRunSeconds = 1766030000;

  explicit SystemctlStandIn(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ + "/bin");
    const std::string program = folder_ + "/bin/systemctl";
    std::ofstream(program) << R"(#!/bin/sh
printf '%s\n' "$*" >> "$STANDIN_DIR/calls"
mode=$(cat "$STANDIN_DIR/mode")
case "$mode" in
  nobus) echo "Failed to connect to bus: No medium found" >&2; exit 1 ;;
esac
case "$*" in
  *"show jdsales-watch.timer"*) echo "NextElapseUSecRealtime=@1766052000" ;;
  *"show jdsales-watch.service"*) printf 'Result=exit-code\nExecMainStatus=3\nExecMainExitTimestamp=@1766030000\n' ;;
esac
exit 0
)";
    ::chmod(program.c_str(), 0755);
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("STANDIN_DIR", folder_.c_str(), 1);
    ::setenv("PATH", (folder_ + "/bin:" + savedPath_).c_str(), 1);
    Mode("ok");
  }
  ~SystemctlStandIn() { ::setenv("PATH", savedPath_.c_str(), 1); }
  SystemctlStandIn(const SystemctlStandIn&) = delete;
  SystemctlStandIn& operator=(const SystemctlStandIn&) = delete;

  void Mode(const char* mode) { std::ofstream(folder_ + "/mode") << mode; }

  // The calls since the last look, without the options every call carries
  // (a call without them shows as "?" and its arguments).
  std::vector<std::string> Calls() {
    static const std::string asked = "--user --no-pager --no-ask-password ";
    std::vector<std::string> calls;
    std::ifstream in(folder_ + "/calls");
    for (std::string line; std::getline(in, line);)
      calls.push_back(line.rfind(asked, 0) == 0 ? line.substr(asked.size()) : "?" + line);
    std::filesystem::remove(folder_ + "/calls");
    return calls;
  }

 private:
  std::string folder_;
  std::string savedPath_;
};

}  // namespace jdsales::test

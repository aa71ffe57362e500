// A systemctl early in PATH that records each call's arguments and answers
// as its mode says: "ok", "nobus" (no user manager to reach) or "refuse" (the
// manager refuses to enable the timer). No real user manager is touched.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace jdsales::test {

class StandInSystemctl {
 public:
  // What `show` answers: the next run at kNextRunSeconds (Unix time), the
  // last one ended at kLastRunSeconds with exit status 3.
  static constexpr long long kNextRunSeconds = 1766052000;
  static constexpr long long kLastRunSeconds = 1766030000;

  // `folder` ends in "/" and outlives the stand-in.
  explicit StandInSystemctl(std::string folder) : folder_(std::move(folder)) {
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::create_directories(folder_ + "bin");
    const std::string program = folder_ + "bin/systemctl";
    std::ofstream(program) << kScript;
    ::chmod(program.c_str(), 0755);
    ::setenv("STANDIN_DIR", folder_.c_str(), 1);
    ::setenv("PATH", (folder_ + "bin:" + savedPath_).c_str(), 1);
    Mode("ok");
  }
  ~StandInSystemctl() { ::setenv("PATH", savedPath_.c_str(), 1); }
  StandInSystemctl(const StandInSystemctl&) = delete;
  StandInSystemctl& operator=(const StandInSystemctl&) = delete;

  void Mode(const char* mode) { std::ofstream(folder_ + "mode") << mode; }

  // The calls since the last look, without the options every call carries.
  std::vector<std::string> Calls() {
    constexpr std::string_view kAsked = "--user --no-pager --no-ask-password ";
    std::vector<std::string> calls;
    std::ifstream in(folder_ + "calls");
    for (std::string line; std::getline(in, line);)
      calls.push_back(line.starts_with(kAsked) ? line.substr(kAsked.size()) : "?" + line);
    std::filesystem::remove(folder_ + "calls");
    return calls;
  }

 private:
  static constexpr const char* kScript = R"(#!/bin/sh
printf '%s\n' "$*" >> "$STANDIN_DIR/calls"
mode=$(cat "$STANDIN_DIR/mode")
case "$mode:$*" in
  nobus:*) echo "Failed to connect to bus: No medium found" >&2; exit 1 ;;
  refuse:*enable*) echo "Failed to enable unit: Access denied" >&2; exit 1 ;;
esac
case "$*" in
  *"show jdsales-watch.timer"*) echo "NextElapseUSecRealtime=@1766052000"; echo "LastTriggerUSec=n/a" ;;
  *"show jdsales-watch.service"*) printf 'Result=exit-code\nExecMainStatus=3\nExecMainExitTimestamp=@1766030000\n' ;;
esac
exit 0
)";

  std::string folder_;
  std::string savedPath_;
};

}  // namespace jdsales::test

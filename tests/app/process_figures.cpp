/*
 * Reads the monotonic clock, and takes memory figures from the Linux /proc status files through
 * one line parser; the tree figure maps processes to their parents before it sums.
 */
#include "process_figures.h"

#include <dirent.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace jdsales::test {
namespace {

// For "VmRSS: 1234 kB" stol skips the blank and stops at the unit, giving 1234. A process gone
// since the listing, or a missing field, counts as 0.
long StatusField(const std::string& statusFile, const std::string& field) {
  std::ifstream in(statusFile);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

}  // namespace

std::int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long PeakResidentKib() { return StatusField("/proc/self/status", "VmHWM"); }

long TreeResidentKib() {
  std::map<int, int> parentOf;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    int ppid = static_cast<int>(StatusField("/proc/" + std::to_string(pid) + "/status", "PPid"));
    parentOf[pid] = ppid;
  }
  ::closedir(proc);
  std::set<int> tree{static_cast<int>(::getpid())};
  // The map runs by pid, not by descent, so one pass can miss some: with 300 under 100 and 200
  // under 300, starting from 100, the first pass adds 300, the second 200, the third nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parentOf)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  long total = 0;
  for (int pid : tree) total += StatusField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  return total;
}

}  // namespace jdsales::test

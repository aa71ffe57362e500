#include "history/kept_aside.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace jdsales::history {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Stamp(int64_t nowMs) {
  const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

std::string KeepAside(const std::string& path, int64_t nowMs) {
  const std::string base = path + ".damaged-" + Stamp(nowMs);
  std::string aside = base;
  for (int n = 2; Exists(aside) || Exists(aside + "-wal") || Exists(aside + "-shm"); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  if (std::rename(path.c_str(), aside.c_str()) != 0) return {};
  for (const char* companion : {"-wal", "-shm"}) {
    if (Exists(path + companion)) std::rename((path + companion).c_str(), (aside + companion).c_str());
  }
  return aside;
}

}  // namespace jdsales::history

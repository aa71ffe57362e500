// What the history tests share: a private temporary folder removed afterwards,
// and direct SQLite access to the files the store makes.
#pragma once

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "support/temp_folder.h"

namespace jdsales::history::test {

using TempFolder = ::jdsales::test::TempFolder;

// A tmpfs of `size` mounted on `dir` while the object lives; mounted() is
// false when this process may not mount.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, const std::string& size) : dir_(dir), options_("mode=0700,size=" + size) {
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool SetReadOnly(bool readOnly) {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), options_.c_str()) == 0;
  }

 private:
  std::string dir_;
  std::string options_;
  bool mounted_ = false;
};

// A connection of our own, as another program would hold one.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // The first column of the first row as text; "" when there is none.
  std::string Text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      if (t) out = t;
    }
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

inline QueryRecord Figure(std::string sku, int64_t figure, int64_t timeMs, std::string input = {}) {
  QueryRecord r;
  r.inputLine = input.empty() ? sku : std::move(input);
  r.sku = std::move(sku);
  r.figure = figure;
  r.timeMs = timeMs;
  return r;
}

inline QueryRecord Failure(std::string sku, std::string why, int64_t timeMs) {
  QueryRecord r;
  r.inputLine = sku;
  r.sku = std::move(sku);
  r.failure = std::move(why);
  r.timeMs = timeMs;
  return r;
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace jdsales::history::test

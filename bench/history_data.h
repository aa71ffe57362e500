// The history the history benchmarks read: 100 daily rounds over 1,000
// products (100,000 figures), as a watch list run every day makes them.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "history/history_store.h"

namespace jdsales::bench {

using history::HistoryStore;
using history::QueryRecord;

constexpr int kProducts = 1000;
constexpr int kRounds = 100;  // 100,000 figures
constexpr int64_t kStartMs = 1765000000000;
constexpr int64_t kDayMs = 86400000;

inline std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "jdsales-history-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

inline std::string Sku(int product) { return std::to_string(100012000000 + product * 7919); }

// One round of queries over every product, as a daily watch-list run makes:
// about 2% fail.
inline std::vector<QueryRecord> Round(int round, bool links) {
  std::vector<QueryRecord> batch;
  batch.reserve(kProducts);
  for (int p = 0; p < kProducts; ++p) {
    QueryRecord r;
    r.sku = Sku(p);
    r.inputLine = links ? "https://item.jd.com/" + r.sku + ".html" : r.sku;
    r.timeMs = kStartMs + round * kDayMs + p * 20;
    if ((p * 31 + round) % 50 == 0) {
      r.failure = "HTTP 500";
    } else {
      r.figure = 1000 + (p * 37 + round * 11) % 90000;
    }
    batch.push_back(std::move(r));
  }
  return batch;
}

// The statement the store runs for the history window's list.
inline constexpr const char* kProductListSql =
    "SELECT sku, latest_figure, previous_figure, latest_figure - previous_figure, latest_ms, last_queried_ms,"
    " query_count, watched FROM product WHERE ?1 = '' OR instr(sku, ?1) > 0 ORDER BY length(sku), sku";

struct BuiltFile {
  std::string path;
  double bytesPerFigure = 0;
};

// A file of kRounds x kProducts figures, made once per input kind.
inline const BuiltFile& FileOf100k(bool links) {
  static std::map<bool, BuiltFile> files;
  auto found = files.find(links);
  if (found != files.end()) return found->second;
  BuiltFile built{TempFolder() + "/history.sqlite"};
  {
    HistoryStore store(built.path);
    for (int round = 0; round < kRounds; ++round) {
      if (auto e = store.RecordBatch(Round(round, links))) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        std::abort();
      }
    }
  }  // the last connection closed: the WAL is folded into the file
  struct stat st {};
  ::stat(built.path.c_str(), &st);
  built.bytesPerFigure = static_cast<double>(st.st_size) / (kRounds * kProducts);
  return files.emplace(links, built).first->second;
}

// Steps `sql` on the file at `path` with bare SQLite calls, reading every column of every row.
inline void StepPlainSql(benchmark::State& state, const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    sqlite3_bind_text(s, 1, "", 0, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
      for (int c = 1; c < sqlite3_column_count(s); ++c) benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
    }
    sqlite3_reset(s);
  }
  state.counters["rows"] = static_cast<double>(rows);
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
}

}  // namespace jdsales::bench

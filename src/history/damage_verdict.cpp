#include "history/damage_verdict.h"

#include <unistd.h>

#include <cerrno>

#include "history/database_file.h"
#include "history/kept_aside.h"
#include "history/salvage.h"
#include "history/schema.h"
#include "history/sqlite_util.h"

namespace jdsales::history {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;

bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

Verdict Failed(Error error) { return {Verdict::Kind::kFailed, std::move(error), std::nullopt}; }

// The damaged file's connection must change nothing of it, by content or by
// name: no checkpoint into it, and its -wal is not deleted by name when it
// closes (by then that name may belong to the file that replaced it).
// Exclusive locking mode makes its first read take the file's exclusive
// lock, which it gets only while no other connection has the file open.
int OpenJudge(const std::string& path, int busyTimeoutMs, Database* judge) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
  judge->reset(raw);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, busyTimeoutMs);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int persist = 1;
  sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  rc = Exec(raw, "PRAGMA locking_mode = EXCLUSIVE");
  if (rc == SQLITE_OK) rc = Exec(raw, "BEGIN EXCLUSIVE");
  return rc;
}

// SQLITE_OK and `*damaged` set from the full check; another code when the
// check could not run.
int Check(sqlite3* db, bool* damaged) {
  int rc = SQLITE_OK;
  Statement check = Prepare(db, "PRAGMA integrity_check(1)", &rc);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(check.get());
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
      *damaged = !text || std::string(text) != "ok";
      return SQLITE_OK;
    }
  }
  if (IsDamage(rc)) {
    *damaged = true;
    return SQLITE_OK;
  }
  return rc;
}

int InsertNotice(sqlite3* db, const DamageNotice& notice) {
  int rc = SQLITE_OK;
  Statement add = Prepare(db,
                          "INSERT INTO damage_notice(time_ms, kept_aside, products_kept, records_kept, records_lost)"
                          " VALUES(?1, ?2, ?3, ?4, ?5)",
                          &rc);
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_int64(add.get(), 1, notice.timeMs);
  sqlite3_bind_text(add.get(), 2, notice.keptAsidePath.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(add.get(), 3, notice.productsKept);
  sqlite3_bind_int64(add.get(), 4, notice.recordsKept);
  sqlite3_bind_int64(add.get(), 5, notice.recordsLost);
  rc = sqlite3_step(add.get());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Builds the replacement in `freshPath`: the current schema, every row that
// can be read from `damaged`, and the notice. It is left in WAL mode with no
// -wal of its own, ready to be renamed into place.
Error BuildReplacement(sqlite3* damaged, const std::string& freshPath, DamageNotice* notice) {
  const std::string doing = "recovering the history into " + freshPath;
  Database fresh;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(freshPath.c_str(), &raw, kOpenFlags, nullptr);
  fresh.reset(raw);
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  sqlite3_extended_result_codes(raw, 1);
  bool tooNew = false;
  rc = MigrateSchema(raw, kSchemaVersion, &tooNew);
  if (rc == SQLITE_OK) rc = Exec(raw, "BEGIN");
  SalvageCounts counts;
  if (rc == SQLITE_OK) rc = SalvageRows(damaged, raw, &counts);
  notice->productsKept = counts.productsKept;
  notice->recordsKept = counts.recordsKept;
  notice->recordsLost = counts.recordsLost;
  if (rc == SQLITE_OK) rc = InsertNotice(raw, *notice);
  if (rc == SQLITE_OK) notice->id = sqlite3_last_insert_rowid(raw);
  if (rc == SQLITE_OK) rc = Exec(raw, "COMMIT");
  if (rc == SQLITE_OK) rc = Exec(raw, "PRAGMA journal_mode = WAL");
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  fresh.reset();  // the last connection: its -wal is folded in and removed
  return {};
}

}  // namespace

Verdict JudgeAndRepair(const std::string& path, int busyTimeoutMs) {
  const std::string doing = "checking " + path;
  Database judge;
  int rc = OpenJudge(path, busyTimeoutMs, &judge);
  if (IsBusy(rc)) {
    return {Verdict::Kind::kInUse,
            {ErrorCode::kSuspectInUse, doing + ": " + std::string(ErrorCodeName(ErrorCode::kSuspectInUse)) +
                                           "; it was left as it is and nothing was written to it"},
            std::nullopt};
  }
  bool damaged = IsDamage(rc);
  if (rc == SQLITE_OK) rc = Check(judge.get(), &damaged);
  if (rc != SQLITE_OK && !damaged) return Failed(ErrorFrom(judge.get(), rc, doing));
  if (!damaged) return {Verdict::Kind::kSound, {}, std::nullopt};

  DamageNotice notice;
  notice.timeMs = NowUtcMs();
  notice.keptAsidePath = AsideName(path, notice.timeMs);
  const std::string fresh = MakeEmptyPrivateFile(path);
  if (fresh.empty()) return Failed(FileError(errno, path));
  if (Error e = BuildReplacement(judge.get(), fresh, &notice)) {
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-journal").c_str());
    ::unlink((fresh + "-wal").c_str());
    ::unlink((fresh + "-shm").c_str());
    return Failed(std::move(e));
  }
  // The judge keeps the damaged file locked until it is out of the way.
  if (Error e = ReplaceAside(path, notice.keptAsidePath, fresh)) return Failed(std::move(e));
  judge.reset();
  return {Verdict::Kind::kReplaced, {}, std::move(notice)};
}

}  // namespace jdsales::history

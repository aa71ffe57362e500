/*
 * Each operation runs as a closure that Locked calls with the mutex held and the file open, on a
 * single SQLite connection that keeps its statements prepared. EnsureOpenLocked opens the file on
 * first use and, once suspect_ is set, has it judged before opening it again. A failing statement
 * goes through Fail, which rolls back an open transaction and turns the SQLite code into an Error.
 * Damage sets suspect_, EndCallLocked then lets go of the connection, and Retried runs the call a
 * second time on whatever file is there by then. Arguments that can be checked without the file
 * are refused before the lock is taken.
 */
#include "history/history_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

#include "history/damage_verdict.h"
#include "history/database_file.h"
#include "history/schema.h"
#include "history/sqlite_util.h"
#include "history/summary_row.h"

namespace jdsales::history {

// This is wall-clock time, which can jump when the system clock is set, so it suits timestamps;
// the wait in SwitchToWal is measured with steady_clock instead.
int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Members are destroyed in reverse order, so db stays first: the statements prepared on it have to
// be gone before the database is closed.
struct HistoryStore::Connection {
  Database db;
  Statement findProduct;
  Statement addProduct;
  Statement addRecord;
  Statement products;
  Statement recordsOf;
  Statement watch;
  Statement unwatch;
  Statement watched;
  Statement setName;
  Statement deleteRecords;
  Statement deleteProduct;
  Statement notices;
  Statement dismissNotice;
  Statement dataVersion;
  Statement defaultAlertPercent;
  Statement setDefaultAlertPercent;
  Statement setAlertPercent;
  Statement clearAlertPercent;
  Statement addAlert;
  Statement keepAlerts;
  Statement recentAlerts;
  Statement alertsAfter;
  Statement lastAlertId;
  Statement markSeen;
  Statement markAllSeen;
  Statement deleteAlerts;
};

namespace {

// Two programs opening a new file at once both ask to switch it to WAL; the
// switch needs the file to itself, and SQLite answers the loser at once with
// SQLITE_BUSY instead of waiting, so the wait is done here, within the same
// busy timeout as every other write.
int SwitchToWal(sqlite3* db, int busyTimeoutMs) {
  // The deadline is looked at only after a try, so the switch is attempted once even with a
  // timeout of 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  for (;;) {
    const int rc = Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    // Only the primary code in the low byte is compared, so extended forms of SQLITE_BUSY are
    // waited for too. Success and every other error return at once.
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Statements of the open store, all bound by parameter. Finding a product
// also reads what decides its alerts, so recording reads each product once.
constexpr const char* kFindProduct =
    "SELECT id, watched, alert_percent, latest_figure, latest_ms FROM product WHERE sku = ?1";
constexpr const char* kAddProduct = "INSERT INTO product(sku) VALUES(?1)";
// seq keeps records of one product with the same time in the order they were added. For the first
// one max(seq) + 1 is NULL and coalesce makes it 0; the next one at that time gets 1.
constexpr const char* kAddRecord =
    "INSERT INTO query_record(product_id, time_ms, seq, figure, failure, input_line) VALUES(?1, ?2,"
    " (SELECT coalesce(max(seq) + 1, 0) FROM query_record WHERE product_id = ?1 AND time_ms = ?2), ?3, ?4, ?5)";
// An empty ?1 lists everything. instr looks for plain text, so % and _ are no wildcards, and a
// NULL name simply does not match. Sorting by length first puts SKU 99 before 100.
constexpr const char* kProducts =
    "SELECT " JDSALES_SUMMARY_COLUMNS
    " FROM product WHERE ?1 = '' OR instr(sku, ?1) > 0 OR instr(name, ?1) > 0 ORDER BY length(sku), sku";
constexpr const char* kRecordsOf =
    "SELECT time_ms, figure, failure, input_line FROM query_record"
    " WHERE product_id = (SELECT id FROM product WHERE sku = ?1) ORDER BY time_ms, seq";
// The upsert adds a product nobody has recorded yet, and for a known one changes the flag alone,
// so its id, name and records stay.
constexpr const char* kWatch =
    "INSERT INTO product(sku, watched) VALUES(?1, 1) ON CONFLICT(sku) DO UPDATE SET watched = 1";
// A SKU that is not in the table changes no row, and the step still ends in SQLITE_DONE, so the
// caller sees success.
constexpr const char* kUnwatch = "UPDATE product SET watched = 0 WHERE sku = ?1";
constexpr const char* kWatched = "SELECT sku FROM product WHERE watched ORDER BY length(sku), sku";
constexpr const char* kSetName =
    "INSERT INTO product(sku, name) VALUES(?1, ?2) ON CONFLICT(sku) DO UPDATE SET name = excluded.name";
constexpr const char* kDeleteRecords =
    "DELETE FROM query_record WHERE product_id = (SELECT id FROM product WHERE sku = ?1)";
constexpr const char* kDeleteProduct = "DELETE FROM product WHERE sku = ?1";
constexpr const char* kNotices =
    "SELECT id, time_ms, kept_aside, products_kept, records_kept, records_lost FROM damage_notice"
    " WHERE NOT dismissed ORDER BY id";
constexpr const char* kDismissNotice = "UPDATE damage_notice SET dismissed = 1 WHERE id = ?1";
constexpr const char* kDataVersion = "PRAGMA data_version";
constexpr const char* kDefaultAlertPercentSql = "SELECT value FROM setting WHERE name = 'alert_percent'";
constexpr const char* kSetDefaultAlertPercent =
    "INSERT INTO setting(name, value) VALUES('alert_percent', ?1) ON CONFLICT(name) DO UPDATE SET value = "
    "excluded.value";
constexpr const char* kSetAlertPercent =
    "INSERT INTO product(sku, alert_percent) VALUES(?1, ?2) ON CONFLICT(sku) DO UPDATE SET alert_percent = "
    "excluded.alert_percent";
// NULL is the mark for "use the default", which is why clearing differs from storing the default's
// present value: the product then follows later changes of the default.
constexpr const char* kClearAlertPercent = "UPDATE product SET alert_percent = NULL WHERE sku = ?1";
constexpr const char* kAddAlert =
    "INSERT INTO alert(time_ms, kind, product_id, previous_figure, latest_figure, threshold, failed_lines,"
    " total_lines, detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// Everything older than the newest ?1 alerts.
constexpr const char* kKeepAlerts =
    "DELETE FROM alert WHERE id <= (SELECT id FROM alert ORDER BY id DESC LIMIT 1 OFFSET ?1)";
// AlertFromRow reads these columns by position, so a change of their order has to be made there as
// well. The LEFT JOIN keeps alerts that belong to no product; an inner join would drop them.
#define JDSALES_ALERT_COLUMNS                                                                       \
  "SELECT a.id, a.time_ms, a.kind, p.sku, p.name, a.previous_figure, a.latest_figure, a.threshold," \
  " a.failed_lines, a.total_lines, a.detail, a.seen FROM alert a LEFT JOIN product p ON p.id = a.product_id"
constexpr const char* kRecentAlerts = JDSALES_ALERT_COLUMNS " ORDER BY a.id DESC LIMIT ?1";
// Oldest first, the reverse of kRecentAlerts, so a reader can handle the rows in order and
// continue from the last id it saw.
constexpr const char* kAlertsAfter = JDSALES_ALERT_COLUMNS " WHERE a.id > ?1 ORDER BY a.id";
#undef JDSALES_ALERT_COLUMNS
// The last id handed out, also when that alert is gone since.
constexpr const char* kLastAlertId =
    "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'alert'), 0),"
    " coalesce((SELECT max(id) FROM alert), 0))";
constexpr const char* kMarkSeen =
    "UPDATE alert SET seen = 1 WHERE product_id = (SELECT id FROM product WHERE sku = ?1) AND seen = 0";
constexpr const char* kMarkAllSeen = "UPDATE alert SET seen = 1 WHERE seen = 0";
constexpr const char* kDeleteAlerts = "DELETE FROM alert WHERE product_id = (SELECT id FROM product WHERE sku = ?1)";

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view Bounded(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be cut off; while it is a continuation byte (10xxxxxx) the cut
  // would fall inside a character. With limit 4 and "ab" followed by a three-byte character at
  // bytes 2 to 4, end goes from 4 to 3 to 2, and "ab" is kept.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A name as kept: one line without tabs (each line break or tab a space),
// without ASCII or full-width spaces at either end.
std::string NormalName(std::string_view name) {
  std::string line;
  line.reserve(name.size());
  for (char c : name) line += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
  // The full-width space takes three bytes in UTF-8, so the ends are compared with whole strings;
  // stripping byte by byte could break up a neighbouring character.
  constexpr std::string_view kSpaces[] = {" ", "\u3000"};  // ASCII and full-width
  std::string_view kept = line;
  // Takes one space off either end and tells whether it did. Starting over after each removal
  // handles ASCII and full-width spaces in any mix.
  auto trimOne = [&] {
    for (std::string_view space : kSpaces) {
      if (kept.starts_with(space)) {
        kept.remove_prefix(space.size());
        return true;
      }
      if (kept.ends_with(space)) {
        kept.remove_suffix(space.size());
        return true;
      }
    }
    return false;
  };
  // The work is in the condition. Each true result has shortened the text, so the loop ends, at
  // the latest when nothing is left.
  while (trimOne()) {
  }
  return std::string(kept);
}

// The length is passed along, so the text needs no terminating zero and a piece cut by Bounded can
// be bound. SQLITE_TRANSIENT makes SQLite copy it, so the view may go away before the step.
int BindText(sqlite3_stmt* s, int index, std::string_view text) {
  return sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// With these two overloads Retried can look at the error of an outcome without knowing whether it
// is a plain Error or a Result.
const Error& ErrorOf(const Error& e) { return e; }
template <typename T>
const Error& ErrorOf(const Result<T>& r) {
  return r.error;
}

// Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

}  // namespace

// A call that met damage runs once more: the second run judges the file
// first and then works on whatever is the history afterwards, the same file
// found sound or the one that replaced a damaged file.
namespace {

// A failure of a call: the whole outcome when it is an Error, the error of
// an empty result otherwise.
void SetFailure(Error& outcome, Error error) { outcome = std::move(error); }
template <typename T>
void SetFailure(Result<T>& outcome, Error error) {
  // Replacing the whole result also throws away values read before the failure, which keeps the
  // rule that value is empty when error is set.
  outcome = {{}, std::move(error)};
}

}  // namespace

// The body returns an Error or a Result and may use connection_ freely, since it runs only after
// EnsureOpenLocked has succeeded. It must allow for being run twice, so it should build its result
// from scratch each time.
template <typename Body>
auto HistoryStore::Locked(const char* doing, Body body) -> decltype(body()) {
  using Outcome = decltype(body());
  // The mutex is taken inside the retried closure, so it is released between the two tries and
  // another thread's call may come in between.
  return Retried([&]() -> Outcome {
    Outcome outcome{};
    try {
      std::lock_guard lock(mutex_);
      // Declared after the lock and therefore destroyed before it: the end of the call is handled
      // while the mutex is still held, also when the body throws.
      const CallEnd end{this};
      if (Error opened = EnsureOpenLocked()) {
        SetFailure(outcome, std::move(opened));
      } else {
        outcome = body();
      }
    } catch (...) {
      // An exception becomes an ordinary failure here and replaces whatever the outcome held so
      // far.
      SetFailure(outcome, CaughtError(doing));
    }
    return outcome;
  });
}

template <typename Once>
auto HistoryStore::Retried(Once once) -> decltype(once()) {
  auto outcome = once();
  // One retry and no more: if the second run reports damage as well, the caller gets that error.
  // Repeating a write does not double it, because Fail has rolled back the transaction of the
  // first run.
  if (ErrorOf(outcome).code == ErrorCode::kCorrupt) outcome = once();
  return outcome;
}

// Nothing is opened here; the first call that goes through Locked does that, so a bad path shows
// up as that call's error.
HistoryStore::HistoryStore(std::string path, StoreOptions options) : path_(std::move(path)), options_(options) {}

// Defined in this file because destroying connection_ needs the complete Connection type.
HistoryStore::~HistoryStore() = default;

Error HistoryStore::Fail(int rc, const char* doing) {
  // The error is built before the ROLLBACK, since running another statement replaces the
  // connection's last error message.
  Error e = ErrorFrom(connection_ ? connection_->db.get() : nullptr, rc, doing);
  // Autocommit is off only inside a transaction. SQLite ends the transaction by itself on some
  // errors, and a ROLLBACK would then fail, so the state is asked for first. Without the rollback
  // the next BEGIN on this connection would be refused.
  if (connection_ && !sqlite3_get_autocommit(connection_->db.get())) Exec(connection_->db.get(), "ROLLBACK");
  // Statements of the connection may still be in use up the stack; the
  // connection is dropped when the call ends, and the file is judged before
  // anything else uses it.
  if (e.code == ErrorCode::kCorrupt) suspect_ = true;
  return e;
}

// Builds the connection in a local and hands it over only when every step has worked, so an early
// return closes the half-made one and leaves connection_ empty.
Error HistoryStore::OpenOnceLocked() {
  const std::string doing = "opening " + path_;
  auto c = std::make_unique<Connection>();
  sqlite3* raw = nullptr;
  // Starting with SQLITE_CANTOPEN lets the loop run its first round; any other result of the open
  // ends it.
  int rc = SQLITE_CANTOPEN;
  // Another program may rename a damaged file aside between the check of
  // the path and the open; the second round finds what took its place.
  for (int attempt = 0; attempt < 2 && (rc & 0xff) == SQLITE_CANTOPEN; ++attempt) {
    if (Error e = PrepareDatabaseFile(path_)) return e;
    c->db.reset();
    // There is no SQLITE_OPEN_CREATE, because PrepareDatabaseFile has made the file with private
    // permissions already. NOMUTEX is enough since mutex_ lets one call at a time use the
    // connection.
    rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    // SQLite usually hands out a handle even when opening fails. Taking it over before rc is
    // looked at gets it closed and keeps it alive for the error message.
    c->db.reset(raw);
  }
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  // SQLite falls back to reading only where the file or its folder cannot
  // be written; nothing could be saved then.
  if (sqlite3_db_readonly(raw, "main") == 1) {
    return {ErrorCode::kReadOnly, doing + ": " + std::string(ErrorCodeName(ErrorCode::kReadOnly))};
  }
  // From here on results can be extended codes, which is why comparisons with primary codes mask
  // the low byte.
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options_.busyTimeoutMs);

  // WAL lets a reader and a writer (the window and the command-line tool)
  // work at once. NORMAL sync in WAL mode never damages the file; a power
  // cut may only lose the last commits.
  rc = SwitchToWal(raw, options_.busyTimeoutMs);
  bool tooNew = false;
  if (rc == SQLITE_OK) rc = MigrateSchema(raw, kSchemaVersion, &tooNew);
  if (rc != SQLITE_OK) {
    // Set directly rather than through Fail, which works on connection_, and that is still empty
    // at this point.
    if (IsDamage(rc)) suspect_ = true;
    return ErrorFrom(raw, rc, doing);
  }
  if (tooNew) {
    return {ErrorCode::kTooNew, doing + ": " + std::string(ErrorCodeName(ErrorCode::kTooNew))};
  }

  struct {
    Statement* target;
    const char* sql;
  } statements[] = {
      {&c->findProduct, kFindProduct},
      {&c->addProduct, kAddProduct},
      {&c->addRecord, kAddRecord},
      {&c->products, kProducts},
      {&c->recordsOf, kRecordsOf},
      {&c->watch, kWatch},
      {&c->unwatch, kUnwatch},
      {&c->watched, kWatched},
      {&c->setName, kSetName},
      {&c->deleteRecords, kDeleteRecords},
      {&c->deleteProduct, kDeleteProduct},
      {&c->notices, kNotices},
      {&c->dismissNotice, kDismissNotice},
      {&c->dataVersion, kDataVersion},
      {&c->defaultAlertPercent, kDefaultAlertPercentSql},
      {&c->setDefaultAlertPercent, kSetDefaultAlertPercent},
      {&c->setAlertPercent, kSetAlertPercent},
      {&c->clearAlertPercent, kClearAlertPercent},
      {&c->addAlert, kAddAlert},
      {&c->keepAlerts, kKeepAlerts},
      {&c->recentAlerts, kRecentAlerts},
      {&c->alertsAfter, kAlertsAfter},
      {&c->lastAlertId, kLastAlertId},
      {&c->markSeen, kMarkSeen},
      {&c->markAllSeen, kMarkAllSeen},
      {&c->deleteAlerts, kDeleteAlerts},
  };
  // Preparing reads the schema, so damage can show up here too. The first failure ends the
  // opening, so a stored connection has all its statements.
  for (auto& [target, sql] : statements) {
    *target = Prepare(raw, sql, &rc);
    if (rc != SQLITE_OK) {
      if (IsDamage(rc)) suspect_ = true;
      return ErrorFrom(raw, rc, doing);
    }
  }
  connection_ = std::move(c);
  return {};
}

Error HistoryStore::EnsureOpenLocked() {
  // The usual path: an open connection is kept across calls as long as no damage was met.
  if (connection_ && !suspect_) return {};
  // Our own connection has to be closed first, or the judge could not get the file to itself and
  // would report it as in use.
  connection_.reset();
  // A damage error from a statement or from opening: judge the file, then
  // open whatever is at the path afterwards (the same file, or the fresh one
  // that holds what could be read from it).
  for (int round = 0; round < 2; ++round) {
    // Without earlier suspicion round 0 only opens; if that meets damage, round 1 judges and opens
    // again. With suspicion from the start both rounds judge before opening.
    if (suspect_) {
      Verdict verdict = JudgeAndRepair(path_, options_.busyTimeoutMs);
      // suspect_ stays set on these two outcomes, so nothing is written to the doubtful file and
      // the next call tries to judge it again.
      if (verdict.kind == Verdict::Kind::kInUse || verdict.kind == Verdict::Kind::kFailed) return verdict.error;
      suspect_ = false;
      // Kept until TakeDamage fetches it, since the call that happens to trigger the replacement
      // need not be the one that reports it.
      if (verdict.notice) damage_ = std::move(verdict.notice);
    }
    Error e = OpenOnceLocked();
    // Success and failures other than damage leave at once; another round only helps when opening
    // has just set suspect_.
    if (!e || !suspect_) return e;
  }
  return {ErrorCode::kCorrupt, "opening " + path_ + ": " + std::string(ErrorCodeName(ErrorCode::kCorrupt))};
}

// suspect_ itself is left set: it is what makes the next EnsureOpenLocked judge the file instead
// of just reopening it.
void HistoryStore::EndCallLocked() {
  // A connection that met damage holds its locks no longer than the call:
  // the file can only be judged once no connection has it open.
  if (suspect_) connection_.reset();
}

// The body has nothing to do, because Locked opens the file before running it.
Error HistoryStore::Open() {
  return Locked("opening the history", [] { return Error{}; });
}

// Bypasses Locked, so asking neither opens nor judges the file. The exchange empties damage_, so a
// notice is handed out once; DamageNotices reads the stored ones instead.
std::optional<DamageNotice> HistoryStore::TakeDamage() {
  std::lock_guard lock(mutex_);
  return std::exchange(damage_, std::nullopt);
}

Result<std::vector<DamageNotice>> HistoryStore::DamageNotices() {
  return Locked("reading the damage notices", [&] {
    Result<std::vector<DamageNotice>> result;
    StatementUse use(connection_->notices.get());
    sqlite3_stmt* s = use.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      DamageNotice& n = result.value.emplace_back();
      n.id = sqlite3_column_int64(s, 0);
      n.timeMs = sqlite3_column_int64(s, 1);
      n.keptAsidePath = ColumnText(s, 2);
      n.productsKept = sqlite3_column_int64(s, 3);
      n.recordsKept = sqlite3_column_int64(s, 4);
      n.recordsLost = sqlite3_column_int64(s, 5);
    }
    // The loop stops on anything but a row, so only SQLITE_DONE means the list is complete;
    // otherwise the part read so far is dropped.
    if (rc != SQLITE_DONE) {
      result.value.clear();
      result.error = Fail(rc, "reading the damage notices");
    }
    return result;
  });
}

Error HistoryStore::DismissDamageNotice(int64_t id) {
  return Locked("dismissing a damage notice", [&]() -> Error {
    StatementUse use(connection_->dismissNotice.get());
    sqlite3_bind_int64(use.get(), 1, id);
    const int rc = sqlite3_step(use.get());
    // An id that does not exist updates no row and still counts as success.
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "dismissing a damage notice");
  });
}

// The number changes when another connection commits to the file, not when this one does. It can
// only be compared with an earlier value from the same connection, so a reopening makes older
// values meaningless.
Result<int64_t> HistoryStore::DataVersion() {
  return Locked("reading the data version", [&] {
    Result<int64_t> result;
    StatementUse use(connection_->dataVersion.get());
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
      result.value = sqlite3_column_int64(use.get(), 0);
    } else {
      result.error = Fail(rc, "reading the data version");
    }
    return result;
  });
}

Error HistoryStore::Record(const QueryRecord& record) { return RecordBatch(std::span(&record, 1)); }

Error HistoryStore::RecordBatch(std::span<const QueryRecord> records) {
  return Locked("recording", [&]() -> Error { return RecordLocked(records); });
}

namespace {

// A product as recording sees it: its latest figure follows the records of
// the batch, so each record is compared with the one before it.
struct RecordedProduct {
  int64_t id = 0;
  bool watched = false;
  // Empty means the product follows the default threshold.
  std::optional<double> alertPercent;
  std::optional<int64_t> latestFigure;
  std::optional<int64_t> latestMs;
};

std::optional<double> ColumnReal(sqlite3_stmt* s, int column) {
  // The type has to be asked for first, because sqlite3_column_double turns NULL into 0.0, which
  // would look like a threshold of its own.
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(s, column);
}

// The default threshold as kept; kDefaultAlertPercent when none is, or
// when what is kept is not a usable number.
int ReadDefaultAlertPercent(sqlite3_stmt* statement, double* percent) {
  StatementUse use(statement);
  *percent = kDefaultAlertPercent;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    // Read before the value, as a conversion may change the reported type. SQLite columns can hold
    // text, which would convert to some number, so only real numbers are accepted.
    const int type = sqlite3_column_type(statement, 0);
    const double kept = sqlite3_column_double(statement, 0);
    if ((type == SQLITE_FLOAT || type == SQLITE_INTEGER) && std::isfinite(kept)) *percent = kept;
    return SQLITE_OK;
  }
  // SQLITE_DONE means no default was ever stored, and the value set at the top stands.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool ValidAlertPercent(double percent) {
  return std::isfinite(percent) && percent >= kMinAlertPercent && percent <= kMaxAlertPercent;
}

std::string AlertPercentRange() {
  char range[64];
  std::snprintf(range, sizeof range, "%g..%g", kMinAlertPercent, kMaxAlertPercent);
  return range;
}

// Steps an alert insert (`productId` 0: none) and returns SQLite's result.
int InsertAlert(sqlite3_stmt* statement, const Alert& a, int64_t productId) {
  StatementUse use(statement);
  sqlite3_bind_int64(statement, 1, a.timeMs);
  sqlite3_bind_int(statement, 2, static_cast<int>(a.kind));
  // Parameters left unbound are stored as NULL, so no binding may survive from an earlier use of
  // this statement. Without a product the figures and the threshold have no meaning and stay NULL.
  if (productId != 0) {
    sqlite3_bind_int64(statement, 3, productId);
    sqlite3_bind_int64(statement, 4, a.previousFigure);
    sqlite3_bind_int64(statement, 5, a.latestFigure);
    sqlite3_bind_double(statement, 6, a.thresholdPercent);
  }
  if (a.kind == AlertKind::kMostlyFailed) {
    sqlite3_bind_int64(statement, 7, a.failedLines);
    sqlite3_bind_int64(statement, 8, a.totalLines);
  }
  if (!a.detail.empty()) BindText(statement, 9, Bounded(a.detail, kMaxTextBytes));
  const int rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Drops all but the newest kKeptAlerts alerts.
int KeepNewestAlerts(sqlite3_stmt* statement) {
  StatementUse use(statement);
  // OFFSET skips this many of the newest ids and the delete starts at the next one. With ids 1 to
  // 5 and 3 to keep, the subquery gives 2, so 1 and 2 go. With no more alerts than the limit it
  // gives NULL, and comparing with NULL deletes nothing.
  sqlite3_bind_int64(statement, 1, kKeptAlerts);
  const int rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

Alert AlertFromRow(sqlite3_stmt* s) {
  Alert a;
  a.id = sqlite3_column_int64(s, 0);
  a.timeMs = sqlite3_column_int64(s, 1);
  // The kind is stored as its number, so changing the values of existing enumerators would change
  // the meaning of alerts already in the file.
  a.kind = static_cast<AlertKind>(sqlite3_column_int(s, 2));
  a.sku = ColumnText(s, 3);
  a.name = ColumnText(s, 4);
  // SQLite returns 0 for a NULL number, so an alert without a product comes back with figures of
  // 0; callers tell by the kind whether they mean anything.
  a.previousFigure = sqlite3_column_int64(s, 5);
  a.latestFigure = sqlite3_column_int64(s, 6);
  a.thresholdPercent = sqlite3_column_double(s, 7);
  a.failedLines = sqlite3_column_int64(s, 8);
  a.totalLines = sqlite3_column_int64(s, 9);
  a.detail = ColumnText(s, 10);
  a.seen = sqlite3_column_int(s, 11) != 0;
  return a;
}

// A range check that relies on the enumerators running without gaps from kRise to kRunSkipped; a
// kind added outside that range would be refused by AddAlert.
bool KnownKind(AlertKind kind) {
  const int k = static_cast<int>(kind);
  return k >= static_cast<int>(AlertKind::kRise) && k <= static_cast<int>(AlertKind::kRunSkipped);
}

}  // namespace

// The batch is one transaction: if SQLite fails on any record, none is kept. A SKU that is too
// long is only counted, so kInvalidInput at the end means that the other records were saved.
Error HistoryStore::RecordLocked(std::span<const QueryRecord> records) {
  Connection& c = *connection_;
  sqlite3* db = c.db.get();
  // IMMEDIATE takes the write lock first (waiting up to the busy timeout),
  // so the transaction never has to give up half-way for another writer.
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail(rc, "recording");
  // The keys are views of the SKUs inside records, which outlive this map. Each product is looked
  // up once, and its latest figure is then followed in memory.
  std::unordered_map<std::string_view, RecordedProduct> products;
  std::optional<double> defaultPercent;  // read when first needed
  bool alerted = false;
  int refused = 0;
  for (const QueryRecord& r : records) {
    // A line without a SKU has no product whose history it could join.
    if (r.sku.empty()) continue;
    if (r.sku.size() > kMaxSkuBytes) {
      ++refused;
      continue;
    }
    auto found = products.find(r.sku);
    if (found == products.end()) {
      RecordedProduct p;
      {
        // The row's columns are read inside this scope, while the statement is still in use; the
        // scope ends before a missing product is added.
        StatementUse find(c.findProduct.get());
        sqlite3_stmt* s = find.get();
        BindText(s, 1, r.sku);
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
          p = {sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1) != 0, ColumnReal(s, 2), ColumnInt(s, 3),
               ColumnInt(s, 4)};
        }
      }
      // SQLITE_DONE from the lookup means there is no such product. The new one keeps the defaults
      // of RecordedProduct, unwatched and without a latest figure, so it raises no alert in this
      // batch.
      if (rc == SQLITE_DONE) {
        StatementUse add(c.addProduct.get());
        BindText(add.get(), 1, r.sku);
        rc = sqlite3_step(add.get());
        p.id = sqlite3_last_insert_rowid(db);
      }
      // SQLITE_ROW stands for a product that was found and SQLITE_DONE for one just added. Any
      // failure, also that of the insert, leaves here before p.id is used.
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc, "recording");
      found = products.emplace(r.sku, p).first;
    }
    RecordedProduct& p = found->second;
    {
      StatementUse add(c.addRecord.get());
      sqlite3_stmt* s = add.get();
      sqlite3_bind_int64(s, 1, p.id);
      sqlite3_bind_int64(s, 2, r.timeMs);
      if (r.figure) sqlite3_bind_int64(s, 3, *r.figure);
      if (!r.figure && !r.failure.empty()) BindText(s, 4, Bounded(r.failure, kMaxTextBytes));
      // Stored only when it differs from the SKU; RecordsOf reads the NULL back as the SKU.
      if (r.inputLine != r.sku) BindText(s, 5, Bounded(r.inputLine, kMaxTextBytes));
      rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) return Fail(rc, "recording");
    }
    // A record older than the latest figure (one that arrived late) changes
    // neither the latest figure nor raises an alert; one of the same time
    // is recorded after it and becomes the latest.
    if (!r.figure || (p.latestMs && r.timeMs < *p.latestMs)) continue;
    // The first figure of a product has nothing to be compared with, so it never raises an alert.
    if (p.watched && p.latestFigure) {
      if (!p.alertPercent && !defaultPercent) {
        double percent = kDefaultAlertPercent;
        if ((rc = ReadDefaultAlertPercent(c.defaultAlertPercent.get(), &percent)) != SQLITE_OK) {
          return Fail(rc, "recording");
        }
        defaultPercent = percent;
      }
      const double threshold = p.alertPercent ? *p.alertPercent : *defaultPercent;
      // The comparison is with the figure just before, also within the batch: figures 100, 150,
      // 120 are judged as 100 to 150 and then 150 to 120. Small steps are therefore not added up.
      if (CrossesThreshold(*p.latestFigure, *r.figure, threshold)) {
        Alert a;
        a.timeMs = r.timeMs;
        a.kind = *r.figure > *p.latestFigure ? AlertKind::kRise : AlertKind::kFall;
        a.previousFigure = *p.latestFigure;
        a.latestFigure = *r.figure;
        a.thresholdPercent = threshold;
        if ((rc = InsertAlert(c.addAlert.get(), a, p.id)) != SQLITE_OK) return Fail(rc, "recording");
        alerted = true;
      }
    }
    // Updated whether or not the product is watched or an alert was raised, and only after the
    // comparison, which needs the previous figure.
    p.latestFigure = r.figure;
    p.latestMs = r.timeMs;
  }
  // Trimming once at the end is enough for the whole batch, and doing it before COMMIT means other
  // connections never see more than the limit because of it.
  if (alerted && (rc = KeepNewestAlerts(c.keepAlerts.get())) != SQLITE_OK) return Fail(rc, "recording");
  rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) return Fail(rc, "recording");
  if (refused > 0) {
    return {ErrorCode::kInvalidInput, "recording: " + std::to_string(refused) + " record(s) with a SKU longer than " +
                                          std::to_string(kMaxSkuBytes) + " bytes were not kept"};
  }
  return {};
}

Result<double> HistoryStore::DefaultAlertPercent() {
  return Locked("reading the alert threshold", [&] {
    Result<double> result;
    const int rc = ReadDefaultAlertPercent(connection_->defaultAlertPercent.get(), &result.value);
    // ReadDefaultAlertPercent puts the built-in default in the value before it can fail, so the
    // result is replaced as a whole to leave no usable-looking number beside an error.
    if (rc != SQLITE_OK) result = {{}, Fail(rc, "reading the alert threshold")};
    return result;
  });
}

Error HistoryStore::SetDefaultAlertPercent(double percent) {
  // Checked ahead of Locked, so a refused value never causes the file to be opened or judged.
  if (!ValidAlertPercent(percent)) {
    return {ErrorCode::kInvalidInput, "setting the alert threshold: not within " + AlertPercentRange() + "%"};
  }
  return Locked("setting the alert threshold", [&]() -> Error {
    StatementUse use(connection_->setDefaultAlertPercent.get());
    sqlite3_bind_double(use.get(), 1, percent);
    const int rc = sqlite3_step(use.get());
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "setting the alert threshold");
  });
}

Error HistoryStore::SetAlertPercent(const std::string& sku, std::optional<double> percent) {
  if (sku.empty() || sku.size() > kMaxSkuBytes) {
    return {ErrorCode::kInvalidInput, "setting a product's alert threshold: invalid SKU"};
  }
  if (percent && !ValidAlertPercent(*percent)) {
    return {ErrorCode::kInvalidInput, "setting a product's alert threshold: not within " + AlertPercentRange() + "%"};
  }
  return Locked("setting a product's alert threshold", [&]() -> Error {
    // Going back to the default adds no product that was never there.
    StatementUse use(percent ? connection_->setAlertPercent.get() : connection_->clearAlertPercent.get());
    BindText(use.get(), 1, sku);
    // Only the setting statement has a second parameter; the clearing one takes the SKU alone.
    if (percent) sqlite3_bind_double(use.get(), 2, *percent);
    const int rc = sqlite3_step(use.get());
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "setting a product's alert threshold");
  });
}

Result<int64_t> HistoryStore::AddAlert(const Alert& alert) {
  if (!KnownKind(alert.kind)) return {{}, {ErrorCode::kInvalidInput, "adding an alert: unknown kind"}};
  const bool ofProduct = IsProductAlert(alert.kind);
  if (ofProduct && (alert.sku.empty() || alert.sku.size() > kMaxSkuBytes)) {
    return {{}, {ErrorCode::kInvalidInput, "adding an alert: invalid SKU"}};
  }
  return Locked("adding an alert", [&] {
    Result<int64_t> result;
    Connection& c = *connection_;
    sqlite3* db = c.db.get();
    int rc = Exec(db, "BEGIN IMMEDIATE");
    // 0 tells InsertAlert that there is no product. It stays so for kinds that are not about a
    // product, whose sku is ignored.
    int64_t productId = 0;
    if (rc == SQLITE_OK && ofProduct) {
      {
        StatementUse find(c.findProduct.get());
        BindText(find.get(), 1, alert.sku);
        rc = sqlite3_step(find.get());
        if (rc == SQLITE_ROW) productId = sqlite3_column_int64(find.get(), 0);
      }
      if (rc == SQLITE_DONE) {
        StatementUse add(c.addProduct.get());
        BindText(add.get(), 1, alert.sku);
        rc = sqlite3_step(add.get());
        productId = sqlite3_last_insert_rowid(db);
      }
      // Found and added both count as success from here on, which lets the steps below share one
      // test; the first failure skips all that follow.
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK) rc = InsertAlert(c.addAlert.get(), alert, productId);
    // Read after the alert's insert, because the same function gave the product's id just above.
    if (rc == SQLITE_OK) result.value = sqlite3_last_insert_rowid(db);
    if (rc == SQLITE_OK) rc = KeepNewestAlerts(c.keepAlerts.get());
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    // Clears the id as well: when trimming or COMMIT fails the alert is rolled back and its id
    // refers to nothing.
    if (rc != SQLITE_OK) result = {{}, Fail(rc, "adding an alert")};
    return result;
  });
}

Result<std::vector<Alert>> HistoryStore::RecentAlerts(int64_t limit) {
  return Locked("reading the alerts", [&] {
    Result<std::vector<Alert>> result;
    StatementUse use(connection_->recentAlerts.get());
    sqlite3_stmt* s = use.get();
    // SQLite takes a negative LIMIT as no limit at all, so -1 would return every alert; raised to
    // 0 it returns none.
    sqlite3_bind_int64(s, 1, std::max<int64_t>(limit, 0));
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) result.value.push_back(AlertFromRow(s));
    if (rc != SQLITE_DONE) result = {{}, Fail(rc, "reading the alerts")};
    return result;
  });
}

// Started from what LastAlertId returned, this gives only alerts added since then.
Result<std::vector<Alert>> HistoryStore::AlertsAfter(int64_t id) {
  return Locked("reading the alerts", [&] {
    Result<std::vector<Alert>> result;
    StatementUse use(connection_->alertsAfter.get());
    sqlite3_stmt* s = use.get();
    sqlite3_bind_int64(s, 1, id);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) result.value.push_back(AlertFromRow(s));
    if (rc != SQLITE_DONE) result = {{}, Fail(rc, "reading the alerts")};
    return result;
  });
}

// Ids are not handed out again, so the stored sequence counts and not just the rows. If alert 7
// was deleted and 6 is the highest left, the answer is 7; a reader starting there misses nothing,
// as the next alert gets 8. With no alerts so far it is 0.
Result<int64_t> HistoryStore::LastAlertId() {
  return Locked("reading the alerts", [&] {
    Result<int64_t> result;
    StatementUse use(connection_->lastAlertId.get());
    const int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
      result.value = sqlite3_column_int64(use.get(), 0);
    } else {
      result.error = Fail(rc, "reading the alerts");
    }
    return result;
  });
}

Error HistoryStore::MarkAlertsSeen(const std::string& sku) {
  return Locked("marking alerts as seen", [&]() -> Error {
    // An empty SKU means all alerts. It is also the only way to mark those without a product,
    // since the other statement finds alerts by their product.
    StatementUse use(sku.empty() ? connection_->markAllSeen.get() : connection_->markSeen.get());
    if (!sku.empty()) BindText(use.get(), 1, sku);
    const int rc = sqlite3_step(use.get());
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "marking alerts as seen");
  });
}

std::optional<double> ChangePercent(const ProductSummary& product) {
  // No percentage exists without a previous figure or with one of 0, which would be a division by
  // zero.
  if (!product.change || !product.previousFigure || *product.previousFigure == 0) return std::nullopt;
  // Converted before multiplying, so the product cannot overflow an integer and fractions survive:
  // a change of 50 from 200 gives 25, one of -1 from 3 about -33.3.
  return static_cast<double>(*product.change) * 100.0 / static_cast<double>(*product.previousFigure);
}

Result<std::vector<ProductSummary>> HistoryStore::Products(const std::string& contains) {
  return Locked("reading the product list", [&] {
    Result<std::vector<ProductSummary>> result;
    StatementUse use(connection_->products.get());
    sqlite3_stmt* s = use.get();
    BindText(s, 1, contains);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      result.value.push_back(SummaryFromRow(s));
    }
    if (rc != SQLITE_DONE) {
      result.value.clear();
      result.error = Fail(rc, "reading the product list");
    }
    return result;
  });
}

Result<std::vector<QueryRecord>> HistoryStore::RecordsOf(std::span<const std::string> skus) {
  return Locked("reading records", [&] {
    Result<std::vector<QueryRecord>> result;
    sqlite3* db = connection_->db.get();
    // One read transaction: every product is read from the same moment.
    int rc = Exec(db, "BEGIN");
    // Records come grouped in the order of skus. An unknown SKU adds nothing, and one listed twice
    // has its records returned twice.
    for (const std::string& sku : skus) {
      if (rc != SQLITE_OK) break;
      StatementUse use(connection_->recordsOf.get());
      sqlite3_stmt* s = use.get();
      BindText(s, 1, sku);
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        QueryRecord& r = result.value.emplace_back();
        r.sku = sku;
        r.timeMs = sqlite3_column_int64(s, 0);
        r.figure = ColumnInt(s, 1);
        r.failure = ColumnText(s, 2);
        // NULL means the input line was the SKU itself, the counterpart of what RecordLocked
        // leaves out.
        r.inputLine = sqlite3_column_type(s, 3) == SQLITE_NULL ? sku : ColumnText(s, 3);
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // Ends the read transaction; left open, it would keep the connection on this old state of the
    // file and make the next BEGIN fail.
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
      result.value.clear();
      result.error = Fail(rc, "reading records");
    }
    return result;
  });
}

Error HistoryStore::SetWatched(const std::string& sku, bool watched) {
  if (sku.empty() || sku.size() > kMaxSkuBytes) return {ErrorCode::kInvalidInput, "watching: invalid SKU"};
  return Locked("changing the watch list", [&]() -> Error {
    // Watching adds a product that is not known yet, whereas unwatching an unknown one leaves the
    // table as it is.
    StatementUse use(watched ? connection_->watch.get() : connection_->unwatch.get());
    BindText(use.get(), 1, sku);
    const int rc = sqlite3_step(use.get());
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "changing the watch list");
  });
}

Result<std::vector<std::string>> HistoryStore::WatchedSkus() {
  return Locked("reading the watch list", [&] {
    Result<std::vector<std::string>> result;
    StatementUse use(connection_->watched.get());
    int rc;
    while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) result.value.push_back(ColumnText(use.get(), 0));
    if (rc != SQLITE_DONE) {
      result.value.clear();
      result.error = Fail(rc, "reading the watch list");
    }
    return result;
  });
}

Error HistoryStore::SetName(const std::string& sku, const std::string& name) {
  if (sku.empty() || sku.size() > kMaxSkuBytes) return {ErrorCode::kInvalidInput, "naming: invalid SKU"};
  const std::string kept = NormalName(name);
  // The limit applies to the trimmed name. A longer one is refused rather than cut, unlike failure
  // texts and input lines, which Bounded shortens.
  if (kept.size() > kMaxNameBytes) {
    return {ErrorCode::kInvalidInput, "naming: longer than " + std::to_string(kMaxNameBytes) + " bytes"};
  }
  return Locked("naming a product", [&]() -> Error {
    StatementUse use(connection_->setName.get());
    BindText(use.get(), 1, sku);
    // Left unbound for an empty name, so NULL is stored and any earlier name is removed.
    if (!kept.empty()) BindText(use.get(), 2, kept);
    const int rc = sqlite3_step(use.get());
    return rc == SQLITE_DONE ? Error{} : Fail(rc, "naming a product");
  });
}

Error HistoryStore::DeleteProducts(std::span<const std::string> skus) {
  return Locked("deleting products' history", [&]() -> Error {
    sqlite3* db = connection_->db.get();
    int rc = Exec(db, "BEGIN IMMEDIATE");
    for (const std::string& sku : skus) {
      // The product goes last, because the first two statements find their rows through it; once
      // it is gone their subquery yields NULL and they would delete nothing.
      for (sqlite3_stmt* s :
           {connection_->deleteAlerts.get(), connection_->deleteRecords.get(), connection_->deleteProduct.get()}) {
        // This leaves only the inner loop, but rc keeps the error, so the remaining SKUs are
        // passed over too, and Fail undoes what was already deleted. A failed BEGIN takes the same
        // way.
        if (rc != SQLITE_OK) break;
        StatementUse use(s);
        BindText(s, 1, sku);
        rc = sqlite3_step(s);
        // A delete that matches no row also ends in SQLITE_DONE, so unknown or repeated SKUs are
        // no error.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
    }
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    return rc == SQLITE_OK ? Error{} : Fail(rc, "deleting products' history");
  });
}

}  // namespace jdsales::history

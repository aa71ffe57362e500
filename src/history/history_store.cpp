#include "history/history_store.h"

#include <cerrno>
#include <chrono>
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

int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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
};

namespace {

// Two programs opening a new file at once both ask to switch it to WAL; the
// switch needs the file to itself, and SQLite answers the loser at once with
// SQLITE_BUSY instead of waiting, so the wait is done here, within the same
// busy timeout as every other write.
int SwitchToWal(sqlite3* db, int busyTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  for (;;) {
    const int rc = Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Statements of the open store, all bound by parameter.
constexpr const char* kFindProduct = "SELECT id FROM product WHERE sku = ?1";
constexpr const char* kAddProduct = "INSERT INTO product(sku) VALUES(?1)";
constexpr const char* kAddRecord =
    "INSERT INTO query_record(product_id, time_ms, seq, figure, failure, input_line) VALUES(?1, ?2,"
    " (SELECT coalesce(max(seq) + 1, 0) FROM query_record WHERE product_id = ?1 AND time_ms = ?2), ?3, ?4, ?5)";
constexpr const char* kProducts =
    "SELECT " JDSALES_SUMMARY_COLUMNS
    " FROM product WHERE ?1 = '' OR instr(sku, ?1) > 0 OR instr(name, ?1) > 0 ORDER BY length(sku), sku";
constexpr const char* kRecordsOf =
    "SELECT time_ms, figure, failure, input_line FROM query_record"
    " WHERE product_id = (SELECT id FROM product WHERE sku = ?1) ORDER BY time_ms, seq";
constexpr const char* kWatch =
    "INSERT INTO product(sku, watched) VALUES(?1, 1) ON CONFLICT(sku) DO UPDATE SET watched = 1";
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

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view Bounded(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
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
  constexpr std::string_view kSpaces[] = {" ", "\u3000"};  // ASCII and full-width
  std::string_view kept = line;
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
  while (trimOne()) {
  }
  return std::string(kept);
}

int BindText(sqlite3_stmt* s, int index, std::string_view text) {
  return sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

const Error& ErrorOf(const Error& e) { return e; }
template <typename T>
const Error& ErrorOf(const Result<T>& r) {
  return r.error;
}

bool IsDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

}  // namespace

// A call that met damage runs once more: the second run judges the file
// first and then works on whatever is the history afterwards, the same file
// found sound or the one that replaced a damaged file.
template <typename Once>
auto HistoryStore::Retried(Once once) -> decltype(once()) {
  auto outcome = once();
  if (ErrorOf(outcome).code == ErrorCode::kCorrupt) outcome = once();
  return outcome;
}

HistoryStore::HistoryStore(std::string path, StoreOptions options) : path_(std::move(path)), options_(options) {}

HistoryStore::~HistoryStore() = default;

Error HistoryStore::Fail(int rc, const char* doing) {
  Error e = ErrorFrom(connection_ ? connection_->db.get() : nullptr, rc, doing);
  if (connection_ && !sqlite3_get_autocommit(connection_->db.get())) Exec(connection_->db.get(), "ROLLBACK");
  // Statements of the connection may still be in use up the stack; the
  // connection is dropped when the call ends, and the file is judged before
  // anything else uses it.
  if (e.code == ErrorCode::kCorrupt) suspect_ = true;
  return e;
}

Error HistoryStore::OpenOnceLocked() {
  const std::string doing = "opening " + path_;
  auto c = std::make_unique<Connection>();
  sqlite3* raw = nullptr;
  int rc = SQLITE_CANTOPEN;
  // Another program may rename a damaged file aside between the check of
  // the path and the open; the second round finds what took its place.
  for (int attempt = 0; attempt < 2 && (rc & 0xff) == SQLITE_CANTOPEN; ++attempt) {
    if (Error e = PrepareDatabaseFile(path_)) return e;
    c->db.reset();
    rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    c->db.reset(raw);
  }
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  // SQLite falls back to reading only where the file or its folder cannot
  // be written; nothing could be saved then.
  if (sqlite3_db_readonly(raw, "main") == 1) {
    return {ErrorCode::kReadOnly, doing + ": " + std::string(ErrorCodeName(ErrorCode::kReadOnly))};
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options_.busyTimeoutMs);

  // WAL lets a reader and a writer (the window and the command-line tool)
  // work at once. NORMAL sync in WAL mode never damages the file; a power
  // cut may only lose the last commits.
  rc = SwitchToWal(raw, options_.busyTimeoutMs);
  bool tooNew = false;
  if (rc == SQLITE_OK) rc = MigrateSchema(raw, kSchemaVersion, &tooNew);
  if (rc != SQLITE_OK) {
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
  };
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
  if (connection_ && !suspect_) return {};
  connection_.reset();
  // A damage error from a statement or from opening: judge the file, then
  // open whatever is at the path afterwards (the same file, or the fresh one
  // that holds what could be read from it).
  for (int round = 0; round < 2; ++round) {
    if (suspect_) {
      Verdict verdict = JudgeAndRepair(path_, options_.busyTimeoutMs);
      if (verdict.kind == Verdict::Kind::kInUse || verdict.kind == Verdict::Kind::kFailed) return verdict.error;
      suspect_ = false;
      if (verdict.notice) damage_ = std::move(verdict.notice);
    }
    Error e = OpenOnceLocked();
    if (!e || !suspect_) return e;
  }
  return {ErrorCode::kCorrupt, "opening " + path_ + ": " + std::string(ErrorCodeName(ErrorCode::kCorrupt))};
}

void HistoryStore::EndCallLocked() {
  // A connection that met damage holds its locks no longer than the call:
  // the file can only be judged once no connection has it open.
  if (suspect_) connection_.reset();
}

Error HistoryStore::Open() {
  return Retried([&]() -> Error {
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      return EnsureOpenLocked();
    } catch (...) {
      return CaughtError("opening the history");
    }
  });
}

std::optional<DamageNotice> HistoryStore::TakeDamage() {
  std::lock_guard lock(mutex_);
  return std::exchange(damage_, std::nullopt);
}

Result<std::vector<DamageNotice>> HistoryStore::DamageNotices() {
  return Retried([&] {
    Result<std::vector<DamageNotice>> result;
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if ((result.error = EnsureOpenLocked())) return result;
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
      if (rc != SQLITE_DONE) {
        result.value.clear();
        result.error = Fail(rc, "reading the damage notices");
      }
    } catch (...) {
      result = {{}, CaughtError("reading the damage notices")};
    }
    return result;
  });
}

Error HistoryStore::DismissDamageNotice(int64_t id) {
  return Retried([&]() -> Error {
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if (Error e = EnsureOpenLocked()) return e;
      StatementUse use(connection_->dismissNotice.get());
      sqlite3_bind_int64(use.get(), 1, id);
      const int rc = sqlite3_step(use.get());
      return rc == SQLITE_DONE ? Error{} : Fail(rc, "dismissing a damage notice");
    } catch (...) {
      return CaughtError("dismissing a damage notice");
    }
  });
}

Result<int64_t> HistoryStore::DataVersion() {
  return Retried([&] {
    Result<int64_t> result;
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if ((result.error = EnsureOpenLocked())) return result;
      StatementUse use(connection_->dataVersion.get());
      const int rc = sqlite3_step(use.get());
      if (rc == SQLITE_ROW) {
        result.value = sqlite3_column_int64(use.get(), 0);
      } else {
        result.error = Fail(rc, "reading the data version");
      }
    } catch (...) {
      result = {{}, CaughtError("reading the data version")};
    }
    return result;
  });
}

Error HistoryStore::Record(const QueryRecord& record) { return RecordBatch(std::span(&record, 1)); }

Error HistoryStore::RecordBatch(std::span<const QueryRecord> records) {
  return Retried([&]() -> Error {
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if (Error e = EnsureOpenLocked()) return e;
      return RecordLocked(records);
    } catch (...) {
      return CaughtError("recording");
    }
  });
}

Error HistoryStore::RecordLocked(std::span<const QueryRecord> records) {
  Connection& c = *connection_;
  sqlite3* db = c.db.get();
  // IMMEDIATE takes the write lock first (waiting up to the busy timeout),
  // so the transaction never has to give up half-way for another writer.
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail(rc, "recording");
  std::unordered_map<std::string_view, int64_t> productIds;
  int refused = 0;
  for (const QueryRecord& r : records) {
    // A line without a SKU has no product whose history it could join.
    if (r.sku.empty()) continue;
    if (r.sku.size() > kMaxSkuBytes) {
      ++refused;
      continue;
    }
    auto found = productIds.find(r.sku);
    if (found == productIds.end()) {
      int64_t id = 0;
      {
        StatementUse find(c.findProduct.get());
        BindText(find.get(), 1, r.sku);
        rc = sqlite3_step(find.get());
        if (rc == SQLITE_ROW) id = sqlite3_column_int64(find.get(), 0);
      }
      if (rc == SQLITE_DONE) {
        StatementUse add(c.addProduct.get());
        BindText(add.get(), 1, r.sku);
        rc = sqlite3_step(add.get());
        id = sqlite3_last_insert_rowid(db);
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc, "recording");
      found = productIds.emplace(r.sku, id).first;
    }
    StatementUse add(c.addRecord.get());
    sqlite3_stmt* s = add.get();
    sqlite3_bind_int64(s, 1, found->second);
    sqlite3_bind_int64(s, 2, r.timeMs);
    if (r.figure) sqlite3_bind_int64(s, 3, *r.figure);
    if (!r.figure && !r.failure.empty()) BindText(s, 4, Bounded(r.failure, kMaxTextBytes));
    if (r.inputLine != r.sku) BindText(s, 5, Bounded(r.inputLine, kMaxTextBytes));
    rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Fail(rc, "recording");
  }
  rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) return Fail(rc, "recording");
  if (refused > 0) {
    return {ErrorCode::kInvalidInput, "recording: " + std::to_string(refused) + " record(s) with a SKU longer than " +
                                          std::to_string(kMaxSkuBytes) + " bytes were not kept"};
  }
  return {};
}

std::optional<double> ChangePercent(const ProductSummary& product) {
  if (!product.change || !product.previousFigure || *product.previousFigure == 0) return std::nullopt;
  return static_cast<double>(*product.change) * 100.0 / static_cast<double>(*product.previousFigure);
}

Result<std::vector<ProductSummary>> HistoryStore::Products(const std::string& contains) {
  return Retried([&] {
    Result<std::vector<ProductSummary>> result;
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if ((result.error = EnsureOpenLocked())) return result;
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
    } catch (...) {
      result = {{}, CaughtError("reading the product list")};
    }
    return result;
  });
}

Result<std::vector<QueryRecord>> HistoryStore::RecordsOf(std::span<const std::string> skus) {
  return Retried([&] {
    Result<std::vector<QueryRecord>> result;
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if ((result.error = EnsureOpenLocked())) return result;
      sqlite3* db = connection_->db.get();
      // One read transaction: every product is read from the same moment.
      int rc = Exec(db, "BEGIN");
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
          r.inputLine = sqlite3_column_type(s, 3) == SQLITE_NULL ? sku : ColumnText(s, 3);
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
      if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
      if (rc != SQLITE_OK) {
        result.value.clear();
        result.error = Fail(rc, "reading records");
      }
    } catch (...) {
      result = {{}, CaughtError("reading records")};
    }
    return result;
  });
}

Error HistoryStore::SetWatched(const std::string& sku, bool watched) {
  return Retried([&]() -> Error {
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if (sku.empty() || sku.size() > kMaxSkuBytes) return {ErrorCode::kInvalidInput, "watching: invalid SKU"};
      if (Error e = EnsureOpenLocked()) return e;
      StatementUse use(watched ? connection_->watch.get() : connection_->unwatch.get());
      BindText(use.get(), 1, sku);
      const int rc = sqlite3_step(use.get());
      return rc == SQLITE_DONE ? Error{} : Fail(rc, "changing the watch list");
    } catch (...) {
      return CaughtError("changing the watch list");
    }
  });
}

Result<std::vector<std::string>> HistoryStore::WatchedSkus() {
  return Retried([&] {
    Result<std::vector<std::string>> result;
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if ((result.error = EnsureOpenLocked())) return result;
      StatementUse use(connection_->watched.get());
      int rc;
      while ((rc = sqlite3_step(use.get())) == SQLITE_ROW) result.value.push_back(ColumnText(use.get(), 0));
      if (rc != SQLITE_DONE) {
        result.value.clear();
        result.error = Fail(rc, "reading the watch list");
      }
    } catch (...) {
      result = {{}, CaughtError("reading the watch list")};
    }
    return result;
  });
}

Error HistoryStore::SetName(const std::string& sku, const std::string& name) {
  return Retried([&]() -> Error {
    try {
      if (sku.empty() || sku.size() > kMaxSkuBytes) return {ErrorCode::kInvalidInput, "naming: invalid SKU"};
      const std::string kept = NormalName(name);
      if (kept.size() > kMaxNameBytes) {
        return {ErrorCode::kInvalidInput, "naming: longer than " + std::to_string(kMaxNameBytes) + " bytes"};
      }
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if (Error e = EnsureOpenLocked()) return e;
      StatementUse use(connection_->setName.get());
      BindText(use.get(), 1, sku);
      if (!kept.empty()) BindText(use.get(), 2, kept);
      const int rc = sqlite3_step(use.get());
      return rc == SQLITE_DONE ? Error{} : Fail(rc, "naming a product");
    } catch (...) {
      return CaughtError("naming a product");
    }
  });
}

Error HistoryStore::DeleteProducts(std::span<const std::string> skus) {
  return Retried([&]() -> Error {
    try {
      std::lock_guard lock(mutex_);
      const CallEnd end{this};
      if (Error e = EnsureOpenLocked()) return e;
      sqlite3* db = connection_->db.get();
      int rc = Exec(db, "BEGIN IMMEDIATE");
      for (const std::string& sku : skus) {
        for (sqlite3_stmt* s : {connection_->deleteRecords.get(), connection_->deleteProduct.get()}) {
          if (rc != SQLITE_OK) break;
          StatementUse use(s);
          BindText(s, 1, sku);
          rc = sqlite3_step(s);
          if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
      }
      if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
      return rc == SQLITE_OK ? Error{} : Fail(rc, "deleting products' history");
    } catch (...) {
      return CaughtError("deleting products' history");
    }
  });
}

}  // namespace jdsales::history

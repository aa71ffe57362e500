#include "history/product_pages.h"

#include <array>
#include <exception>
#include <utility>

#include "history/schema.h"
#include "history/sqlite_util.h"
#include "history/summary_row.h"

namespace jdsales::history {

struct ProductPages::Connection {
  Database db;
  Statement row;
  Statement sku;
  Statement dataVersion;
  // [order][descending][filtered], prepared when first used.
  std::array<std::array<std::array<std::vector<Statement>, 2>, 2>, kProductOrderCount> orders;
};

namespace {

struct OrderIndex {
  const char* index;
  const char* value;  // what the order sorts by before the SKU; empty for the SKU itself
  bool mayBeMissing;  // whether some products have no value to sort by
};

// Each order reads its index of schema version 5 from end to end; the SQL
// names the index so that a plan that sorts a million rows never happens
// quietly, and the ORDER BY repeats the index's columns so SQLite knows it
// needs no sort. Products without a value are read by a second statement
// over the same index, so they come last whichever way the list is sorted.
constexpr OrderIndex kOrders[] = {
    {"product_by_sku", "", false},
    {"product_by_watched", "watched", false},
    {"product_by_latest", "latest_figure", true},
    {"product_by_previous", "previous_figure", true},
    {"product_by_change", "latest_figure - previous_figure", true},
    {"product_by_time", "coalesce(latest_ms, last_queried_ms)", true},
    {"product_by_count", "query_count", false},
    {"product_by_change_percent", "(latest_figure - previous_figure) * 100.0 / nullif(previous_figure, 0)", true},
    {"product_by_name", "name", true},
};
static_assert(std::size(kOrders) == kProductOrderCount);

}  // namespace

std::vector<std::string> ProductOrderSql(ProductOrder order, bool descending, bool filtered) {
  const OrderIndex& o = kOrders[static_cast<int>(order)];
  const char* direction = descending ? " DESC" : "";
  const std::string bySku = std::string("length(sku)") + direction + ", sku" + direction;
  const std::string byValue = *o.value ? std::string(o.value) + direction + ", " + bySku : bySku;
  const std::string filter = filtered ? "(instr(sku, ?1) > 0 OR instr(name, ?1) > 0)" : "";
  auto statement = [&](std::string condition, const std::string& orderBy) {
    if (!filter.empty()) condition += (condition.empty() ? "" : " AND ") + filter;
    return std::string("SELECT id FROM product INDEXED BY ") + o.index +
           (condition.empty() ? "" : " WHERE " + condition) + " ORDER BY " + orderBy;
  };
  if (!o.mayBeMissing) return {statement("", byValue)};
  // Among the products without a value only the SKU orders them; naming the
  // value there too would have SQLite sort where an expression is the key.
  return {statement(std::string(o.value) + " IS NOT NULL", byValue),
          statement(std::string(o.value) + " IS NULL", bySku)};
}

namespace {

constexpr const char* kRow = "SELECT " JDSALES_SUMMARY_COLUMNS " FROM product WHERE id = ?1";
constexpr const char* kSku = "SELECT sku FROM product WHERE id = ?1";
constexpr const char* kDataVersion = "PRAGMA data_version";

// Reads every row of `ids` with `s` in one read transaction, handing each
// stepped row (or null for an id without one) to `take`.
template <typename Take>
int ReadEach(sqlite3* db, sqlite3_stmt* s, std::span<const int64_t> ids, Take take) {
  int rc = Exec(db, "BEGIN");
  for (const int64_t id : ids) {
    if (rc != SQLITE_OK) break;
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, id);
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
      take(rc == SQLITE_ROW ? s : nullptr);
      rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  return rc;
}

}  // namespace

ProductPages::ProductPages(std::string path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs) {}

ProductPages::~ProductPages() = default;

Error ProductPages::Fail(int rc, const char* doing) {
  sqlite3* db = connection_ ? connection_->db.get() : nullptr;
  Error e = ErrorFrom(db, rc, doing);
  if (db && !sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
  // A damaged file is the store's to set aside; this reads the one that
  // replaces it once it is there.
  if (e.code == ErrorCode::kCorrupt) connection_.reset();
  return e;
}

Result<int64_t> ProductPages::DataVersion() {
  Result<int64_t> result;
  try {
    if ((result.error = EnsureOpen())) return result;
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
}

bool ProductPages::Replaced() {
  if (!connection_) return false;
  int moved = 0;
  return sqlite3_file_control(connection_->db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved;
}

Error ProductPages::EnsureOpen() {
  if (Replaced()) connection_.reset();
  if (connection_) return {};
  const std::string doing = "opening " + path_ + " to read the product list";
  auto c = std::make_unique<Connection>();
  sqlite3* raw = nullptr;
  // Never SQLITE_OPEN_CREATE: only the store makes the file, with its mode
  // and schema. Read-write all the same, so that this connection may recover
  // or fold the WAL like any other.
  int rc =
      sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  c->db.reset(raw);
  if (rc != SQLITE_OK && sqlite3_extended_errcode(raw) == SQLITE_CANTOPEN_SYMLINK) {
    return {ErrorCode::kSymlink, doing + ": " + std::string(ErrorCodeName(ErrorCode::kSymlink))};
  }
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, busyTimeoutMs_);
  const int version = SchemaVersion(raw, &rc);
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  if (version > kSchemaVersion) {
    return {ErrorCode::kTooNew, doing + ": " + std::string(ErrorCodeName(ErrorCode::kTooNew))};
  }
  if (version < kSchemaVersion) {
    return {ErrorCode::kCannotOpen, doing + ": the file is not at schema version " + std::to_string(kSchemaVersion)};
  }
  c->row = Prepare(raw, kRow, &rc);
  if (rc == SQLITE_OK) c->sku = Prepare(raw, kSku, &rc);
  if (rc == SQLITE_OK) c->dataVersion = Prepare(raw, kDataVersion, &rc);
  if (rc != SQLITE_OK) return ErrorFrom(raw, rc, doing);
  connection_ = std::move(c);
  return {};
}

Result<std::vector<int64_t>> ProductPages::Order(ProductOrder order, bool descending, const std::string& contains) {
  Result<std::vector<int64_t>> result;
  try {
    if ((result.error = EnsureOpen())) return result;
    const bool filtered = !contains.empty();
    std::vector<Statement>& statements = connection_->orders[static_cast<int>(order)][descending][filtered];
    sqlite3* db = connection_->db.get();
    int rc = SQLITE_OK;
    if (statements.empty()) {
      for (const std::string& sql : ProductOrderSql(order, descending, filtered)) {
        statements.push_back(Prepare(db, sql.c_str(), &rc));
        if (rc != SQLITE_OK) {
          statements.clear();  // made again next time
          result.error = Fail(rc, "reading the product list's order");
          return result;
        }
      }
    }
    // One read transaction: the parts are read from the same moment.
    rc = Exec(db, "BEGIN");
    for (Statement& s : statements) {
      if (rc != SQLITE_OK) break;
      StatementUse use(s.get());
      if (filtered) {
        sqlite3_bind_text(s.get(), 1, contains.data(), static_cast<int>(contains.size()), SQLITE_TRANSIENT);
      }
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) result.value.push_back(sqlite3_column_int64(s.get(), 0));
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
      result.value = {};
      result.error = Fail(rc, "reading the product list's order");
    }
  } catch (...) {
    result = {{}, CaughtError("reading the product list's order")};
  }
  return result;
}

Result<std::vector<std::optional<ProductSummary>>> ProductPages::Rows(std::span<const int64_t> ids) {
  Result<std::vector<std::optional<ProductSummary>>> result;
  try {
    if ((result.error = EnsureOpen())) return result;
    result.value.reserve(ids.size());
    const int rc = ReadEach(connection_->db.get(), connection_->row.get(), ids, [&](sqlite3_stmt* s) {
      std::optional<ProductSummary>& row = result.value.emplace_back();
      if (!s) return;
      row = SummaryFromRow(s);
    });
    if (rc != SQLITE_OK) {
      result.value = {};
      result.error = Fail(rc, "reading the product list");
    }
  } catch (...) {
    result = {{}, CaughtError("reading the product list")};
  }
  return result;
}

Result<std::vector<std::string>> ProductPages::Skus(std::span<const int64_t> ids) {
  Result<std::vector<std::string>> result;
  try {
    if ((result.error = EnsureOpen())) return result;
    result.value.reserve(ids.size());
    const int rc = ReadEach(connection_->db.get(), connection_->sku.get(), ids, [&](sqlite3_stmt* s) {
      if (s) result.value.push_back(ColumnText(s, 0));
    });
    if (rc != SQLITE_OK) {
      result.value = {};
      result.error = Fail(rc, "reading SKUs");
    }
  } catch (...) {
    result = {{}, CaughtError("reading SKUs")};
  }
  return result;
}

}  // namespace jdsales::history

/*
 * Copies rows from one SQLite connection to another, skipping what cannot be read from the first
 * and stopping at the first failed write to the second. SalvageRows collects the products in
 * memory, inserts each with its records, then copies notices, settings and alerts. Rows are read
 * through Walk, which hides failures, so the larger tables are walked in both directions and
 * overlaps are dropped by a map key or INSERT OR IGNORE. Products must go in first: the triggers
 * on records and alerts update the product row, and an alert is kept only if its product is
 * already there.
 */
#include "history/salvage.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/sqlite_util.h"

namespace jdsales::history {
namespace {

// queryCount is not written to the new file, where the insert trigger counts afresh; it serves
// only to estimate the lost records.
struct Product {
  std::string sku;
  int64_t watched = 0;
  int64_t queryCount = 0;
  std::optional<std::string> name;
  std::optional<double> alertPercent;
};

// Runs `sql` (one optional integer parameter) and hands each row to `row`
// until the statement ends or fails; a failure only ends the walk.
template <typename Row>
void Walk(sqlite3* db, const char* sql, std::optional<int64_t> parameter, Row row) {
  // A missing table, column or index already fails at this point, so the caller simply sees no
  // rows.
  int rc = SQLITE_OK;
  Statement s = Prepare(db, sql, &rc);
  if (rc != SQLITE_OK) return;
  if (parameter) sqlite3_bind_int64(s.get(), 1, *parameter);
  while (sqlite3_step(s.get()) == SQLITE_ROW) row(s.get());
}

// Preparing resolves the name against the schema, so the statement need not be stepped. The name
// is pasted into the SQL and must be a plain identifier. Any other prepare failure also counts as
// a missing column.
bool HasColumn(sqlite3* db, const char* column) {
  int rc = SQLITE_OK;
  Prepare(db, (std::string("SELECT ") + column + " FROM product LIMIT 0").c_str(), &rc);
  return rc == SQLITE_OK;
}

std::optional<double> OptionalReal(sqlite3_stmt* s, int column) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(s, column);
}

// ColumnText turns NULL into an empty string, so the type is checked first to keep an unnamed
// product apart from an empty name.
std::optional<std::string> OptionalText(sqlite3_stmt* s, int column) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  return ColumnText(s, column);
}

// The product table walked from both ends, and the SKU index (which holds
// each product's id) for the rows between two bad pages. The summary, name
// and threshold columns may be missing in a file of an old schema.
std::map<int64_t, Product> ReadProducts(sqlite3* db) {
  std::map<int64_t, Product> products;
  // A missing column is replaced by a constant, which keeps the positions 0 to 5 that `keep` reads
  // the same for every schema.
  const std::string columns = std::string("id, sku, watched, ") + (HasColumn(db, "query_count") ? "query_count" : "0") +
                              ", " + (HasColumn(db, "name") ? "name" : "NULL") + ", " +
                              (HasColumn(db, "alert_percent") ? "alert_percent" : "NULL");
  auto keep = [&](sqlite3_stmt* s) {
    products[sqlite3_column_int64(s, 0)] = {ColumnText(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3),
                                            OptionalText(s, 4), OptionalReal(s, 5)};
  };
  // If ids 101 to 200 of 300 sit on a bad page, this walk yields 1 to 100, the next one 300 down
  // to 201, and the index walks can still supply the ids and SKUs between.
  Walk(db, ("SELECT " + columns + " FROM product ORDER BY id").c_str(), std::nullopt, keep);
  Walk(db, ("SELECT " + columns + " FROM product ORDER BY id DESC").c_str(), std::nullopt, keep);
  auto keepIndexed = [&](sqlite3_stmt* s) {
    const int64_t id = sqlite3_column_int64(s, 0);
    // The index holds only SKU and id, so a full row already read must not be overwritten. The
    // zero query count means such a product adds nothing to the estimate of lost records.
    if (products.count(id) == 0) products[id] = {ColumnText(s, 1), 0, 0, std::nullopt, std::nullopt};
  };
  // The automatic index of the UNIQUE constraint on sku answers this query alone, without touching
  // the table's damaged pages.
  Walk(db, "SELECT id, sku FROM product INDEXED BY sqlite_autoindex_product_1 ORDER BY sku", std::nullopt, keepIndexed);
  Walk(db, "SELECT id, sku FROM product INDEXED BY sqlite_autoindex_product_1 ORDER BY sku DESC", std::nullopt,
       keepIndexed);
  return products;
}

struct Record {
  int64_t timeMs;
  int64_t seq;
  std::optional<int64_t> figure;
  std::optional<std::string> failure;
  std::optional<std::string> inputLine;
};

// One product's records, read from the oldest end and then from the newest
// until the walks meet or fail.
std::map<std::pair<int64_t, int64_t>, Record> ReadRecords(sqlite3* db, int64_t productId) {
  std::map<std::pair<int64_t, int64_t>, Record> records;
  auto keep = [&](sqlite3_stmt* s) {
    Record r{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), ColumnInt(s, 2), OptionalText(s, 3),
             OptionalText(s, 4)};
    // time_ms and seq identify a record within one product, so emplace ignores a record the second
    // walk meets again.
    records.emplace(std::pair(r.timeMs, r.seq), std::move(r));
  };
  constexpr const char* kColumns = "SELECT time_ms, seq, figure, failure, input_line FROM query_record";
  Walk(db, (std::string(kColumns) + " WHERE product_id = ?1 ORDER BY time_ms, seq").c_str(), productId, keep);
  Walk(db, (std::string(kColumns) + " WHERE product_id = ?1 ORDER BY time_ms DESC, seq DESC").c_str(), productId, keep);
  return records;
}

// SQLITE_TRANSIENT makes SQLite copy the text. Callers passing a plain string create a temporary
// optional that is gone before the statement is stepped.
int BindOptional(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
  if (!text) return sqlite3_bind_null(s, index);
  return sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
}

// Clearing the bindings sets all parameters back to NULL, so a caller may leave an absent value
// unbound without inheriting the previous row's.
int StepOnce(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int CopyNotices(sqlite3* damaged, sqlite3* fresh) {
  int rc = SQLITE_OK;
  Statement add = Prepare(fresh,
                          "INSERT INTO damage_notice(time_ms, kept_aside, products_kept, records_kept, records_lost)"
                          " VALUES(?1, ?2, ?3, ?4, ?5)",
                          &rc);
  if (rc != SQLITE_OK) return rc;
  Walk(damaged,
       "SELECT time_ms, kept_aside, products_kept, records_kept, records_lost FROM damage_notice"
       " WHERE NOT dismissed ORDER BY id",
       std::nullopt, [&](sqlite3_stmt* s) {
         // Walk cannot be stopped from here, so after a failed write the remaining rows are read
         // but ignored, and the first error code survives.
         if (rc != SQLITE_OK) return;
         // Columns 0, 2, 3 and 4 go to parameters 1, 3, 4 and 5; the text in column 1 is bound
         // separately.
         for (int i : {0, 2, 3, 4}) sqlite3_bind_int64(add.get(), i + 1, sqlite3_column_int64(s, i));
         BindOptional(add.get(), 2, ColumnText(s, 1));
         rc = StepOnce(add.get());
       });
  return rc;
}

// The settings, and the alerts walked from both ends. An alert of a
// product that was not kept goes with it. A file of an old schema has
// neither table: the walks find none and copy nothing.
int CopyAlerts(sqlite3* damaged, sqlite3* fresh) {
  int rc = SQLITE_OK;
  Statement addSetting = Prepare(fresh, "INSERT OR IGNORE INTO setting(name, value) VALUES(?1, ?2)", &rc);
  if (rc != SQLITE_OK) return rc;
  Walk(damaged, "SELECT name, value FROM setting", std::nullopt, [&](sqlite3_stmt* s) {
    if (rc != SQLITE_OK) return;
    // The value column has no declared type, so binding the value itself carries over its storage
    // class unchanged.
    sqlite3_bind_value(addSetting.get(), 1, sqlite3_column_value(s, 0));
    sqlite3_bind_value(addSetting.get(), 2, sqlite3_column_value(s, 1));
    rc = StepOnce(addSetting.get());
  });
  if (rc != SQLITE_OK) return rc;
  constexpr const char* kColumns =
      "id, time_ms, kind, product_id, previous_figure, latest_figure, threshold, failed_lines, total_lines, detail, "
      "seen";
  // Alerts keep their ids, so OR IGNORE drops those the second walk repeats. An ignored or
  // filtered row still steps to SQLITE_DONE and is no error. The insert trigger rebuilds each
  // product's unseen count.
  Statement addAlert = Prepare(fresh,
                               (std::string("INSERT OR IGNORE INTO alert(") + kColumns +
                                ") SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11"
                                " WHERE ?4 IS NULL OR EXISTS (SELECT 1 FROM product WHERE id = ?4)")
                                   .c_str(),
                               &rc);
  if (rc != SQLITE_OK) return rc;
  auto keep = [&](sqlite3_stmt* s) {
    if (rc != SQLITE_OK) return;
    for (int i = 0; i < 11; ++i) sqlite3_bind_value(addAlert.get(), i + 1, sqlite3_column_value(s, i));
    rc = StepOnce(addAlert.get());
  };
  Walk(damaged, (std::string("SELECT ") + kColumns + " FROM alert ORDER BY id").c_str(), std::nullopt, keep);
  Walk(damaged, (std::string("SELECT ") + kColumns + " FROM alert ORDER BY id DESC").c_str(), std::nullopt, keep);
  return rc;
}

}  // namespace

int SalvageRows(sqlite3* damaged, sqlite3* fresh, SalvageCounts* counts) {
  *counts = {};
  const std::map<int64_t, Product> products = ReadProducts(damaged);
  int rc = SQLITE_OK;
  Statement addProduct = Prepare(
      fresh, "INSERT OR IGNORE INTO product(id, sku, watched, name, alert_percent) VALUES(?1, ?2, ?3, ?4, ?5)", &rc);
  if (rc != SQLITE_OK) return rc;
  // The insert trigger brings each product's summary up to date.
  Statement addRecord = Prepare(fresh,
                                "INSERT OR IGNORE INTO query_record(product_id, time_ms, seq, figure, failure,"
                                " input_line) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                                &rc);
  if (rc != SQLITE_OK) return rc;
  int64_t counted = 0;
  // The map runs in ascending id order, so when two ids carry one SKU, the lower id is kept.
  for (const auto& [id, product] : products) {
    sqlite3_bind_int64(addProduct.get(), 1, id);
    BindOptional(addProduct.get(), 2, product.sku);
    sqlite3_bind_int64(addProduct.get(), 3, product.watched);
    BindOptional(addProduct.get(), 4, product.name);
    if (product.alertPercent) sqlite3_bind_double(addProduct.get(), 5, *product.alertPercent);
    if ((rc = StepOnce(addProduct.get())) != SQLITE_OK) return rc;
    // This must be read before the next write to `fresh`, which would replace the count.
    if (sqlite3_changes(fresh) == 0) continue;  // a SKU read twice under two ids
    ++counts->productsKept;
    int64_t kept = 0;
    for (const auto& [key, r] : ReadRecords(damaged, id)) {
      sqlite3_stmt* s = addRecord.get();
      sqlite3_bind_int64(s, 1, id);
      sqlite3_bind_int64(s, 2, r.timeMs);
      sqlite3_bind_int64(s, 3, r.seq);
      if (r.figure) sqlite3_bind_int64(s, 4, *r.figure);
      BindOptional(s, 5, r.failure);
      BindOptional(s, 6, r.inputLine);
      if ((rc = StepOnce(s)) != SQLITE_OK) return rc;
      ++kept;
    }
    counts->recordsKept += kept;
    // A count of 120 with 100 records read adds 20. A count of 0, from an old schema or an
    // index-only row, adds nothing rather than a negative number.
    counted += product.queryCount > kept ? product.queryCount - kept : 0;
  }
  counts->recordsLost = counted;
  if (products.empty()) {
    // Nothing read: either the file held no products or none could be read.
    bool knownEmpty = false;
    // If the count itself cannot be read, the callback never runs and the flag stays false, which
    // reports the loss as unknown.
    Walk(damaged, "SELECT count(*) FROM product", std::nullopt,
         [&](sqlite3_stmt* s) { knownEmpty = sqlite3_column_int64(s, 0) == 0; });
    if (!knownEmpty) counts->recordsLost = -1;
  }
  if ((rc = CopyNotices(damaged, fresh)) != SQLITE_OK) return rc;
  return CopyAlerts(damaged, fresh);
}

}  // namespace jdsales::history

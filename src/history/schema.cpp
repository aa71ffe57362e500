#include "history/schema.h"

#include <string>

#include "history/sqlite_util.h"

namespace jdsales::history {
namespace {

// A record's key is its product, time and a sequence number for records of
// one product within the same millisecond. WITHOUT ROWID keeps each record
// in the one b-tree that also serves the per-product reads, with no rowid or
// second index to pay for. input_line is NULL when it equals the SKU and
// failure is NULL when there is a figure: a plain repeated query costs about
// twenty bytes.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE product(
  id INTEGER PRIMARY KEY,
  sku TEXT NOT NULL UNIQUE,
  watched INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE query_record(
  product_id INTEGER NOT NULL,
  time_ms INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  figure INTEGER,
  failure TEXT,
  input_line TEXT,
  PRIMARY KEY(product_id, time_ms, seq)
) WITHOUT ROWID;
)sql";

// The latest and previous figure are found from the newest end of the
// product's records, so a record that arrives late (another program's clock,
// a batch recorded after a single query) still lands in its place.
#define JDSALES_NTH_FIGURE(column, pid, offset)                  \
  "(SELECT " column " FROM query_record WHERE product_id = " pid \
  " AND figure IS NOT NULL ORDER BY time_ms DESC, seq DESC LIMIT 1 OFFSET " offset ")"

#define JDSALES_SUMMARY_OF(pid)                                                                   \
  "latest_ms = " JDSALES_NTH_FIGURE("time_ms", pid, "0") ", latest_figure = " JDSALES_NTH_FIGURE( \
      "figure", pid, "0") ", previous_figure = " JDSALES_NTH_FIGURE("figure", pid, "1")

constexpr const char* kVersion2 =
    "ALTER TABLE product ADD COLUMN query_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE product ADD COLUMN last_queried_ms INTEGER;"
    "ALTER TABLE product ADD COLUMN latest_ms INTEGER;"
    "ALTER TABLE product ADD COLUMN latest_figure INTEGER;"
    "ALTER TABLE product ADD COLUMN previous_figure INTEGER;"
    "UPDATE product SET query_count = (SELECT count(*) FROM query_record WHERE product_id = product.id),"
    " last_queried_ms = (SELECT max(time_ms) FROM query_record WHERE product_id = product.id), " JDSALES_SUMMARY_OF(
        "product.id") ";"
    "CREATE TRIGGER query_record_added AFTER INSERT ON query_record BEGIN"
    " UPDATE product SET query_count = query_count + 1,"
    " last_queried_ms = max(coalesce(last_queried_ms, NEW.time_ms), NEW.time_ms)"
    " WHERE id = NEW.product_id;"
    " UPDATE product SET " JDSALES_SUMMARY_OF("NEW.product_id") " WHERE id = NEW.product_id AND NEW.figure IS NOT NULL;"
    " END;";

#undef JDSALES_SUMMARY_OF
#undef JDSALES_NTH_FIGURE

// A damaged file that was set aside, noted in the file that replaced it
// until the user has read it.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE damage_notice(
  id INTEGER PRIMARY KEY,
  time_ms INTEGER NOT NULL,
  kept_aside TEXT NOT NULL,
  products_kept INTEGER NOT NULL,
  records_kept INTEGER NOT NULL,
  records_lost INTEGER NOT NULL,
  dismissed INTEGER NOT NULL DEFAULT 0
);
)sql";

// One index per order the history window's list can be sorted in, each
// ending in the SKU order so that ties read in a fixed order and a filter on
// the SKU is answered from the index alone: the list's order is read without
// a sort and without touching the table, however many products there are.
// An index on an expression also holds the columns it reads, without which
// SQLite would look up every row in the table to read the order.
constexpr const char* kVersion4 = R"sql(
CREATE INDEX product_by_sku ON product(length(sku), sku);
CREATE INDEX product_by_watched ON product(watched, length(sku), sku);
CREATE INDEX product_by_latest ON product(latest_figure, length(sku), sku);
CREATE INDEX product_by_previous ON product(previous_figure, length(sku), sku);
CREATE INDEX product_by_change ON product(latest_figure - previous_figure, length(sku), sku, latest_figure,
  previous_figure);
CREATE INDEX product_by_time ON product(coalesce(latest_ms, last_queried_ms), length(sku), sku, latest_ms,
  last_queried_ms);
CREATE INDEX product_by_count ON product(query_count, length(sku), sku);
)sql";

// The user's name for a product (NULL when unnamed). The filter reads the
// name as well as the SKU, so every order's index holds it too, and the
// list stays readable from the indexes alone. The change in percent has no
// value where there is no previous figure or it is 0.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE product ADD COLUMN name TEXT;
DROP INDEX product_by_sku;
DROP INDEX product_by_watched;
DROP INDEX product_by_latest;
DROP INDEX product_by_previous;
DROP INDEX product_by_change;
DROP INDEX product_by_time;
DROP INDEX product_by_count;
CREATE INDEX product_by_sku ON product(length(sku), sku, name);
CREATE INDEX product_by_watched ON product(watched, length(sku), sku, name);
CREATE INDEX product_by_latest ON product(latest_figure, length(sku), sku, name);
CREATE INDEX product_by_previous ON product(previous_figure, length(sku), sku, name);
CREATE INDEX product_by_change ON product(latest_figure - previous_figure, length(sku), sku, latest_figure,
  previous_figure, name);
CREATE INDEX product_by_change_percent ON product((latest_figure - previous_figure) * 100.0 /
  nullif(previous_figure, 0), length(sku), sku, latest_figure, previous_figure, name);
CREATE INDEX product_by_time ON product(coalesce(latest_ms, last_queried_ms), length(sku), sku, latest_ms,
  last_queried_ms, name);
CREATE INDEX product_by_count ON product(query_count, length(sku), sku, name);
CREATE INDEX product_by_name ON product(name, length(sku), sku);
)sql";

// Alerts and their thresholds. A product's own threshold (NULL: the
// default, kept in the settings). An alert of a product points at it (and is
// deleted with it); the others have no product. AUTOINCREMENT keeps ids
// growing even after the newest alerts went with their product, so a run
// reading the alerts after the last id it saw never misses one. Triggers
// keep each product's count of unseen alerts, so the list reads it as one
// more column instead of counting per row (which doubled its time); the
// index finds a product's alerts to mark or delete.
constexpr const char* kVersion6 = R"sql(
ALTER TABLE product ADD COLUMN alert_percent REAL;
ALTER TABLE product ADD COLUMN unseen_alerts INTEGER NOT NULL DEFAULT 0;
CREATE TABLE alert(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  product_id INTEGER,
  previous_figure INTEGER,
  latest_figure INTEGER,
  threshold REAL,
  failed_lines INTEGER,
  total_lines INTEGER,
  detail TEXT,
  seen INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX alert_by_product ON alert(product_id, seen);
CREATE TRIGGER alert_added AFTER INSERT ON alert WHEN NEW.product_id IS NOT NULL AND NOT NEW.seen BEGIN
  UPDATE product SET unseen_alerts = unseen_alerts + 1 WHERE id = NEW.product_id;
END;
CREATE TRIGGER alert_removed AFTER DELETE ON alert WHEN OLD.product_id IS NOT NULL AND NOT OLD.seen BEGIN
  UPDATE product SET unseen_alerts = unseen_alerts - 1 WHERE id = OLD.product_id;
END;
CREATE TRIGGER alert_changed AFTER UPDATE OF seen, product_id ON alert BEGIN
  UPDATE product SET unseen_alerts = unseen_alerts - 1 WHERE id = OLD.product_id AND NOT OLD.seen;
  UPDATE product SET unseen_alerts = unseen_alerts + 1 WHERE id = NEW.product_id AND NOT NEW.seen;
END;
CREATE TABLE setting(
  name TEXT PRIMARY KEY,
  value
) WITHOUT ROWID;
)sql";

// kSteps[v] brings version v to v + 1.
constexpr const char* kSteps[] = {kVersion1, kVersion2, kVersion3, kVersion4, kVersion5, kVersion6};
static_assert(std::size(kSteps) == kSchemaVersion);

}  // namespace

int SchemaVersion(sqlite3* db, int* rc) {
  Statement s = Prepare(db, "PRAGMA user_version", rc);
  if (*rc != SQLITE_OK) return -1;
  *rc = sqlite3_step(s.get());
  if (*rc != SQLITE_ROW) return -1;
  *rc = SQLITE_OK;
  return sqlite3_column_int(s.get(), 0);
}

int MigrateSchema(sqlite3* db, int target, bool* tooNew) {
  *tooNew = false;
  int rc = SQLITE_OK;
  int version = SchemaVersion(db, &rc);
  if (rc != SQLITE_OK) return rc;
  if (version == target) return SQLITE_OK;
  if (version > target) {
    *tooNew = true;
    return SQLITE_OK;
  }
  if ((rc = Exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
  version = SchemaVersion(db, &rc);
  if (rc == SQLITE_OK && version > target) *tooNew = true;
  for (; rc == SQLITE_OK && version >= 0 && version < target; ++version) rc = Exec(db, kSteps[version]);
  if (rc == SQLITE_OK && !*tooNew) {
    // PRAGMA takes no bound parameters; the value is our own integer.
    rc = Exec(db, ("PRAGMA user_version = " + std::to_string(target)).c_str());
  }
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
  return rc;
}

}  // namespace jdsales::history

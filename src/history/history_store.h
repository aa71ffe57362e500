// Every query's outcome kept in an SQLite file, and the reads the history
// window and the watch list need.
//
// The file is made with mode 0600 and kept in WAL mode with a busy timeout, so
// the window program and the command-line tool can both write to it at once.
// Its schema carries a version and is upgraded in place when opened. A file
// found damaged (a full integrity check on a connection that holds the file
// alone) is renamed aside, never deleted, and a fresh one takes its place,
// holding every product and record that could still be read from it; the
// fresh file keeps a DamageNotice until the user dismisses it.
//
// The store opens lazily and retries after a failure, so a history that was
// unavailable (a full disk, a lock) starts working again once the cause is
// gone. Every call returns its failure as a value: a query never fails
// because its history could not be saved.
//
// One store may be used from several threads; calls are serialised.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/alert.h"
#include "history/history_error.h"

namespace jdsales::history {

// One query's outcome. Texts are UTF-8.
struct QueryRecord {
  std::string sku;
  std::string inputLine;          // the line the user gave (a link or the bare SKU)
  std::optional<int64_t> figure;  // the monthly-sales figure; absent when the query failed
  std::string failure;            // why there is no figure
  int64_t timeMs = 0;             // when, in UTC Unix milliseconds

  bool operator==(const QueryRecord&) const = default;
};

// One row of the history window. "Latest" and "previous" are the two most
// recent figures; failed queries count as queries but carry no figure.
struct ProductSummary {
  std::string sku;
  std::optional<int64_t> latestFigure;
  std::optional<int64_t> previousFigure;
  std::optional<int64_t> change;  // latest - previous, when both exist
  std::optional<int64_t> latestFigureTimeMs;
  std::optional<int64_t> lastQueriedMs;  // the latest query, failed or not
  int64_t queryCount = 0;
  bool watched = false;
  std::string name;                    // the user's name for the product (UTF-8); empty when unnamed
  std::optional<double> alertPercent;  // the product's own threshold; none: the default
  int64_t unseenAlerts = 0;            // its rise and fall alerts the seller has not looked at

  bool operator==(const ProductSummary&) const = default;
};

// The change from the previous figure to the latest in percent of the
// previous; none without both figures or when the previous is 0. The same
// arithmetic as the list's order by it.
std::optional<double> ChangePercent(const ProductSummary& product);

// A damaged history file that was set aside and replaced. Kept in the new
// file until dismissed, so whichever program found the damage, the history
// window shows it until the user has read it.
struct DamageNotice {
  int64_t id = 0;             // its row in the new file
  int64_t timeMs = 0;         // when the damage was found, UTC Unix ms
  std::string keptAsidePath;  // where the damaged file (and its -wal) went
  int64_t productsKept = 0;   // read from it into the new file
  int64_t recordsKept = 0;
  int64_t recordsLost = 0;  // records it counted that could not be read (at least)

  bool operator==(const DamageNotice&) const = default;
};

struct StoreOptions {
  // How long a write waits for another connection's write to finish.
  int busyTimeoutMs = 5000;
};

// The longest SKU the store takes; longer input lines and failure texts are
// cut to kMaxTextBytes at a character boundary.
inline constexpr std::size_t kMaxSkuBytes = 64;
inline constexpr std::size_t kMaxTextBytes = 1024;
// The longest name the store keeps; SetName refuses a longer one rather than
// cut what the user typed. A name of kMaxNameChars characters always fits.
inline constexpr std::size_t kMaxNameBytes = 400;
inline constexpr std::size_t kMaxNameChars = 100;

// The current time as UTC Unix milliseconds.
int64_t NowUtcMs();

class HistoryStore {
 public:
  // Nothing is opened yet; `path` is usually <data folder>/history.sqlite and
  // its folder must exist.
  explicit HistoryStore(std::string path, StoreOptions options = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens the file (making or upgrading it as needed) unless it is open.
  // Every other call does this itself; calling it first only lets the caller
  // learn early whether the history is available.
  Error Open();

  // The damaged file this store set aside since the last call, if any.
  // Clears it.
  std::optional<DamageNotice> TakeDamage();

  // The damage notices not yet dismissed, oldest first.
  Result<std::vector<DamageNotice>> DamageNotices();
  Error DismissDamageNotice(int64_t id);

  // Changes whenever another connection (of this or another process) has
  // committed to the file since the last call; cheap enough for a timer.
  Result<int64_t> DataVersion();

  // Saves one record, or all records of a batch in one transaction: either
  // every record lands or none does.
  Error Record(const QueryRecord& record);
  Error RecordBatch(std::span<const QueryRecord> records);

  // One row per product, ordered by SKU (numerically for all-digit SKUs).
  // A non-empty `contains` keeps the products whose SKU or name contains it.
  Result<std::vector<ProductSummary>> Products(const std::string& contains = {});

  // Every record of the given products, by SKU in the given order and then
  // oldest first (failed queries included, with figure absent).
  Result<std::vector<QueryRecord>> RecordsOf(std::span<const std::string> skus);

  // Marks or unmarks a product for the watch list. Watching a SKU that was
  // never queried adds it with no figures.
  Error SetWatched(const std::string& sku, bool watched);
  Result<std::vector<std::string>> WatchedSkus();

  // Gives a product the user's name for it; an empty name (after trimming
  // spaces) removes it. Line breaks and tabs become spaces, so the name
  // stays one cell of a table. Naming a SKU never queried adds it with no
  // figures. kInvalidInput for an empty or overlong SKU or a name longer
  // than kMaxNameBytes.
  Error SetName(const std::string& sku, const std::string& name);

  // Alerts. Recording a figure of a watched product whose previous figure
  // exists and that crosses the product's threshold (its own, else the
  // default) adds a kRise or kFall alert in the same transaction, so every
  // program that records figures raises them alike and a product's first
  // figure never alerts. A record older than the product's latest figure
  // (one that arrives late) raises none.
  Result<double> DefaultAlertPercent();
  // kInvalidInput outside kMinAlertPercent..kMaxAlertPercent.
  Error SetDefaultAlertPercent(double percent);
  // The product's own threshold; none goes back to the default. Setting one
  // for a SKU never queried adds it with no figures.
  Error SetAlertPercent(const std::string& sku, std::optional<double> percent);
  // Adds an alert that no record raises (kLoginExpired, kMostlyFailed and
  // the notes); `alert.id` and `alert.seen` are ignored. Returns the new id.
  Result<int64_t> AddAlert(const Alert& alert);
  // The newest `limit` alerts, newest first.
  Result<std::vector<Alert>> RecentAlerts(int64_t limit);
  // The alerts with an id above `id`, oldest first: what a run raised, read
  // with the id LastAlertId gave before it started.
  Result<std::vector<Alert>> AlertsAfter(int64_t id);
  Result<int64_t> LastAlertId();  // 0 when there is none
  // Marks the product's alerts as seen (the marker in the list goes); an
  // empty SKU marks every alert.
  Error MarkAlertsSeen(const std::string& sku);

  // Forgets products: their records, their summaries, their watch marks and
  // their alerts, all in one transaction.
  Error DeleteProducts(std::span<const std::string> skus);
  Error DeleteProduct(const std::string& sku) { return DeleteProducts(std::span(&sku, 1)); }

  const std::string& path() const { return path_; }

 private:
  struct Connection;
  Error EnsureOpenLocked();
  template <typename Once>
  auto Retried(Once once) -> decltype(once());
  // Runs `body` (returning an Error or a Result) under the store's lock on an
  // open connection, through Retried; an exception becomes the call's error.
  template <typename Body>
  auto Locked(const char* doing, Body body) -> decltype(body());
  Error OpenOnceLocked();
  void EndCallLocked();
  // Ends each locked call, after the statements it used are reset.
  struct CallEnd {
    HistoryStore* store;
    ~CallEnd() { store->EndCallLocked(); }
  };
  Error RecordLocked(std::span<const QueryRecord> records);
  // Turns a failed step's result code into an Error, ending any transaction.
  // After a damage error the connection is dropped when the call ends, and
  // the next use judges the file first.
  Error Fail(int rc, const char* doing);

  std::string path_;
  StoreOptions options_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::optional<DamageNotice> damage_;
  bool suspect_ = false;
};

}  // namespace jdsales::history

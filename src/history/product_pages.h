// The history window's product list read in pieces, so that a history of any
// size opens at once: the order of the products (their row ids only, read
// from the index of that order) and, for the rows in view, their details by
// id. The ids stay valid across reads; a product deleted since has no row.
//
// It reads through a connection of its own to a file the store has made and
// brought to the current schema (HistoryStore::Open; until then it answers
// kCannotOpen): it never makes the file, never follows a symbolic link to
// it, and opens it again when another program has replaced it (a damaged
// file set aside). One object per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/history_error.h"
#include "history/history_store.h"

namespace jdsales::history {

// The orders of the list. Each sorts by its value and then by SKU (as
// Products() orders them); the products without a value come last both ways
// round, themselves by SKU in the same direction.
enum class ProductOrder {
  kSku,            // numerically for all-digit SKUs: by length, then by text
  kWatched,        // unwatched first
  kLatest,         // the latest figure
  kPrevious,       // the figure before it
  kChange,         // latest - previous
  kTime,           // the latest figure's time, else the latest query's
  kCount,          // how many times queried
  kChangePercent,  // the change in percent of the previous figure (ChangePercent)
  kName,           // the user's name for the product, by its UTF-8 bytes
};
inline constexpr std::size_t kProductOrderCount = static_cast<std::size_t>(ProductOrder::kName) + 1;

// The statements Order() steps in turn, each reading the index of `order`:
// the ids of the products with a value to sort by, then (for an order where
// a value can be missing) of those without one. When `filtered`, only the
// products whose SKU or name contains ?1.
std::vector<std::string> ProductOrderSql(ProductOrder order, bool descending, bool filtered);

class ProductPages {
 public:
  // `busyTimeoutMs` bounds how long a read waits for a lock another
  // connection holds; 0 answers kBusy at once.
  explicit ProductPages(std::string path, int busyTimeoutMs = 0);
  ~ProductPages();
  ProductPages(const ProductPages&) = delete;
  ProductPages& operator=(const ProductPages&) = delete;

  // The ids of the products whose SKU or name contains `contains` (all when
  // it is empty), in `order`.
  Result<std::vector<int64_t>> Order(ProductOrder order, bool descending, const std::string& contains);

  // The rows of `ids`, in their order and read at one moment; an id whose
  // product is gone has none.
  Result<std::vector<std::optional<ProductSummary>>> Rows(std::span<const int64_t> ids);
  // The SKUs of `ids` that still have a product, in their order.
  Result<std::vector<std::string>> Skus(std::span<const int64_t> ids);

  // Changes whenever another connection (of this process or another) has
  // committed to the file since the last call (PRAGMA data_version).
  Result<int64_t> DataVersion();

  // Whether the file at the path is no longer the one being read (another
  // program set it aside and made a new one); the next read opens the new.
  bool Replaced();

 private:
  struct Connection;
  Error EnsureOpen();
  Error Fail(int rc, const char* doing);

  std::string path_;
  int busyTimeoutMs_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace jdsales::history

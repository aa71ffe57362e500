// The history window's list as a GtkTreeModel (a flat list) that is also
// GtkTreeSortable, over the product rows the history store reads. A cell's
// text is made only when the view asks for it, which it does for the rows in
// view: filling the list costs the store's read and little more, however
// many products the history holds. Sorting reorders an index, not the rows.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace jdsales {

class ProductListModel {
 public:
  // The model's columns, in their order.
  enum Column : int {
    kWatched,       // bool: on the watch list
    kSku,           // the SKU, sorted as a number when all digits
    kLatestText,    // the latest figure as shown ("" when none)
    kLatest,        // int64, kMissing when none
    kPreviousText,  // the figure before it
    kPrevious,      // int64
    kChangeText,    // "+12", "-3", "0"
    kChange,        // int64
    kTimeText,      // the local time of the latest figure (of the latest query without one)
    kTime,          // int64 UTC ms
    kCount,         // int64: how many times queried
    kChangeColour,  // the change's text colour: red up, green down (as Chinese markets show them), none else
    kColumnCount
  };
  static constexpr std::int64_t kMissing = INT64_MIN;

  // `products` in the store's order (by SKU), shown sorted by `sortColumn`.
  ProductListModel(std::vector<history::ProductSummary> products, int sortColumn, GtkSortType order);
  ~ProductListModel();
  ProductListModel(const ProductListModel&) = delete;
  ProductListModel& operator=(const ProductListModel&) = delete;

  GtkTreeModel* gobj() const;

  std::size_t size() const;
  // The product shown at `position` (from the top, in the current order).
  const history::ProductSummary& At(std::size_t position) const;
  // A cell as the view shows it.
  std::string TextAt(std::size_t position, Column column) const;
  // Marks the product at `position` as watched or not; the view redraws it.
  void SetWatched(std::size_t position, bool watched);
  // The current order; the view changes it through GtkTreeSortable.
  void GetSort(int* column, GtkSortType* order) const;

 private:
  GObject* object_;
};

// The time a product's row shows: its latest figure's, else its latest
// query's; ProductListModel::kMissing when it has neither.
std::int64_t ShownTimeMs(const history::ProductSummary& product);

// All-digit SKUs in numeric order (shorter first, then by digits), others
// after them by their bytes: <0, 0 or >0.
int CompareSkus(const std::string& a, const std::string& b);

}  // namespace jdsales

// The history window's list over a history of any size. The list itself is
// the products' ids in the order shown (8 bytes a product), read whole from
// the history's index of that order; a product's details are read by page
// only when asked for, which the view does for the rows in view.
//
// A GtkTreeView keeps a node per row of its model and builds them all when
// given one, which takes seconds for a million rows; so the view is given
// only the rows in view (gobj(): `viewCount()` rows from `top()`), and the
// window scrolls the list with its own scroll bar. The selection, the
// cursor and the sort belong to the whole list and are kept here; the
// view's own selection shows the part of it in view.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/product_pages.h"

namespace jdsales {

class ProductListModel {
 public:
  // The model's columns, in their order.
  enum Column : int {
    kWatched,            // bool: on the watch list
    kSku,                // the SKU, sorted as a number when all digits
    kLatestText,         // the latest figure as shown ("" when none)
    kLatest,             // int64, kMissing when none
    kPreviousText,       // the figure before it
    kPrevious,           // int64
    kChangeText,         // "+12", "-3", "0"
    kChange,             // int64
    kTimeText,           // the local time of the latest figure (of the latest query without one)
    kTime,               // int64 UTC ms
    kCount,              // int64: how many times queried
    kChangeColour,       // the change's text colour: red up, green down (as Chinese markets show them), none else
    kName,               // the seller's name for the product ("" when none)
    kChangePercentText,  // "+12.5%", "-3.0%", "0.0%"; "" without a previous figure or when it is 0
    kAlertMarker,        // "●" while the product has alerts the seller has not looked at, else ""
    kColumnCount
  };
  static constexpr std::int64_t kMissing = INT64_MIN;

  // Reads the rows of the ids given, at once (on the window's thread, so it
  // must never wait for a lock); an id without a row is a product gone.
  using RowReader =
      std::function<history::Result<std::vector<std::optional<history::ProductSummary>>>(std::span<const int64_t>)>;

  explicit ProductListModel(RowReader reader);
  ~ProductListModel();
  ProductListModel(const ProductListModel&) = delete;
  ProductListModel& operator=(const ProductListModel&) = delete;

  // The rows in view, for the tree view.
  GtkTreeModel* gobj() const;

  // Takes a newly read list: `ids` in the order `sortColumn`/`order`. The
  // selection and the cursor follow their products; the view stays at the
  // same place; every row is read again when shown.
  void SetList(std::vector<int64_t> ids, int sortColumn, GtkSortType order);
  std::size_t size() const;
  const std::vector<int64_t>& ids() const;
  // The product shown at `position` (from the top of the whole list);
  // empty (no SKU) when it is gone or cannot be read now.
  history::ProductSummary At(std::size_t position);
  // A cell as the view shows it.
  std::string TextAt(std::size_t position, Column column);
  // Forgets what was read of the product `id` (or of every product) and
  // has the view ask again.
  void Reread(int64_t id);
  void RereadAll();
  // Whether a read failed since the last RereadAll(): the rows it left
  // empty are worth reading again later.
  bool readFailed() const;

  // The rows in view: as many as fit from `top`, kept within the list.
  void SetViewCapacity(std::size_t rows);
  void ScrollTo(std::size_t top);
  std::size_t top() const;
  std::size_t viewCount() const;
  std::size_t viewCapacity() const;

  // The selection of the whole list, by position.
  bool IsSelected(std::size_t position) const;
  std::size_t selectedCount() const;
  void Select(std::size_t position, bool selected);
  void SelectOnly(std::size_t position);
  // Selects the positions from `from` to `to` (either way round), and
  // nothing else unless `keep`.
  void SelectRange(std::size_t from, std::size_t to, bool keep);
  void SelectAll();
  void UnselectAll();
  // The selected positions in list order, at most `limit`.
  std::vector<std::size_t> SelectedPositions(std::size_t limit = SIZE_MAX) const;
  std::vector<int64_t> SelectedIds() const;

  // The keyboard's place in the list and where a Shift range starts.
  std::optional<std::size_t> cursor() const;
  std::size_t anchor() const;
  void SetCursor(std::size_t position, bool moveAnchor);

  // The order shown, or the one the view's headers asked for while it is
  // being read.
  void GetSort(int* column, GtkSortType* order) const;
  // Runs when the view's headers ask for another order; the window reads
  // the list in it and hands it to SetList.
  void OnSortAsked(std::function<void()> asked);

 private:
  GObject* object_;
};

// The history's order for a sort column of the model.
history::ProductOrder OrderOfColumn(int column);

// The change in percent as the list shows it, with one decimal.
std::string ChangePercentText(const history::ProductSummary& product);

// The time a product's row shows: its latest figure's, else its latest
// query's; ProductListModel::kMissing when it has neither.
std::int64_t ShownTimeMs(const history::ProductSummary& product);

}  // namespace jdsales

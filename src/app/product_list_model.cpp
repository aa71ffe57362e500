/*
 * Serves a long product list to a GTK tree view through a GObject that exposes just the rows in
 * view, so the widget's model stays small whatever the list's length. SetList installs the ordered
 * ids, and PlaceView maps a window of them to view rows and signals the differences. When the view
 * asks for a cell, ListGetValue goes through RowAt to PageOf, which reads summaries from the
 * reader in pages and keeps a bounded number. Selection, cursor and anchor are positions in the
 * whole list, so scrolling leaves them alone. A header click records the order and calls
 * sortAsked; the list itself changes in SetList.
 */
#include "app/product_list_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "export/report_tables.h"

namespace jdsales {
namespace {

// Rows are read in pages of this many; a few screens of them are kept.
constexpr std::size_t kPageRows = 64;
// With 64 rows to a page, at most 4096 summaries are held at a time.
constexpr std::size_t kMostPages = 64;

// One slot per id of the page, in list order. An empty slot is a row without a product; an empty
// vector marks a page whose read failed.
struct Page {
  std::vector<std::optional<history::ProductSummary>> rows;
  // The list's clock at the last use; the page with the smallest value is dropped first.
  std::uint64_t used = 0;
};

// Between calls, `selected` has one flag per id, selectedCount is the number of flags set, and top
// + count stays within the list.
struct ListData {
  ProductListModel::RowReader reader;
  std::vector<int64_t> ids;    // the whole list, in the order shown
  std::vector<bool> selected;  // by position
  std::size_t selectedCount = 0;
  // Below ids.size() whenever set, which lets SetList index the ids with it unchecked.
  std::optional<std::size_t> cursor;
  // Is 0 for an empty list too, so it needs a bounds check before it is used as an index.
  std::size_t anchor = 0;
  std::unordered_map<std::size_t, Page> pages;  // by position / kPageRows
  // Goes up at each page use, so no two pages carry the same `used`.
  std::uint64_t clock = 0;
  // Set by a failed page read and cleared where all pages are dropped, in SetList and RereadAll.
  bool readFailed = false;
  std::size_t top = 0;       // the first row in view
  std::size_t count = 0;     // rows in view, the view's model's size
  std::size_t capacity = 0;  // rows that fit in the view
  // The order asked for: the list's, or the one being read for it.
  int sortColumn = ProductListModel::kSku;
  GtkSortType order = GTK_SORT_ASCENDING;
  std::function<void()> sortAsked;
  // Must not be 0, the stamp that marks an invalid iterator.
  int stamp = 1;
};

}  // namespace
}  // namespace jdsales

// The GObject type: a plain object carrying the list, with the two
// interfaces GTK's views use; its rows are the rows in view.
struct JdsalesProductList {
  // Has to come first: GObject and the casts below treat a pointer to this struct as a pointer to
  // its parent.
  GObject parent;
  // Owned, and held by pointer because GObject allocates the instance without running C++
  // constructors.
  jdsales::ListData* data;
};
struct JdsalesProductListClass {
  GObjectClass parent;
};

static void jdsales_product_list_tree_model_init(GtkTreeModelIface* iface);
static void jdsales_product_list_sortable_init(GtkTreeSortableIface* iface);

// Generates the get_type function and the parent_class pointer used further down, and ties the
// init, class_init and finalize functions in by their names.
G_DEFINE_TYPE_WITH_CODE(JdsalesProductList, jdsales_product_list, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, jdsales_product_list_tree_model_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_SORTABLE, jdsales_product_list_sortable_init))

namespace jdsales {
namespace {

// Takes gpointer so that the GtkTreeModel, GtkTreeSortable and GObject pointers to one instance
// all fit. The cast is unchecked: the object must be a JdsalesProductList.
ListData& DataOf(gpointer model) { return *reinterpret_cast<JdsalesProductList*>(model)->data; }

// A missing figure becomes kMissing, not 0, so that it can be told from a real figure of zero.
std::int64_t Int64Of(const history::ProductSummary& p, int column) {
  switch (column) {
    case ProductListModel::kLatest:
    case ProductListModel::kLatestText:
      return p.latestFigure.value_or(ProductListModel::kMissing);
    case ProductListModel::kPrevious:
    case ProductListModel::kPreviousText:
      return p.previousFigure.value_or(ProductListModel::kMissing);
    case ProductListModel::kChange:
    case ProductListModel::kChangeText:
      return p.change.value_or(ProductListModel::kMissing);
    case ProductListModel::kTime:
    case ProductListModel::kTimeText:
      return ShownTimeMs(p);
    case ProductListModel::kCount:
      return p.queryCount;
    case ProductListModel::kWatched:
      return p.watched ? 1 : 0;
    default:
      return 0;
  }
}

std::string FigureText(const std::optional<std::int64_t>& figure) {
  return figure ? std::to_string(*figure) : std::string();
}

// Missing values give an empty text in the text columns. A change of 5 reads "+5", of -5 "-5" and
// of 0 "0"; a rise is coloured red, a fall green, and no change has no colour.
std::string CellText(const history::ProductSummary& p, int column) {
  switch (column) {
    case ProductListModel::kSku:
      return p.sku;
    case ProductListModel::kName:
      return p.name;
    case ProductListModel::kChangePercentText:
      return ChangePercentText(p);
    case ProductListModel::kAlertMarker:
      return p.unseenAlerts > 0 ? "●" : "";
    case ProductListModel::kLatestText:
      return FigureText(p.latestFigure);
    case ProductListModel::kPreviousText:
      return FigureText(p.previousFigure);
    case ProductListModel::kChangeText:
      if (!p.change) return {};
      return *p.change > 0 ? "+" + std::to_string(*p.change) : std::to_string(*p.change);
    case ProductListModel::kChangeColour:
      if (!p.change || *p.change == 0) return {};
      return *p.change > 0 ? "#c62828" : "#2e7d32";
    case ProductListModel::kTimeText: {
      const std::int64_t ms = ShownTimeMs(p);
      if (ms == ProductListModel::kMissing) return {};
      return LocalTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
    }
    default:
      return std::to_string(Int64Of(p, column));
  }
}

// ListGetValue sets up its GValue from this type and picks the setter by it. A new text column
// must be listed here, or it is served as a number from Int64Of.
GType TypeOf(int column) {
  switch (column) {
    case ProductListModel::kWatched:
      return G_TYPE_BOOLEAN;
    case ProductListModel::kSku:
    case ProductListModel::kName:
    case ProductListModel::kChangePercentText:
    case ProductListModel::kLatestText:
    case ProductListModel::kPreviousText:
    case ProductListModel::kChangeText:
    case ProductListModel::kTimeText:
    case ProductListModel::kChangeColour:
    case ProductListModel::kAlertMarker:
      return G_TYPE_STRING;
    default:
      return G_TYPE_INT64;
  }
}

// The page holding `position`, read when it is not kept; null when it could
// not be read.
const Page* PageOf(ListData& data, std::size_t position) {
  // Position 150 falls in page 2, which covers positions 128 to 191, at slot 22. In a list of 200
  // ids the last page, 3, is short and covers 192 to 199.
  const std::size_t index = position / kPageRows;
  auto found = data.pages.find(index);
  if (found == data.pages.end()) {
    const std::size_t first = index * kPageRows;
    const std::size_t end = std::min(data.ids.size(), first + kPageRows);
    // Without this check a position past the end would ask for a subspan outside the ids.
    if (first >= end || !data.reader) return nullptr;
    auto rows = data.reader(std::span<const int64_t>(data.ids).subspan(first, end - first));
    // A page that could not be read is kept empty, so that a draw asks the
    // history once, not once a cell; RereadAll() tries again.
    if (rows.error || rows.value.size() != end - first) {
      data.readFailed = true;
      rows.value.clear();
    }
    // Makes room before the insertion, so the cache does not grow past kMostPages. The page
    // dropped is the least recently used, and pointers into it die here.
    if (data.pages.size() >= kMostPages) {
      data.pages.erase(std::min_element(data.pages.begin(), data.pages.end(),
                                        [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    found = data.pages.emplace(index, Page{std::move(rows.value)}).first;
  }
  // Failed pages are stamped too, so they age and get dropped like the others.
  found->second.used = ++data.clock;
  return found->second.rows.empty() ? nullptr : &found->second;
}

// The result points into the page cache. It lasts until its page is dropped, which reading another
// page, Reread, RereadAll or SetList can do, so use or copy it at once.
const history::ProductSummary* RowAt(ListData& data, std::size_t position) {
  if (position >= data.ids.size()) return nullptr;
  const Page* page = PageOf(data, position);
  if (!page) return nullptr;
  const auto& row = page->rows[position % kPageRows];
  return row ? &*row : nullptr;
}

// An iterator carries its row number within the view in user_data. One with another stamp, or with
// a row that has since left the view, is refused.
bool ViewRowOf(const ListData& data, GtkTreeIter* iter, std::size_t* row) {
  if (!iter || iter->stamp != data.stamp) return false;
  *row = static_cast<std::size_t>(GPOINTER_TO_SIZE(iter->user_data));
  return *row < data.count;
}

// Fills an iterator for a view row; past the last row it zeroes the stamp, so that ViewRowOf
// refuses the iterator from then on.
bool IterAt(const ListData& data, std::size_t row, GtkTreeIter* iter) {
  if (row >= data.count) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = data.stamp;
  iter->user_data = GSIZE_TO_POINTER(row);
  iter->user_data2 = nullptr;
  iter->user_data3 = nullptr;
  return true;
}

// The view's rows changed, were added or went away: tells the view.
enum class RowSignal { kChanged, kInserted, kDeleted };
// The count must already reflect an insertion or deletion when this is called, since handlers of
// the signal may ask the model about its rows.
void Tell(GtkTreeModel* model, RowSignal signal, std::size_t row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
  GtkTreeIter iter;
  switch (signal) {
    case RowSignal::kChanged:
      IterAt(DataOf(model), row, &iter);
      gtk_tree_model_row_changed(model, path, &iter);
      break;
    case RowSignal::kInserted:
      IterAt(DataOf(model), row, &iter);
      gtk_tree_model_row_inserted(model, path, &iter);
      break;
    case RowSignal::kDeleted:
      gtk_tree_model_row_deleted(model, path);
      break;
  }
  gtk_tree_path_free(path);
}

// Moves the view to `top` (kept within the list) with as many rows as fit;
// the rows kept are told changed when their products are others now or
// `reread`.
void PlaceView(GtkTreeModel* model, std::size_t top, bool reread) {
  // With 100 ids and room for 20 rows, a top of 95 is pulled back to 80 and 20 rows show. With 5
  // ids, top becomes 0 and 5 rows show.
  ListData& data = DataOf(model);
  const std::size_t size = data.ids.size();
  top = std::min(top, size > data.capacity ? size - data.capacity : 0);
  // Cannot wrap below zero, as top has just been limited to at most size.
  const std::size_t count = std::min(data.capacity, size - top);
  const bool moved = top != data.top;
  // Stored before the signals go out, because their handlers may read cells through data.top
  // straight away.
  data.top = top;
  if (moved || reread) {
    // Covers just the rows present both before and after; added rows are announced by their
    // insertion. Shrinking from 20 rows to 5 gives 5 changes, then 15 deletions.
    for (std::size_t row = 0; row < std::min(count, data.count); ++row) Tell(model, RowSignal::kChanged, row);
  }
  // Goes from the last row up, one at a time, with the count lowered first, so that each signal
  // matches the model's size at that moment.
  while (data.count > count) {
    --data.count;
    Tell(model, RowSignal::kDeleted, data.count);
  }
  while (data.count < count) {
    ++data.count;
    Tell(model, RowSignal::kInserted, data.count - 1);
  }
}

// A linear search, so its cost grows with the whole list's length.
std::optional<std::size_t> PositionOfId(const ListData& data, int64_t id) {
  const auto found = std::find(data.ids.begin(), data.ids.end(), id);
  if (found == data.ids.end()) return std::nullopt;
  return static_cast<std::size_t>(found - data.ids.begin());
}

}  // namespace
}  // namespace jdsales

using jdsales::DataOf;
using jdsales::ListData;

// Runs inside g_object_new, so the data exists before the ProductListModel constructor stores its
// reader there.
static void jdsales_product_list_init(JdsalesProductList* self) { self->data = new ListData; }

// Runs when the last reference goes. The parent's finalize is called last, after this type's own
// data is freed.
static void jdsales_product_list_finalize(GObject* object) {
  delete reinterpret_cast<JdsalesProductList*>(object)->data;
  G_OBJECT_CLASS(jdsales_product_list_parent_class)->finalize(object);
}

static void jdsales_product_list_class_init(JdsalesProductListClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = jdsales_product_list_finalize;
}

// Iterators are not flagged as persistent: one holds a row number, which stands for another
// product after a scroll.
static GtkTreeModelFlags ListFlags(GtkTreeModel*) { return GTK_TREE_MODEL_LIST_ONLY; }
static gint ListColumns(GtkTreeModel*) { return jdsales::ProductListModel::kColumnCount; }
static GType ListColumnType(GtkTreeModel*, gint column) { return jdsales::TypeOf(column); }

// In a flat list just paths of depth 1 name a row. The sign is tested before the cast, which would
// turn -1 into a huge row number.
static gboolean ListGetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  const gint index = gtk_tree_path_get_indices(path)[0];
  return index >= 0 && jdsales::IterAt(DataOf(model), static_cast<std::size_t>(index), iter);
}

static GtkTreePath* ListGetPath(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t row = 0;
  if (!jdsales::ViewRowOf(DataOf(model), iter, &row)) return nullptr;
  return gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
}

// The value is initialised before the checks, so a stale iterator or an unreadable row still hands
// back a value of the column's type, with that type's default.
static void ListGetValue(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  ListData& data = DataOf(model);
  g_value_init(value, jdsales::TypeOf(column));
  std::size_t row = 0;
  if (!jdsales::ViewRowOf(data, iter, &row)) return;
  // Turns a row of the view into a position in the list: with top at 80, view row 3 is position
  // 83.
  const jdsales::history::ProductSummary* product = jdsales::RowAt(data, data.top + row);
  if (!product) return;  // gone or unreadable for now: an empty row
  switch (jdsales::TypeOf(column)) {
    case G_TYPE_BOOLEAN:
      g_value_set_boolean(value, product->watched);
      break;
    case G_TYPE_STRING: {
      const std::string text = jdsales::CellText(*product, column);
      // An empty colour is no colour: the theme's.
      if (column != jdsales::ProductListModel::kChangeColour || !text.empty())
        g_value_take_string(value, g_strdup(text.c_str()));
      break;
    }
    default:
      g_value_set_int64(value, jdsales::Int64Of(*product, column));
  }
}

// After the last row in view IterAt invalidates the iterator and returns false, which ends the
// walk.
static gboolean ListIterNext(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t row = 0;
  if (!jdsales::ViewRowOf(DataOf(model), iter, &row)) return FALSE;
  return jdsales::IterAt(DataOf(model), row + 1, iter);
}

// Row 0 has to be caught first, as row - 1 would wrap round in an unsigned type.
static gboolean ListIterPrevious(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t row = 0;
  if (!jdsales::ViewRowOf(DataOf(model), iter, &row) || row == 0) {
    iter->stamp = 0;
    return FALSE;
  }
  return jdsales::IterAt(DataOf(model), row - 1, iter);
}

// A null parent means the top level; rows have no children, so any other parent fails.
static gboolean ListIterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  if (parent || n < 0) return FALSE;
  return jdsales::IterAt(DataOf(model), static_cast<std::size_t>(n), iter);
}

static gboolean ListIterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  return ListIterNthChild(model, iter, parent, 0);
}

static gboolean ListIterHasChild(GtkTreeModel*, GtkTreeIter*) { return FALSE; }

// A null iterator asks for the number of top-level rows: those in view, not the length of the
// list.
static gint ListIterNChildren(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter ? 0 : static_cast<gint>(DataOf(model).count);
}

static gboolean ListIterParent(GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) { return FALSE; }

static void jdsales_product_list_tree_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = ListFlags;
  iface->get_n_columns = ListColumns;
  iface->get_column_type = ListColumnType;
  iface->get_iter = ListGetIter;
  iface->get_path = ListGetPath;
  iface->get_value = ListGetValue;
  iface->iter_next = ListIterNext;
  iface->iter_previous = ListIterPrevious;
  iface->iter_children = ListIterChildren;
  iface->iter_has_child = ListIterHasChild;
  iface->iter_n_children = ListIterNChildren;
  iface->iter_nth_child = ListIterNthChild;
  iface->iter_parent = ListIterParent;
}

// Returns TRUE because the list is in the order of a real column at all times.
static gboolean ListGetSort(GtkTreeSortable* sortable, gint* column, GtkSortType* order) {
  const ListData& data = DataOf(sortable);
  if (column) *column = data.sortColumn;
  if (order) *order = data.order;
  return TRUE;
}

// A header asks for an order: the list in it is read from the history and
// arrives through SetList; the headers show the order asked for meanwhile.
static void ListSetSort(GtkTreeSortable* sortable, gint column, GtkSortType order) {
  ListData& data = DataOf(sortable);
  if (column < 0 || column >= jdsales::ProductListModel::kColumnCount) return;  // no unsorted or default order
  // Asking again for the present order stops here, so it causes neither a signal nor another read.
  if (column == data.sortColumn && order == data.order) return;
  data.sortColumn = column;
  data.order = order;
  // Sent once the new order is stored and ahead of sortAsked, so the headers can show it without
  // waiting for the read.
  gtk_tree_sortable_sort_column_changed(sortable);
  if (data.sortAsked) data.sortAsked();
}

// Comparison functions are ignored: the order comes from the ids handed to SetList, and no rows
// are compared here.
static void ListSetSortFunc(GtkTreeSortable*, gint, GtkTreeIterCompareFunc, gpointer, GDestroyNotify) {}
static void ListSetDefaultSortFunc(GtkTreeSortable*, GtkTreeIterCompareFunc, gpointer, GDestroyNotify) {}
// With no default order, GTK's header clicks switch between ascending and descending and skip the
// unsorted state.
static gboolean ListHasDefaultSortFunc(GtkTreeSortable*) { return FALSE; }

static void jdsales_product_list_sortable_init(GtkTreeSortableIface* iface) {
  iface->get_sort_column_id = ListGetSort;
  iface->set_sort_column_id = ListSetSort;
  iface->set_sort_func = ListSetSortFunc;
  iface->set_default_sort_func = ListSetDefaultSortFunc;
  iface->has_default_sort_func = ListHasDefaultSortFunc;
}

namespace jdsales {

// 12.34 gives "+12.3%". A change of -0.04 prints as "-0.0%" first and is returned as "0.0%".
// Without a percentage the text is empty.
std::string ChangePercentText(const history::ProductSummary& product) {
  const std::optional<double> percent = history::ChangePercent(product);
  if (!percent) return {};
  char text[48];
  std::snprintf(text, sizeof text, "%+.1f%%", *percent);
  // A fall too small to show is no fall: "-0.0%" reads as 0.0%.
  if (std::string_view(text) == "-0.0%" || std::string_view(text) == "+0.0%") return "0.0%";
  return text;
}

// Prefers the time of the latest figure, then that of the last query, and gives kMissing when the
// product has neither.
std::int64_t ShownTimeMs(const history::ProductSummary& p) {
  return p.latestFigureTimeMs.value_or(p.lastQueriedMs.value_or(ProductListModel::kMissing));
}

// A number column and its text twin share one order, and the colour column sorts by the change
// behind it. Columns not listed, such as the alert marker, fall back to the SKU order.
history::ProductOrder OrderOfColumn(int column) {
  switch (column) {
    case ProductListModel::kWatched:
      return history::ProductOrder::kWatched;
    case ProductListModel::kLatest:
    case ProductListModel::kLatestText:
      return history::ProductOrder::kLatest;
    case ProductListModel::kPrevious:
    case ProductListModel::kPreviousText:
      return history::ProductOrder::kPrevious;
    case ProductListModel::kChange:
    case ProductListModel::kChangeText:
    case ProductListModel::kChangeColour:
      return history::ProductOrder::kChange;
    case ProductListModel::kTime:
    case ProductListModel::kTimeText:
      return history::ProductOrder::kTime;
    case ProductListModel::kCount:
      return history::ProductOrder::kCount;
    case ProductListModel::kChangePercentText:
      return history::ProductOrder::kChangePercent;
    case ProductListModel::kName:
      return history::ProductOrder::kName;
    default:
      return history::ProductOrder::kSku;
  }
}

ProductListModel::ProductListModel(RowReader reader)
    : object_(G_OBJECT(g_object_new(jdsales_product_list_get_type(), nullptr))) {
  DataOf(object_).reader = std::move(reader);
}

// Gives up this object's own reference; a view that still holds one keeps the GObject and its data
// alive.
ProductListModel::~ProductListModel() { g_object_unref(object_); }

GtkTreeModel* ProductListModel::gobj() const { return GTK_TREE_MODEL(object_); }

// Carries selection, cursor and anchor over by id, since positions mean nothing in the new list.
// Selected ids that are gone drop out of the selection.
void ProductListModel::SetList(std::vector<int64_t> ids, int sortColumn, GtkSortType order) {
  ListData& data = DataOf(object_);
  // The old ids have to be translated here, before they are replaced below.
  std::vector<int64_t> selectedIds = SelectedIds();
  // SelectedIds returns list order; the binary search below needs them sorted by value.
  std::sort(selectedIds.begin(), selectedIds.end());
  const std::optional<int64_t> cursorId = data.cursor ? std::optional(data.ids[*data.cursor]) : std::nullopt;
  const std::optional<int64_t> anchorId =
      data.anchor < data.ids.size() ? std::optional(data.ids[data.anchor]) : std::nullopt;

  data.ids = std::move(ids);
  data.pages.clear();
  data.readFailed = false;
  data.selected.assign(data.ids.size(), false);
  data.selectedCount = 0;
  if (!selectedIds.empty()) {
    for (std::size_t position = 0; position < data.ids.size(); ++position) {
      if (std::binary_search(selectedIds.begin(), selectedIds.end(), data.ids[position])) {
        data.selected[position] = true;
        ++data.selectedCount;
      }
    }
  }
  // A cursor whose product is gone becomes unset, while a lost anchor goes back to position 0.
  data.cursor = cursorId ? PositionOfId(data, *cursorId) : std::nullopt;
  data.anchor = anchorId ? PositionOfId(data, *anchorId).value_or(0) : 0;
  data.sortColumn = sortColumn >= 0 && sortColumn < kColumnCount ? sortColumn : kSku;
  data.order = order;
  // Passes reread as true because the same top may now show other products. It runs after the
  // state above is complete, as its signals can make the view read cells.
  PlaceView(gobj(), data.top, true);
  gtk_tree_sortable_sort_column_changed(GTK_TREE_SORTABLE(object_));
}

std::size_t ProductListModel::size() const { return DataOf(object_).ids.size(); }

const std::vector<int64_t>& ProductListModel::ids() const { return DataOf(object_).ids; }

// Returns a copy, so it outlives the page cache; a position past the end or an unreadable row
// gives a blank summary.
history::ProductSummary ProductListModel::At(std::size_t position) {
  const history::ProductSummary* row = RowAt(DataOf(object_), position);
  return row ? *row : history::ProductSummary{};
}

std::string ProductListModel::TextAt(std::size_t position, Column column) { return CellText(At(position), column); }

// Drops the whole page holding the product, so up to 64 rows are read again when next needed. An
// id that is not in the list is ignored.
void ProductListModel::Reread(int64_t id) {
  ListData& data = DataOf(object_);
  const std::optional<std::size_t> position = PositionOfId(data, id);
  if (!position) return;
  data.pages.erase(*position / kPageRows);
  // Just a row in view is signalled, by its view row: with top 80 and 20 rows, position 83 is row
  // 3 and position 100 is outside.
  if (*position >= data.top && *position < data.top + data.count)
    Tell(gobj(), RowSignal::kChanged, *position - data.top);
}

// The pages go before the signals, so that a redraw they cause reads fresh rows. The ids and their
// order stay as they are.
void ProductListModel::RereadAll() {
  ListData& data = DataOf(object_);
  data.pages.clear();
  data.readFailed = false;
  for (std::size_t row = 0; row < data.count; ++row) Tell(gobj(), RowSignal::kChanged, row);
}

bool ProductListModel::readFailed() const { return DataOf(object_).readFailed; }

// Capacity starts at 0, so the view has no rows until this is called. Growing at the end of the
// list moves top back to fill the space.
void ProductListModel::SetViewCapacity(std::size_t rows) {
  ListData& data = DataOf(object_);
  if (rows == data.capacity) return;
  data.capacity = rows;
  PlaceView(gobj(), data.top, false);
}

// A top too far down is pulled back by PlaceView, so callers may overshoot the end.
void ProductListModel::ScrollTo(std::size_t top) { PlaceView(gobj(), top, false); }

std::size_t ProductListModel::top() const { return DataOf(object_).top; }
std::size_t ProductListModel::viewCount() const { return DataOf(object_).count; }
std::size_t ProductListModel::viewCapacity() const { return DataOf(object_).capacity; }

bool ProductListModel::IsSelected(std::size_t position) const {
  const ListData& data = DataOf(object_);
  return position < data.selected.size() && data.selected[position];
}

std::size_t ProductListModel::selectedCount() const { return DataOf(object_).selectedCount; }

// Does nothing when the flag already has the wanted state, which keeps selectedCount exact. It
// sends no signal, so whoever draws the selection must redraw it.
void ProductListModel::Select(std::size_t position, bool selected) {
  ListData& data = DataOf(object_);
  if (position >= data.selected.size() || data.selected[position] == selected) return;
  data.selected[position] = selected;
  if (selected) {
    ++data.selectedCount;
  } else {
    --data.selectedCount;
  }
}

// A position past the end leaves nothing selected.
void ProductListModel::SelectOnly(std::size_t position) {
  UnselectAll();
  Select(position, true);
}

// Both ends are included and may come in either order: 7 and 3 select positions 3 to 7. Rows
// already selected are not counted twice, and the part past the end is ignored.
void ProductListModel::SelectRange(std::size_t from, std::size_t to, bool keep) {
  if (!keep) UnselectAll();
  if (from > to) std::swap(from, to);
  for (std::size_t position = from; position <= to && position < size(); ++position) Select(position, true);
}

void ProductListModel::SelectAll() {
  ListData& data = DataOf(object_);
  data.selected.assign(data.ids.size(), true);
  data.selectedCount = data.ids.size();
}

void ProductListModel::UnselectAll() {
  ListData& data = DataOf(object_);
  // Spares rewriting one flag per product when nothing is selected.
  if (data.selectedCount == 0) return;
  data.selected.assign(data.ids.size(), false);
  data.selectedCount = 0;
}

// Stops once the limit is reached or the last selected row is found: with just position 10
// selected, 11 flags are looked at.
std::vector<std::size_t> ProductListModel::SelectedPositions(std::size_t limit) const {
  const ListData& data = DataOf(object_);
  std::vector<std::size_t> positions;
  for (std::size_t position = 0;
       position < data.selected.size() && positions.size() < std::min(limit, data.selectedCount); ++position) {
    if (data.selected[position]) positions.push_back(position);
  }
  return positions;
}

// The ids come in list order, not sorted by value.
std::vector<int64_t> ProductListModel::SelectedIds() const {
  const ListData& data = DataOf(object_);
  std::vector<int64_t> ids;
  ids.reserve(data.selectedCount);
  for (std::size_t position : SelectedPositions()) ids.push_back(data.ids[position]);
  return ids;
}

std::optional<std::size_t> ProductListModel::cursor() const { return DataOf(object_).cursor; }
std::size_t ProductListModel::anchor() const { return DataOf(object_).anchor; }

// Ignores a position past the end, which keeps the cursor a valid index. With moveAnchor false the
// anchor stays put, so a range can still be measured from it.
void ProductListModel::SetCursor(std::size_t position, bool moveAnchor) {
  ListData& data = DataOf(object_);
  if (position >= data.ids.size()) return;
  data.cursor = position;
  if (moveAnchor) data.anchor = position;
}

// Both pointers must be non-null, unlike in ListGetSort.
void ProductListModel::GetSort(int* column, GtkSortType* order) const {
  const ListData& data = DataOf(object_);
  *column = data.sortColumn;
  *order = data.order;
}

// Replaces any earlier callback. ListSetSort calls it after storing the new order, so the callback
// can read that order with GetSort; SetList does not call it.
void ProductListModel::OnSortAsked(std::function<void()> asked) { DataOf(object_).sortAsked = std::move(asked); }

}  // namespace jdsales

#include "app/product_list_model.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

#include "export/report_tables.h"

namespace jdsales {
namespace {

struct ListData {
  std::vector<history::ProductSummary> products;  // in the store's order
  std::vector<std::size_t> shown;                 // shown[position] = index into products
  int sortColumn = ProductListModel::kSku;
  GtkSortType order = GTK_SORT_ASCENDING;
  int stamp = 1;
};

}  // namespace
}  // namespace jdsales

// The GObject type: a plain object carrying the list, with the two
// interfaces GTK's views use.
struct JdsalesProductList {
  GObject parent;
  jdsales::ListData* data;
};
struct JdsalesProductListClass {
  GObjectClass parent;
};

static void jdsales_product_list_tree_model_init(GtkTreeModelIface* iface);
static void jdsales_product_list_sortable_init(GtkTreeSortableIface* iface);

G_DEFINE_TYPE_WITH_CODE(JdsalesProductList, jdsales_product_list, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, jdsales_product_list_tree_model_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_SORTABLE, jdsales_product_list_sortable_init))

namespace jdsales {
namespace {

ListData& DataOf(gpointer model) { return *reinterpret_cast<JdsalesProductList*>(model)->data; }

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

std::string CellText(const history::ProductSummary& p, int column) {
  switch (column) {
    case ProductListModel::kSku:
      return p.sku;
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

GType TypeOf(int column) {
  switch (column) {
    case ProductListModel::kWatched:
      return G_TYPE_BOOLEAN;
    case ProductListModel::kSku:
    case ProductListModel::kLatestText:
    case ProductListModel::kPreviousText:
    case ProductListModel::kChangeText:
    case ProductListModel::kTimeText:
    case ProductListModel::kChangeColour:
      return G_TYPE_STRING;
    default:
      return G_TYPE_INT64;
  }
}

// Sorts the shown order by `column`; products that tie keep their SKU order.
void SortShown(ListData& data) {
  std::vector<std::size_t>& shown = data.shown;
  std::iota(shown.begin(), shown.end(), std::size_t{0});
  const auto& products = data.products;
  const int column = data.sortColumn;
  const bool descending = data.order == GTK_SORT_DESCENDING;
  auto less = [&](std::size_t a, std::size_t b) {
    const history::ProductSummary& pa = products[a];
    const history::ProductSummary& pb = products[b];
    if (column == ProductListModel::kSku) return CompareSkus(pa.sku, pb.sku) < 0;
    return Int64Of(pa, column) < Int64Of(pb, column);
  };
  if (column == ProductListModel::kSku) {
    // The store's order is the SKU order already.
    if (descending) std::reverse(shown.begin(), shown.end());
    return;
  }
  if (descending) {
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
  } else {
    std::stable_sort(shown.begin(), shown.end(), less);
  }
}

bool PositionOf(const ListData& data, GtkTreeIter* iter, std::size_t* position) {
  if (!iter || iter->stamp != data.stamp) return false;
  *position = static_cast<std::size_t>(GPOINTER_TO_SIZE(iter->user_data));
  return *position < data.shown.size();
}

bool IterAt(const ListData& data, std::size_t position, GtkTreeIter* iter) {
  if (position >= data.shown.size()) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = data.stamp;
  iter->user_data = GSIZE_TO_POINTER(position);
  iter->user_data2 = nullptr;
  iter->user_data3 = nullptr;
  return true;
}

}  // namespace
}  // namespace jdsales

using jdsales::DataOf;
using jdsales::ListData;

static void jdsales_product_list_init(JdsalesProductList* self) { self->data = new ListData; }

static void jdsales_product_list_finalize(GObject* object) {
  delete reinterpret_cast<JdsalesProductList*>(object)->data;
  G_OBJECT_CLASS(jdsales_product_list_parent_class)->finalize(object);
}

static void jdsales_product_list_class_init(JdsalesProductListClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = jdsales_product_list_finalize;
}

static GtkTreeModelFlags ListFlags(GtkTreeModel*) { return GTK_TREE_MODEL_LIST_ONLY; }
static gint ListColumns(GtkTreeModel*) { return jdsales::ProductListModel::kColumnCount; }
static GType ListColumnType(GtkTreeModel*, gint column) { return jdsales::TypeOf(column); }

static gboolean ListGetIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  const gint index = gtk_tree_path_get_indices(path)[0];
  return index >= 0 && jdsales::IterAt(DataOf(model), static_cast<std::size_t>(index), iter);
}

static GtkTreePath* ListGetPath(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t position = 0;
  if (!jdsales::PositionOf(DataOf(model), iter, &position)) return nullptr;
  return gtk_tree_path_new_from_indices(static_cast<gint>(position), -1);
}

static void ListGetValue(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
  const ListData& data = DataOf(model);
  g_value_init(value, jdsales::TypeOf(column));
  std::size_t position = 0;
  if (!jdsales::PositionOf(data, iter, &position)) return;
  const jdsales::history::ProductSummary& product = data.products[data.shown[position]];
  switch (jdsales::TypeOf(column)) {
    case G_TYPE_BOOLEAN:
      g_value_set_boolean(value, product.watched);
      break;
    case G_TYPE_STRING: {
      const std::string text = jdsales::CellText(product, column);
      // An empty colour is no colour: the theme's.
      if (column != jdsales::ProductListModel::kChangeColour || !text.empty())
        g_value_take_string(value, g_strdup(text.c_str()));
      break;
    }
    default:
      g_value_set_int64(value, jdsales::Int64Of(product, column));
  }
}

static gboolean ListIterNext(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t position = 0;
  if (!jdsales::PositionOf(DataOf(model), iter, &position)) return FALSE;
  return jdsales::IterAt(DataOf(model), position + 1, iter);
}

static gboolean ListIterPrevious(GtkTreeModel* model, GtkTreeIter* iter) {
  std::size_t position = 0;
  if (!jdsales::PositionOf(DataOf(model), iter, &position) || position == 0) {
    iter->stamp = 0;
    return FALSE;
  }
  return jdsales::IterAt(DataOf(model), position - 1, iter);
}

static gboolean ListIterNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  if (parent || n < 0) return FALSE;
  return jdsales::IterAt(DataOf(model), static_cast<std::size_t>(n), iter);
}

static gboolean ListIterChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  return ListIterNthChild(model, iter, parent, 0);
}

static gboolean ListIterHasChild(GtkTreeModel*, GtkTreeIter*) { return FALSE; }

static gint ListIterNChildren(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter ? 0 : static_cast<gint>(DataOf(model).shown.size());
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

static gboolean ListGetSort(GtkTreeSortable* sortable, gint* column, GtkSortType* order) {
  const ListData& data = DataOf(sortable);
  if (column) *column = data.sortColumn;
  if (order) *order = data.order;
  return TRUE;
}

static void ListSetSort(GtkTreeSortable* sortable, gint column, GtkSortType order) {
  ListData& data = DataOf(sortable);
  if (column < 0 || column >= jdsales::ProductListModel::kColumnCount) return;  // no unsorted or default order
  if (column == data.sortColumn && order == data.order) return;
  const std::vector<std::size_t> before = data.shown;
  data.sortColumn = column;
  data.order = order;
  jdsales::SortShown(data);
  // new_order[new position] = old position, as GTK wants it.
  std::vector<std::size_t> oldPosition(data.products.size());
  for (std::size_t p = 0; p < before.size(); ++p) oldPosition[before[p]] = p;
  std::vector<gint> newOrder(data.shown.size());
  for (std::size_t p = 0; p < data.shown.size(); ++p) newOrder[p] = static_cast<gint>(oldPosition[data.shown[p]]);
  GtkTreePath* root = gtk_tree_path_new();
  if (!newOrder.empty()) gtk_tree_model_rows_reordered(GTK_TREE_MODEL(sortable), root, nullptr, newOrder.data());
  gtk_tree_path_free(root);
  gtk_tree_sortable_sort_column_changed(sortable);
}

static void ListSetSortFunc(GtkTreeSortable*, gint, GtkTreeIterCompareFunc, gpointer, GDestroyNotify) {}
static void ListSetDefaultSortFunc(GtkTreeSortable*, GtkTreeIterCompareFunc, gpointer, GDestroyNotify) {}
static gboolean ListHasDefaultSortFunc(GtkTreeSortable*) { return FALSE; }

static void jdsales_product_list_sortable_init(GtkTreeSortableIface* iface) {
  iface->get_sort_column_id = ListGetSort;
  iface->set_sort_column_id = ListSetSort;
  iface->set_sort_func = ListSetSortFunc;
  iface->set_default_sort_func = ListSetDefaultSortFunc;
  iface->has_default_sort_func = ListHasDefaultSortFunc;
}

namespace jdsales {

std::int64_t ShownTimeMs(const history::ProductSummary& p) {
  return p.latestFigureTimeMs.value_or(p.lastQueriedMs.value_or(ProductListModel::kMissing));
}

int CompareSkus(const std::string& a, const std::string& b) {
  auto allDigits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool da = allDigits(a);
  const bool db = allDigits(b);
  if (da != db) return da ? -1 : 1;
  if (da && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

ProductListModel::ProductListModel(std::vector<history::ProductSummary> products, int sortColumn, GtkSortType order)
    : object_(G_OBJECT(g_object_new(jdsales_product_list_get_type(), nullptr))) {
  ListData& data = DataOf(object_);
  data.products = std::move(products);
  data.shown.resize(data.products.size());
  data.sortColumn = sortColumn >= 0 && sortColumn < kColumnCount ? sortColumn : kSku;
  data.order = order;
  SortShown(data);
}

ProductListModel::~ProductListModel() { g_object_unref(object_); }

GtkTreeModel* ProductListModel::gobj() const { return GTK_TREE_MODEL(object_); }

std::size_t ProductListModel::size() const { return DataOf(object_).shown.size(); }

const history::ProductSummary& ProductListModel::At(std::size_t position) const {
  const ListData& data = DataOf(object_);
  return data.products[data.shown.at(position)];
}

std::string ProductListModel::TextAt(std::size_t position, Column column) const {
  return CellText(At(position), column);
}

void ProductListModel::SetWatched(std::size_t position, bool watched) {
  ListData& data = DataOf(object_);
  data.products[data.shown.at(position)].watched = watched;
  GtkTreeIter iter;
  IterAt(data, position, &iter);
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(position), -1);
  gtk_tree_model_row_changed(gobj(), path, &iter);
  gtk_tree_path_free(path);
}

void ProductListModel::GetSort(int* column, GtkSortType* order) const {
  const ListData& data = DataOf(object_);
  *column = data.sortColumn;
  *order = data.order;
}

}  // namespace jdsales

// The product list read in pieces, against the store's own read: every order
// both ways and the filter (by SKU or name) match a plain sort of Products()
// with the missing values last; each order is
// read from its index without a sort; the reader never makes, follows or
// keeps reading a file it should not, and answers at once when the file is
// locked.
#include "history/product_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "history/schema.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

using test::Failure;
using test::Figure;

constexpr int64_t kT0 = 1'765'000'000'000;

// A few thousand products with ties in every column, missing values, SKUs of
// several lengths and a few that are not all digits, and watched products
// never queried.
std::vector<QueryRecord> ManyProducts() {
  std::vector<QueryRecord> records;
  for (int i = 0; i < 3000; ++i) {
    std::string sku = i % 97 == 5 ? "A" + std::to_string(i) : std::to_string(i * 7919 % 100000);
    if (i % 11 == 0) sku = "1000" + sku;
    const int64_t t = kT0 + (i % 37) * 1000;
    switch (i % 5) {
      case 0:  // one figure: no previous, no change
        records.push_back(Figure(sku, i % 50, t));
        break;
      case 1:  // only failures
        records.push_back(Failure(sku, "HTTP 500", t));
        break;
      default:
        records.push_back(Figure(sku, (i * 13) % 40, t));
        records.push_back(Figure(sku, (i * 7) % 40, t + 10));
        if (i % 3 == 0) records.push_back(Failure(sku, "timeout", t + 20));
    }
  }
  return records;
}

class ProductPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HistoryStore store(path_);
    ASSERT_FALSE(store.RecordBatch(ManyProducts()));
    for (const char* sku : {"77", "12345", "A1"}) ASSERT_FALSE(store.SetWatched(sku, true));  // never queried
    for (int i = 0; i < 3000; i += 13) ASSERT_FALSE(store.SetWatched(std::to_string(i * 7919 % 100000), true));
    // Names on some products, with ties, one that holds digits another SKU
    // holds, and a named product never queried.
    for (int i = 0; i < 3000; i += 7) {
      const char* names[] = {"连衣裙", "Tee 12", "连衣裙 夏", "杯子"};
      ASSERT_FALSE(store.SetName(std::to_string(i * 7919 % 100000), names[i % 4]));
    }
    ASSERT_FALSE(store.SetName("555", "连衣裙 新"));
    Result<std::vector<ProductSummary>> all = store.Products();
    ASSERT_FALSE(all.error);
    products_ = std::move(all.value);
    ASSERT_GT(products_.size(), 2500u);
  }

  // The SKUs of `ids`, read back through the rows.
  std::vector<std::string> SkusOf(ProductPages& pages, const std::vector<int64_t>& ids) {
    Result<std::vector<std::optional<ProductSummary>>> rows = pages.Rows(ids);
    EXPECT_FALSE(rows.error) << rows.error.message;
    std::vector<std::string> skus;
    for (const auto& row : rows.value) skus.push_back(row ? row->sku : "(gone)");
    return skus;
  }

  test::TempFolder folder_;
  std::string path_ = folder_.File("history.sqlite");
  std::vector<ProductSummary> products_;  // in SKU order
};

using Value = std::variant<int64_t, double, std::string>;
using Key = std::function<std::optional<Value>(const ProductSummary&)>;

std::optional<Value> Int(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return Value(*v);
}

const struct {
  ProductOrder order;
  const char* name;
  Key key;
} kOrders[] = {
    {ProductOrder::kSku, "sku", [](const ProductSummary&) { return Int(0); }},
    {ProductOrder::kWatched, "watched", [](const ProductSummary& p) { return Int(p.watched); }},
    {ProductOrder::kLatest, "latest", [](const ProductSummary& p) { return Int(p.latestFigure); }},
    {ProductOrder::kPrevious, "previous", [](const ProductSummary& p) { return Int(p.previousFigure); }},
    {ProductOrder::kChange, "change", [](const ProductSummary& p) { return Int(p.change); }},
    {ProductOrder::kTime, "time",
     [](const ProductSummary& p) { return Int(p.latestFigureTimeMs ? p.latestFigureTimeMs : p.lastQueriedMs); }},
    {ProductOrder::kCount, "count", [](const ProductSummary& p) { return Int(p.queryCount); }},
    {ProductOrder::kChangePercent, "change percent",
     [](const ProductSummary& p) -> std::optional<Value> {
       if (auto percent = ChangePercent(p)) return Value(*percent);
       return std::nullopt;
     }},
    {ProductOrder::kName, "name",
     [](const ProductSummary& p) -> std::optional<Value> {
       if (p.name.empty()) return std::nullopt;
       return Value(p.name);
     }},
};

// The plain sort: by the key, ties in the store's SKU order, descending its
// reverse; then the products without a key moved to the end.
std::vector<std::string> PlainSort(std::vector<ProductSummary> products, const Key& key, bool descending,
                                   const std::string& filter) {
  std::erase_if(products, [&](const ProductSummary& p) {
    return p.sku.find(filter) == std::string::npos && p.name.find(filter) == std::string::npos;
  });
  std::stable_sort(products.begin(), products.end(),
                   [&](const ProductSummary& a, const ProductSummary& b) { return key(a) < key(b); });
  if (descending) std::reverse(products.begin(), products.end());
  std::stable_partition(products.begin(), products.end(), [&](const ProductSummary& p) { return key(p).has_value(); });
  std::vector<std::string> skus;
  for (const ProductSummary& p : products) skus.push_back(p.sku);
  return skus;
}

TEST_F(ProductPagesTest, EveryOrderBothWaysAndTheFilterMatchAPlainSort) {
  ProductPages pages(path_);
  for (const auto& o : kOrders) {
    for (bool descending : {false, true}) {
      for (const std::string filter : {"", "12", "A", "%", "zzz", "连衣裙", "夏"}) {
        SCOPED_TRACE(std::string(o.name) + (descending ? " descending" : "") + " filter '" + filter + "'");
        Result<std::vector<int64_t>> ids = pages.Order(o.order, descending, filter);
        ASSERT_FALSE(ids.error) << ids.error.message;
        EXPECT_EQ(SkusOf(pages, ids.value), PlainSort(products_, o.key, descending, filter));
      }
    }
  }
}

TEST_F(ProductPagesTest, RowsAreTheStoresSummariesAndAGoneProductHasNone) {
  ProductPages pages(path_);
  Result<std::vector<int64_t>> ids = pages.Order(ProductOrder::kSku, false, "");
  ASSERT_EQ(ids.value.size(), products_.size());
  Result<std::vector<std::optional<ProductSummary>>> rows = pages.Rows(ids.value);
  ASSERT_FALSE(rows.error);
  for (std::size_t i = 0; i < products_.size(); ++i) {
    ASSERT_TRUE(rows.value[i]);
    EXPECT_EQ(*rows.value[i], products_[i]);
  }

  HistoryStore store(path_);
  ASSERT_FALSE(store.DeleteProduct(products_[1].sku));
  const std::vector<int64_t> some = {ids.value[0], ids.value[1], ids.value[2], 987654321};
  rows = pages.Rows(some);
  ASSERT_EQ(rows.value.size(), 4u);
  EXPECT_EQ(rows.value[0], products_[0]);
  EXPECT_FALSE(rows.value[1]) << "deleted since the order was read";
  EXPECT_EQ(rows.value[2], products_[2]);
  EXPECT_FALSE(rows.value[3]);
  EXPECT_EQ(pages.Skus(some).value, (std::vector<std::string>{products_[0].sku, products_[2].sku}));
}

// A million products must never be sorted when the list is read: each order
// walks its index, which also holds the SKU and name the filter reads.
TEST_F(ProductPagesTest, EachOrderIsReadFromItsIndexWithoutASort) {
  test::RawDb raw(path_);
  for (const auto& o : kOrders) {
    for (bool descending : {false, true}) {
      for (bool filtered : {false, true}) {
        for (const std::string& sql : ProductOrderSql(o.order, descending, filtered)) {
          sqlite3_stmt* s = nullptr;
          ASSERT_EQ(sqlite3_prepare_v2(raw.get(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr), SQLITE_OK)
              << sql;
          std::string plan;
          while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
          sqlite3_finalize(s);
          EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << ": " << plan;
          EXPECT_NE(plan.find("COVERING INDEX"), std::string::npos) << sql << ": " << plan;
        }
      }
    }
  }
}

TEST_F(ProductPagesTest, NeverMakesFollowsOrReadsAFileTheStoreHasNotMade) {
  const std::string missing = folder_.File("missing.sqlite");
  const std::string link = folder_.File("link.sqlite");
  std::filesystem::create_symlink(path_, link);
  const std::string newer = folder_.File("newer.sqlite");
  { HistoryStore(newer).Open(); }
  ASSERT_EQ(test::RawDb(newer).Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1)), SQLITE_OK);

  const struct {
    std::string path;
    ErrorCode code;
  } cases[] = {{missing, ErrorCode::kCannotOpen}, {link, ErrorCode::kSymlink}, {newer, ErrorCode::kTooNew}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProductPages pages(c.path);
    EXPECT_EQ(pages.Order(ProductOrder::kSku, false, "").error.code, c.code);
    EXPECT_EQ(pages.Rows(std::vector<int64_t>{1}).error.code, c.code);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(missing + "-wal"));
}

// The other program found the file damaged and set it aside (with its WAL)
// while this reader had it open: the reader goes on with the new file.
TEST_F(ProductPagesTest, AFileReplacedUnderTheReaderIsOpenedAgain) {
  ProductPages pages(path_);
  ASSERT_EQ(pages.Order(ProductOrder::kSku, false, "").value.size(), products_.size());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path_ + suffix;
    if (std::filesystem::exists(from)) std::filesystem::rename(from, folder_.File("aside") + suffix);
  }
  HistoryStore fresh(path_);
  ASSERT_FALSE(fresh.Record(Figure("4242", 1, kT0)));
  Result<std::vector<int64_t>> ids = pages.Order(ProductOrder::kSku, false, "");
  ASSERT_FALSE(ids.error) << ids.error.message;
  EXPECT_EQ(SkusOf(pages, ids.value), std::vector<std::string>{"4242"});
}

// Another connection holding the file alone (as a full check of a file
// that looks damaged does): the reader says so at once instead of waiting,
// and reads again once the file is free.
TEST_F(ProductPagesTest, AFileHeldAloneIsReportedBusyAtOnce) {
  ProductPages pages(path_);
  {
    test::RawDb holder(path_);
    ASSERT_EQ(holder.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(pages.Order(ProductOrder::kCount, true, "").error.code, ErrorCode::kBusy);
    EXPECT_EQ(pages.Rows(std::vector<int64_t>{1, 2}).error.code, ErrorCode::kBusy);
    ASSERT_EQ(holder.Exec("COMMIT"), SQLITE_OK);
  }
  Result<std::vector<int64_t>> ids = pages.Order(ProductOrder::kSku, false, "");
  ASSERT_FALSE(ids.error) << ids.error.message;
  EXPECT_EQ(pages.Rows(ids.value).value.size(), products_.size());
}

}  // namespace
}  // namespace jdsales::history

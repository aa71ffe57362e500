// Recording and reading back: the product list's summary, records of several
// products, the watch list, deleting a product, and the file's properties.
#include "history/history_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/schema.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

using test::Failure;
using test::Figure;

class HistoryStoreTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  std::string path = folder.File("history.sqlite");
  HistoryStore store{path};
};

// Known answers for a small fixture. 100012043978's records arrive out of
// order (the newest first, then older ones in a later batch, one of them a
// A name is kept one line and trimmed; an empty one removes it; a name for a
// SKU never queried adds the product; names survive closing the store; the
// bounds are refused with a reason, never cut.
TEST_F(HistoryStoreTest, NamesAreKeptTrimmedClearedAndBounded) {
  ASSERT_FALSE(store.Record(Figure("5001", 7, 1000)));
  const std::string longest(kMaxNameChars, 'x');
  const struct {
    std::string given;
    std::string kept;
  } cases[] = {
      {"  \u3000连衣裙\t夏款\r\n新 \u3000", "连衣裙 夏款  新"},
      {std::string(kMaxNameChars, 'x'), std::string(kMaxNameChars, 'x')},
      {std::string(kMaxNameChars, 'x') + "\u4e2d", std::string(kMaxNameChars, 'x') + "\u4e2d"},
      {" \u3000 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_FALSE(store.SetName("5001", c.given));
    EXPECT_EQ(store.Products("5001").value.at(0).name, c.kept);
  }
  EXPECT_EQ(test::RawDb(path).Text("SELECT typeof(name) FROM product WHERE sku = '5001'"), "null");

  ASSERT_FALSE(store.SetName("5001", "杯子"));
  ASSERT_FALSE(store.SetName("880", "没查过"));
  EXPECT_EQ(store.SetName("5001", std::string(kMaxNameBytes + 1, 'y')).code, ErrorCode::kInvalidInput);
  EXPECT_EQ(store.SetName("", "x").code, ErrorCode::kInvalidInput);
  EXPECT_EQ(store.SetName(std::string(kMaxSkuBytes + 1, '1'), "x").code, ErrorCode::kInvalidInput);

  HistoryStore reopened(path);
  auto list = reopened.Products();
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0], (ProductSummary{"880", {}, {}, {}, {}, {}, 0, false, "没查过", {}, 0}));
  EXPECT_EQ(list.value[1].name, "杯子");
  EXPECT_EQ(list.value[1].latestFigure, 7);
  EXPECT_EQ(reopened.Products("杯").value.size(), 1u);
}

// ChangePercent: the change in percent of the previous figure, none without
// a previous figure or when it is 0.
TEST(ChangePercentTest, KnownValues) {
  const struct {
    std::optional<int64_t> latest, previous;
    std::optional<double> percent;
  } cases[] = {
      {120, 100, 20.0},
      {50, 200, -75.0},
      {100, 100, 0.0},
      {1, 3, -200.0 / 3},
      {5, 0, std::nullopt},
      {0, 0, std::nullopt},
      {7, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ProductSummary p;
    p.latestFigure = c.latest;
    p.previousFigure = c.previous;
    if (c.latest && c.previous) p.change = *c.latest - *c.previous;
    EXPECT_EQ(ChangePercent(p), c.percent) << c.latest.value_or(-1) << " " << c.previous.value_or(-1);
  }
}
// failure), and two of 5001's share one millisecond.
TEST_F(HistoryStoreTest, ProductListSummarisesEachProduct) {
  ASSERT_FALSE(store.Record(Figure("100012043978", 130, 4000)));
  const std::vector<QueryRecord> later = {
      Figure("100012043978", 100, 1000),
      Failure("100012043978", "login expired", 2000),
      Figure("100012043978", 150, 3000, "https://item.jd.com/100012043978.html"),
      Failure("99", "no reply", 1500),
      Failure("99", "HTTP 500", 2500),
      Figure("5001", 7, 1000),
      Figure("5001", 9, 5000),
      Figure("5001", 12, 5000),
  };
  ASSERT_FALSE(store.RecordBatch(later));

  auto list = store.Products();
  ASSERT_FALSE(list.error) << list.error.message;
  // All-digit SKUs in numeric order.
  const std::vector<ProductSummary> expected = {
      {"99", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2500, 2, false, "", {}, 0},
      {"5001", 12, 9, 3, 5000, 5000, 3, false, "", {}, 0},
      {"100012043978", 130, 150, -20, 4000, 4000, 4, false, "", {}, 0},
  };
  EXPECT_EQ(list.value, expected);

  const struct {
    std::string filter;
    std::vector<std::string> skus;
  } filters[] = {
      {"0012", {"100012043978"}}, {"9", {"99", "100012043978"}}, {"x", {}}, {"", {"99", "5001", "100012043978"}}};
  for (const auto& f : filters) {
    auto filtered = store.Products(f.filter);
    ASSERT_FALSE(filtered.error);
    std::vector<std::string> skus;
    for (const ProductSummary& p : filtered.value) skus.push_back(p.sku);
    EXPECT_EQ(skus, f.skus) << "filter \"" << f.filter << "\"";
  }
}

TEST_F(HistoryStoreTest, RecordsComeBackWhole) {
  // The last input line is too long; its three-byte character straddling
  // the limit is dropped whole.
  const std::vector<QueryRecord> records = {
      Figure("42", 5, 3000, "商品 https://item.jd.com/42.html"),
      Failure("42", "账号登录已失效", 1000),
      Figure("7", 1, 2000),
      Figure("42", 6, 4000, std::string(kMaxTextBytes - 1, 'x') + "中"),
  };
  ASSERT_FALSE(store.RecordBatch(records));

  const std::vector<std::string> skus = {"42", "unknown", "7"};
  auto read = store.RecordsOf(skus);
  ASSERT_FALSE(read.error) << read.error.message;
  QueryRecord cut = records[3];
  cut.inputLine = std::string(kMaxTextBytes - 1, 'x');
  const std::vector<QueryRecord> expected = {records[1], records[0], cut, records[2]};
  EXPECT_EQ(read.value, expected);
}

TEST_F(HistoryStoreTest, RecordsWithoutUsableSkuAreLeftOutAndTheRestKept) {
  const std::vector<QueryRecord> records = {
      Figure("1", 10, 1000),
      Failure("", "no SKU in the line", 1000),
      Figure(std::string(kMaxSkuBytes + 1, '9'), 3, 1000),
      Figure("2", 20, 1000),
  };
  Error e = store.RecordBatch(records);
  EXPECT_EQ(e.code, ErrorCode::kInvalidInput);
  EXPECT_NE(e.message.find("1 record"), std::string::npos) << e.message;
  auto list = store.Products();
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0].sku, "1");
  EXPECT_EQ(list.value[1].sku, "2");
}

TEST_F(HistoryStoreTest, WatchListAndDeletingAProduct) {
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("300", 1, 1000), Figure("20", 2, 1000), Figure("1", 3, 1000)}));
  ASSERT_FALSE(store.SetWatched("300", true));
  ASSERT_FALSE(store.SetWatched("20", true));
  ASSERT_FALSE(store.SetWatched("20", false));
  ASSERT_FALSE(store.SetWatched("4000", true));  // never queried
  ASSERT_FALSE(store.SetWatched("5", false));    // never queried: nothing to add
  EXPECT_EQ(store.WatchedSkus().value, (std::vector<std::string>{"300", "4000"}));

  auto list = store.Products();
  ASSERT_EQ(list.value.size(), 4u);
  EXPECT_EQ(list.value[3], (ProductSummary{"4000", {}, {}, {}, {}, {}, 0, true, "", {}, 0}));

  ASSERT_FALSE(store.DeleteProduct("300"));
  ASSERT_FALSE(store.DeleteProduct("never-there"));
  EXPECT_EQ(store.WatchedSkus().value, (std::vector<std::string>{"4000"}));
  const std::vector<std::string> gone = {"300"};
  EXPECT_TRUE(store.RecordsOf(gone).value.empty());

  // Queried again, it starts afresh.
  ASSERT_FALSE(store.Record(Figure("300", 8, 9000)));
  list = store.Products("300");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0], (ProductSummary{"300", 8, {}, {}, 9000, 9000, 1, false, "", {}, 0}));
}

TEST_F(HistoryStoreTest, FileIsPrivateWalAndVersioned) {
  // An existing file with wider permissions is narrowed too.
  test::TempFolder other;
  const std::string widePath = other.File("history.sqlite");
  { test::RawDb make(widePath); }
  ASSERT_EQ(::chmod(widePath.c_str(), 0644), 0);

  for (const std::string& p : {path, widePath}) {
    HistoryStore s(p);
    ASSERT_FALSE(s.Record(Figure("1", 1, 1)));
    EXPECT_EQ(test::ModeOf(p), 0600u) << p;
    EXPECT_EQ(test::ModeOf(p + "-wal"), 0600u) << p;
    test::RawDb raw(p);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.Text("PRAGMA user_version"), std::to_string(kSchemaVersion));
  }
}

}  // namespace
}  // namespace jdsales::history

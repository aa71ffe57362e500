// Files of earlier schema versions opened by the current store: upgraded in
// place with every product, record and mark kept. A version-1 file (no
// summary) has its records summarised and kept up to date from then on; a
// version-4 file (no names) takes names from then on; a version-5 file (no
// alerts) raises them from then on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history/schema.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

// A history file at schema `version`, holding `rows` (SQL) as a program of
// that version wrote them.
void MakeOldFile(const std::string& path, int version, const char* rows) {
  test::RawDb old(path);
  bool tooNew = false;
  ASSERT_EQ(MigrateSchema(old.get(), version, &tooNew), SQLITE_OK);
  ASSERT_EQ(old.Text("PRAGMA user_version"), std::to_string(version));
  ASSERT_EQ(old.Exec(rows), SQLITE_OK);
}

TEST(HistoryMigrationTest, Version1FileIsUpgradedWithItsRecords) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  // Rows as a version-1 program wrote them.
  ASSERT_NO_FATAL_FAILURE(
      MakeOldFile(path, 1,
                  "INSERT INTO product(id, sku, watched) VALUES(1, '100012043978', 1), (2, '99', 0);"
                  "INSERT INTO query_record VALUES(1, 1000, 0, 100, NULL, NULL),"
                  " (1, 2000, 0, 120, NULL, 'https://item.jd.com/100012043978.html'),"
                  " (1, 2000, 1, 90, NULL, NULL), (1, 3000, 0, NULL, 'no reply', NULL),"
                  " (2, 1500, 0, NULL, 'HTTP 500', NULL)"));

  HistoryStore store(path);
  auto list = store.Products();
  ASSERT_FALSE(list.error) << list.error.message;
  const std::vector<ProductSummary> upgraded = {
      {"99", {}, {}, {}, {}, 1500, 1, false, "", {}, 0},
      {"100012043978", 90, 120, -30, 2000, 3000, 4, true, "", {}, 0},
  };
  EXPECT_EQ(list.value, upgraded);
  EXPECT_EQ(test::RawDb(path).Text("PRAGMA user_version"), std::to_string(kSchemaVersion));

  ASSERT_FALSE(store.Record(test::Figure("100012043978", 95, 4000)));
  list = store.Products("0012");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0], (ProductSummary{"100012043978", 95, 90, 5, 4000, 4000, 5, true, "", {}, 0}));
  const std::vector<std::string> sku = {"100012043978"};
  EXPECT_EQ(store.RecordsOf(sku).value.size(), 5u);
}

TEST(HistoryMigrationTest, Version4FileKeepsItsDataAndTakesNames) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  // Rows as a version-4 program wrote them; its trigger keeps the summary.
  ASSERT_NO_FATAL_FAILURE(
      MakeOldFile(path, 4,
                  "INSERT INTO product(id, sku, watched) VALUES(1, '100012043978', 1), (2, '99', 0),"
                  " (3, '77', 1);"
                  "INSERT INTO query_record VALUES(1, 1000, 0, 100, NULL, NULL),"
                  " (1, 2000, 0, 120, NULL, 'https://item.jd.com/100012043978.html'),"
                  " (2, 1500, 0, NULL, 'HTTP 500', NULL)"));

  HistoryStore store(path);
  auto list = store.Products();
  ASSERT_FALSE(list.error) << list.error.message;
  const std::vector<ProductSummary> upgraded = {
      {"77", {}, {}, {}, {}, {}, 0, true, "", {}, 0},
      {"99", {}, {}, {}, {}, 1500, 1, false, "", {}, 0},
      {"100012043978", 120, 100, 20, 2000, 2000, 2, true, "", {}, 0},
  };
  EXPECT_EQ(list.value, upgraded);
  EXPECT_EQ(test::RawDb(path).Text("PRAGMA user_version"), std::to_string(kSchemaVersion));
  const std::vector<std::string> sku = {"100012043978"};
  const auto records = store.RecordsOf(sku);
  ASSERT_EQ(records.value.size(), 2u);
  EXPECT_EQ(records.value[1].inputLine, "https://item.jd.com/100012043978.html");

  ASSERT_FALSE(store.SetName("99", "保温杯 500ml"));
  EXPECT_EQ(store.Products("保温").value.at(0).name, "保温杯 500ml");
}

TEST(HistoryMigrationTest, Version5FileKeepsItsDataAndRaisesAlerts) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  ASSERT_NO_FATAL_FAILURE(MakeOldFile(
      path, 5,
      "INSERT INTO product(id, sku, watched, name) VALUES(1, '100012043978', 1, '保温杯'), (2, '99', 0, NULL);"
      "INSERT INTO query_record VALUES(1, 1000, 0, 100, NULL, NULL), (1, 2000, 0, 120, NULL, NULL),"
      " (2, 1500, 0, NULL, 'HTTP 500', NULL)"));

  HistoryStore store(path);
  auto list = store.Products();
  ASSERT_FALSE(list.error) << list.error.message;
  const std::vector<ProductSummary> upgraded = {
      {"99", {}, {}, {}, {}, 1500, 1, false, "", {}, 0},
      {"100012043978", 120, 100, 20, 2000, 2000, 2, true, "保温杯", {}, 0},
  };
  EXPECT_EQ(list.value, upgraded);
  EXPECT_EQ(test::RawDb(path).Text("PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(store.DefaultAlertPercent().value, kDefaultAlertPercent);
  EXPECT_EQ(store.LastAlertId().value, 0);

  // The figure before the upgrade is the previous one of the next record.
  ASSERT_FALSE(store.Record(test::Figure("100012043978", 200, 3000)));
  const auto alerts = store.RecentAlerts(10);
  ASSERT_EQ(alerts.value.size(), 1u);
  EXPECT_EQ(alerts.value[0].previousFigure, 120);
  EXPECT_EQ(alerts.value[0].name, "保温杯");
  ASSERT_FALSE(store.SetAlertPercent("99", 50));
  list = store.Products();
  EXPECT_EQ(list.value.at(0).alertPercent, 50);
  EXPECT_EQ(list.value.at(1).unseenAlerts, 1);
}

}  // namespace
}  // namespace jdsales::history

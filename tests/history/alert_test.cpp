// Alerts raised while recording (at the thresholds' edges, per product and
// by default, never for a first, a late or an unwatched figure), the alerts a
// run adds itself, reading them back, marking them seen, the cap on how many
// are kept, and deleting a product with its alerts.
#include "history/alert.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

using test::Failure;
using test::Figure;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ChangePercentOfTest, KnownValuesAndOddInput) {
  EXPECT_DOUBLE_EQ(ChangePercentOf(100, 130), 30.0);
  EXPECT_DOUBLE_EQ(ChangePercentOf(100, 70), -30.0);
  EXPECT_DOUBLE_EQ(ChangePercentOf(0, 0), 0.0);
  EXPECT_EQ(ChangePercentOf(0, 5), kInf);
  // Figures never negative or this large; the arithmetic still holds.
  EXPECT_DOUBLE_EQ(ChangePercentOf(-100, -50), 50.0);
  EXPECT_EQ(ChangePercentOf(0, -5), -kInf);
  EXPECT_TRUE(std::isfinite(ChangePercentOf(INT64_MIN, INT64_MAX)));
  EXPECT_GT(ChangePercentOf(INT64_MIN, INT64_MAX), 0);
}

TEST(CrossesThresholdTest, StrictlyGreaterBothWays) {
  struct Case {
    int64_t previous, latest;
    double threshold;
    bool crosses;
  } cases[] = {
      {100, 130, 30, false},           // exactly the threshold
      {100, 131, 30, true},            // just over
      {100, 70, 30, false},            // a fall of exactly the threshold
      {100, 69, 30, true},             // just over, falling
      {1000, 1301, 30.05, true},       // 30.1% over a fractional threshold
      {1000, 1300, 30.05, false},      // 30.0%
      {0, 1, kMaxAlertPercent, true},  // from nothing: any threshold
      {0, 0, kMinAlertPercent, false},
      {5, 5, kMinAlertPercent, false},
      {100, 200, std::nan(""), false},  // a threshold that is no number never alerts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CrossesThreshold(c.previous, c.latest, c.threshold), c.crosses)
        << c.previous << " -> " << c.latest << " at " << c.threshold;
  }
}

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(store.SetWatched("100", true));
    ASSERT_FALSE(store.SetName("100", "保温杯"));
  }

  // The rise and fall alerts as (SKU, previous, latest, threshold), oldest first.
  struct Move {
    std::string sku;
    int64_t previous, latest;
    double threshold;
    AlertKind kind;
    bool operator==(const Move&) const = default;
  };
  std::vector<Move> Moves() {
    std::vector<Move> moves;
    auto alerts = store.AlertsAfter(0);
    EXPECT_FALSE(alerts.error) << alerts.error.message;
    for (const Alert& a : alerts.value) {
      if (IsProductAlert(a.kind))
        moves.push_back({a.sku, a.previousFigure, a.latestFigure, a.thresholdPercent, a.kind});
    }
    return moves;
  }

  test::TempFolder folder;
  std::string path = folder.File("history.sqlite");
  HistoryStore store{path};
};

TEST_F(AlertTest, RecordingRaisesAlertsPastTheThresholdOnly) {
  // The default threshold (30%): the first figure never alerts, exactly 30%
  // does not, just over does, both ways.
  ASSERT_FALSE(store.Record(Figure("100", 1000, 1000)));
  ASSERT_FALSE(store.Record(Figure("100", 1300, 2000)));
  ASSERT_FALSE(store.Record(Figure("100", 1691, 3000)));  // +30.08%
  ASSERT_FALSE(store.Record(Figure("100", 1184, 4000)));  // -29.98%
  ASSERT_FALSE(store.Record(Figure("100", 828, 5000)));   // -30.07%
  // A failed query is no figure and changes nothing.
  ASSERT_FALSE(store.Record(Failure("100", "HTTP 500", 6000)));
  ASSERT_FALSE(store.Record(Figure("100", 829, 7000)));
  EXPECT_EQ(Moves(),
            (std::vector<Move>{{"100", 1300, 1691, 30, AlertKind::kRise}, {"100", 1184, 828, 30, AlertKind::kFall}}));

  const auto alerts = store.AlertsAfter(0).value;
  ASSERT_EQ(alerts.size(), 2u);
  Alert rise;
  rise.id = alerts[0].id;
  rise.timeMs = 3000;
  rise.kind = AlertKind::kRise;
  rise.sku = "100";
  rise.name = "保温杯";
  rise.previousFigure = 1300;
  rise.latestFigure = 1691;
  rise.thresholdPercent = 30;
  EXPECT_EQ(alerts[0], rise);
  EXPECT_GT(alerts[1].id, alerts[0].id);
}

TEST_F(AlertTest, ThresholdOfTheProductOverTheDefault) {
  ASSERT_FALSE(store.SetWatched("200", true));
  ASSERT_FALSE(store.SetDefaultAlertPercent(50));
  EXPECT_EQ(store.DefaultAlertPercent().value, 50);
  ASSERT_FALSE(store.SetAlertPercent("200", 10));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 100, 1000), Figure("200", 100, 1000)}));
  // +20%: over 200's own 10%, under the default 50%.
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 120, 2000), Figure("200", 120, 2000)}));
  // Back to the default for 200: +60% crosses 50% for both.
  ASSERT_FALSE(store.SetAlertPercent("200", std::nullopt));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 192, 3000), Figure("200", 192, 3000)}));
  EXPECT_EQ(Moves(), (std::vector<Move>{{"200", 100, 120, 10, AlertKind::kRise},
                                        {"100", 120, 192, 50, AlertKind::kRise},
                                        {"200", 120, 192, 50, AlertKind::kRise}}));
}

TEST_F(AlertTest, UnwatchedFirstAndLateFiguresNeverAlert) {
  // 300 is never watched; 100 is watched only after its first figure, and
  // 400 is watched with no figure yet.
  ASSERT_FALSE(store.SetWatched("100", false));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("300", 10, 1000), Figure("100", 10, 1000)}));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("300", 1000, 2000), Figure("100", 1000, 2000)}));
  ASSERT_FALSE(store.SetWatched("100", true));
  ASSERT_FALSE(store.SetWatched("400", true));
  ASSERT_FALSE(store.Record(Figure("400", 5, 500)));  // its first figure
  // Late records (older than the latest figure) raise nothing and do not
  // change what the next record is compared with.
  ASSERT_FALSE(store.Record(Figure("100", 1, 1500)));
  ASSERT_FALSE(store.Record(Figure("400", 500, 400)));
  EXPECT_TRUE(Moves().empty());
  ASSERT_FALSE(store.Record(Figure("100", 1100, 3000)));  // +10% on 1000
  EXPECT_TRUE(Moves().empty());
  // One of the same millisecond as the latest is recorded after it.
  ASSERT_FALSE(store.Record(Figure("100", 2000, 3000)));
  EXPECT_EQ(Moves(), (std::vector<Move>{{"100", 1100, 2000, 30, AlertKind::kRise}}));
}

TEST_F(AlertTest, FromNothingAndEachRecordOfABatchAgainstTheOneBefore) {
  ASSERT_FALSE(store.Record(Figure("100", 0, 1000)));
  ASSERT_FALSE(store.Record(Figure("100", 0, 2000)));  // 0 -> 0: no change
  ASSERT_FALSE(store.Record(Figure("100", 3, 3000)));  // 0 -> 3: from nothing
  // In one batch, out of order: each record against the one before it in
  // time order as recorded, the late one (3500) skipped.
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 3, 4000), Figure("100", 9, 5000), Figure("100", 1, 3500),
                                             Figure("100", 10, 6000), Figure("100", 4, 7000)}));
  EXPECT_EQ(Moves(), (std::vector<Move>{{"100", 0, 3, 30, AlertKind::kRise},
                                        {"100", 3, 9, 30, AlertKind::kRise},
                                        {"100", 10, 4, 30, AlertKind::kFall}}));
}

TEST_F(AlertTest, ThresholdsAreValidated) {
  for (double bad : {kMinAlertPercent - 0.01, kMaxAlertPercent + 1, 0.0, -5.0, std::nan(""), kInf, -kInf}) {
    EXPECT_EQ(store.SetDefaultAlertPercent(bad).code, ErrorCode::kInvalidInput) << bad;
    EXPECT_EQ(store.SetAlertPercent("100", bad).code, ErrorCode::kInvalidInput) << bad;
  }
  EXPECT_EQ(store.SetAlertPercent("", 20).code, ErrorCode::kInvalidInput);
  EXPECT_EQ(store.SetAlertPercent(std::string(kMaxSkuBytes + 1, '1'), 20).code, ErrorCode::kInvalidInput);
  EXPECT_EQ(store.DefaultAlertPercent().value, kDefaultAlertPercent);

  for (double good : {kMinAlertPercent, kMaxAlertPercent}) {
    ASSERT_FALSE(store.SetDefaultAlertPercent(good));
    EXPECT_EQ(store.DefaultAlertPercent().value, good);
  }
  // A product's own threshold shows in the list; a SKU never queried is
  // added, and clearing one never adds a product.
  ASSERT_FALSE(store.SetAlertPercent("100", 12.5));
  ASSERT_FALSE(store.SetAlertPercent("700", 40));
  ASSERT_FALSE(store.SetAlertPercent("800", std::nullopt));
  const auto list = store.Products().value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].sku, "100");
  EXPECT_EQ(list[0].alertPercent, 12.5);
  EXPECT_EQ(list[1].sku, "700");
  EXPECT_EQ(list[1].alertPercent, 40);
  EXPECT_EQ(list[1].queryCount, 0);
}

TEST_F(AlertTest, SeenMarksAndTheRunsOwnAlerts) {
  ASSERT_FALSE(store.SetWatched("200", true));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 10, 1000), Figure("200", 10, 1000)}));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 20, 2000), Figure("200", 20, 2000)}));
  const int64_t before = store.LastAlertId().value;
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 5, 3000), Figure("200", 40, 3000)}));

  Alert expired;
  expired.timeMs = 3100;
  expired.kind = AlertKind::kLoginExpired;
  expired.sku = "100";  // not a product's alert: no product is named
  expired.seen = true;  // ignored
  expired.detail = "登录已过期";
  Alert failed;
  failed.timeMs = 3200;
  failed.kind = AlertKind::kMostlyFailed;
  failed.failedLines = 7;
  failed.totalLines = 10;
  const auto expiredId = store.AddAlert(expired);
  ASSERT_FALSE(expiredId.error) << expiredId.error.message;
  const auto failedId = store.AddAlert(failed);
  ASSERT_GT(failedId.value, expiredId.value);
  EXPECT_EQ(store.LastAlertId().value, failedId.value);

  // What the run raised: its two moves and its two alerts, oldest first.
  const auto run = store.AlertsAfter(before).value;
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0].kind, AlertKind::kFall);
  EXPECT_EQ(run[1].kind, AlertKind::kRise);
  expired.id = expiredId.value;
  expired.sku = "";
  expired.seen = false;
  EXPECT_EQ(run[2], expired);
  failed.id = failedId.value;
  EXPECT_EQ(run[3], failed);
  // The newest first, as many as asked.
  const auto recent = store.RecentAlerts(2).value;
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0], failed);
  EXPECT_EQ(recent[1], expired);
  EXPECT_EQ(store.RecentAlerts(100).value.size(), 6u);
  EXPECT_TRUE(store.RecentAlerts(0).value.empty());

  auto unseen = [&] {
    std::vector<int64_t> counts;
    for (const ProductSummary& p : store.Products().value) counts.push_back(p.unseenAlerts);
    return counts;
  };
  EXPECT_EQ(unseen(), (std::vector<int64_t>{2, 2}));
  ASSERT_FALSE(store.MarkAlertsSeen("100"));
  EXPECT_EQ(unseen(), (std::vector<int64_t>{0, 2}));
  ASSERT_FALSE(store.MarkAlertsSeen("never-there"));
  EXPECT_EQ(unseen(), (std::vector<int64_t>{0, 2}));
  for (const Alert& a : store.RecentAlerts(100).value) EXPECT_EQ(a.seen, a.sku == "100") << a.id;
  ASSERT_FALSE(store.MarkAlertsSeen(""));
  EXPECT_EQ(unseen(), (std::vector<int64_t>{0, 0}));
  for (const Alert& a : store.RecentAlerts(100).value) EXPECT_TRUE(a.seen) << a.id;
  // A new move shows again.
  ASSERT_FALSE(store.Record(Figure("100", 50, 4000)));
  EXPECT_EQ(unseen(), (std::vector<int64_t>{1, 0}));
}

TEST_F(AlertTest, AddAlertRefusesWhatItCannotKeep) {
  Alert unknown;
  unknown.kind = static_cast<AlertKind>(99);
  EXPECT_EQ(store.AddAlert(unknown).error.code, ErrorCode::kInvalidInput);
  Alert noProduct;
  noProduct.kind = AlertKind::kRise;
  EXPECT_EQ(store.AddAlert(noProduct).error.code, ErrorCode::kInvalidInput);
  EXPECT_EQ(store.LastAlertId().value, 0);
  // A long reason is cut at a character boundary.
  Alert note;
  note.kind = AlertKind::kWebhookFailed;
  for (std::size_t i = 0; i < kMaxTextBytes; ++i) note.detail += "超";
  ASSERT_FALSE(store.AddAlert(note).error);
  const std::string kept = store.RecentAlerts(1).value.at(0).detail;
  EXPECT_LE(kept.size(), kMaxTextBytes);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_EQ(kept, note.detail.substr(0, kept.size()));
}

TEST_F(AlertTest, OnlyTheNewestAlertsAreKept) {
  auto unseen = [&] { return store.Products("100").value.at(0).unseenAlerts; };
  ASSERT_FALSE(store.Record(Figure("100", 10, 1000)));
  ASSERT_FALSE(store.Record(Figure("100", 100, 2000)));  // the oldest alert
  Alert note;
  note.kind = AlertKind::kRunSkipped;
  for (int64_t i = 0; i < kKeptAlerts; ++i) {
    note.timeMs = i;
    ASSERT_FALSE(store.AddAlert(note).error);
    if (i == kKeptAlerts - 2) {
      ASSERT_EQ(unseen(), 1);
    }
  }
  // The product's alert went, and its marker with it.
  auto all = store.RecentAlerts(kKeptAlerts * 2).value;
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kKeptAlerts));
  EXPECT_EQ(all.front().timeMs, kKeptAlerts - 1);
  EXPECT_EQ(all.back().timeMs, 0);
  EXPECT_EQ(unseen(), 0);

  // An alert raised by a record drops the oldest too.
  ASSERT_FALSE(store.Record(Figure("100", 1000, 3000)));
  all = store.RecentAlerts(kKeptAlerts * 2).value;
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kKeptAlerts));
  EXPECT_EQ(all.front().kind, AlertKind::kRise);
  EXPECT_EQ(all.back().timeMs, 1);
  EXPECT_EQ(store.AlertsAfter(0).value.size(), static_cast<std::size_t>(kKeptAlerts));
  EXPECT_EQ(unseen(), 1);
}

TEST_F(AlertTest, DeletingAProductDropsItsAlertsAndIdsKeepGrowing) {
  ASSERT_FALSE(store.SetWatched("200", true));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 10, 1000), Figure("200", 10, 1000)}));
  ASSERT_FALSE(store.RecordBatch(std::vector{Figure("100", 20, 2000), Figure("200", 20, 2000)}));
  Alert note;
  note.kind = AlertKind::kWebhookFailed;
  ASSERT_FALSE(store.AddAlert(note).error);
  ASSERT_FALSE(store.MarkAlertsSeen("200"));
  ASSERT_FALSE(store.Record(Figure("200", 40, 3000)));  // the newest alert
  const int64_t last = store.LastAlertId().value;

  ASSERT_FALSE(store.DeleteProduct("200"));
  const auto left = store.AlertsAfter(0).value;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].sku, "100");
  EXPECT_EQ(left[1].kind, AlertKind::kWebhookFailed);
  // The deleted alert's id is not handed out again: a run that read the
  // last id before sees what comes after it.
  EXPECT_EQ(store.LastAlertId().value, last);
  ASSERT_FALSE(store.Record(Figure("100", 80, 3000)));
  const auto after = store.AlertsAfter(last).value;
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].latestFigure, 80);

  // Queried again, 200 starts afresh: unwatched, no alerts, no marker.
  ASSERT_FALSE(store.Record(Figure("200", 1, 4000)));
  const auto list = store.Products("200").value;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].unseenAlerts, 0);
  EXPECT_FALSE(list[0].watched);
}

TEST_F(AlertTest, AlertsSurviveReopening) {
  ASSERT_FALSE(store.SetDefaultAlertPercent(15));
  ASSERT_FALSE(store.SetAlertPercent("100", 5));
  ASSERT_FALSE(store.Record(Figure("100", 100, 1000)));
  ASSERT_FALSE(store.Record(Figure("100", 110, 2000)));
  HistoryStore again(path);
  EXPECT_EQ(again.DefaultAlertPercent().value, 15);
  EXPECT_EQ(again.Products().value.at(0).alertPercent, 5);
  EXPECT_EQ(again.Products().value.at(0).unseenAlerts, 1);
  EXPECT_EQ(again.RecentAlerts(10).value.size(), 1u);
}

}  // namespace
}  // namespace jdsales::history

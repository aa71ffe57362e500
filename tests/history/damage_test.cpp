// What the store does with a file that is damaged, held by another program,
// or not a file of its own: a damaged file is judged only while nothing else
// holds it, what can be read is kept in the file that replaces it, and a
// symbolic link is never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

using test::Figure;
namespace fs = std::filesystem;

constexpr int kProducts = 40;
constexpr int kRecordsEach = 60;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A history of known rows, all in the main file (the last close folds the
// WAL in).
void MakeHistory(const std::string& path) {
  HistoryStore store(path);
  std::vector<QueryRecord> batch;
  for (int p = 0; p < kProducts; ++p) {
    for (int r = 0; r < kRecordsEach; ++r) {
      const std::string sku = std::to_string(100000 + p);
      batch.push_back(
          Figure(sku, p * 1000 + r, 1700000000000 + r, "https://item.jd.com/" + sku + ".html?r=" + std::to_string(r)));
    }
  }
  ASSERT_FALSE(store.RecordBatch(batch));
  ASSERT_FALSE(store.SetWatched("100003", true));
  ASSERT_FALSE(store.SetName("100004", "连衣裙"));
  ASSERT_FALSE(store.SetDefaultAlertPercent(20));
  ASSERT_FALSE(store.SetAlertPercent("100003", 40));
  Alert rise;
  rise.kind = AlertKind::kRise;
  rise.sku = "100003";
  rise.previousFigure = 3000;
  rise.latestFigure = 4500;
  rise.thresholdPercent = 40;
  ASSERT_FALSE(store.AddAlert(rise).error);
  Alert expired;
  expired.kind = AlertKind::kLoginExpired;
  ASSERT_FALSE(store.AddAlert(expired).error);
}

// Overwrites one leaf page of the records' b-tree with noise.
void DamageOneRecordPage(const std::string& path) {
  int page = 0;
  int pageSize = 0;
  {
    test::RawDb raw(path);
    page =
        std::stoi(raw.Text("SELECT pageno FROM dbstat WHERE name = 'query_record' AND pagetype = 'leaf'"
                           " ORDER BY pageno LIMIT 1 OFFSET 3"));
    pageSize = std::stoi(raw.Text("PRAGMA page_size"));
  }
  std::string bytes = Bytes(path);
  const std::size_t at = static_cast<std::size_t>(page - 1) * pageSize;
  ASSERT_LE(at + pageSize, bytes.size());
  for (int i = 0; i < pageSize; ++i) bytes[at + i] = static_cast<char>(0xA5 ^ (i * 13));
  WriteBytes(path, bytes);
}

std::set<std::string> Inputs(HistoryStore& store) {
  std::vector<std::string> skus;
  for (const ProductSummary& p : store.Products().value) skus.push_back(p.sku);
  std::set<std::string> inputs;
  for (const QueryRecord& r : store.RecordsOf(skus).value) inputs.insert(r.inputLine);
  return inputs;
}

TEST(HistoryDamageTest, WhatCanBeReadIsKeptAndTheNoticeStaysUntilDismissed) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  MakeHistory(path);
  std::set<std::string> before;
  {
    HistoryStore store(path);
    before = Inputs(store);
  }
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kProducts * kRecordsEach));
  DamageOneRecordPage(path);
  const std::string damagedBytes = Bytes(path);

  // The read that meets the bad page judges the file, replaces it and reads
  // the replacement.
  HistoryStore store(path);
  std::vector<std::string> all;
  for (int p = 0; p < kProducts; ++p) all.push_back(std::to_string(100000 + p));
  const auto read = store.RecordsOf(all);
  EXPECT_FALSE(read.error) << read.error.message;
  ASSERT_FALSE(store.Record(Figure("999", 1, 1800000000000)));
  const auto damage = store.TakeDamage();
  ASSERT_TRUE(damage);
  EXPECT_EQ(Bytes(damage->keptAsidePath), damagedBytes) << "the damaged file is kept as it was";
  EXPECT_EQ(damage->productsKept, kProducts);
  EXPECT_GT(damage->recordsLost, 0);
  EXPECT_GT(damage->recordsKept, kProducts * kRecordsEach / 2);
  EXPECT_EQ(damage->recordsKept + damage->recordsLost, kProducts * kRecordsEach);

  // Every record read back was in the file, and the watch mark and the name
  // survived.
  const std::set<std::string> after = Inputs(store);
  EXPECT_EQ(after.size(), static_cast<std::size_t>(damage->recordsKept) + 1);
  for (const std::string& input : after) EXPECT_TRUE(before.count(input) || input == "999") << input;
  EXPECT_EQ(store.WatchedSkus().value, std::vector<std::string>{"100003"});
  EXPECT_EQ(store.Products("100004").value.at(0).name, "连衣裙");
  // So did the thresholds and the alerts, and new alerts follow them.
  EXPECT_EQ(store.DefaultAlertPercent().value, 20);
  const ProductSummary watched = store.Products("100003").value.at(0);
  EXPECT_EQ(watched.alertPercent, 40);
  EXPECT_EQ(watched.unseenAlerts, 1);
  const auto alerts = store.RecentAlerts(10).value;
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].kind, AlertKind::kLoginExpired);
  EXPECT_EQ(alerts[1].sku, "100003");
  EXPECT_EQ(alerts[1].latestFigure, 4500);
  Alert skipped;
  skipped.kind = AlertKind::kRunSkipped;
  EXPECT_EQ(store.AddAlert(skipped).value, alerts[0].id + 1);
  EXPECT_EQ(test::RawDb(path).Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::ModeOf(path), 0600u);

  // The notice is in the file: another program sees it until dismissed.
  HistoryStore other(path);
  auto notices = other.DamageNotices();
  ASSERT_FALSE(notices.error);
  ASSERT_EQ(notices.value.size(), 1u);
  EXPECT_EQ(notices.value[0], *damage);
  ASSERT_FALSE(store.DismissDamageNotice(damage->id));
  EXPECT_TRUE(other.DamageNotices().value.empty());
}

// While another connection has the file open, a damage error is not a
// verdict: the file stays exactly as it is and nothing is written to it.
TEST(HistoryDamageTest, AFileAnotherConnectionHoldsIsNeitherJudgedNorWritten) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  MakeHistory(path);
  DamageOneRecordPage(path);
  const std::string damagedBytes = Bytes(path);

  auto holder = std::make_unique<test::RawDb>(path);
  ASSERT_EQ(holder->Text("SELECT count(*) FROM product"), std::to_string(kProducts));  // holds the file now
  HistoryStore store(path, StoreOptions{.busyTimeoutMs = 200});
  std::vector<std::string> all;
  for (int p = 0; p < kProducts; ++p) all.push_back(std::to_string(100000 + p));
  EXPECT_EQ(store.RecordsOf(all).error.code, ErrorCode::kSuspectInUse);
  EXPECT_EQ(store.Record(Figure("999", 1, 1800000000000)).code, ErrorCode::kSuspectInUse);
  EXPECT_FALSE(store.TakeDamage());
  EXPECT_EQ(Bytes(path), damagedBytes);
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();

  // Once it lets go, the next call judges the file and goes on.
  holder.reset();
  EXPECT_FALSE(store.Record(Figure("999", 1, 1800000000000)));
  EXPECT_TRUE(store.TakeDamage());
}

// A history.sqlite that is a symbolic link is refused, never followed: its
// target is neither made, opened nor given another mode.
TEST(HistoryDamageTest, ASymbolicLinkIsNeverFollowed) {
  const struct {
    const char* name;
    bool targetExists;
  } cases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::string path = folder.File("history.sqlite");
    const std::string target = folder.File("elsewhere.sqlite");
    if (c.targetExists) {
      WriteBytes(target, "");
      ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    }
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    HistoryStore store(path);
    const Error e = store.Record(Figure("1", 1, 1));
    EXPECT_EQ(e.code, ErrorCode::kSymlink) << e.message;
    EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(test::ModeOf(target), 0644u);
      EXPECT_EQ(Bytes(target), "");
    }
  }
}

// The file and its companions are private whatever the umask, and an older
// file others could read is narrowed.
TEST(HistoryDamageTest, TheFilesArePrivate) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  const mode_t old = ::umask(022);
  {
    HistoryStore store(path);
    ASSERT_FALSE(store.Record(Figure("1", 1, 1)));
    EXPECT_EQ(test::ModeOf(path), 0600u);
    EXPECT_EQ(test::ModeOf(path + "-wal"), 0600u);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  HistoryStore store(path);
  EXPECT_FALSE(store.Record(Figure("1", 2, 2)));
  EXPECT_EQ(test::ModeOf(path), 0600u);
  ::umask(old);
}

}  // namespace
}  // namespace jdsales::history

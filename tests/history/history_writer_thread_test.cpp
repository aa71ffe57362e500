// Saving on the writer's own thread: every queued batch lands in order and
// is reported back through the owner's loop; closing the writer saves what
// is still queued and reports nothing afterwards; a failed save comes back
// as its error.
#include "history/history_writer_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "history_fixture.h"
#include "support/closure_queue.h"

namespace jdsales::history {
namespace {

using namespace std::chrono_literals;
using test::Figure;

// Record i gets SKU 1000 + i % 7, figure i and time 1000 + i, so Batch(50, 50) starts at SKU 1001
// with time 1050. Consecutive ranges share seven products but never repeat a time.
std::vector<QueryRecord> Batch(int first, int count) {
  std::vector<QueryRecord> batch;
  for (int i = first; i < first + count; ++i) batch.push_back(Figure(std::to_string(1000 + i % 7), i, 1000 + i));
  return batch;
}

TEST(HistoryWriterThreadTest, QueuedBatchesLandAndReportOnTheOwnersLoop) {
  test::TempFolder folder;
  jdsales::test::ClosureQueue loop;
  std::vector<ErrorCode> outcomes;
  {
    HistoryWriterThread writer(folder.File("history.sqlite"), loop.Poster());
    for (int b = 0; b < 20; ++b)
      writer.Write(Batch(b * 50, 50), [&](Error error, std::optional<DamageNotice> damage) {
        outcomes.push_back(error.code);
        EXPECT_FALSE(damage);
      });
    // The callbacks run on this thread while the loop is being run, so outcomes needs no lock. The
    // wait has to end before the scope does, because a closed writer reports nothing more.
    ASSERT_TRUE(loop.RunUntil([&] { return outcomes.size() == 20; }, 20s));
  }
  EXPECT_EQ(outcomes, std::vector<ErrorCode>(20, ErrorCode::kOk));
  HistoryStore check(folder.File("history.sqlite"));
  const auto records = check.RecordsOf(std::vector<std::string>{"1000"});
  ASSERT_FALSE(records.error);
  // The matching i are 0, 7, ..., 994, which is 994 / 7 + 1 = 143 records.
  EXPECT_EQ(records.value.size(), 143u);  // i % 7 == 0 for i in 0..999
}

TEST(HistoryWriterThreadTest, ClosingSavesWhatIsQueuedAndReportsNothingLater) {
  test::TempFolder folder;
  jdsales::test::ClosureQueue loop;
  int reported = 0;
  {
    HistoryWriterThread writer(folder.File("history.sqlite"), loop.Poster());
    for (int b = 0; b < 10; ++b)
      writer.Write(Batch(b * 100, 100), [&](Error, std::optional<DamageNotice>) { ++reported; });
  }  // closed with the batches likely still queued
  // The loop first runs here, after the writer is gone, so even a report posted for a batch saved
  // before the close would have its chance to raise the count.
  loop.RunFor(200ms);
  EXPECT_EQ(reported, 0);
  HistoryStore check(folder.File("history.sqlite"));
  int64_t count = 0;
  // The 1000 records are spread over seven products, so their counts are summed.
  for (const ProductSummary& p : check.Products().value) count += p.queryCount;
  EXPECT_EQ(count, 1000);
}

TEST(HistoryWriterThreadTest, AFailedSaveComesBackAsItsErrorAndTheNextOneWorks) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  jdsales::test::ClosureQueue loop;
  std::vector<ErrorCode> outcomes;
  auto note = [&](Error error, std::optional<DamageNotice>) { outcomes.push_back(error.code); };
  // The short busy timeout lets the blocked save give up well within the 10 s wait.
  HistoryWriterThread writer(path, loop.Poster(), StoreOptions{.busyTimeoutMs = 100});
  // This save also creates the product table that the second connection inserts into below.
  writer.Write(Batch(0, 1), note);
  ASSERT_TRUE(loop.RunUntil([&] { return outcomes.size() == 1; }, 10s));

  test::RawDb other(path);
  // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT.
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('777')"), SQLITE_OK);
  writer.Write(Batch(1, 1), note);
  // The lock must be held until this outcome arrives; an earlier COMMIT could let the waiting save
  // succeed.
  ASSERT_TRUE(loop.RunUntil([&] { return outcomes.size() == 2; }, 10s));
  ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  writer.Write(Batch(2, 1), note);
  ASSERT_TRUE(loop.RunUntil([&] { return outcomes.size() == 3; }, 10s));
  EXPECT_EQ(outcomes, (std::vector<ErrorCode>{ErrorCode::kOk, ErrorCode::kBusy, ErrorCode::kOk}));
}

}  // namespace
}  // namespace jdsales::history

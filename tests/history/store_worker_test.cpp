// The history's own thread: jobs run in the order given and their results
// come back on the owner's loop in that order; a job held up by a lock holds
// up only the worker; closing does the queued writes, drops the queued reads
// and reports nothing afterwards.
#include "history/store_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "support/closure_queue.h"

namespace jdsales::history {
namespace {

using namespace std::chrono_literals;
using test::Figure;
using Kind = StoreWorker::Kind;

TEST(StoreWorkerTest, ResultsComeBackOnTheOwnersLoopInOrder) {
  test::TempFolder folder;
  jdsales::test::ClosureQueue loop;
  StoreWorker worker(folder.File("history.sqlite"), loop.Poster());
  std::vector<std::string> replies;
  const std::thread::id owner = std::this_thread::get_id();
  worker.Run(
      Kind::kWrite, [](HistoryStore& store, ProductPages&) { return store.Record(Figure("42", 7, 1000)); },
      [&](Error e) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        replies.push_back(e ? e.message : "recorded");
      });
  worker.Run(
      Kind::kRead,
      [](HistoryStore&, ProductPages& pages) {
        Result<std::vector<int64_t>> ids = pages.Order(ProductOrder::kSku, false, "");
        return pages.Skus(ids.value);
      },
      [&](Result<std::vector<std::string>> skus) { replies.push_back(skus.value.empty() ? "none" : skus.value[0]); });
  ASSERT_TRUE(loop.RunUntil([&] { return replies.size() == 2; }, 10s));
  EXPECT_EQ(replies, (std::vector<std::string>{"recorded", "42"}));
}

TEST(StoreWorkerTest, ClosingDoesTheQueuedWritesDropsTheReadsAndReportsNothing) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  jdsales::test::ClosureQueue loop;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> readRan = false;
  int replies = 0;
  auto worker = std::make_unique<StoreWorker>(path, loop.Poster());
  auto count = [&](auto) { ++replies; };
  worker->Run(
      Kind::kRead,
      [released](HistoryStore& store, ProductPages&) {
        released.wait();
        return store.Open();
      },
      count);
  worker->Run(
      Kind::kRead,
      [&](HistoryStore&, ProductPages&) {
        readRan = true;
        return 0;
      },
      count);
  worker->Run(
      Kind::kWrite, [](HistoryStore& store, ProductPages&) { return store.SetWatched("777", true); }, count);
  std::thread closer([&] { worker.reset(); });
  std::this_thread::sleep_for(200ms);  // the closer is waiting for the first job
  release.set_value();
  closer.join();
  loop.RunFor(100ms);
  EXPECT_EQ(replies, 0);
  EXPECT_FALSE(readRan);
  EXPECT_EQ(HistoryStore(path).WatchedSkus().value, std::vector<std::string>{"777"});
}

// The other program holds the write lock: the write waits out its busy
// timeout on the worker while the owner's loop goes on, and its outcome
// comes back as a value.
TEST(StoreWorkerTest, AWriteHeldUpByALockHoldsUpOnlyTheWorker) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  { HistoryStore(path).Open(); }
  test::RawDb holder(path);
  ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('1')"), SQLITE_OK);
  jdsales::test::ClosureQueue loop;
  StoreWorker worker(path, loop.Poster(), StoreOptions{.busyTimeoutMs = 300});
  std::optional<ErrorCode> outcome;
  const std::vector<std::string> skus = {"1", "2"};
  worker.Run(
      Kind::kWrite, [skus](HistoryStore& store, ProductPages&) { return store.DeleteProducts(skus); },
      [&](Error e) { outcome = e.code; });
  EXPECT_FALSE(outcome) << "the reply comes later, through the loop";
  ASSERT_TRUE(loop.RunUntil([&] { return outcome.has_value(); }, 10s));
  EXPECT_EQ(outcome, ErrorCode::kBusy);
  holder.Exec("ROLLBACK");
}

}  // namespace
}  // namespace jdsales::history

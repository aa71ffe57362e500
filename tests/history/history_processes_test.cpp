// Two processes (the window program and the command-line tool) writing to one
// new history file at the same moment, one record per transaction: every
// record lands once and the per-product summary counts them all.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history_fixture.h"

namespace jdsales::history {
namespace {

constexpr int kPerProcess = 1000;
constexpr int kProducts = 20;

// The child's work: waits for the start signal, then records one record at
// a time on SKUs the other child writes too. Exit status 0 on success.
[[noreturn]] void WriteAsChild(const std::string& path, int child, int startFd) {
  char go = 0;
  if (::read(startFd, &go, 1) != 1) ::_exit(90);
  HistoryStore store(path);
  for (int i = 0; i < kPerProcess; ++i) {
    const std::string sku = std::to_string(1000 + i % kProducts);
    QueryRecord r = test::Figure(sku, i, 1700000000000 + i, "p" + std::to_string(child) + "-" + std::to_string(i));
    if (store.Record(r)) ::_exit(1);
  }
  ::_exit(0);
}

TEST(HistoryProcessesTest, TwoWritersAtOnceLoseNothing) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) WriteAsChild(path, child, start[0]);
    children.push_back(pid);
  }
  // Both children start on a file neither has made yet.
  ASSERT_EQ(::write(start[1], "gg", 2), 2);
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  HistoryStore store(path);
  auto list = store.Products();
  ASSERT_FALSE(list.error) << list.error.message;
  ASSERT_EQ(list.value.size(), static_cast<std::size_t>(kProducts));
  std::vector<std::string> skus;
  for (const ProductSummary& p : list.value) {
    EXPECT_EQ(p.queryCount, 2 * kPerProcess / kProducts) << p.sku;
    skus.push_back(p.sku);
  }
  auto records = store.RecordsOf(skus);
  ASSERT_FALSE(records.error);
  std::set<std::string> lines;
  for (const QueryRecord& r : records.value) lines.insert(r.inputLine);
  EXPECT_EQ(records.value.size(), 2u * kPerProcess);
  EXPECT_EQ(lines.size(), 2u * kPerProcess);
}

}  // namespace
}  // namespace jdsales::history

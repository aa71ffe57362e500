// The window program's history saves against real files: each way a history
// can fail to be written ends as its own note for the status line, and a
// damaged file is kept aside while the queries go into a fresh one.
#include "app/history_file_recorder.h"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "history/history_fixture.h"

namespace jdsales {
namespace {

namespace fs = std::filesystem;
using history::test::RawDb;
using history::test::TempFolder;
using history::test::Tmpfs;

FinishedQuery Answered(const std::string& sku, std::int64_t figure) {
  return FinishedQuery{Utf8ToGbk("https://item.jd.com/" + sku + ".html"), sku, figure, Text(),
                       std::chrono::system_clock::now()};
}

// Saves one query and runs the default main loop until its note comes.
std::string SaveOne(HistoryFileRecorder& recording, const std::string& sku) {
  bool done = false;
  std::string note;
  std::vector<FinishedQuery> queries{Answered(sku, 42),
                                     FinishedQuery{Utf8ToGbk("x"), "8", std::nullopt, Utf8ToGbk("服务器错误"), {}}};
  recording.Record(std::move(queries), [&](Text gbk) {
    note = GbkToUtf8(gbk);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  EXPECT_TRUE(done);
  // The program's refresh of the history window runs right after the note.
  g_main_context_iteration(nullptr, FALSE);
  return note;
}

std::int64_t CountOf(const std::string& path) {
  history::HistoryStore store(path);
  std::int64_t n = 0;
  for (const history::ProductSummary& p : store.Products().value) n += p.queryCount;
  return n;
}

TEST(HistoryFileRecorderTest, EachFailureEndsAsItsOwnNote) {
  struct Case {
    const char* name;
    bool needsMount;
    // Prepares the folder (its history already holds one save); returns
    // what to undo afterwards, if anything.
    std::function<std::function<void()>(const std::string& folder, Tmpfs* tmpfs, std::unique_ptr<RawDb>* holder)> spoil;
    std::string note;
  };
  const Case cases[] = {
      {"nothing wrong", false, [](auto&, auto*, auto*) { return std::function<void()>(); }, ""},
      {"locked by another program", false,
       [](const std::string& folder, Tmpfs*, std::unique_ptr<RawDb>* holder) {
         *holder = std::make_unique<RawDb>(folder + "/history.sqlite");
         EXPECT_EQ((*holder)->Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('777')"), SQLITE_OK);
         return std::function<void()>([holder] { (*holder)->Exec("ROLLBACK"); });
       },
       "（历史未保存：历史文件被其他程序占用）"},
      {"read-only folder", true,
       [](const std::string&, Tmpfs* tmpfs, auto*) {
         EXPECT_TRUE(tmpfs->SetReadOnly(true));
         return std::function<void()>([tmpfs] { tmpfs->SetReadOnly(false); });
       },
       "（历史未保存：历史文件不可写）"},
      {"full disk", true,
       [](const std::string& folder, Tmpfs*, auto*) {
         // Fill every free byte of the small disk.
         std::ofstream filler(folder + "/filler", std::ios::binary);
         const std::string block(64 * 1024, 'x');
         while (filler.write(block.data(), block.size())) {
         }
         return std::function<void()>([folder] { fs::remove(folder + "/filler"); });
       },
       "（历史未保存：磁盘空间不足）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Tmpfs tmpfs(folder.path(), "1m");
    if (c.needsMount && !tmpfs.mounted()) {
      std::cerr << "skipped without a tmpfs: " << c.name << "\n";
      continue;
    }
    const std::string path = folder.File("history.sqlite");
    {
      HistoryFileRecorder earlier(path, {});
      ASSERT_EQ(SaveOne(earlier, "100"), "");
    }  // closed: a disk with a file open for writing cannot be made read-only

    std::unique_ptr<RawDb> holder;
    std::function<void()> undo = c.spoil(folder.path(), &tmpfs, &holder);
    int refreshed = 0;
    HistoryFileRecorder recording(
        path, [&] { ++refreshed; }, history::StoreOptions{.busyTimeoutMs = 200});
    // Many rows, so that a full disk cannot hide in free pages.
    std::string note;
    for (int i = 0; i < 40 && note.empty() && !c.note.empty(); ++i) note = SaveOne(recording, std::to_string(200 + i));
    if (c.note.empty()) note = SaveOne(recording, "200");
    EXPECT_EQ(note, c.note);
    if (!c.note.empty()) {
      EXPECT_EQ(refreshed, 0) << "a failed save refreshes nothing";
    }
    if (undo) undo();
    holder.reset();

    // The cause gone, the same recording saves again and nothing saved
    // before was lost.
    const int before = refreshed;
    EXPECT_EQ(SaveOne(recording, "300"), "");
    EXPECT_EQ(refreshed, before + 1);
    EXPECT_GE(CountOf(path), 4);
  }
}

TEST(HistoryFileRecorderTest, ADamagedFileIsKeptAsideAndTheQueriesGoIntoAFreshOne) {
  TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  const std::string garbage = "SQLite format 3" + std::string(5000, '\x5a');
  std::ofstream(path, std::ios::binary) << garbage;
  HistoryFileRecorder recording(path, {});

  const std::string note = SaveOne(recording, "100");
  // Short: the history window tells what was kept and where the old file went.
  EXPECT_EQ(note, "（历史文件已损坏并已修复，详见历史窗口）");
  EXPECT_EQ(CountOf(path), 2);

  int kept = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().filename().string().rfind("history.sqlite.damaged-", 0) != 0) continue;
    if (entry.path().string().find("-wal") != std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
    ++kept;
  }
  EXPECT_EQ(kept, 1);
}

TEST(HistoryFileRecorderTest, WithoutADataFolderEverySaveSaysSo) {
  HistoryFileRecorder recording("", {});
  EXPECT_EQ(SaveOne(recording, "100"), "（历史未保存：没有可用的数据文件夹）");
}

}  // namespace
}  // namespace jdsales

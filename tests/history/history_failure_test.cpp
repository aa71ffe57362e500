// A history that cannot be written: every failure comes back as a typed
// error, loses none of what was saved before, and the same store writes again
// once the cause is gone. Read-only and full disks are real small tmpfs mounts
// when the tests run as root (permissions stand in for the read-only mount
// otherwise); a file size limit (RLIMIT_FSIZE) is a full disk anywhere.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history/schema.h"
#include "history_fixture.h"
#include "support/test_paths.h"

namespace jdsales::history {
namespace {

using test::Figure;
using test::Tmpfs;
namespace fs = std::filesystem;

std::vector<QueryRecord> LinkBatch(int count, int64_t timeMs) {
  std::vector<QueryRecord> batch;
  for (int i = 0; i < count; ++i) {
    const std::string sku = std::to_string(100000000000 + i % 50);
    batch.push_back(Figure(sku, i, timeMs + i, "https://item.jd.com/" + sku + ".html"));
  }
  return batch;
}

int64_t CountOf(HistoryStore& store) {
  int64_t n = 0;
  for (const ProductSummary& p : store.Products().value) n += p.queryCount;
  return n;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that can be made read-only: a remounted tmpfs as root (who
// ignores permissions), the folder's permissions otherwise.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder() : tmpfs_(folder_.path(), "1m") {}
  std::string File(const std::string& name) const { return folder_.File(name); }
  bool SetReadOnly(bool readOnly) {
    if (tmpfs_.mounted()) return tmpfs_.SetReadOnly(readOnly);
    if (::geteuid() == 0) return false;
    return ::chmod(folder_.path().c_str(), readOnly ? 0500 : 0700) == 0;
  }

 private:
  test::TempFolder folder_;
  Tmpfs tmpfs_;
};

TEST(HistoryFailureTest, FilesThatCannotBeOpened) {
  test::TempFolder folder;
  fs::create_directory(folder.File("a-folder"));
  for (const std::string& path : {folder.File("missing/history.sqlite"), folder.File("a-folder")}) {
    HistoryStore store(path);
    const Error e = store.Record(Figure("1", 1, 1));
    EXPECT_EQ(e.code, ErrorCode::kCannotOpen) << path << ": " << e.message;
    EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
    EXPECT_EQ(store.Products().error.code, ErrorCode::kCannotOpen);
  }
}

// A read-only folder, with no history yet and with one: writes fail as
// read-only, the old file stays as it was, and the same store writes again
// when the folder is writable again.
TEST(HistoryFailureTest, ReadOnlyFolder) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing history" : "no history yet");
    ReadOnlyFolder folder;
    const std::string path = folder.File("history.sqlite");
    if (existing) {
      HistoryStore before(path);
      ASSERT_FALSE(before.Record(Figure("1", 10, 1000)));
    }
    const std::string bytesBefore = Bytes(path);
    if (!folder.SetReadOnly(true)) GTEST_SKIP() << "root without permission to mount a tmpfs";

    HistoryStore store(path);
    const Error e = store.RecordBatch(LinkBatch(10, 2000));
    EXPECT_EQ(e.code, ErrorCode::kReadOnly) << e.message;
    EXPECT_EQ(Bytes(path), bytesBefore);

    ASSERT_TRUE(folder.SetReadOnly(false));
    ASSERT_FALSE(store.RecordBatch(LinkBatch(10, 2000)));
    EXPECT_EQ(CountOf(store), existing ? 11 : 10);
  }
}

// Fills the disk around a store with records; a batch that does not fit is
// refused whole, and lands whole once space is freed.
void ExpectFullDiskRefusesBatchWhole(HistoryStore& store, const std::function<void()>& fill,
                                     const std::function<void()>& free) {
  ASSERT_FALSE(store.RecordBatch(LinkBatch(10, 1000)));
  fill();
  const Error e = store.RecordBatch(LinkBatch(2000, 5000));
  EXPECT_EQ(e.code, ErrorCode::kDiskFull) << e.message;
  EXPECT_EQ(CountOf(store), 10);
  free();
  EXPECT_FALSE(store.RecordBatch(LinkBatch(2000, 5000)));
  EXPECT_EQ(CountOf(store), 2010);
}

TEST(HistoryFailureTest, FullTmpfs) {
  test::TempFolder folder;
  Tmpfs tmpfs(folder.path(), "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; FileSizeLimit covers a full disk";
  HistoryStore store(folder.File("history.sqlite"));
  const std::string filler = folder.File("filler");
  ExpectFullDiskRefusesBatchWhole(
      store,
      [&] {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), block.size())) {
        }
      },
      [&] { fs::remove(filler); });
}

TEST(HistoryFailureTest, FileSizeLimit) {
  test::TempFolder folder;
  HistoryStore store(folder.File("history.sqlite"));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  ExpectFullDiskRefusesBatchWhole(
      store,
      [&] {
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
      },
      [&] { ::setrlimit(RLIMIT_FSIZE, &saved); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
}

// Another program holding a write transaction past the busy timeout: the
// write gives up as busy (reading goes on, WAL), and succeeds after the other
// commits. Meeting the lock on first open is busy too, never damage.
TEST(HistoryFailureTest, LockedByAnotherConnection) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  HistoryStore store(path, StoreOptions{.busyTimeoutMs = 300});
  ASSERT_FALSE(store.Record(Figure("1", 10, 1000)));

  test::RawDb other(path);
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('777')"), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  const Error e = store.Record(Figure("2", 20, 2000));
  EXPECT_EQ(e.code, ErrorCode::kBusy) << e.message;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(store.Products().value.size(), 1u);
  ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  ASSERT_FALSE(store.Record(Figure("2", 20, 2000)));
  EXPECT_EQ(store.Products().value.size(), 3u);

  const std::string fresh = folder.File("fresh.sqlite");
  test::RawDb holder(fresh);
  ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE; CREATE TABLE held(x)"), SQLITE_OK);
  HistoryStore late(fresh, StoreOptions{.busyTimeoutMs = 100});
  EXPECT_EQ(late.Open().code, ErrorCode::kBusy);
  EXPECT_FALSE(late.TakeDamage());
  ASSERT_EQ(holder.Exec("ROLLBACK"), SQLITE_OK);
  EXPECT_FALSE(late.Record(Figure("3", 30, 3000)));
}

// Damaged files are renamed aside with their bytes intact and a fresh
// history starts in their place.
TEST(HistoryFailureTest, DamagedFileIsKeptAside) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"not a database", [](const std::string& path) { jdsales::test::WriteFile(path, "月销 history, not SQLite\n"); }},
      {"pages overwritten",
       [](const std::string& path) {
         {
           HistoryStore store(path);
           ASSERT_FALSE(store.RecordBatch(LinkBatch(500, 1000)));
         }  // closing the last connection moves the WAL into the file
         std::string bytes = Bytes(path);
         ASSERT_GT(bytes.size(), 8192u);
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x55 ^ (i * 7));
         jdsales::test::WriteFile(path, bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::string path = folder.File("history.sqlite");
    c.damage(path);
    const std::string damaged = Bytes(path);

    // The damage is found by the first read that meets it.
    HistoryStore store(path);
    EXPECT_FALSE(store.Products().error);
    const auto damage = store.TakeDamage();
    ASSERT_TRUE(damage);
    const std::string aside = damage->keptAsidePath;
    EXPECT_TRUE(std::regex_match(
        aside, std::regex(std::regex_replace(path, std::regex("\\."), "\\.") + "\\.damaged-\\d{8}T\\d{6}Z")))
        << aside;
    EXPECT_EQ(Bytes(aside), damaged);
    EXPECT_FALSE(store.TakeDamage());
    EXPECT_TRUE(store.Products().value.empty());
    EXPECT_FALSE(store.Record(Figure("1", 1, 1)));
    EXPECT_EQ(CountOf(store), 1);
  }
}

// A file from a later version is neither written nor taken for damage.
TEST(HistoryFailureTest, FileFromALaterVersionIsLeftAlone) {
  test::TempFolder folder;
  const std::string path = folder.File("history.sqlite");
  { ASSERT_FALSE(HistoryStore(path).Record(Figure("1", 1, 1))); }
  {
    test::RawDb raw(path);
    ASSERT_EQ(raw.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1)), SQLITE_OK);
  }
  HistoryStore store(path);
  EXPECT_EQ(store.Record(Figure("2", 2, 2)).code, ErrorCode::kTooNew);
  EXPECT_FALSE(store.TakeDamage());
  test::RawDb raw(path);
  EXPECT_EQ(raw.Text("SELECT count(*) FROM query_record"), "1");
}

}  // namespace
}  // namespace jdsales::history

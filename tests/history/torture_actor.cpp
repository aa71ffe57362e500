// The window program's part in the torture test, as a child process the test
// can kill at any moment. Every record is logged to a side file only after
// the history said it was committed, so the test knows what must be in the
// file whatever happened later.
//
//   torture_actor window <history file> <log> <id>
//     what the window program does: one store recording batches on a thread
//     of its own, and the history window's store opened, read and closed
//     over and over on another, until killed.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "history/history_writer_thread.h"

namespace {

using jdsales::history::QueryRecord;

// Appends lines with one write each, so a kill never leaves half a line.
void AppendToLog(const std::string& path, const std::string& lines) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) std::abort();
  ::close(fd);
}

int RunWindowActor(char** argv) {
  const std::string path = argv[2];
  const std::string log = argv[3];
  const std::string id = argv[4];
  std::atomic<bool> failed{false};
  // The history window's store: opened, read and closed again and again.
  std::thread reader([&] {
    for (;;) {
      jdsales::history::HistoryStore store(path, {.busyTimeoutMs = 1000});
      auto products = store.Products();
      if (!products.error && !products.value.empty()) {
        std::vector<std::string> skus = {products.value.front().sku, products.value.back().sku};
        store.RecordsOf(skus);
      }
      store.WatchedSkus();
      if (store.TakeDamage()) failed = true;
    }
  });
  reader.detach();
  // The writer thread: batches on its own thread, outcomes back on this one.
  std::mutex doneMutex;
  jdsales::history::HistoryWriterThread writer(path, [](std::function<void()> f) { f(); });
  for (long batch = 0;; ++batch) {
    std::vector<QueryRecord> records;
    std::string lines;
    for (int i = 0; i < 8; ++i) {
      const std::string sku = std::to_string(2000 + (batch * 8 + i) % 40);
      const std::string input =
          "https://item.example.test/" + sku + ".html?w=" + id + "-" + std::to_string(batch) + "-" + std::to_string(i);
      records.push_back({sku, input, batch * 8 + i, "", jdsales::history::NowUtcMs()});
      lines += input + "\n";
    }
    std::atomic<bool> done{false};
    writer.Write(std::move(records),
                 [&, lines](jdsales::history::Error error, std::optional<jdsales::history::DamageNotice> damage) {
                   std::lock_guard lock(doneMutex);
                   if (!error) AppendToLog(log, lines);
                   if (error) std::fprintf(stderr, "window actor: %s\n", error.message.c_str());
                   if (damage) failed = true;
                   done = true;
                 });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // About as often as a busy seller's batches land, not a tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (failed) {
      std::fprintf(stderr, "window actor: a damage verdict was given\n");
      std::_Exit(3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "window") == 0) return RunWindowActor(argv);
  std::fprintf(stderr, "usage: torture_actor window <history file> <log> <id>\n");
  return 2;
}

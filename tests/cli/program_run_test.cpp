// jdsales-cli's own main as a child process (cli_loopback_program) against
// the loopback estimate server over HTTPS: what only a whole process shows.
// A real SIGHUP, an output pipe whose reader went away, and SIGKILL half-way
// through a batch, each checked in the history file as SQLite reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/answer_recorder.h"
#include "cli/run_cli.h"
#include "export/read_back.h"
#include "fake_estimate_server.h"
#include "support/test_paths.h"

extern char** environ;

namespace jdsales::cli {
namespace {

using namespace std::chrono_literals;
using test::ScratchFolder;

constexpr const char* kSession = "thor=SESSION42";
// Far beyond any test's time: only a cancel or the end of the process ends it.
constexpr int kHeldMs = 600'000;
constexpr auto kChildLimit = 60s;

// The program started with its output on `stdoutFd`, its messages in
// `errFile`, a private data folder through XDG_DATA_HOME, no display, and
// the signals a shell would leave it: default dispositions, none blocked.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& home, const std::string& apiHost, int stdoutFd,
        const std::string& errFile) {
    std::vector<std::string> strings = {JDSALES_CLI_LOOPBACK_PROGRAM};
    strings.insert(strings.end(), args.begin(), args.end());
    const std::string ours[] = {"HOME=", "XDG_DATA_HOME=", "JDSALES_TEST_AD_API_HOST=", "DISPLAY=", "WAYLAND_DISPLAY="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& name : ours) replaced = replaced || entry.starts_with(name);
      if (!replaced) env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("JDSALES_TEST_AD_API_HOST=" + apiHost);

    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int failed = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
  }

  ~Child() {
    if (pid_ > 0) Wait();
  }

  bool started() const { return pid_ > 0; }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // The wait status; a child still running after kChildLimit is killed and
  // counted as a failure.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end within the time limit";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Polls `ready` until it holds, for at most kChildLimit.
template <typename Ready>
bool WaitFor(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The SKU of each record in a history file, read with SQLite alone (no code
// of the store), as another program would; empty while there is no file.
std::multiset<std::string> RecordedSkus(const std::string& file) {
  std::multiset<std::string> skus;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  if (opened != SQLITE_OK) return skus;
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_stmt* raw_statement = nullptr;
  const int prepared = sqlite3_prepare_v2(
      db.get(), "SELECT p.sku FROM query_record r JOIN product p ON p.id = r.product_id", -1, &raw_statement, nullptr);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement, sqlite3_finalize);
  EXPECT_EQ(prepared, SQLITE_OK) << sqlite3_errmsg(db.get());
  if (prepared != SQLITE_OK) return skus;
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
    skus.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db.get());
  return skus;
}

std::string IntegrityCheck(const std::string& file) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  std::string verdict;
  sqlite3_exec(
      db.get(), "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &verdict, nullptr);
  return verdict;
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataFolder_ = home_.path() + "/data/jdsales/";
    ASSERT_EQ(::mkdir((home_.path() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dataFolder_.c_str(), 0700), 0);
    test::WriteFile(dataFolder_ + kSavedLoginFileName, kSession);
    server_ = test::StartFakeEstimateServer(test::Protocol::kHttp1, kSession);
  }

  // A batch file of `lines`, in a folder of its own beside the export.
  std::string BatchFile(const std::string& lines) {
    const std::string file = work_ / "lines.txt";
    test::WriteFile(file, lines);
    return file;
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& args, int stdoutFd) {
    auto child = std::make_unique<Child>(args, home_.path(), server_->Host(), stdoutFd, work_ / "stderr");
    EXPECT_TRUE(child->started());
    return child;
  }

  // Output to a file; the run's stdout once it ended.
  std::unique_ptr<Child> StartToFile(const std::vector<std::string>& args) {
    const int fd = ::open((work_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto child = Start(args, fd);
    ::close(fd);
    return child;
  }

  std::string History() const { return dataFolder_ + kHistoryFileName; }
  std::string Err() const { return test::ReadFile(work_ / "stderr"); }

  ScratchFolder home_;
  ScratchFolder work_;
  std::string dataFolder_;
  std::unique_ptr<test::FakeEstimateServer> server_;
};

TEST_F(ProgramRunTest, SighupStopsTheRunAndKeepsWhatCameBack) {
  server_->SetFigure("111", 7);
  server_->SetFigure("222", 8);
  server_->SetFigure("333", 9, kHeldMs);
  const ScratchFolder exportFolder;
  const std::string output = exportFolder / "out.csv";
  auto child = StartToFile({"batch", "-j", "1", BatchFile("111\n222\n333\n444\n"), "--csv", output});
  // One at a time: 111 and 222 were answered when 333 is asked.
  ASSERT_TRUE(WaitFor([&] { return server_->Asked().size() == 3; }));
  child->Signal(SIGHUP);
  const int status = child->Wait();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 129);
  EXPECT_EQ(test::ReadFile(work_ / "stdout"), "111\t111\t7\n222\t222\t8\n333\t333\t未查询\n444\t444\t未查询\n");
  EXPECT_NE(Err().find("stopped by SIGHUP; 2 input(s) were not queried"), std::string::npos) << Err();
  EXPECT_EQ(server_->Asked(), (std::vector<std::string>{"111", "222", "333"}));
  EXPECT_EQ(RecordedSkus(History()), (std::multiset<std::string>{"111", "222"}));
  // The export is whole, and nothing half-written is left beside it.
  EXPECT_EQ(test::FolderEntries(exportFolder.path()), (std::set<std::string>{"out.csv"}));
  const nlohmann::json sheet = test::ReadBack(output, ExportFormat::kCsv);
  ASSERT_EQ(sheet["rows"].size(), 5u);
  EXPECT_EQ(sheet["rows"][2][4], "成功");
  EXPECT_EQ(sheet["rows"][3][4], "未查询");
}

TEST_F(ProgramRunTest, AClosedOutputPipeStopsTheRunWithStatusOne) {
  server_->SetFigure("111", 7);
  // Answered well after the reader has gone.
  server_->SetFigure("222", 8, 1000);
  server_->SetFigure("333", 9, kHeldMs);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const std::string output = work_ / "out.csv";
  auto child = Start({"batch", "-j", "1", BatchFile("111\n222\n333\n444\n"), "--csv", output}, pipeFds[1]);
  ::close(pipeFds[1]);

  // Read the first line, as `| head -1` does, and go away.
  std::string first;
  char c = 0;
  pollfd readable{pipeFds[0], POLLIN, 0};
  while (first.find('\n') == std::string::npos && ::poll(&readable, 1, 60'000) == 1 && ::read(pipeFds[0], &c, 1) == 1)
    first += c;
  ::close(pipeFds[0]);
  const int status = child->Wait();

  EXPECT_EQ(first, "111\t111\t7\n");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(Err().find("standard output was closed; 2 input(s) were not queried; 2 answer(s) were recorded"),
            std::string::npos)
      << Err();
  // 333 was sent with 222's answer and cancelled (it may not have reached
  // the server); 444 was never sent.
  std::vector<std::string> asked = server_->Asked();
  asked.resize(std::min<std::size_t>(asked.size(), 2));
  EXPECT_EQ(asked, (std::vector<std::string>{"111", "222"}));
  EXPECT_LE(server_->Asked().size(), 3u);
  EXPECT_EQ(RecordedSkus(History()), (std::multiset<std::string>{"111", "222"}));
  const nlohmann::json sheet = test::ReadBack(output, ExportFormat::kCsv);
  ASSERT_EQ(sheet["rows"].size(), 5u);
  EXPECT_EQ(sheet["rows"][2][3], "8");
  EXPECT_EQ(sheet["rows"][4][4], "未查询");
}

TEST_F(ProgramRunTest, AKilledRunKeepsWhatWasAnsweredAnIntervalBefore) {
  // More answers than two saves take, then one that never comes.
  const std::size_t answers = 2 * kRecordAnswers + 8;
  std::string lines;
  std::multiset<std::string> answered;
  for (std::size_t i = 0; i < answers; ++i) {
    const std::string sku = std::to_string(1001 + i);
    server_->SetFigure(sku, static_cast<std::int64_t>(i));
    lines += sku + "\n";
    answered.insert(sku);
  }
  server_->SetFigure("9999", 1, kHeldMs);
  auto child = StartToFile({"batch", "-j", "1", BatchFile(lines + "9999\n")});
  ASSERT_TRUE(WaitFor([&] { return server_->Asked().size() == answers + 1; }));
  // Whatever made a save (a full save's worth, or an interval on a slow
  // machine), no more than one save's worth was waiting at any time...
  EXPECT_GE(RecordedSkus(History()).size(), answers - kRecordAnswers - 1);
  // ...and the rest once they had waited one interval.
  std::this_thread::sleep_for(kRecordInterval + 2s);
  child->Signal(SIGKILL);
  const int status = child->Wait();

  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(RecordedSkus(History()), answered);
  EXPECT_EQ(IntegrityCheck(History()), "ok");
}

}  // namespace
}  // namespace jdsales::cli

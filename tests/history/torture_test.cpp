// Several real processes on one data folder for a few hundred rounds:
// jdsales-cli's batches (its own main, pointed at the loopback estimate
// server), a process
// holding two stores the way the window program does (one recording, one
// opened, read and closed again and again like the history window), and
// writers killed with SIGKILL at random moments. Whatever a writer was told
// was committed must be in the file at the end, the file must pass a full
// integrity check, and no file may have been judged damaged.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../cli/fake_estimate_server.h"
#include "history_fixture.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

extern char** environ;

namespace jdsales::history {
namespace {

constexpr const char* kSession = "thor=TORTURE";
constexpr int kRounds = 300;
constexpr int kSkus = 40;

// Starts a program; `extraEnvironment` ("NAME=value") is added to this
// process's, and its output goes to `out` and `err` when they are given.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> extraEnvironment = {}, const std::string& out = {},
            const std::string& err = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (std::string& e : extraEnvironment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  if (!out.empty()) ::posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err.empty()) ::posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&files);
  return rc == 0 ? pid : -1;
}

// A run that ended by itself and said nothing about the history recorded
// every line it printed before it returned: logs their inputs.
void LogCommittedRun(int status, const std::string& out, const std::string& err, const std::string& log,
                     int* failures) {
  const std::string messages = jdsales::test::ReadFile(err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || messages.find("histor") != std::string::npos) {
    ++*failures;
    std::printf("jdsales-cli status %d: %s\n", status, messages.c_str());
    return;
  }
  std::string inputs;
  std::istringstream lines(jdsales::test::ReadFile(out));
  for (std::string line; std::getline(lines, line);) inputs += line.substr(0, line.find('\t')) + "\n";
  std::string all = jdsales::test::ReadFile(log);
  jdsales::test::WriteFile(log, all + inputs);
}

std::set<std::string> LinesOf(const std::string& path) {
  std::set<std::string> lines;
  std::istringstream in(jdsales::test::ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

// Every input line the file holds a record of (a record whose input line is
// its bare SKU stores none).
std::set<std::string> RecordedInputs(test::RawDb& db) {
  std::set<std::string> inputs;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT input_line FROM query_record WHERE input_line IS NOT NULL", -1, &s,
                         nullptr) != SQLITE_OK)
    return inputs;
  while (sqlite3_step(s) == SQLITE_ROW) inputs.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return inputs;
}

TEST(HistoryTortureTest, KilledAndRacingWritersLoseNoCommittedRecord) {
  test::TempFolder folder;
  const std::string data = folder.path() + "/jdsales/";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  const std::string history = data + "history.sqlite";
  const std::string log = data + "committed.log";
  jdsales::test::WriteFile(data + "cookie_shop.ini", std::string("pin=torture; ") + kSession);
  auto server = jdsales::test::StartFakeEstimateServer(jdsales::test::Protocol::kHttp1, kSession);
  for (int i = 0; i < kSkus; ++i) server->SetFigure(std::to_string(1000 + i), 100 + i, i % 4);

  std::mt19937 random(20261215);
  std::vector<pid_t> windows;
  int windowsStarted = 0;
  int killed = 0;
  int cliFailures = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Two window programs at a time at most; one started whenever fewer run.
    while (windows.size() < 2) {
      const pid_t pid = Spawn({JDSALES_TORTURE_ACTOR, "window", history, log, std::to_string(windowsStarted++)});
      ASSERT_GT(pid, 0);
      windows.push_back(pid);
    }
    std::string batch;
    for (int i = 0; i < 12; ++i) {
      batch += "https://item.example.test/" + std::to_string(1000 + random() % kSkus) +
               ".html?c=" + std::to_string(round) + "-" + std::to_string(i) + "\n";
    }
    const std::string batchFile = data + "batch-" + std::to_string(round) + ".txt";
    jdsales::test::WriteFile(batchFile, batch);
    const pid_t cli =
        Spawn({JDSALES_CLI_LOOPBACK_PROGRAM, "batch", "-j", "4", batchFile},
              {"XDG_DATA_HOME=" + folder.path(), "HOME=" + folder.path(), "JDSALES_TEST_AD_API_HOST=" + server->Host()},
              data + "cli.out", data + "cli.err");
    ASSERT_GT(cli, 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    const unsigned fate = random() % 4;
    if (fate == 0) {
      ::kill(cli, SIGKILL);
      ++killed;
    } else if (fate == 1) {
      const std::size_t victim = random() % windows.size();
      ::kill(windows[victim], SIGKILL);
      int status = 0;
      ::waitpid(windows[victim], &status, 0);
      windows.erase(windows.begin() + static_cast<long>(victim));
      ++killed;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(cli, &status, 0), cli);
    if (fate != 0)
      LogCommittedRun(status, data + "cli.out", data + "cli.err", data + "committed-cli.log", &cliFailures);
    // A window program that ended by itself gave a damage verdict.
    for (auto it = windows.begin(); it != windows.end();) {
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        ADD_FAILURE() << "a window program ended by itself in round " << round << ", status " << status;
        it = windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (pid_t pid : windows) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(cliFailures, 0) << "command-line runs that were not killed must all succeed";

  test::RawDb db(history);
  EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.Text("SELECT count(*) FROM damage_notice"), "0");
  for (const auto& entry : std::filesystem::directory_iterator(data))
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();

  const std::set<std::string> recorded = RecordedInputs(db);
  std::set<std::string> committed = LinesOf(log);
  const std::set<std::string> cliCommitted = LinesOf(data + "committed-cli.log");
  committed.insert(cliCommitted.begin(), cliCommitted.end());
  std::size_t missing = 0;
  for (const std::string& line : committed) missing += recorded.count(line) == 0;
  EXPECT_EQ(missing, 0u) << "of " << committed.size() << " committed records";
  EXPECT_GT(cliCommitted.size(), 0u);
  EXPECT_GT(committed.size(), cliCommitted.size());
  std::printf("rounds %d, window programs %d, killed %d, committed %zu, recorded %zu\n", kRounds, windowsStarted,
              killed, committed.size(), recorded.size());
}

}  // namespace
}  // namespace jdsales::history

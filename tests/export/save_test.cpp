// Saving replaces the target whole or not at all: each way a save can fail
// gives its own reason, leaves the old file as it was and no temporary file.
// Cases needing another user, a size limit, a full disk or another umask run
// in a child process so the test process keeps its own.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "export/read_back.h"
#include "export/save.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

using test::FolderEntries;
using test::ScratchFolder;

constexpr uid_t kNobody = 65534;
const std::string kOldContent = "the old export\n";

// Enough rows that either format takes well over the small limits below.
Table BigTable() {
  Table table;
  table.columns = {"SKU", "月销"};
  for (int i = 0; i < 5000; ++i) {
    table.rows.push_back({std::to_string(100'012'345'678LL + i * 7919LL), std::int64_t{i}});
  }
  return table;
}

// What a child saw after its save: the result, the folder's names and the
// old target's bytes. `skipped` when the child could not set its case up.
struct Outcome {
  bool skipped = false;
  std::string skipReason;
  SaveError error = SaveError::kNone;
  std::set<std::string> entries;
  std::string targetContent;
  mode_t targetMode = 0;
};

std::string ReadAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// Runs `prepare` (which returns an empty string or why it cannot run) and
// then the save in a child; the child reports what the folder held after it.
Outcome SaveInChild(const std::function<std::string()>& prepare, const Table& table, const std::string& target,
                    ExportFormat format, const SaveOptions& options = {}) {
  int fds[2];
  if (::pipe(fds) != 0) {
    Outcome failed;
    failed.skipped = true;
    failed.skipReason = "pipe failed";
    return failed;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    std::string why = prepare();
    if (!why.empty()) {
      report = "skip\n" + why;
    } else {
      SaveResult result = SaveTable(table, target, format, options);
      std::string folder = target.substr(0, target.find_last_of('/'));
      struct stat st {};
      mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
      report = "ran\n" + std::to_string(static_cast<int>(result.error)) + "\n" + std::to_string(mode) + "\n";
      for (const auto& name : FolderEntries(folder)) report += name + "/";
      report += "\n" + test::ReadFile(target);
    }
    std::size_t done = 0;
    while (done < report.size()) {
      ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  Outcome outcome;
  auto line = [&](std::size_t& at) {
    std::size_t end = report.find('\n', at);
    std::string text = report.substr(at, end - at);
    at = end == std::string::npos ? report.size() : end + 1;
    return text;
  };
  std::size_t at = 0;
  std::string kind = line(at);
  if (kind != "ran") {
    outcome.skipped = true;
    outcome.skipReason = kind == "skip" ? report.substr(at) : "the child died";
    return outcome;
  }
  outcome.error = static_cast<SaveError>(std::stoi(line(at)));
  outcome.targetMode = static_cast<mode_t>(std::stoul(line(at)));
  std::string names = line(at);
  for (std::size_t start = 0, slash; (slash = names.find('/', start)) != std::string::npos; start = slash + 1) {
    outcome.entries.insert(names.substr(start, slash - start));
  }
  outcome.targetContent = report.substr(at);
  return outcome;
}

std::string DropToNobody() {
  if (::geteuid() != 0) return {};
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return "cannot become nobody";
  return {};
}

// A 64 KiB tmpfs over `folder`, in a mount namespace of the child's own.
std::string MountTinyDisk(const std::string& folder) {
  if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace here (needs CAP_SYS_ADMIN)";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "cannot mount a tmpfs";
  test::WriteFile(folder + "/old.csv", kOldContent);
  return {};
}

std::string LimitFileSize() {
  ::signal(SIGXFSZ, SIG_IGN);  // so the write fails with EFBIG instead of killing the child
  rlimit limit{1000, 1000};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : "setrlimit failed";
}

struct FailureCase {
  const char* name;
  // Makes the folder (under `base`) and returns the target path in it.
  std::function<std::string(const ScratchFolder& base)> layout;
  std::function<std::string(const std::string& target)> prepare;  // in the child
  SaveError expected;
  bool xlsxToo = true;  // false: the xlsx is built in memory under the same limit
};

std::string FolderWithOldTarget(const ScratchFolder& base, const std::string& name, mode_t folderMode) {
  std::string folder = base / "docs";
  ::mkdir(folder.c_str(), 0755);
  test::WriteFile(folder + "/" + name, kOldContent);
  ::chmod(folder.c_str(), folderMode);
  return folder + "/" + name;
}

const std::vector<FailureCase>& FailureCases() {
  static const std::vector<FailureCase> cases = {
      {"missing folder", [](const ScratchFolder& base) { return base / "missing/out"; },
       [](const std::string&) { return std::string(); }, SaveError::kNoSuchFolder},
      {"folder is a file",
       [](const ScratchFolder& base) {
         test::WriteFile(base / "plain", kOldContent);
         return base / "plain/out";
       },
       [](const std::string&) { return std::string(); }, SaveError::kNoSuchFolder},
      {"target is a folder",
       [](const ScratchFolder& base) {
         ::mkdir((base / "docs").c_str(), 0755);
         ::mkdir((base / "docs/out").c_str(), 0755);
         return base / "docs/out";
       },
       [](const std::string&) { return std::string(); }, SaveError::kTargetIsFolder},
      {"read-only folder", [](const ScratchFolder& base) { return FolderWithOldTarget(base, "old.csv", 0555); },
       [](const std::string&) { return DropToNobody(); }, SaveError::kPermissionDenied},
      {"file size limit", [](const ScratchFolder& base) { return FolderWithOldTarget(base, "old.csv", 0755); },
       [](const std::string&) { return LimitFileSize(); }, SaveError::kFileTooLarge, false},
      {"disk full",
       [](const ScratchFolder& base) {
         ::mkdir((base / "docs").c_str(), 0755);
         return base / "docs/old.csv";
       },
       [](const std::string& target) { return MountTinyDisk(target.substr(0, target.find_last_of('/'))); },
       SaveError::kDiskFull},
  };
  return cases;
}

std::vector<std::pair<std::size_t, ExportFormat>> FailureRuns() {
  std::vector<std::pair<std::size_t, ExportFormat>> runs;
  for (std::size_t i = 0; i < FailureCases().size(); ++i) {
    runs.emplace_back(i, ExportFormat::kCsv);
    if (FailureCases()[i].xlsxToo) runs.emplace_back(i, ExportFormat::kXlsx);
  }
  return runs;
}

class SaveFailure : public testing::TestWithParam<std::pair<std::size_t, ExportFormat>> {};

TEST_P(SaveFailure, GivesItsReasonAndLeavesTheFolderAsItWas) {
  const FailureCase& c = FailureCases()[GetParam().first];
  ExportFormat format = GetParam().second;
  ScratchFolder base;
  ::chmod(base.path().c_str(), 0755);  // reachable by the child that drops to nobody
  std::string target = c.layout(base);
  std::string folder = target.substr(0, target.find_last_of('/'));
  std::set<std::string> before = FolderEntries(folder);
  std::string oldContent = test::ReadFile(target);

  Outcome outcome = SaveInChild([&] { return c.prepare(target); }, BigTable(), target, format);
  if (outcome.skipped) GTEST_SKIP() << outcome.skipReason;

  EXPECT_EQ(static_cast<int>(outcome.error), static_cast<int>(c.expected));
  if (c.expected != SaveError::kDiskFull) {  // the tiny disk is only seen inside the child
    EXPECT_EQ(outcome.entries, before);
    EXPECT_EQ(outcome.targetContent, oldContent);
  } else {
    EXPECT_EQ(outcome.entries, std::set<std::string>{"old.csv"});
    EXPECT_EQ(outcome.targetContent, kOldContent);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailure, testing::ValuesIn(FailureRuns()), [](const auto& info) {
  std::string name = FailureCases()[info.param.first].name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name + "_" + test::Extension(info.param.second);
});

TEST(SaveTable, FailureGivesTheReasonAndTheSystemError) {
  ScratchFolder base;
  SaveResult result = SaveTable(Table{{"a"}, {}}, base / "missing/out.csv");
  EXPECT_EQ(result.error, SaveError::kNoSuchFolder);
  EXPECT_EQ(result.systemError, ENOENT);
  EXPECT_EQ(result.detail, "");
}

// A replaced export keeps the mode the user gave the file; a new one gets the
// mode the user's umask gives, also in the window program, whose own umask
// is 077 for the browser's sake.
TEST(SaveTable, KeepsAReplacedFilesModeAndGivesANewOneTheUsersUmask) {
  struct ModeCase {
    const char* name;
    mode_t oldMode;  // 0: no file there yet
    mode_t processUmask;
    std::optional<mode_t> userUmask;
    mode_t expected;
  };
  const ModeCase cases[] = {
      {"replaced, group-readable", 0640, 022, std::nullopt, 0640},
      {"replaced, in the window", 0640, 077, mode_t{022}, 0640},
      {"replaced, more open than the umask", 0666, 077, mode_t{077}, 0666},
      {"new, process umask", 0, 027, std::nullopt, 0640},
      {"new, in the window", 0, 077, mode_t{022}, 0644},
      {"new, in the window, shared group", 0, 077, mode_t{002}, 0664},
      {"new, user stricter than the process", 0, 022, mode_t{077}, 0600},
  };
  for (const ModeCase& c : cases) {
    for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXlsx}) {
      SCOPED_TRACE(std::string(c.name) + " " + test::Extension(format));
      ScratchFolder base;
      const std::string name = std::string("out") + test::Extension(format);
      const std::string target = base / name;
      if (c.oldMode != 0) {
        test::WriteFile(target, kOldContent);
        ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
      }
      const mode_t processUmask = c.processUmask;
      Outcome outcome = SaveInChild(
          [processUmask] {
            ::umask(processUmask);
            return std::string();
          },
          Table{{"SKU"}, {{std::string("100012345678")}}}, target, format, SaveOptions{c.userUmask});
      ASSERT_FALSE(outcome.skipped);
      EXPECT_EQ(outcome.error, SaveError::kNone);
      EXPECT_EQ(outcome.targetMode, c.expected);
      EXPECT_EQ(outcome.entries, std::set<std::string>{name});
      EXPECT_NE(outcome.targetContent, kOldContent);
    }
  }
}

// A save killed between writing its part file and the rename leaves the part
// file: the next save of that target removes it, and nothing else.
TEST(SaveTable, RemovesOnlyItsTargetsLeftOverPartFiles) {
  ScratchFolder base;
  const std::string leftOver = ".out.csv.0123456789abcdef.part";
  const std::set<std::string> kept = {
      ".out.csv.fedcba9876543210.part",    // fresh: a save may be writing it
      ".out.csv.00000000000000aa.part",    // old but locked: a save is writing it
      ".out.csv.0123456789ABCDEF.part",    // not a name this program gives
      ".out.csv.0123456789abcde.part",     // 15 digits
      "out.csv.0123456789abcdef.part",     // not hidden
      ".other.csv.0123456789abcdef.part",  // another target's
      ".out.csv.1111111111111111.part",    // a symbolic link
      ".out.csv.2222222222222222.part",    // a folder
      ".out.csv.3333333333333333.part",    // another user's (when the test may make one)
  };
  for (const std::string& name :
       {leftOver, std::string(".out.csv.fedcba9876543210.part"), std::string(".out.csv.00000000000000aa.part"),
        std::string(".out.csv.0123456789ABCDEF.part"), std::string(".out.csv.0123456789abcde.part"),
        std::string("out.csv.0123456789abcdef.part"), std::string(".other.csv.0123456789abcdef.part"),
        std::string(".out.csv.3333333333333333.part")})
    test::WriteFile(base / name, "part of an export");
  ASSERT_EQ(::symlink((base / leftOver).c_str(), (base / ".out.csv.1111111111111111.part").c_str()), 0);
  ASSERT_EQ(::mkdir((base / ".out.csv.2222222222222222.part").c_str(), 0700), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((base / ".out.csv.3333333333333333.part").c_str(), kNobody, kNobody), 0);
  }
  const timespec anHourAgo{::time(nullptr) - 3600, 0};
  const timespec times[2] = {anHourAgo, anHourAgo};
  for (const std::string& name : FolderEntries(base.path())) {
    if (name == ".out.csv.fedcba9876543210.part") continue;
    ASSERT_EQ(::utimensat(AT_FDCWD, (base / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  const int locked = ::open((base / ".out.csv.00000000000000aa.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);

  ASSERT_TRUE(SaveTable(Table{{"SKU"}, {}}, base / "out.csv").ok());
  ::close(locked);
  std::set<std::string> expected = kept;
  expected.insert("out.csv");
  if (::geteuid() != 0) expected.erase(".out.csv.3333333333333333.part");  // it was ours, so it went
  EXPECT_EQ(FolderEntries(base.path()), expected);
}

TEST(SaveTable, FormatFollowsTheExtension) {
  struct NameCase {
    const char* path;
    std::optional<ExportFormat> format;
  };
  const std::vector<NameCase> cases = {
      {"out.csv", ExportFormat::kCsv},
      {"/a/b/OUT.CSV", ExportFormat::kCsv},
      {"out.Xlsx", ExportFormat::kXlsx},
      {"out.csv.xlsx", ExportFormat::kXlsx},
      {"out.xls", std::nullopt},
      {"out.txt", std::nullopt},
      {"out", std::nullopt},
      {".csv", std::nullopt},
      {"/a/b.csv/out", std::nullopt},
      {"/a/b/.xlsx", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExportFormatForPath(c.path), c.format);
  }

  ScratchFolder base;
  Table table{{"SKU"}, {{std::string("100012345678")}}};
  SaveResult unknown = SaveTable(table, base / "out.txt");
  EXPECT_EQ(unknown.error, SaveError::kUnknownFormat);
  EXPECT_TRUE(FolderEntries(base.path()).empty());

  // The explicit format wins over the name: a workbook under any name.
  ASSERT_TRUE(SaveTable(table, base / "out.dat", ExportFormat::kXlsx).ok());
  EXPECT_EQ(test::ReadFile(base / "out.dat").substr(0, 2), "PK");
  nlohmann::json read = test::ReadBack(base / "out.dat", ExportFormat::kXlsx);
  EXPECT_EQ(test::XlsxCell(read, 1, 0)["value"], "100012345678");
}

}  // namespace
}  // namespace jdsales

// The programs as installed from the package, started from a scratch root
// (dpkg -x) with nothing from the build tree: a check that the package
// carries what they need at run time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "package/package_files.h"

namespace jdsales::test {
namespace {

const std::string kAppId = JDSALES_APP_ID;

// The environment of a user who has never run the program, with no library
// path and nothing pointing into the build tree.
std::string CleanEnvironment(const std::string& home) {
  return "env -i PATH=/usr/bin:/bin HOME=" + ShellQuoted(home) + " XDG_DATA_HOME=" + ShellQuoted(home + "/data") +
         " XDG_CONFIG_HOME=" + ShellQuoted(home + "/config") + " XDG_CACHE_HOME=" + ShellQuoted(home + "/cache");
}

std::string FreshHome(const std::string& name) {
  const std::string home = UnpackedRoot() + "-" + name;
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

TEST(InstalledProgram, PrintsItsVersionWithoutADisplay) {
  std::vector<std::string> programs = {"jdsales"};
  if (JDSALES_HAS_CLI) programs.push_back("jdsales-cli");
  const std::string env = CleanEnvironment(FreshHome("version"));
  for (const std::string& program : programs) {
    const CommandResult shown =
        RunCommand(env + " " + ShellQuoted(UnpackedRoot() + "/usr/bin/" + program) + " --version");
    EXPECT_EQ(shown.status, 0) << program << ": " << shown.output;
    EXPECT_EQ(shown.output, program + " " JDSALES_VERSION "\n");
  }
}

// The program's window on the display, found by its class:
// "0x1a00003 "title": ("class" "class")" in xwininfo's tree.
std::string FindWindowOfClass(const std::string& windowClass) {
  const std::regex line("(0x[0-9a-f]+) .*\\(\"" + std::regex_replace(windowClass, std::regex("\\."), "\\.") +
                        "\" \"([^\"]*)\"\\)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const CommandResult tree = RunCommand("xwininfo -root -tree");
    std::smatch m;
    // GTK also makes an unmapped group-leader window of the same class: the
    // window shown is the one that is viewable.
    std::string::const_iterator from = tree.output.begin();
    while (std::regex_search(from, tree.output.cend(), m, line)) {
      const std::string id = m[1];
      if (RunCommand("xwininfo -id " + id).output.find("IsViewable") != std::string::npos) return id;
      from = m[0].second;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

class RunningProgram {
 public:
  explicit RunningProgram(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~RunningProgram() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(InstalledProgram, ShowsTheLoginWindowWithItsIconAndTheDesktopEntrysClass) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "needs a display (run under xvfb-run)";
  const char* authority = std::getenv("XAUTHORITY");
  // The login page is on the store's real hosts: the program runs in a
  // network namespace of its own, where only the (down) loopback exists, so
  // no request leaves the machine. X is reached through its socket file.
  // As root a plain namespace; otherwise one inside a user namespace.
  std::string isolate;
  for (const char* candidate : {"unshare -n", "unshare -rn"}) {
    if (RunCommand(std::string(candidate) + " true").status == 0) {
      isolate = candidate;
      break;
    }
  }
  if (isolate.empty()) GTEST_SKIP() << "cannot make a network namespace (unshare -n or -rn)";

  const std::string home = FreshHome("window");
  std::string env = CleanEnvironment(home) + " DISPLAY=" + ShellQuoted(display);
  if (authority != nullptr) env += " XAUTHORITY=" + ShellQuoted(authority);
  RunningProgram program(env + " " + isolate + " " + ShellQuoted(UnpackedRoot() + "/usr/bin/jdsales") + " >" +
                         ShellQuoted(home + "/output.txt") + " 2>&1");

  const std::string window = FindWindowOfClass(kAppId);
  ASSERT_FALSE(window.empty()) << "no window of class " << kAppId << "; program output:\n"
                               << RunCommand("cat " + ShellQuoted(home + "/output.txt")).output;

  // The class pair, as the desktop entry's StartupWMClass names it.
  const CommandResult classProp = RunCommand("xprop -id " + window + " WM_CLASS");
  EXPECT_EQ(classProp.output, "WM_CLASS(STRING) = \"" + kAppId + "\", \"" + kAppId + "\"\n");

  // The icon, found beside the unpacked program (this root is on no icon
  // search path of the session).
  const CommandResult icon = RunCommand("xprop -id " + window + " _NET_WM_ICON");
  EXPECT_NE(icon.output.find("Icon ("), std::string::npos) << icon.output.substr(0, 300);
}

}  // namespace
}  // namespace jdsales::test

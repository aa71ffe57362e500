// Where the browser's sandbox cannot start: the dialog's words (in process,
// under Xvfb) and the real program in mount namespaces that take away what
// the sandbox needs, which must show the dialog and end with its own status.
#include "app/sandbox_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtkmm/messagedialog.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/gui/window_system.h"
#include "support/temp_folder.h"
#include "support/test_paths.h"
#include "window_screenshot.h"

extern char** environ;

namespace jdsales {
namespace {

TEST(SandboxDialogTest, SaysWhatIsMissingHowToMendItAndThatTheCommandLineWorks) {
  if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
  const struct {
    SandboxCheck check;
    const char* mend;
  } cases[] = {
      {{SandboxProblem::kNoBubblewrap, "/usr/bin/bwrap"}, "sudo apt install bubblewrap"},
      {{SandboxProblem::kNamespacesRefused, "bwrap: No permissions"}, "kernel.unprivileged_userns_clone=1"},
      {{SandboxProblem::kNoDbusProxy, "/usr/bin/xdg-dbus-proxy"}, "sudo apt install xdg-dbus-proxy"},
      {{SandboxProblem::kDisplayWithoutSocket, "/tmp/.X11-unix/X7"}, "有显示套接字文件的桌面会话"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check.detail);
    std::string shownText;
    ShowSandboxDialog(c.check, [&](Gtk::MessageDialog& dialog) {
      // Read back from the dialog's own labels.
      shownText = dialog.property_secondary_text().get_value();
      if (c.check.problem == SandboxProblem::kDisplayWithoutSocket) {
        // Drawn first: the picture is taken from the widgets.
        dialog.queue_draw();
        for (int i = 0; i < 20; ++i) ProcessPendingEvents();
        EXPECT_TRUE(test::SaveWindowScreenshot(dialog, test::ArtifactDir() + "/sandbox-dialog.png"));
      }
      dialog.response(Gtk::RESPONSE_CLOSE);
    });
    EXPECT_NE(shownText.find(c.check.detail), std::string::npos) << shownText;
    EXPECT_NE(shownText.find(c.mend), std::string::npos) << shownText;
    EXPECT_NE(shownText.find("查询仍可用 jdsales-cli"), std::string::npos) << shownText;
  }
}

struct ProgramEnd {
  bool exited = false;
  int status = -1;
  std::string stderrText;
};

// Runs `script` (sh) in a mount namespace of its own; it ends by exec'ing the
// program. Once the program says on standard error why its sandbox cannot
// start, it is asked to end as a desktop would (SIGTERM).
ProgramEnd RunInMountNamespace(const std::string& script) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const char* argv[] = {"unshare", "--mount", "--propagation", "private", "sh", "-c", script.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ProgramEnd end;
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool asked = false;
  for (;;) {
    pollfd wait{pipeFds[0], POLLIN, 0};
    if (::poll(&wait, 1, 200) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      end.stderrText.append(buffer, static_cast<std::size_t>(n));
    }
    if (!asked && end.stderrText.find("sandbox") != std::string::npos) {
      // Time for the dialog to map; the signal closes it either way.
      ::usleep(300 * 1000);
      ::kill(pid, SIGTERM);
      asked = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(pipeFds[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  end.exited = WIFEXITED(raw);
  end.status = end.exited ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return end;
}

class SandboxMissingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    if (::geteuid() != 0) GTEST_SKIP() << "mount namespaces need root here";
    // A container may deny mount namespaces even to root.
    if (std::system("unshare --mount --propagation private sh -c 'mount -t tmpfs none /mnt' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "this machine allows no mount namespace with a mount in it";
    program_ = JDSALES_PROGRAM;
    env_ = "HOME='" + home_.path() + "' XDG_DATA_HOME='" + home_.path() + "/data' ";
  }

  test::TempFolder home_;
  std::string program_;
  std::string env_;
};

TEST_F(SandboxMissingTest, ADisplayWithOnlyAnAbstractSocketShowsTheDialogAndEndsWithItsStatus) {
  // The X server's socket file goes; its abstract socket stays, so the
  // program's own window opens while the sandbox could reach nothing.
  const ProgramEnd end =
      RunInMountNamespace("mount -t tmpfs none /tmp/.X11-unix && exec env " + env_ + "'" + program_ + "'");
  EXPECT_TRUE(end.exited) << end.stderrText;
  EXPECT_EQ(end.status, kSandboxUnavailableStatus) << end.stderrText;
  EXPECT_NE(end.stderrText.find("no socket file /tmp/.X11-unix/X"), std::string::npos) << end.stderrText;
}

TEST_F(SandboxMissingTest, BubblewrapThatFailsShowsTheDialogAndEndsWithItsStatus) {
  const std::string standIn = home_.path() + "/bwrap";
  test::WriteFile(standIn, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
  ::chmod(standIn.c_str(), 0755);
  const ProgramEnd end =
      RunInMountNamespace("mount --bind '" + standIn + "' /usr/bin/bwrap && exec env " + env_ + "'" + program_ + "'");
  EXPECT_TRUE(end.exited) << end.stderrText;
  EXPECT_EQ(end.status, kSandboxUnavailableStatus) << end.stderrText;
  EXPECT_NE(end.stderrText.find("setting up uid map: Permission denied"), std::string::npos) << end.stderrText;
}

}  // namespace
}  // namespace jdsales

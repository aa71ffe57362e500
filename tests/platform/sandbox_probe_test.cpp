/*
 * Checks how an X11 display name becomes a socket path and which problem CheckSandbox reports for
 * a given environment. The fixture builds a complete environment out of small shell scripts and
 * socket files in a temporary folder, and its tests then spoil one part at a time. The last test
 * leaves the fixture aside and needs a working bubblewrap on the machine.
 */
#include "platform/sandbox_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace jdsales {
namespace {

TEST(SandboxProbeTest, LocalDisplaysNameTheirSocketFile) {
  const struct {
    const char* display;
    const char* socket;
  } cases[] = {
      {":0", "/x/X0"}, {":12.1", "/x/X12"}, {"unix:3", "/x/X3"}, {"remote:0", ""}, {"10.0.0.1:0.0", ""},
      {"", ""},        {":", ""},           {":a", ""},
  };
  // The digits after the colon choose the file and a screen suffix is dropped, so ":12.1" gives
  // X12. A host other than "unix", or a missing or non-numeric display number, gives an empty
  // path.
  for (const auto& c : cases) EXPECT_EQ(X11SocketPath(c.display, "/x/"), c.socket) << c.display;
}

// SetUp makes every part present, so a test that changes one field knows that the reported problem
// comes from that field.
class SandboxProbeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.bubblewrapPath = Script("bwrap", "exit 0");
    environment_.dbusProxyPath = Script("xdg-dbus-proxy", "exit 0");
    // The slash at the end is needed because the file name is appended directly: display ":5" must
    // lead to the X5 socket made below.
    environment_.x11SocketFolder = folder_.path() + "/";
    environment_.display = ":5";
    MakeSocket(folder_.path() + "/X5");
  }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = folder_.path() + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // it is made executable. Linux refuses to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  static void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() writes no terminating zero. Leaving out the last byte of the zeroed array keeps the
    // path terminated, and a longer path would be cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind() creates the socket file, and the file stays after the descriptor is closed. Nothing
    // listens on it, so these tests rest on the file being there and not on a connection.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  test::TempFolder folder_;
  SandboxEnvironment environment_;
};

TEST_F(SandboxProbeFiles, EachMissingPartIsNamed) {
  EXPECT_EQ(CheckSandbox(environment_).problem, SandboxProblem::kNone);

  SandboxEnvironment missing = environment_;
  missing.bubblewrapPath = folder_.path() + "/nothing";
  EXPECT_EQ(CheckSandbox(missing).problem, SandboxProblem::kNoBubblewrap);

  missing = environment_;
  missing.dbusProxyPath = folder_.path() + "/nothing";
  EXPECT_EQ(CheckSandbox(missing).problem, SandboxProblem::kNoDbusProxy);

  // Only an abstract socket: the sandbox cannot reach the display.
  missing = environment_;
  // Only X5 was made in SetUp, so display 6 has no file; the detail must give the path that was
  // looked for.
  missing.display = ":6";
  const SandboxCheck noSocket = CheckSandbox(missing);
  EXPECT_EQ(noSocket.problem, SandboxProblem::kDisplayWithoutSocket);
  EXPECT_EQ(noSocket.detail, folder_.path() + "/X6");
  // ... unless Wayland's socket is there, which GTK takes first.
  missing.waylandDisplay = "wayland-0";
  missing.runtimeDir = folder_.path();
  MakeSocket(folder_.path() + "/wayland-0");
  // X6 is still absent here, so the Wayland socket alone turns the result to kNone.
  EXPECT_EQ(CheckSandbox(missing).problem, SandboxProblem::kNone);
}

TEST_F(SandboxProbeFiles, BubblewrapThatMayNotMakeNamespacesIsToldWithItsMessage) {
  environment_.bubblewrapPath =
      Script("bwrap-refused", "echo 'bwrap: No permissions to creating new namespace' >&2; exit 1");
  // The detail is what the script wrote to standard error, without the newline that echo adds.
  const SandboxCheck check = CheckSandbox(environment_);
  EXPECT_EQ(check.problem, SandboxProblem::kNamespacesRefused);
  EXPECT_EQ(check.detail, "bwrap: No permissions to creating new namespace");
}

TEST(SandboxProbeTest, TheRealBubblewrapMakesItsNamespacesHere) {
  SandboxEnvironment environment;
  // Both displays are cleared so that the result does not depend on a display socket of the
  // machine running the test; the other fields keep their defaults.
  environment.display.clear();
  environment.waylandDisplay.clear();
  const SandboxCheck check = CheckSandbox(environment);
  EXPECT_EQ(check.problem, SandboxProblem::kNone) << check.detail;
}

}  // namespace
}  // namespace jdsales

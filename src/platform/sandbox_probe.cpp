#include "platform/sandbox_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/run_program.h"

namespace jdsales {
namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsSocket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Wayland's socket: an absolute WAYLAND_DISPLAY, else the name in
// XDG_RUNTIME_DIR.
std::string WaylandSocketPath(const SandboxEnvironment& environment) {
  if (environment.waylandDisplay.empty()) return {};
  if (environment.waylandDisplay[0] == '/') return environment.waylandDisplay;
  if (environment.runtimeDir.empty()) return {};
  return environment.runtimeDir + "/" + environment.waylandDisplay;
}

SandboxCheck Problem(SandboxProblem problem, std::string detail) { return {problem, std::move(detail)}; }

// The namespaces the engine's web process runs in, made once around a
// program that does nothing. Only those the engine asks for: an explicit
// user namespace would be refused a /proc of its own inside a container
// run as root, where the engine, which asks for none, starts fine.
SandboxCheck TryNamespaces(const std::string& bubblewrap) {
  const ProgramRun run =
      RunProgram({bubblewrap, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
                  "--unshare-uts", "--unshare-net", "--unshare-ipc", "--die-with-parent", "--new-session", "/bin/true"},
                 {.time = std::chrono::seconds(10), .outputBytes = 4096});
  if (run.failure == RunFailure::kNotStarted) return Problem(SandboxProblem::kNoBubblewrap, bubblewrap);
  if (run.failure == RunFailure::kNone && run.exitStatus == 0) return {};
  std::string message = run.output;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return Problem(SandboxProblem::kNamespacesRefused, message);
}

}  // namespace

SandboxEnvironment CurrentSandboxEnvironment() {
  SandboxEnvironment environment;
  environment.display = EnvironmentValue("DISPLAY");
  environment.waylandDisplay = EnvironmentValue("WAYLAND_DISPLAY");
  environment.runtimeDir = EnvironmentValue("XDG_RUNTIME_DIR");
  return environment;
}

std::string X11SocketPath(const std::string& display, const std::string& socketFolder) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  const std::string screen = display.substr(colon + 1);
  const std::string number = screen.substr(0, screen.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
  return socketFolder + "X" + number;
}

SandboxCheck CheckSandbox(const SandboxEnvironment& environment) {
  if (!IsExecutable(environment.bubblewrapPath))
    return Problem(SandboxProblem::kNoBubblewrap, environment.bubblewrapPath);
  if (!IsExecutable(environment.dbusProxyPath)) return Problem(SandboxProblem::kNoDbusProxy, environment.dbusProxyPath);
  // GTK takes Wayland when its socket is there, and X otherwise.
  const std::string wayland = WaylandSocketPath(environment);
  if (wayland.empty() || !IsSocket(wayland)) {
    const std::string x11 = X11SocketPath(environment.display, environment.x11SocketFolder);
    if (!x11.empty() && !IsSocket(x11)) return Problem(SandboxProblem::kDisplayWithoutSocket, x11);
  }
  return TryNamespaces(environment.bubblewrapPath);
}

}  // namespace jdsales

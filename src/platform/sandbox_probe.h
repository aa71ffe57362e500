// Whether the browser engine's web process can start under its sandbox on
// this machine: bubblewrap present and allowed to make its namespaces, the
// D-Bus proxy the engine runs beside it, and a display the sandbox can
// reach (the sandbox sees sockets that are files, never the abstract ones).
// Asked before the first web view exists, so that a sandbox that cannot
// start is told in words instead of ending the program with a trap.
#pragma once

#include <string>

namespace jdsales {

enum class SandboxProblem {
  kNone,
  kNoBubblewrap,          // `bubblewrapPath` is missing or cannot run
  kNamespacesRefused,     // bubblewrap runs but may not make its namespaces
  kNoDbusProxy,           // the engine's D-Bus proxy is missing
  kDisplayWithoutSocket,  // the X display has no socket file (an abstract socket only)
};

struct SandboxCheck {
  SandboxProblem problem = SandboxProblem::kNone;
  std::string detail;  // bubblewrap's own message, or the socket path looked for
};

// Where the engine finds its helpers and how the display is named: the
// values of the environment, with the helpers at the paths Debian's engine
// was built with.
struct SandboxEnvironment {
  std::string bubblewrapPath = "/usr/bin/bwrap";
  std::string dbusProxyPath = "/usr/bin/xdg-dbus-proxy";
  std::string x11SocketFolder = "/tmp/.X11-unix/";
  std::string display;         // DISPLAY; empty when unset
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string runtimeDir;      // XDG_RUNTIME_DIR
};

// This process's environment.
SandboxEnvironment CurrentSandboxEnvironment();

// The X socket file a local DISPLAY (":0", ":0.1", "unix:0") names under
// `socketFolder`; empty for a display over the network ("host:0") or a
// name that is not a display's.
std::string X11SocketPath(const std::string& display, const std::string& socketFolder);

// Runs bubblewrap once (a few milliseconds) and looks at the files.
SandboxCheck CheckSandbox(const SandboxEnvironment& environment);

}  // namespace jdsales

// The dialog shown at start when the browser's sandbox cannot start here: what
// is missing, how to mend it on Debian, and that the command line still works.
// The program never runs its browser without the sandbox.
#pragma once

#include <functional>
#include <string>

#include "platform/sandbox_probe.h"

namespace Gtk {
class MessageDialog;
}

namespace jdsales {

// The program's exit status after this dialog.
inline constexpr int kSandboxUnavailableStatus = 4;

// The dialog's text (UTF-8): the problem in plain words, then what to do.
std::string SandboxProblemText(const SandboxCheck& check);
// One English line for standard error and logs.
std::string SandboxProblemLine(const SandboxCheck& check);

// Shows the dialog and returns once the seller closes it (or the program is
// asked to end with SIGTERM or SIGINT). `shown` (tests) is called with the
// dialog once it is on screen.
void ShowSandboxDialog(const SandboxCheck& check, std::function<void(Gtk::MessageDialog&)> shown = {});

}  // namespace jdsales

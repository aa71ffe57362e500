// The data folder the window program keeps its login and history in, found
// without the window system.
#pragma once

#include <string>

namespace jdsales::cli {

struct CliDataFolder {
  std::string path;     // ends in "/"; empty when it cannot be used
  std::string problem;  // why not, in English
};

// "$XDG_DATA_HOME/jdsales/" (an absolute XDG_DATA_HOME only, as the XDG rules
// say), else "$HOME/.local/share/jdsales/", else the home folder of the
// password database; made private when missing, as the window program does.
CliDataFolder FindDataFolder();

}  // namespace jdsales::cli

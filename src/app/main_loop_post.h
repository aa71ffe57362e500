// Hands work from any thread to the GLib main loop, where the windows live.
#pragma once

#include <functional>

namespace jdsales {

// Runs `task` once on the default main context, soon. Safe to call from any
// thread (GLib's idle sources are); the task itself runs on the loop's thread.
void PostToMainLoop(std::function<void()> task);

}  // namespace jdsales

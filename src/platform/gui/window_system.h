// Start-up of the windowing run time and its message loop.
#pragma once

namespace jdsales {

// Opens the display and prepares GTK and gtkmm. False without a display.
bool InitWindowSystem();

// Handles every window event that is waiting, then returns.
void ProcessPendingEvents();

}  // namespace jdsales

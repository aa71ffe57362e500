// How the program presents itself to the desktop: its window class (which the
// desktop entry's StartupWMClass names, so the dock groups the windows) and
// the icon its windows carry.
#pragma once

namespace jdsales {

// Names the program `appId` to the window system and gives every window the
// icon of that name. Call before the window system starts: the window class
// is fixed when the first window is made.
//
// The icon is looked up in the icon themes; the folder share/icons beside the
// program's bin folder is searched last, so a program unpacked anywhere (or
// run from its build tree, where the icons are laid out the same way) still
// finds its own icon.
void SetDesktopIdentity(const char* appId);

}  // namespace jdsales

// Small desktop services: the pointer's screen position, the clipboard, and
// the per-user data folder.
#pragma once

#include <string>

#include "platform/text.h"

namespace jdsales {

struct PointerLocation {
  int x = 0;
  int y = 0;
};

// The mouse pointer's position in screen pixels ((0, 0) without a pointer).
PointerLocation PointerScreenPosition();

// Puts `text` (GBK) on the clipboard as plain text (UTF-8 to other programs).
void SetClipboardText(const Text& text);
// The clipboard's plain text as GBK; empty when it holds none. Waits for the
// owner to answer, running the main loop.
Text ClipboardText();

// The program's per-user data folder, "<user data dir>/jdsales/" (ending in
// "/"), made with mode 0700 when missing. Empty when it cannot be made.
std::string UserDataFolder();

}  // namespace jdsales

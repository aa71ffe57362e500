// Small desktop services: the pointer's screen position, the clipboard, the
// desktop's web browser and the monitor's work area.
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

// Hands a link (UTF-8) to the user's default web browser; false when the
// desktop has none.
bool OpenInDefaultBrowser(const std::string& url);

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The work area (the monitor without panels and docks) of the monitor that
// holds the point; an empty rectangle without a display.
ScreenRect WorkAreaAt(int x, int y);

// `wanted` moved and shrunk as little as needed to lie inside `workArea`. An
// empty work area leaves it as it is.
ScreenRect FitInto(ScreenRect wanted, const ScreenRect& workArea);

}  // namespace jdsales

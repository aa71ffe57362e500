// Reading the clipboard back, which only tests need.
#pragma once

#include "platform/text.h"

namespace jdsales {

// The clipboard's plain text as GBK (line ends as CR LF); empty when it
// holds none. Waits for the owner to answer, running the main loop.
Text ClipboardText();

}  // namespace jdsales

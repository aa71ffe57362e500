// Outside text (an argument, a batch line, a watched SKU, a server's reason)
// as jdsales-cli prints it on a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace jdsales::cli {

// `utf8` with nothing a terminal would act on: TAB, CR and LF become a space
// (they would split the output's fields and lines); every other C0 control,
// DEL and each C1 control (U+0080 to U+009F) is written as an escape, "\x1b"
// or "\u009b", and so is a byte that starts no UTF-8 character ("\x9b"), so
// a line cannot retitle the window, clear the screen or move the cursor, and
// the user still sees what was there.
std::string ShownOnTerminal(std::string_view utf8);

// Writes ShownOnTerminal(utf8) to `out`, without a copy when it is `utf8`.
void WriteShown(std::ostream& out, std::string_view utf8);

}  // namespace jdsales::cli

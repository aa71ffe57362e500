// The lines of a batch file, whatever encoding the user saved it in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jdsales::cli {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The lines of a batch file as UTF-8: a file that is not valid UTF-8 is read
// as GBK. A leading UTF-8 byte-order mark is dropped; lines end at LF or
// CR LF; spaces and tabs at both ends of a line are dropped and lines left
// empty are skipped.
struct InputLine {
  long long lineNumber = 0;  // in the file, from 1
  std::string text;          // UTF-8
};
std::vector<InputLine> BatchFileLines(std::string_view bytes);

}  // namespace jdsales::cli

// Compressed fixtures made by the real command-line tools.
#pragma once

#include <string>

namespace jdsales::test {

// Runs `command` through the shell with `input` on its standard input and
// returns its standard output; a failing command fails the current test.
std::string Filter(const std::string& command, const std::string& input);

// `gzip -c -<level>` of `plain`.
std::string GzipTool(const std::string& plain, int level = 6);
// `brotli -c` of `plain`.
std::string BrotliTool(const std::string& plain);

}  // namespace jdsales::test

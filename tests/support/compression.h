// Compressed fixtures for tests: zlib streams made in-process, and streams
// made by the real command-line tools (gzip, brotli), as a server would send.
#pragma once

#include <string>

namespace jdsales::test {

// zlib's deflate of `plain`; `windowBits` as deflateInit2 takes them
// (15: zlib wrapper, 15 + 16: gzip member, -15: raw deflate).
std::string ZlibCompress(const std::string& plain, int level, int windowBits);
// One gzip member.
std::string GzipOf(const std::string& plain, int level = 6);
// The zlib wrapper, what servers send as "Content-Encoding: deflate".
std::string ZlibDeflate(const std::string& plain, int level = 6);

// Runs `command` through the shell with `input` on its standard input and
// returns its standard output. Throws std::runtime_error when the command
// cannot run or fails, so the test calling it fails.
std::string Filter(const std::string& command, const std::string& input);
// `gzip -c -n -<level>` of `plain`.
std::string GzipTool(const std::string& plain, int level = 6);
// `brotli -c -q <quality>` of `plain` (11 is the tool's default).
std::string BrotliTool(const std::string& plain, int quality = 11);

}  // namespace jdsales::test

/*
 * Makes compressed test data by running gzip and brotli on a temporary file and collecting what
 * they print.
 */
#include "query/compress_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace jdsales::test {

std::string Filter(const std::string& command, const std::string& input) {
  char path[] = "/tmp/jdsales-query-fixture-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  std::size_t written = 0;
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (written < input.size()) {
    const ssize_t n = write(fd, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::string output;
  // popen gives a pipe in one direction only, so the input comes from the file.
  if (FILE* pipe = popen((command + " < " + path).c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  // Removed only after pclose, when the command has finished reading it.
  unlink(path);
  return output;
}

std::string GzipTool(const std::string& plain, int level) {
  // -n leaves the name and time out of the gzip header, so they cannot vary the bytes.
  return Filter("gzip -c -n -" + std::to_string(level), plain);
}

std::string BrotliTool(const std::string& plain) { return Filter("brotli -c", plain); }

}  // namespace jdsales::test

/*
 * Makes compressed test data in two ways: in memory with zlib's deflate, and by running a shell
 * command such as gzip or brotli over the text. Both throw std::runtime_error on failure.
 */
#include "support/compression.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace jdsales::test {

std::string ZlibCompress(const std::string& plain, int level, int windowBits) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound is the worst case for this input, so the single Z_FINISH call below has room to
  // finish.
  std::string out(deflateBound(&s, plain.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::string GzipOf(const std::string& plain, int level) { return ZlibCompress(plain, level, 15 + 16); }

std::string ZlibDeflate(const std::string& plain, int level) { return ZlibCompress(plain, level, 15); }

std::string Filter(const std::string& command, const std::string& input) {
  // Input goes through a file because feeding one pipe while draining another from a single thread
  // can block both processes.
  char path[] = "/tmp/jdsales-test-fixture-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("no temporary file for " + command);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(fd, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::string output;
  // After a short write the command is not run at all: status stays -1 and the throw below reports
  // it.
  FILE* pipe = written == input.size() ? popen((command + " < " + path).c_str(), "r") : nullptr;
  int status = -1;
  if (pipe != nullptr) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    status = pclose(pipe);
  }
  unlink(path);
  if (status != 0) throw std::runtime_error("failed: " + command);
  return output;
}

std::string GzipTool(const std::string& plain, int level) {
  // -n keeps name and time out of the header, so equal input gives equal bytes.
  return Filter("gzip -c -n -" + std::to_string(level), plain);
}

std::string BrotliTool(const std::string& plain, int quality) {
  return Filter("brotli -c -q " + std::to_string(quality), plain);
}

}  // namespace jdsales::test

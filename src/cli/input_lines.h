// The lines of a batch file, whatever encoding the user saved it in.
#pragma once

#include <limits>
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
  bool operator==(const InputLine&) const = default;
};

// Collects those lines as the file is read, piece by piece, keeping each line
// once and nothing else of the file, at most `maxLines` of them and none
// longer than `maxLineBytes` (before trimming), so memory follows what is
// kept rather than what was read.
class BatchLineReader {
 public:
  enum class Problem { kNone, kTooManyLines, kLineTooLong };

  explicit BatchLineReader(std::size_t maxLines = std::numeric_limits<std::size_t>::max(),
                           std::size_t maxLineBytes = std::numeric_limits<std::size_t>::max())
      : maxLines_(maxLines), maxLineBytes_(maxLineBytes) {}

  // The next bytes of the file. False once the file broke a bound; nothing
  // more is kept then.
  bool Add(std::string_view bytes);
  // The lines, after the whole file was added; converted from GBK when the
  // file was not UTF-8.
  std::vector<InputLine> Finish();

  Problem problem() const { return problem_; }
  // kLineTooLong: that line's number.
  long long longLine() const { return lineNumber_; }

 private:
  bool Keeps(std::string_view& line);
  void EndPartialLine();

  std::size_t maxLines_;
  std::size_t maxLineBytes_;
  std::string partial_;  // a line the last piece ended in
  std::vector<InputLine> lines_;
  long long lineNumber_ = 0;
  bool utf8_ = true;
  Problem problem_ = Problem::kNone;
};

// The lines of a whole file at once.
std::vector<InputLine> BatchFileLines(std::string_view bytes);

}  // namespace jdsales::cli

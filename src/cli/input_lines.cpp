#include "cli/input_lines.h"

#include <algorithm>

#include "platform/text.h"

namespace jdsales::cli {
namespace {

std::string_view TrimBlanks(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool BatchLineReader::Add(std::string_view bytes) {
  while (!bytes.empty() && problem_ == Problem::kNone) {
    const std::size_t end = bytes.find('\n');
    const std::size_t length = std::min(end, bytes.size());
    if (length > maxLineBytes_ - partial_.size()) {
      // Found out before the rest of the line is gathered.
      ++lineNumber_;
      problem_ = Problem::kLineTooLong;
      break;
    }
    partial_.append(bytes.substr(0, length));
    if (end == std::string_view::npos) break;
    EndPartialLine();
    bytes.remove_prefix(end + 1);
  }
  return problem_ == Problem::kNone;
}

// Whether `line` is kept, after the checks every line gets.
bool BatchLineReader::Keeps(std::string_view& line) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (++lineNumber_ == 1 && line.starts_with(kBom)) line.remove_prefix(kBom.size());
  // LF is never part of a UTF-8 character, so the file is UTF-8 exactly when
  // each of its lines is; GBK never puts LF at a character's second byte, so
  // splitting first and converting each line after is safe for both.
  if (utf8_) utf8_ = IsValidUtf8(line);
  line = TrimBlanks(line);
  if (line.empty()) return false;
  if (lines_.size() == maxLines_) {
    problem_ = Problem::kTooManyLines;
    return false;
  }
  return true;
}

// The line gathered in `partial_` is kept as that buffer, trimmed in place:
// a file of one long line costs that line once. A short line is copied
// to a buffer of its own size.
void BatchLineReader::EndPartialLine() {
  std::string_view line = partial_;
  if (Keeps(line)) {
    if (line.size() < 4096) {
      lines_.push_back({lineNumber_, std::string(line)});
      partial_.clear();
      return;
    }
    const std::size_t start = static_cast<std::size_t>(line.data() - partial_.data());
    partial_.resize(start + line.size());
    partial_.erase(0, start);
    lines_.push_back({lineNumber_, std::move(partial_)});
    partial_ = std::string();
  }
  partial_.clear();
}

std::vector<InputLine> BatchLineReader::Finish() {
  if (!partial_.empty() && problem_ == Problem::kNone) EndPartialLine();
  partial_ = std::string();
  if (!utf8_) {
    for (InputLine& line : lines_) line.text = GbkToUtf8(line.text);
  }
  return std::move(lines_);
}

std::vector<InputLine> BatchFileLines(std::string_view bytes) {
  BatchLineReader reader;
  reader.Add(bytes);
  return reader.Finish();
}

}  // namespace jdsales::cli

/*
 * Converts the remembered view to and from key=value lines and moves that text to and from a file.
 * Loading reads at most a fixed number of bytes and parses them; saving formats the whole text and
 * passes it to an atomic write. Both directions share the key names below, so renaming one makes
 * existing files lose that value.
 */
#include "app/history_view_settings.h"

#include <charconv>

#include "platform/files.h"

namespace jdsales {
namespace {

// Far more than the few lines written; a larger file is not ours.
constexpr std::size_t kMostSettingsBytes = 4096;

constexpr std::string_view kWidthKey = "width";
constexpr std::string_view kHeightKey = "height";
constexpr std::string_view kFromZeroKey = "figures_from_zero";

// Strips carriage returns as well as blanks, because splitting at the newline leaves the CR of a
// CR LF ending on the value.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The number must fill the whole value: "800" gives 800, while "800px", an empty value and 150,
// which is below the least side, give none.
std::optional<int> Side(std::string_view value) {
  int side = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), side);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (side < kLeastRememberedSide || side > kMostRememberedSide) return std::nullopt;
  return side;
}

}  // namespace

HistoryViewSettings ParseHistoryViewSettings(std::string_view text) {
  std::optional<int> width;
  std::optional<int> height;
  HistoryViewSettings settings;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without another newline `end` is npos and substr takes the rest, so an unterminated last
    // line still counts.
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (key == kWidthKey) {
      // The last width line decides: a bad value after a good one resets it to none.
      width = Side(value);
    } else if (key == kHeightKey) {
      height = Side(value);
    } else if (key == kFromZeroKey && (value == "0" || value == "1")) {
      settings.figuresFromZero = value == "1";
    }
  }
  // Half a size is no size: the window then picks both sides.
  if (width && height) settings.size = WindowSize{*width, *height};
  return settings;
}

std::string FormatHistoryViewSettings(const HistoryViewSettings& settings) {
  std::string text;
  if (settings.size) {
    text += std::string(kWidthKey) + "=" + std::to_string(settings.size->width) + "\r\n";
    text += std::string(kHeightKey) + "=" + std::to_string(settings.size->height) + "\r\n";
  }
  text += std::string(kFromZeroKey) + "=" + (settings.figuresFromZero ? "1" : "0") + "\r\n";
  return text;
}

HistoryViewSettings LoadHistoryViewSettings(const std::string& path) {
  if (path.empty()) return {};
  const SavedFile file = ReadSavedFile(path, kMostSettingsBytes);
  if (file.status != SavedFileStatus::kRead) return {};
  return ParseHistoryViewSettings(file.bytes);
}

bool SaveHistoryViewSettings(const std::string& path, const HistoryViewSettings& settings) {
  if (path.empty()) return false;
  return WriteFileAtomically(path, FormatHistoryViewSettings(settings));
}

}  // namespace jdsales

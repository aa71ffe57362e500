// What the history window keeps across runs: its size and whether the
// chart's figure axis starts at 0. A few lines of "key=value" in the data
// folder; a missing or damaged file gives the defaults, and a window never
// fails over it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/window_layout.h"

namespace jdsales {

// A size outside these bounds is not a window's: the line is ignored.
inline constexpr int kLeastRememberedSide = 200;
inline constexpr int kMostRememberedSide = 16384;

struct HistoryViewSettings {
  std::optional<WindowSize> size;  // none: the window picks one for the screen
  bool figuresFromZero = false;
  bool operator==(const HistoryViewSettings&) const = default;
};

// The settings the text holds: each line a known key with a good value
// counts, anything else is passed over.
HistoryViewSettings ParseHistoryViewSettings(std::string_view text);
// The file's text for `settings`, lines ending in CR LF.
std::string FormatHistoryViewSettings(const HistoryViewSettings& settings);

// Reads `path` (kHistoryViewFileName in the data folder); the defaults when
// `path` is empty, missing, unreadable, too large or not a regular file.
HistoryViewSettings LoadHistoryViewSettings(const std::string& path);
// Replaces the file at once (never half-written); false when it could not
// be written, which costs only the remembered view.
bool SaveHistoryViewSettings(const std::string& path, const HistoryViewSettings& settings);

}  // namespace jdsales

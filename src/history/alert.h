// Alerts: what the watch tells the seller about. A watched product's figure
// that moved by more than its threshold since its previous figure, a run
// that found the login expired or whose lines mostly failed, and the notes a
// run leaves when it could not do all it was asked (a work-chat message that
// did not go out, a run skipped because another was going).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jdsales::history {

enum class AlertKind {
  kRise = 1,           // a watched product's figure rose by more than its threshold
  kFall = 2,           // ... or fell by more than it
  kLoginExpired = 3,   // a run found the saved login expired: figures stop until a new login
  kMostlyFailed = 4,   // more than half of a run's lines got no figure
  kWebhookFailed = 5,  // note: the work-chat message was not delivered (detail says why)
  kRunSkipped = 6,     // note: a run did not start because another run held the data folder
};

// The kinds that concern one product (and carry its SKU and figures).
constexpr bool IsProductAlert(AlertKind kind) { return kind == AlertKind::kRise || kind == AlertKind::kFall; }

struct Alert {
  int64_t id = 0;      // its row; ids grow with every alert added
  int64_t timeMs = 0;  // UTC Unix ms
  AlertKind kind = AlertKind::kRise;
  // kRise, kFall: the product, its name (empty when unnamed), the previous
  // and the new figure and the threshold in percent that was crossed.
  std::string sku;
  std::string name;
  int64_t previousFigure = 0;
  int64_t latestFigure = 0;
  double thresholdPercent = 0;
  // kMostlyFailed: the run's lines without a figure and all its lines.
  int64_t failedLines = 0;
  int64_t totalLines = 0;
  std::string detail;  // the notes' reason (English or Chinese as the program worded it)
  bool seen = false;   // the seller has looked at it in the history window

  bool operator==(const Alert&) const = default;
};

// The change in percent of the previous figure. A rise from 0 counts as an
// infinite rise (+inf); 0 to 0 is no change.
double ChangePercentOf(int64_t previousFigure, int64_t latestFigure);

// Whether a move from `previous` to `latest` crosses `thresholdPercent`: the
// change's size is strictly greater than the threshold.
bool CrossesThreshold(int64_t previousFigure, int64_t latestFigure, double thresholdPercent);

// The default threshold of a new history file, in percent.
inline constexpr double kDefaultAlertPercent = 30.0;
// The thresholds a seller may set: a move smaller than 1% is noise and one
// above 10000% would never alert.
inline constexpr double kMinAlertPercent = 1.0;
inline constexpr double kMaxAlertPercent = 10000.0;

// How many alerts the history keeps; older ones are dropped as new ones come.
inline constexpr int64_t kKeptAlerts = 1000;

}  // namespace jdsales::history

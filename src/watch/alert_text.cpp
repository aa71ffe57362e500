#include "watch/alert_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace jdsales::watch {
namespace {

using history::Alert;
using history::AlertKind;

// A product's name is cut to this many characters so one line stays one line
// in a notification bubble.
constexpr std::size_t kMaxNameCharacters = 40;

double ChangePercent(const Alert& alert) { return history::ChangePercentOf(alert.previousFigure, alert.latestFigure); }

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte, which
// is then kept or dropped as one unit).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The name on one line: control characters (line breaks included) become
// spaces, and a long name is cut at a character boundary.
std::string OneLineName(const std::string& name) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (characters == kMaxNameCharacters) {
      out += "…";
      break;
    }
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t length = std::min(Utf8Length(c), name.size() - i);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else {
      out.append(name, i, length);
    }
    i += length;
    ++characters;
  }
  return out;
}

std::string PercentText(double change) {
  if (std::isinf(change)) return "从 0 起";
  const long rounded = std::lround(change);
  return (rounded > 0 ? "+" : "") + std::to_string(rounded) + "%";
}

std::string ProductLine(const Alert& alert, double change) {
  std::string line;
  const std::string name = OneLineName(alert.name);
  if (!name.empty()) {
    line = name + " (" + alert.sku + ")";
  } else {
    line = alert.sku;
  }
  line += " " + std::to_string(alert.previousFigure) + " → " + std::to_string(alert.latestFigure);
  line += " (" + PercentText(change) + ")";
  return line;
}

std::string MostlyFailedLine(const Alert& alert) {
  return "本次查询 " + std::to_string(alert.totalLines) + " 行中 " + std::to_string(alert.failedLines) + " 行失败";
}

void AddLine(std::string* body, const std::string& line) {
  if (!body->empty()) *body += '\n';
  *body += line;
}

}  // namespace

AlertMessage RunAlertMessage(std::span<const history::Alert> alerts, std::size_t maxLines) {
  struct Move {
    const Alert* alert;
    double change;
  };
  std::vector<Move> moves;
  std::vector<const Alert*> mostlyFailed;
  for (const Alert& alert : alerts) {
    if (history::IsProductAlert(alert.kind)) {
      moves.push_back({&alert, ChangePercent(alert)});
    } else if (alert.kind == AlertKind::kMostlyFailed) {
      mostlyFailed.push_back(&alert);
    }
  }
  if (moves.empty() && mostlyFailed.empty()) return {};

  // Biggest move first whichever its direction; a rise from 0 (inf) leads.
  std::stable_sort(moves.begin(), moves.end(),
                   [](const Move& a, const Move& b) { return std::abs(a.change) > std::abs(b.change); });

  AlertMessage message;
  if (!moves.empty()) {
    message.title = "jdsales：" + std::to_string(moves.size()) + " 个关注商品销量变化较大";
  } else {
    message.title = "jdsales：本次查询大多失败";
  }
  const std::size_t shown = std::min(moves.size(), maxLines);
  for (std::size_t i = 0; i < shown; ++i) AddLine(&message.body, ProductLine(*moves[i].alert, moves[i].change));
  if (moves.size() > shown) AddLine(&message.body, "另有 " + std::to_string(moves.size() - shown) + " 个…");
  for (const Alert* alert : mostlyFailed) AddLine(&message.body, MostlyFailedLine(*alert));
  return message;
}

AlertMessage LoginExpiredMessage() {
  return {"jdsales：登录已过期", "销量数据已停止更新，重新登录后才会继续。点击此处登录。"};
}

std::string ChatText(const AlertMessage& message) {
  if (message.body.empty()) return message.title;
  return message.title + "\n" + message.body;
}

}  // namespace jdsales::watch

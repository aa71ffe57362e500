/*
 * Builds the caption in three steps: how many products are charted, their names, then how many
 * points they hold. Totals are gathered first because the ending depends on them.
 */
#include "app/chart_caption.h"

#include <glib.h>

#include <algorithm>

namespace jdsales {
namespace {

// Labels are the seller's own text: invalid UTF-8 is mended and a long one
// is cut at a character, never inside one.
std::string ShortLabel(const std::string& label) {
  // GLib allocates the mended copy, so it is copied into a string and freed at once.
  gchar* valid = g_utf8_make_valid(label.data(), static_cast<gssize>(label.size()));
  std::string text(valid);
  g_free(valid);
  if (static_cast<std::size_t>(g_utf8_strlen(text.data(), -1)) <= kCaptionLabelChars) return text;
  // One place is kept for the ellipsis: a label of 21 characters becomes its first 19 plus "…", 20
  // in all.
  const char* cut = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(kCaptionLabelChars - 1));
  return text.substr(0, static_cast<std::size_t>(cut - text.data())) + "…";
}

}  // namespace

std::string ChartCaption(std::span<const ChartSeries> charted, std::size_t selected) {
  if (charted.empty()) return {};
  std::size_t points = 0;
  std::size_t withoutFigures = 0;
  for (const ChartSeries& s : charted) {
    points += s.points.size();
    if (s.points.empty()) ++withoutFigures;
  }

  std::string text = "图表：";
  if (selected > charted.size()) {
    text += "已选" + std::to_string(selected) + "个商品中的前" + std::to_string(charted.size()) + "个";
  } else if (charted.size() > 1) {
    text += std::to_string(charted.size()) + "个商品";
  }
  // A single line drawn from a larger selection still takes the bracketed form, since the count
  // before it needs separating from the name.
  if (charted.size() == 1 && selected <= 1) {
    text += ShortLabel(charted.front().label);
  } else {
    text += "（";
    const std::size_t named = std::min(charted.size(), kCaptionNamedLabels);
    for (std::size_t i = 0; i < named; ++i) text += (i ? "、" : "") + ShortLabel(charted[i].label);
    if (charted.size() > named) text += "等";
    text += "）";
  }

  // With no points at all, this ending replaces both the total and the count of empty lines.
  if (points == 0) return text + "，没有月销数据";
  text += (charted.size() == 1 ? "，" : "，共") + std::to_string(points) + "个数据点";
  if (withoutFigures > 0 && charted.size() > 1) text += "；" + std::to_string(withoutFigures) + "个没有月销数据";
  return text;
}

}  // namespace jdsales

// The history window's one line on what its chart shows: which products,
// how many figures, and what was left out.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "app/chart_series.h"

namespace jdsales {

// At most this many labels are named; the rest are counted.
inline constexpr std::size_t kCaptionNamedLabels = 3;
// A label longer than this many characters is cut short with "…".
inline constexpr std::size_t kCaptionLabelChars = 20;

// "图表：100012043978，5个数据点", "图表：3个商品（甲、乙、丙），共12个数据点",
// with "已选30个商品中的前20个" when `selected` is more than those charted and
// "；2个没有月销数据" for lines without a figure. Empty when nothing is charted.
std::string ChartCaption(std::span<const ChartSeries> charted, std::size_t selected);

}  // namespace jdsales

/*
 * Turns row structs into Table values with fixed Chinese headers, one table row per input row in
 * the order given. A missing figure or an absent name becomes an empty cell, so the encoders have
 * nothing to write there. Figures stay integers and SKUs stay text, which leaves the choice of
 * number or text form to the encoders. No state is kept between calls.
 */
#include "export/report_tables.h"

#include <ctime>

namespace jdsales {

namespace {

Cell FigureOrEmpty(const std::optional<std::int64_t>& figure) {
  if (!figure) return std::monostate{};
  return *figure;
}

Cell TextOrEmpty(const std::string& text) {
  if (text.empty()) return std::monostate{};
  return text;
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // A time that can't be broken down gives empty text rather than a wrong date.
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

Table BatchResultTable(std::span<const BatchResultRow> rows) {
  Table table;
  table.columns = {"行号", "输入", "SKU", "月销", "结果", "查询时间"};
  table.rows.reserve(rows.size());
  for (const auto& row : rows) {
    table.rows.push_back({row.lineNumber, row.input, TextOrEmpty(row.sku), FigureOrEmpty(row.sales),
                          row.failure.empty() ? std::string("成功") : row.failure, LocalTimeText(row.queriedAt)});
  }
  return table;
}

Table HistoryTable(std::span<const HistoryRow> rows) {
  Table table;
  table.columns = {"SKU", "名称", "最新月销", "上次月销", "变化", "最新时间", "查询次数"};
  table.rows.reserve(rows.size());
  for (const auto& row : rows) {
    Cell change = std::monostate{};
    std::int64_t difference = 0;
    // The change needs both figures and a difference that fits 64 bits; otherwise the cell stays
    // empty. For example, 120 after 150 gives -30.
    if (row.latestSales && row.previousSales &&
        !__builtin_sub_overflow(*row.latestSales, *row.previousSales, &difference)) {
      change = difference;
    }
    table.rows.push_back({row.sku, TextOrEmpty(row.name), FigureOrEmpty(row.latestSales),
                          FigureOrEmpty(row.previousSales), change, LocalTimeText(row.latestAt), row.queryCount});
  }
  return table;
}

Table HistoryRecordTable(std::span<const HistoryRecordRow> rows) {
  Table table;
  table.columns = {"SKU", "名称", "时间", "月销", "结果"};
  table.rows.reserve(rows.size());
  for (const auto& row : rows) {
    // A figure wins over any failure text; with neither, the generic failure word is used.
    std::string outcome = row.sales ? std::string("成功") : row.failure.empty() ? std::string("失败") : row.failure;
    table.rows.push_back(
        {row.sku, TextOrEmpty(row.name), LocalTimeText(row.queriedAt), FigureOrEmpty(row.sales), std::move(outcome)});
  }
  return table;
}

}  // namespace jdsales

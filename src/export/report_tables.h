// The two tables the program exports: a batch's results and the history.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "export/table.h"

namespace jdsales {

// One line of a batch. Texts are UTF-8.
struct BatchResultRow {
  std::int64_t lineNumber = 0;        // in the pasted list or file, from 1
  std::string input;                  // the line as given
  std::string sku;                    // empty when none was found
  std::optional<std::int64_t> sales;  // 月销; none when the query failed
  std::string failure;                // empty when the query succeeded
  std::chrono::system_clock::time_point queriedAt;
};

// Columns 行号, 输入, SKU, 月销, 结果 (成功 or the failure), 查询时间.
Table BatchResultTable(std::span<const BatchResultRow> rows);

// One product of the history.
struct HistoryRow {
  std::string sku;
  std::optional<std::int64_t> latestSales;
  std::optional<std::int64_t> previousSales;  // none when queried once
  std::chrono::system_clock::time_point latestAt;
  std::int64_t queryCount = 0;
};

// Columns SKU, 最新月销, 上次月销, 变化 (latest less previous), 最新时间,
// 查询次数.
Table HistoryTable(std::span<const HistoryRow> rows);

// A time as the user's local "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::chrono::system_clock::time_point time);

}  // namespace jdsales

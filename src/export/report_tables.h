// The tables the program exports: a batch's results, the history's summary
// and the history's every record.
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
  std::string name;  // the seller's name for it; empty when none
};

// Columns SKU, 名称, 最新月销, 上次月销, 变化 (latest less previous),
// 最新时间, 查询次数.
Table HistoryTable(std::span<const HistoryRow> rows);

// One query of a product, as the history keeps it.
struct HistoryRecordRow {
  std::string sku;
  std::string name;  // the product's name now; empty when none
  std::chrono::system_clock::time_point queriedAt;
  std::optional<std::int64_t> sales;  // 月销; none when the query failed
  std::string failure;                // why there is no figure
};

// Columns SKU, 名称, 时间, 月销, 结果 (成功 or the failure).
Table HistoryRecordTable(std::span<const HistoryRecordRow> rows);

// A time as the user's local "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::chrono::system_clock::time_point time);

}  // namespace jdsales

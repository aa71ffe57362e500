// The lines of a batch as they are sent: each pasted line with the SKU it
// names (see product_cell.h), and blank lines skipped. Texts are GBK.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace jdsales {

// `text` without the spaces and tabs around it: a line copied from a
// spreadsheet often ends in one, and the SKU must not take it along.
std::string_view TrimSpacesAndTabs(std::string_view text);

struct BatchLine {
  int lineNumber = 0;  // in the pasted text, from 1
  Text input;          // the line as pasted
  Text sku;            // what is sent for it; empty: none found, nothing is sent
};

// One entry for every line of `text` (CR LF separated) that holds more than
// spaces (ASCII and full-width) and tabs.
std::vector<BatchLine> SplitBatchLines(std::string_view text, std::string_view productPageHost);

}  // namespace jdsales

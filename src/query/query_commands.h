// The query window's three commands over its controls and an estimator:
// the single query (按钮_获取单个sku数据), the batch query (按钮2) and the
// clear command (按钮_清空).
#pragma once

#include <memory>
#include <string_view>

#include "platform/text.h"
#include "query/estimator.h"
#include "query/query_controls.h"

namespace jdsales {

// "2021年8月2日11时35分28秒": the date, then the time down to its last part
// that is not 0 (seconds, minutes or hours; nothing at midnight). GBK.
Text DateTimeText(const LocalDateTime& moment);

class QueryCommands {
 public:
  // `controls` and `estimator` must stay valid while a command runs, except
  // that the window may go away during ProcessPendingEvents once it has
  // marked `lifetime` closing.
  QueryCommands(QueryControls& controls, Estimator& estimator, Text productPageHost,
                std::shared_ptr<ControlsLifetime> lifetime);

  // The figure of the product in 编辑框1 into 透明标签_单个月销 and the clipboard.
  void RunSingleQuery();
  // A figure for every non-empty line of 编辑框2 into 编辑框3, then all of them
  // to the clipboard. Window events run after every line; a command clicked
  // meanwhile runs nested; closing the window stops the batch.
  void RunBatchQuery();
  // Empties the inputs and the results and resets the labels.
  void Clear();
  // Adds one result line to 编辑框3.
  void AppendResultLine(const Text& result);

 private:
  QueryControls& controls_;
  Estimator& estimator_;
  Text productPageHost_;
  std::shared_ptr<ControlsLifetime> lifetime_;
};

}  // namespace jdsales

// Where the query commands hand every finished query so it is kept in the
// history. Saving happens away from the window's thread; the commands learn
// later, on the main loop, whether it worked, and say so on the status line
// when it did not. A query's own result never waits for its history.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace jdsales {

// One query as it ended. Texts are GBK, as the commands hold them.
struct FinishedQuery {
  Text input;                          // the line the user gave, trimmed
  Text sku;                            // empty when the line named no product
  std::optional<std::int64_t> figure;  // none when the query failed
  Text failure;                        // why there is no figure
  std::chrono::system_clock::time_point at{};
};

class QueryRecorder {
 public:
  // Runs once, on the main loop, after the queries were saved or failed to
  // be: empty when there is nothing to tell, otherwise a note for the status
  // line (GBK), such as why the history was not saved.
  using Saved = std::function<void(Text note)>;

  virtual ~QueryRecorder() = default;
  virtual void Record(std::vector<FinishedQuery> queries, Saved saved) = 0;
};

}  // namespace jdsales

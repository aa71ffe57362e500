// The Chinese words the windows tell the history's troubles in: why it could
// not be read or written, and what became of a query's save.
#pragma once

#include <optional>
#include <string>

#include "history/history_error.h"
#include "history/history_store.h"
#include "platform/text.h"

namespace jdsales {

// Why the history could not be read or written, for the user (UTF-8).
std::string HistoryReasonText(history::ErrorCode code);

// The status-line note for a save's outcome (GBK): empty when it was saved
// and there is nothing to tell.
Text HistoryNote(const history::Error& error, const std::optional<history::DamageNotice>& damage);

}  // namespace jdsales

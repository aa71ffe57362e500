// Deciding whether a history file that gave a damage error really is damaged,
// and replacing it when it is. Only a full integrity check on a connection
// that holds the file alone counts: a file another connection still uses is
// never judged, since that connection may hold what the check cannot see.
#pragma once

#include <optional>
#include <string>

#include "history/history_error.h"
#include "history/history_store.h"

namespace jdsales::history {

struct Verdict {
  enum class Kind {
    kSound,     // the check passed: the file stays as it is
    kReplaced,  // damaged: set aside, a fresh file with what could be read took its place
    kInUse,     // another connection holds the file: nothing was checked or changed
    kFailed,    // the check or the replacement could not be done
  };
  Kind kind = Kind::kFailed;
  Error error;                         // with kInUse and kFailed
  std::optional<DamageNotice> notice;  // with kReplaced
};

Verdict JudgeAndRepair(const std::string& path, int busyTimeoutMs);

}  // namespace jdsales::history

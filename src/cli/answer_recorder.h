// A run's answers saved to the history while the run goes on, so a run that
// is killed, or whose output reader or terminal goes away, keeps what it
// was told up to a few seconds before. Answers are gathered and saved one
// transaction at a time: once kRecordAnswers are waiting, or kRecordInterval
// after the first of them came, whichever is sooner. A save runs on the
// loop's thread between answers and holds the history's write lock only for
// its own transaction, never while the network is waited on.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "history/history_store.h"
#include "platform/closure_loop.h"

namespace jdsales::cli {

inline constexpr std::chrono::milliseconds kRecordInterval{2000};
inline constexpr std::size_t kRecordAnswers = 32;
// A save that failed (a history locked by another program, a full disk)
// keeps its answers and is tried again, each time after twice the wait
// before, up to this: every try of a locked history costs the run the
// store's busy wait.
inline constexpr std::chrono::milliseconds kRecordRetryLimit{32000};

class AnswerRecorder {
 public:
  AnswerRecorder(history::HistoryStore& store, ClosureLoop& loop);
  // Drops its timer; answers still waiting are not saved (see Finish).
  ~AnswerRecorder();
  AnswerRecorder(const AnswerRecorder&) = delete;
  AnswerRecorder& operator=(const AnswerRecorder&) = delete;

  // On the loop's thread. A record without a SKU belongs to no product and
  // is left out.
  void Add(history::QueryRecord record);
  // Saves what is waiting, once the run sends nothing more.
  void Finish();

  // Records in the history so far.
  std::size_t recorded() const { return recorded_; }
  // Records not saved (yet); after Finish, the ones the history lost.
  std::size_t unsaved() const { return waiting_.size(); }
  // Why the last save failed, while records are unsaved.
  const history::Error& failure() const { return failure_; }
  // Records the store refused (a SKU too long to be one), and its words.
  std::size_t refused() const { return refused_; }
  const history::Error& refusal() const { return refusal_; }

 private:
  void Save();
  void SaveIn(std::chrono::milliseconds delay);

  history::HistoryStore& store_;
  ClosureLoop& loop_;
  std::vector<history::QueryRecord> waiting_;
  std::optional<ClosureLoop::TimerId> timer_;
  std::chrono::milliseconds retryWait_{0};  // non-zero while saves fail
  std::size_t recorded_ = 0;
  std::size_t refused_ = 0;
  history::Error failure_;
  history::Error refusal_;
};

}  // namespace jdsales::cli

// What a run of the watch list tells the seller: the alerts its figures
// raised in the history, and its own (an expired login, most lines failed),
// on the desktop and in the work chat when the run was asked to tell.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "cli/run_cli.h"
#include "history/history_store.h"

namespace jdsales::cli {

// How a watch run went, for the run's own alerts.
struct WatchTally {
  std::size_t sent = 0;    // lines that were sent
  std::size_t failed = 0;  // of them, answered without a figure
  bool loginExpired = false;
  bool stopped = false;  // by a signal or a closed output: nothing is judged of it
};

class WatchAlerts {
 public:
  using Say = std::function<void(const std::string&)>;

  // Notes where the history's alerts stand before the run, so that Finish
  // tells only what came after.
  WatchAlerts(history::HistoryStore& store, const CliEnvironment& env, Say say);

  // Adds the run's own alerts and, with `notify`, tells the desktop and the
  // work chat about every alert since the start. Failures to tell are said
  // (and a work-chat message that did not go out is noted in the history);
  // none of them changes how the run ends.
  void Finish(const WatchTally& tally, bool notify);

 private:
  void Add(history::AlertKind kind, std::string detail, const WatchTally& tally);
  void TellWorkChat(const std::string& text);

  history::HistoryStore& store_;
  const CliEnvironment& env_;
  Say say_;
  int64_t startId_ = 0;
  bool startKnown_ = false;
};

// Whether more than half of a run's sent lines failed.
bool MostlyFailed(const WatchTally& tally);

}  // namespace jdsales::cli

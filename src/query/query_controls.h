// What the query commands need of the query window: its controls by name, the
// clipboard, the clock and the displays of work in progress. The commands never
// run the event loop themselves: estimates complete later from the main loop. The window implements it; tests
// use a recording fake. Every text here is GBK with CR LF line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace jdsales {

// The controls the commands read and write, by their names in the window.
enum class QueryControl {
  kSingleInput,   // 编辑框1: the link or SKU of the single query
  kSingleFigure,  // 透明标签_单个月销: the single query's figure
  kStatus,        // 透明标签2: the status line
  kBatchInput,    // 编辑框2: the batch input, one link or SKU per line
  kBatchResults,  // 编辑框3: the batch results, one figure per line
};

// A moment of the local clock.
struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Where a batch stands, for the window's progress display.
struct BatchProgress {
  int done = 0;    // lines with their result (including failures)
  int total = 0;   // non-empty lines of the batch
  int failed = 0;  // lines whose query failed so far
};

// One line of the batch as given, blank lines included, for the window's
// results table; its line number is its place in the vector plus one.
enum class BatchRowStage { kBlank, kQueued, kRunning, kSucceeded, kFailed, kNotQueried };
struct BatchRow {
  Text input;  // as given
  Text sku;    // what is sent for it
  BatchRowStage stage = BatchRowStage::kBlank;
  std::optional<std::int64_t> figure;
  Text reason;  // why a failed line has no figure
};

class QueryControls {
 public:
  virtual ~QueryControls() = default;

  virtual Text GetText(QueryControl control) = 0;
  virtual void SetText(QueryControl control, const Text& text) = 0;
  // Adds `text` at the end of an edit box: the caret goes to the end, the box
  // scrolls to it and the text is inserted there; what stood before is not
  // rewritten.
  virtual void AppendText(QueryControl control, const Text& text) = 0;

  // A note that matters (the history not saved, a damaged history file) for
  // the status the last query ended with. The window keeps it shown until
  // the user next acts, whatever status follows; by default it is added to
  // the status line.
  virtual void KeepNote(const Text& note) { SetText(QueryControl::kStatus, GetText(QueryControl::kStatus) + note); }

  // Puts `text` on the clipboard as plain text; failures are ignored.
  virtual void SetClipboardText(const Text& text) = 0;

  virtual LocalDateTime Now() = 0;

  // The platform no longer accepts the saved login: the login window is to
  // be shown again so the user can log in.
  virtual void NotifyLoginExpired() = 0;

  // A batch started (true) or ended (false): while it runs the batch button
  // starts nothing and the stop button is offered.
  virtual void ShowBatchRunning(bool running) = 0;
  virtual void ShowBatchProgress(const BatchProgress& progress) = 0;
  // Every row of the batch that starts (none: the table is emptied), then
  // each row as it changes. Not needed by a window without a table.
  virtual void ShowBatchRows(const std::vector<BatchRow>& rows) { (void)rows; }
  virtual void ShowBatchRow(std::size_t index, const BatchRow& row) {
    (void)index;
    (void)row;
  }
  // The single query is out (true) or has come back (false).
  virtual void ShowSingleRunning(bool running) = 0;
};

}  // namespace jdsales

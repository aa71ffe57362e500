// What the query commands need of the query window: its controls by name, the
// event loop, the clipboard and the clock. The window implements it; tests
// use a recording fake. Every text here is GBK with CR LF line breaks.
#pragma once

#include <memory>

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

// Whether the window is going away. The window and every command running over
// it share one; the window marks it before any of its widgets (or the
// commands object it owns) is destroyed, and a command that has let window
// events run checks it before touching anything again.
class ControlsLifetime {
 public:
  bool closing() const { return closing_; }
  void MarkClosing() { closing_ = true; }

 private:
  bool closing_ = false;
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

  // Runs the window events that are waiting (redraws, clicks; a click may run
  // another command to its end) and returns. The window may be closed during
  // this call: see ControlsLifetime.
  virtual void ProcessPendingEvents() = 0;

  // Puts `text` on the clipboard as plain text; failures are ignored.
  virtual void SetClipboardText(const Text& text) = 0;

  virtual LocalDateTime Now() = 0;

  // The platform no longer accepts the saved login: the login window is to
  // be shown again so the user can log in.
  virtual void NotifyLoginExpired() = 0;
};

}  // namespace jdsales

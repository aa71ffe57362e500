// A recording stand-in for the query window and a scripted estimator, for
// running the query commands without a display.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "query/estimator.h"
#include "query/query_controls.h"

namespace jdsales::test {

// Keeps the controls' texts (GBK) and logs every write, in UTF-8 so that
// failures read well: "set status: ...", "append results: ...",
// "clipboard: ...", "login expired".
class FakeQueryWindow : public QueryControls {
 public:
  FakeQueryWindow();

  Text GetText(QueryControl control) override;
  void SetText(QueryControl control, const Text& text) override;
  void AppendText(QueryControl control, const Text& text) override;
  void ProcessPendingEvents() override;
  void SetClipboardText(const Text& text) override;
  LocalDateTime Now() override { return now; }
  void NotifyLoginExpired() override;

  // Texts in UTF-8, for setting up and checking.
  std::string Utf8Text(QueryControl control) const;
  void SetUtf8Text(QueryControl control, const std::string& utf8);

  std::map<QueryControl, Text> texts;
  std::vector<std::string> log;
  std::optional<std::string> clipboard;  // UTF-8; nothing until written
  LocalDateTime now{2021, 8, 2, 11, 35, 28, 512};
  int pendingEventRuns = 0;
  // Runs inside ProcessPendingEvents, as a click would.
  std::function<void()> onPendingEvents;
  // Set when the window has gone: any later call is a use of freed widgets.
  bool destroyed = false;

 private:
  void CheckAlive(const char* call);
};

// Answers by SKU: a scripted reply when there is one, otherwise a reply
// whose data.totalUV is the SKU itself (or no reply data for a SKU that is
// not a number).
class FakeEstimator : public Estimator {
 public:
  struct Reply {
    std::string utf8Text;
    EstimateOutcome outcome;
  };

  Text Estimate(std::string_view sku, EstimateOutcome& outcome) override;

  std::map<std::string, Reply> replies;  // by SKU
  std::vector<std::string> requestedSkus;
};

FakeEstimator::Reply Figure(const std::string& number);
FakeEstimator::Reply NoReply(HttpFailure failure = HttpFailure::kConnect);
FakeEstimator::Reply Status(int status, const std::string& utf8Body);
FakeEstimator::Reply HtmlPage();

}  // namespace jdsales::test

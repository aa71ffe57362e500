// A recording stand-in for the query window and a scripted estimator whose
// answers the test hands out in any order, for running the query commands
// without a display.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "query/async_estimator.h"
#include "query/query_controls.h"

namespace jdsales::test {

// Keeps the controls' texts (GBK) and logs every write, in UTF-8 so that
// failures read well: "set status: ...", "append results: ...",
// "clipboard: ...", "login expired", "batch running: 1", "single running: 0".
// Progress is kept, not logged.
class FakeQueryWindow : public QueryControls {
 public:
  FakeQueryWindow();

  Text GetText(QueryControl control) override;
  void SetText(QueryControl control, const Text& text) override;
  void AppendText(QueryControl control, const Text& text) override;
  void SetClipboardText(const Text& text) override;
  LocalDateTime Now() override { return now; }
  void NotifyLoginExpired() override;
  void ShowBatchRunning(bool running) override;
  void ShowBatchProgress(const BatchProgress& shown) override;
  void ShowSingleRunning(bool running) override;

  // Texts in UTF-8, for setting up and checking.
  std::string Utf8Text(QueryControl control) const;
  void SetUtf8Text(QueryControl control, const std::string& utf8);

  std::map<QueryControl, Text> texts;
  std::vector<std::string> log;
  std::optional<std::string> clipboard;  // UTF-8; nothing until written
  LocalDateTime now{2021, 8, 2, 11, 35, 28, 512};
  bool batchRunning = false;
  bool singleRunning = false;
  BatchProgress progress;
  int loginExpiredCount = 0;
};

struct Reply {
  std::string utf8Text;
  EstimateOutcome outcome;
};

Reply Figure(const std::string& number);
Reply NoReply(HttpFailure failure = HttpFailure::kConnect);
Reply Status(int status, const std::string& utf8Body);
Reply HtmlPage();

// Keeps every started request until the test answers it; checks the
// AsyncEstimator contract (no answer to a cancelled or finished request) and
// records how many were out at most.
class FakeAsyncEstimator : public AsyncEstimator {
 public:
  EstimateId Start(std::string_view sku, Done done) override;
  void Cancel(EstimateId id) override;
  void CancelAll() override;

  // Answers the request for `sku` (the oldest out when several): the
  // scripted reply for it, else {"data":{"totalUV":<sku>}}. False when none
  // is out.
  bool Answer(const std::string& sku);
  // Answers whatever is out, newest first, until nothing is; the requests
  // an answer starts are answered in the same way.
  void AnswerAllNewestFirst();
  std::size_t outstanding() const { return out_.size(); }
  std::vector<std::string> outstandingSkus() const;

  std::map<std::string, Reply> replies;  // by SKU
  std::vector<std::string> startedSkus;
  std::vector<EstimateId> cancelled;
  std::size_t mostOut = 0;
  // Start runs out of memory (std::bad_alloc) when set.
  bool failToStart = false;

 private:
  struct Request {
    std::string sku;
    Done done;
  };
  std::map<EstimateId, Request> out_;
  EstimateId nextId_ = 1;
};

}  // namespace jdsales::test

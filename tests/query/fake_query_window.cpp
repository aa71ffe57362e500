#include "query/fake_query_window.h"

#include <gtest/gtest.h>

namespace jdsales::test {
namespace {

const char* ControlName(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return "single input";
    case QueryControl::kSingleFigure:
      return "figure";
    case QueryControl::kStatus:
      return "status";
    case QueryControl::kBatchInput:
      return "batch input";
    case QueryControl::kBatchResults:
      return "results";
  }
  return "?";
}

}  // namespace

FakeQueryWindow::FakeQueryWindow() {
  for (QueryControl c : {QueryControl::kSingleInput, QueryControl::kSingleFigure, QueryControl::kStatus,
                         QueryControl::kBatchInput, QueryControl::kBatchResults}) {
    texts[c] = Text();
  }
}

void FakeQueryWindow::CheckAlive(const char* call) {
  if (destroyed) ADD_FAILURE() << call << " after the window was destroyed";
}

Text FakeQueryWindow::GetText(QueryControl control) {
  CheckAlive("GetText");
  return texts[control];
}

void FakeQueryWindow::SetText(QueryControl control, const Text& text) {
  CheckAlive("SetText");
  texts[control] = text;
  log.push_back(std::string("set ") + ControlName(control) + ": " + GbkToUtf8(text));
}

void FakeQueryWindow::AppendText(QueryControl control, const Text& text) {
  CheckAlive("AppendText");
  texts[control] += text;
  log.push_back(std::string("append ") + ControlName(control) + ": " + GbkToUtf8(text));
}

void FakeQueryWindow::ProcessPendingEvents() {
  CheckAlive("ProcessPendingEvents");
  ++pendingEventRuns;
  if (onPendingEvents) onPendingEvents();
}

void FakeQueryWindow::SetClipboardText(const Text& text) {
  CheckAlive("SetClipboardText");
  clipboard = GbkToUtf8(text);
  log.push_back("clipboard: " + *clipboard);
}

void FakeQueryWindow::NotifyLoginExpired() {
  CheckAlive("NotifyLoginExpired");
  log.push_back("login expired");
}

std::string FakeQueryWindow::Utf8Text(QueryControl control) const { return GbkToUtf8(texts.at(control)); }

void FakeQueryWindow::SetUtf8Text(QueryControl control, const std::string& utf8) { texts[control] = Utf8ToGbk(utf8); }

Text FakeEstimator::Estimate(std::string_view sku, EstimateOutcome& outcome) {
  requestedSkus.emplace_back(sku);
  auto it = replies.find(std::string(sku));
  const Reply reply = it != replies.end() ? it->second : Figure(std::string(sku));
  outcome = reply.outcome;
  return Utf8ToGbk(reply.utf8Text);
}

FakeEstimator::Reply Figure(const std::string& number) {
  FakeEstimator::Reply reply;
  reply.utf8Text = R"({"code":0,"msg":"成功","data":{"totalUV":)" + number + "}}";
  reply.outcome.httpStatus = 200;
  reply.outcome.contentType = "application/json;charset=UTF-8";
  return reply;
}

FakeEstimator::Reply NoReply(HttpFailure failure) {
  FakeEstimator::Reply reply;
  reply.outcome.failure = EstimateFailure::kNoReply;
  // The detail text is for logs: it says nothing the reason does not.
  reply.outcome.transportError = "some libcurl message";
  reply.outcome.transportFailure = failure;
  return reply;
}

FakeEstimator::Reply Status(int status, const std::string& utf8Body) {
  FakeEstimator::Reply reply;
  reply.utf8Text = utf8Body;
  reply.outcome.failure = EstimateFailure::kHttpStatus;
  reply.outcome.httpStatus = status;
  reply.outcome.contentType = "application/json;charset=UTF-8";
  return reply;
}

FakeEstimator::Reply HtmlPage() {
  FakeEstimator::Reply reply;
  reply.utf8Text = "<!DOCTYPE html><html><title>京东商家登录</title></html>";
  reply.outcome.httpStatus = 200;
  reply.outcome.contentType = "text/html;charset=utf-8";
  return reply;
}

}  // namespace jdsales::test

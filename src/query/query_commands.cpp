#include "query/query_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "json/document/json_document.h"
#include "query/failure_reason.h"
#include "query/login_expiry.h"
#include "query/sku_extract.h"

namespace jdsales {
namespace {

// The texts the user sees are written here in UTF-8 and shown in GBK.
Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

Text SuccessStatus() { return Gbk("获取月销成功且复制到剪贴板 - "); }
Text FailureStatus() { return Gbk("获取月销失败："); }
Text FigurePrefix() { return Gbk("月销："); }
Text FailedFigure() { return Gbk("失败"); }

// What one query came to: the figure, or why there is none.
struct QueryResult {
  std::optional<std::int64_t> figure;
  bool loginExpired = false;
  Text reason;  // GBK, for the status line; empty on success
};

Text FailureReason(const EstimateOutcome& outcome) { return EstimateFailureText(outcome); }

// The number at data.totalUV; nothing when the path is missing or holds
// something other than a number (a real 0 is a figure).
std::optional<std::int64_t> ReadFigure(std::string_view reply) {
  constexpr std::string_view kPath = "data.totalUV";
  JsonDocument document;
  if (!document.CreateFromText(reply)) return std::nullopt;
  const std::int32_t type = document.TypeAt(kPath);
  if (type != static_cast<std::int32_t>(JsonType::kInteger) && type != static_cast<std::int32_t>(JsonType::kReal))
    return std::nullopt;
  return document.GetInt64(kPath);
}

QueryResult Query(Estimator& estimator, std::string_view input, std::string_view productPageHost) {
  QueryResult result;
  const Text sku = ExtractSku(input, productPageHost);
  EstimateOutcome outcome;
  const Text reply = estimator.Estimate(sku, outcome);
  if (MeansLoginExpired(outcome, reply)) {
    result.loginExpired = true;
    result.reason = Gbk("登录已过期，请重新登录");
    return result;
  }
  if (outcome.failure == EstimateFailure::kNone) result.figure = ReadFigure(reply);
  if (!result.figure) result.reason = FailureReason(outcome);
  return result;
}

Text BatchStatus(int succeeded, int failed, bool loginExpired) {
  if (failed == 0) return SuccessStatus();
  Text status =
      Gbk("获取月销完成：成功") + std::to_string(succeeded) + Gbk("个，失败") + std::to_string(failed) + Gbk("个");
  if (loginExpired) status += Gbk("（登录已过期，请重新登录）");
  return status + Gbk("，结果已复制到剪贴板 - ");
}

}  // namespace

Text DateTimeText(const LocalDateTime& moment) {
  auto part = [](int value, const char* unit) { return std::to_string(value) + unit; };
  std::string utf8 = part(moment.year, "年") + part(moment.month, "月") + part(moment.day, "日");
  if (moment.second != 0) {
    utf8 += part(moment.hour, "时") + part(moment.minute, "分") + part(moment.second, "秒");
  } else if (moment.minute != 0) {
    utf8 += part(moment.hour, "时") + part(moment.minute, "分");
  } else if (moment.hour != 0) {
    utf8 += part(moment.hour, "时");
  }
  return Utf8ToGbk(utf8);
}

QueryCommands::QueryCommands(QueryControls& controls, Estimator& estimator, Text productPageHost,
                             std::shared_ptr<ControlsLifetime> lifetime)
    : controls_(controls),
      estimator_(estimator),
      productPageHost_(std::move(productPageHost)),
      lifetime_(lifetime ? std::move(lifetime) : std::make_shared<ControlsLifetime>()) {}

void QueryCommands::RunSingleQuery() {
  const Text input = controls_.GetText(QueryControl::kSingleInput);
  const QueryResult result = Query(estimator_, input, productPageHost_);
  if (result.figure) {
    const Text figureText = std::to_string(*result.figure);
    controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + figureText);
    controls_.SetClipboardText(figureText);
    controls_.SetText(QueryControl::kStatus, SuccessStatus() + DateTimeText(controls_.Now()));
    return;
  }
  controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + FailedFigure());
  controls_.SetText(QueryControl::kStatus, FailureStatus() + result.reason + " - " + DateTimeText(controls_.Now()));
  if (result.loginExpired) controls_.NotifyLoginExpired();
}

void QueryCommands::RunBatchQuery() {
  // The window may be destroyed, and this object with it, while its events
  // run between two lines; from then on only these locals are safe to use.
  QueryControls& controls = controls_;
  Estimator& estimator = estimator_;
  const Text productPageHost = productPageHost_;
  const std::shared_ptr<const ControlsLifetime> lifetime = lifetime_;

  if (controls.GetText(QueryControl::kBatchInput).empty()) return;
  controls.SetText(QueryControl::kBatchResults, Text());
  // The lines as they stand now: edits made while the batch runs do not
  // change the lines it works through.
  const TextList lines = SplitText(controls.GetText(QueryControl::kBatchInput), "\r\n");

  int succeeded = 0;
  int failed = 0;
  bool loginExpired = false;
  for (const Text& line : lines) {
    if (!line.empty()) {
      const QueryResult result = Query(estimator, line, productPageHost);
      if (result.figure) {
        ++succeeded;
      } else {
        ++failed;
      }
      AppendResultLine(result.figure ? std::to_string(*result.figure) : FailedFigure());
      if (result.loginExpired && !loginExpired) {
        loginExpired = true;
        controls.NotifyLoginExpired();
      }
    }
    controls.ProcessPendingEvents();
    if (lifetime->closing()) return;
  }
  controls.SetClipboardText(controls.GetText(QueryControl::kBatchResults));
  controls.SetText(QueryControl::kStatus, BatchStatus(succeeded, failed, loginExpired) + DateTimeText(controls.Now()));
}

void QueryCommands::Clear() {
  controls_.SetText(QueryControl::kSingleInput, Text());
  controls_.SetText(QueryControl::kBatchInput, Text());
  controls_.SetText(QueryControl::kBatchResults, Text());
  controls_.SetText(QueryControl::kSingleFigure, Gbk("月销"));
  controls_.SetText(QueryControl::kStatus, Gbk("已清空，请在下面输入SKU或者PC商品链接"));
}

void QueryCommands::AppendResultLine(const Text& result) {
  if (controls_.GetText(QueryControl::kBatchResults).empty()) {
    controls_.SetText(QueryControl::kBatchResults, result);
  } else {
    controls_.AppendText(QueryControl::kBatchResults, "\r\n" + result);
  }
}

}  // namespace jdsales

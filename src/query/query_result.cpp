#include "query/query_result.h"

#include <string>

#include "json/document/json_document.h"
#include "query/login_expiry.h"
#include "query/sku_extract.h"

namespace jdsales {
namespace {

// The texts are written here in UTF-8 and handed out in GBK.
Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

Text NoReplyText(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kTimeout:
      return Gbk("服务器响应超时，请稍后再试");
    case HttpFailure::kCertificate:
      return Gbk("服务器证书无效，连接已中止");
    case HttpFailure::kConnect:
      return Gbk("无法连接服务器，请检查网络");
    case HttpFailure::kTls:
      return Gbk("无法与服务器建立加密连接");
    case HttpFailure::kConnectionLost:
      return Gbk("与服务器的连接中断，请稍后再试");
    case HttpFailure::kProtocol:
      return Gbk("服务器的回复格式错误");
    case HttpFailure::kRedirect:
      return Gbk("服务器重定向过多或转向不安全的地址");
    case HttpFailure::kSizeLimit:
      return Gbk("服务器的回复过大");
    case HttpFailure::kCancelled:
      return Gbk("查询已取消");
    case HttpFailure::kOutOfMemory:
      return Gbk("内存不足，查询未完成");
    case HttpFailure::kInvalidRequest:
      return Gbk("查询地址无效");
    case HttpFailure::kNone:
    case HttpFailure::kOther:
      break;
  }
  return Gbk("网络请求失败，请稍后再试");
}

Text FailureText(const EstimateOutcome& outcome) {
  switch (outcome.failure) {
    case EstimateFailure::kNoReply:
      return NoReplyText(outcome.transportFailure);
    case EstimateFailure::kHttpStatus:
      return Gbk("服务器返回错误") + " " + std::to_string(outcome.httpStatus);
    case EstimateFailure::kUndecodableBody:
      return Gbk("服务器的回复无法解码");
    case EstimateFailure::kNone:
      break;
  }
  return Gbk("回复中没有月销数据");
}

// The number at data.totalUV; nothing when the path is missing or holds
// something other than a number (a real 0 is a figure).
std::optional<std::int64_t> FigureOf(std::string_view reply) {
  constexpr std::string_view kPath = "data.totalUV";
  JsonDocument document;
  if (!document.CreateFromText(reply)) return std::nullopt;
  const std::int32_t type = document.TypeAt(kPath);
  if (type != static_cast<std::int32_t>(JsonType::kInteger) && type != static_cast<std::int32_t>(JsonType::kReal))
    return std::nullopt;
  return document.GetInt64(kPath);
}

}  // namespace

ProductQueryResult QueryProduct(Estimator& estimator, std::string_view input, std::string_view productPageHost) {
  ProductQueryResult result;
  result.sku = ExtractSku(input, productPageHost);
  EstimateOutcome outcome;
  const Text reply = estimator.Estimate(result.sku, outcome);
  if (MeansLoginExpired(outcome, reply)) {
    result.loginExpired = true;
    result.reason = Gbk("登录已过期，请重新登录");
    return result;
  }
  if (outcome.failure == EstimateFailure::kNone) result.figure = FigureOf(reply);
  if (!result.figure) result.reason = FailureText(outcome);
  return result;
}

}  // namespace jdsales

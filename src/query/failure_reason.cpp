/*
 * Turns a finished estimate's outcome into GBK text for the user and into the side where the
 * trouble lies. EstimateFailureText chooses by the failure code and passes a missing reply on to
 * NoReplyReason, which goes by the transport failure. EstimateFailureSide reduces the same two
 * codes to one FailureSide, from which FailureSideAdvice makes a line for a whole run. Nothing
 * here keeps state between calls.
 */
#include "query/failure_reason.h"

#include <string>

namespace jdsales {
namespace {

Text NoReplyReason(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kTimeout:
      return Utf8ToGbk("服务器响应超时，请稍后再试");
    case HttpFailure::kCertificate:
      return Utf8ToGbk("服务器证书无效，连接已中止");
    case HttpFailure::kNoNetwork:
      return Utf8ToGbk("网络不通（无法解析地址或没有路由），请检查本机网络");
    case HttpFailure::kConnect:
      return Utf8ToGbk("京东服务器拒绝连接，请稍后再试");
    case HttpFailure::kProxyAuth:
      return Utf8ToGbk("代理服务器要求身份验证，请检查代理的用户名和密码");
    case HttpFailure::kProxyRefused:
      return Utf8ToGbk("代理服务器拒绝连接，请检查代理设置");
    case HttpFailure::kTls:
      return Utf8ToGbk("无法与服务器建立加密连接");
    case HttpFailure::kConnectionLost:
      return Utf8ToGbk("与服务器的连接中断，请稍后再试");
    case HttpFailure::kProtocol:
      return Utf8ToGbk("服务器的回复格式错误");
    case HttpFailure::kRedirect:
      return Utf8ToGbk("服务器重定向过多或转向不安全的地址");
    case HttpFailure::kSizeLimit:
      return Utf8ToGbk("服务器的回复过大");
    case HttpFailure::kDeadline:
      return Utf8ToGbk("查询超过时限，请稍后再试");
    case HttpFailure::kTooSlow:
      return Utf8ToGbk("服务器回复过慢，查询已中止");
    case HttpFailure::kCancelled:
      return Utf8ToGbk("查询已取消");
    case HttpFailure::kOutOfMemory:
      return Utf8ToGbk("内存不足，查询未完成");
    case HttpFailure::kInvalidRequest:
      return Utf8ToGbk("查询地址无效");
    // Both values take the general text after the switch. They are listed instead of using a
    // default, so a compiler that checks enum switches can point out a value added later.
    case HttpFailure::kNone:
    case HttpFailure::kOther:
      break;
  }
  return Utf8ToGbk("网络请求失败，请稍后再试");
}

}  // namespace

Text EstimateFailureText(const EstimateOutcome& outcome) {
  switch (outcome.failure) {
    case EstimateFailure::kNoReply:
      return NoReplyReason(outcome.transportFailure);
    case EstimateFailure::kHttpStatus:
      // The digits are ASCII, which has the same bytes in GBK, so they can be joined on after the
      // conversion.
      return Utf8ToGbk("服务器返回错误") + " " + std::to_string(outcome.httpStatus);
    case EstimateFailure::kRedirected:
      return Utf8ToGbk("服务器要求转到其他地址（") + std::to_string(outcome.httpStatus) + Utf8ToGbk("），查询未跟随");
    case EstimateFailure::kUndecodableBody:
      return Utf8ToGbk("服务器的回复无法解码");
    case EstimateFailure::kTooManyCodings:
      return Utf8ToGbk("服务器的回复压缩层数过多");
    case EstimateFailure::kDecodedTooLarge:
      return Utf8ToGbk("服务器的回复解压后过大");
    case EstimateFailure::kReplyTooLong:
      return Utf8ToGbk("服务器的回复内容过长");
    case EstimateFailure::kReplyTooDeep:
      return Utf8ToGbk("服务器的回复嵌套过深");
    // With no failure recorded, the reply arrived and was decoded, so the text below speaks of a
    // missing figure, not of a failed request.
    case EstimateFailure::kNone:
      break;
  }
  return Utf8ToGbk("回复中没有月销数据");
}

FailureSide EstimateFailureSide(const EstimateOutcome& outcome) {
  if (outcome.failure == EstimateFailure::kNone) return FailureSide::kNone;
  // Every failure other than kNoReply counts as the store's; transportFailure is consulted only
  // when no reply came.
  if (outcome.failure != EstimateFailure::kNoReply) return FailureSide::kStore;
  switch (outcome.transportFailure) {
    case HttpFailure::kNoNetwork:
      return FailureSide::kNetwork;
    case HttpFailure::kProxyAuth:
    case HttpFailure::kProxyRefused:
      return FailureSide::kProxy;
    case HttpFailure::kNone:
    case HttpFailure::kCancelled:
    case HttpFailure::kOutOfMemory:
    case HttpFailure::kInvalidRequest:
      return FailureSide::kNone;
    // What is not listed above lands here, so a kTimeout or kTls counts as the store's, and so
    // would a newly added HttpFailure until it gets a case.
    default:
      return FailureSide::kStore;
  }
}

Text FailureSideAdvice(FailureSide side) {
  switch (side) {
    case FailureSide::kNetwork:
      return Utf8ToGbk("本机没有网络连接，查询未能发出：请检查网线或无线网络");
    case FailureSide::kProxy:
      return Utf8ToGbk("代理服务器未放行查询：请检查代理设置");
    case FailureSide::kStore:
      return Utf8ToGbk("网络正常，但京东服务器未给出结果：请稍后再试");
    case FailureSide::kNone:
      break;
  }
  return {};
}

Text NoSkuReason() { return Utf8ToGbk("未找到SKU"); }

}  // namespace jdsales

/*
 * Turns a browser load error into a page for the login view. ClassifyLoadError reduces the error's
 * domain and code to a LoadFailure, WordsFor picks the GBK headline and advice for it, and
 * FailurePageHtml converts and escapes those words and sets them into HTML. The functions share no
 * state; the enum value is all that passes from the classification to the wording.
 */
#include "login/load_failure.h"

namespace jdsales {
namespace {

// The literals below are UTF-8 while LoadFailureWords holds GBK, so each one is converted here.
Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

// Expects a code already known to be of the GIO domain, since the numbers mean nothing without it:
// 24 gives kTimeout, 37 and 38 both give kNoNetwork, and a code not listed gives kOther.
LoadFailure IoFailure(int code) {
  using namespace load_error;
  switch (code) {
    case kIoCancelled:
      return LoadFailure::kNotAFailure;
    case kIoTimedOut:
      return LoadFailure::kTimeout;
    case kIoHostNotFound:
    case kIoHostUnreachable:
    case kIoNetworkUnreachable:
      return LoadFailure::kNoNetwork;
    case kIoConnectionRefused:
      return LoadFailure::kRefused;
    case kIoProxyFailed:
    case kIoProxyAuthFailed:
    case kIoProxyNeedAuth:
    case kIoProxyNotAllowed:
      return LoadFailure::kProxy;
    default:
      return LoadFailure::kOther;
  }
}

// Text placed in HTML: the words are the program's own, but escaped all the
// same so no future wording can break the page.
std::string Escaped(const std::string& text) {
  std::string out;
  // Each input byte is looked at once, so the "&" of an inserted entity is not escaped again.
  // Going byte by byte is fine for UTF-8, whose multi-byte characters contain no ASCII bytes.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

LoadFailure ClassifyLoadError(std::string_view domain, int code) {
  using namespace load_error;
  // The domain is tested before the code is used. For the resolver and TLS domains the code does
  // not matter at all.
  if (domain == kResolverDomain) return LoadFailure::kNoNetwork;
  if (domain == kIoDomain) return IoFailure(code);
  if (domain == kTlsDomain) return LoadFailure::kCertificate;
  if (domain == kNetworkDomain) return code == kNetworkCancelled ? LoadFailure::kNotAFailure : LoadFailure::kOther;
  // The navigation rule's refusals, and content the view does not show, are
  // the program's own decisions, not trouble on the way.
  if (domain == kPolicyDomain)
    return code == kPolicyFrameLoadInterrupted || code == kPolicyCannotShowMimeType ? LoadFailure::kNotAFailure
                                                                                    : LoadFailure::kOther;
  // Other plugin errors, and domains not matched above, end as kOther.
  if (domain == kPluginDomain && code == kPluginWillHandleLoad) return LoadFailure::kNotAFailure;
  return LoadFailure::kOther;
}

LoadFailureWords WordsFor(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kNoNetwork:
      return {Gbk("无法连接网络"), Gbk("本机无法访问京东商家后台：网络不通，或网址无法解析。请检查网线或无线网络；网络"
                                       "恢复后本页会自动重新加载。")};
    case LoadFailure::kRefused:
      return {Gbk("京东商家后台拒绝连接"),
              Gbk("网络正常，但服务器拒绝了连接，可能正在维护。本页会每隔30秒自动重试，也可以点击“重试”。")};
    case LoadFailure::kTimeout:
      return {Gbk("连接超时"), Gbk("京东商家后台长时间没有响应。请检查网络，稍后点击“重试”。")};
    case LoadFailure::kCertificate:
      return {Gbk("连接不安全"),
              Gbk("服务器的证书未通过验证，对方可能不是京东的服务器。为保护您的账号，连接已中止，不能继续访问。")};
    case LoadFailure::kProxy:
      return {Gbk("代理服务器拒绝连接"),
              Gbk("代理服务器未放行连接，或要求身份验证。请检查系统的代理设置，然后点击“重试”。")};
    case LoadFailure::kPageCrashed:
      return {
          Gbk("页面意外停止"),
          Gbk("显示京东商家后台的浏览器进程意外退出了。您保存的登录和查询窗口不受影响；点击“重试”重新打开登录页。")};
    case LoadFailure::kPageOutOfMemory:
      return {
          Gbk("页面占用内存过多，已被停止"),
          Gbk("显示京东商家后台的浏览器进程用尽了允许的内存。您保存的登录和查询窗口不受影响；关闭其他程序后点击“重试”"
              "重新打开登录页。")};
    // kNotAFailure has no words of its own and gets the general ones, so a caller must test for it
    // before showing a page.
    case LoadFailure::kNotAFailure:
    case LoadFailure::kOther:
      break;
  }
  return {Gbk("无法打开京东商家后台"), Gbk("页面没有加载成功。请稍后点击“重试”。")};
}

std::string FailurePageHtml(LoadFailure failure) {
  const LoadFailureWords words = WordsFor(failure);
  // The page declares UTF-8, so the GBK words are converted before they are escaped.
  const std::string headline = Escaped(GbkToUtf8(words.headline));
  const std::string advice = Escaped(GbkToUtf8(words.advice));
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
         "<title>" +
         headline +
         "</title><style>body{font-family:sans-serif;margin:48px;color:#333}"
         "h1{font-size:22px;color:#c33}p{font-size:15px;line-height:1.6}</style></head>"
         "<body><h1 id=\"headline\">" +
         headline + "</h1><p id=\"advice\">" + advice + "</p></body></html>";
}

}  // namespace jdsales

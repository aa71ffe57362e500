#include "watch/webhook.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/http_request.h"
#include "watch/bot_reply.h"

namespace jdsales::watch {
namespace {

// The setting file is two short lines; anything longer is not ours.
constexpr std::size_t kMaxSettingFileBytes = kMaxWebhookUrlBytes + 64;

// libcurl's message or the bot's, cut so a log line stays a line.
constexpr std::size_t kMaxDetailBytes = 300;

bool IsUrlByte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '\'':
    case '`':
    case '\\':
    case '<':
    case '>':
      return false;
    default:
      return true;
  }
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The host of an https URL's authority: after any user part, before any
// port; an IPv6 literal keeps its brackets.
std::string_view HostOf(std::string_view url) {
  std::string_view authority = url.substr(std::string_view("https://").size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

void AppendHex4(std::string* out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) *out += kHex[(value >> shift) & 0xF];
}

// Length of a well-formed UTF-8 sequence at `i`, or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// A JSON string literal of UTF-8 text. Control characters are escaped, and a
// byte that is not part of well-formed UTF-8 becomes U+FFFD, so the body is
// always valid JSON whatever the text holds.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex4(&out, c);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string Cut(std::string text) {
  if (text.size() <= kMaxDetailBytes) return text;
  text.resize(kMaxDetailBytes);
  return text;
}

}  // namespace

std::optional<WebhookFormat> ParseWebhookFormat(std::string_view word) {
  if (word == "msgtype") return WebhookFormat::kMsgtype;
  if (word == "msg_type") return WebhookFormat::kMsgType;
  return std::nullopt;
}

std::string_view WebhookFormatWord(WebhookFormat format) {
  return format == WebhookFormat::kMsgType ? "msg_type" : "msgtype";
}

UrlProblem CheckWebhookUrl(std::string_view url) {
  if (url.size() > kMaxWebhookUrlBytes) return UrlProblem::kTooLong;
  for (const char c : url) {
    if (!IsUrlByte(static_cast<unsigned char>(c))) return UrlProblem::kBadCharacters;
  }
  if (!StartsWithIgnoreCase(url, "https://")) return UrlProblem::kNotHttps;
  const std::string_view host = HostOf(url);
  if (host.empty() || host == "[]") return UrlProblem::kNoHost;
  return UrlProblem::kNone;
}

std::string WebhookBody(WebhookFormat format, std::string_view text) {
  if (format == WebhookFormat::kMsgType) {
    return R"({"msg_type":"text","content":{"text":)" + JsonString(text) + "}}";
  }
  return R"({"msgtype":"text","text":{"content":)" + JsonString(text) + "}}";
}

ReadSetting ReadWebhookSetting(const std::string& path) {
  const SavedFile file = ReadSavedFile(path, kMaxSettingFileBytes);
  switch (file.status) {
    case SavedFileStatus::kRead:
      break;
    case SavedFileStatus::kMissing:
      return {SettingStatus::kMissing, {}};
    case SavedFileStatus::kTooLarge:
      return {SettingStatus::kDamaged, {}};
    case SavedFileStatus::kNotARegularFile:
    case SavedFileStatus::kUnreadable:
      return {SettingStatus::kUnreadable, {}};
  }
  // Two lines, each ended by a line feed (a carriage return before it is
  // forgiven, for a file edited by hand).
  std::string_view rest = file.bytes;
  std::string_view lines[2];
  for (auto& line : lines) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) return {SettingStatus::kDamaged, {}};
    line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest.remove_prefix(end + 1);
  }
  if (!rest.empty()) return {SettingStatus::kDamaged, {}};
  const auto format = ParseWebhookFormat(lines[0]);
  if (!format || CheckWebhookUrl(lines[1]) != UrlProblem::kNone) return {SettingStatus::kDamaged, {}};
  return {SettingStatus::kRead, {std::string(lines[1]), *format}};
}

bool WriteWebhookSetting(const std::string& path, const WebhookSetting& setting) {
  // A URL that would not read back (or would break the file's lines) is
  // never written.
  if (CheckWebhookUrl(setting.url) != UrlProblem::kNone) {
    errno = EINVAL;
    return false;
  }
  std::string content(WebhookFormatWord(setting.format));
  content += '\n';
  content += setting.url;
  content += '\n';
  return WriteFileAtomically(path, content);
}

bool RemoveWebhookSetting(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

SendResult SendWebhook(const WebhookSetting& setting, std::string_view text, const SendLimits& limits) {
  SendResult result;
  if (CheckWebhookUrl(setting.url) != UrlProblem::kNone) {
    result.failure = SendFailure::kBadUrl;
    return result;
  }
  auto request = HttpRequest::Create();
  if (!request) {
    result.failure = SendFailure::kNoReply;
    result.http = HttpFailure::kOutOfMemory;
    return result;
  }
  request->SetTimeouts(limits.connectMs, limits.connectMs, limits.totalMs, limits.totalMs);
  HttpLimits bounds;
  bounds.deadlineMs = limits.totalMs;
  bounds.maxBodyBytes = limits.maxReplyBytes;
  request->SetLimits(bounds);
  // The message goes only where the seller set it to go: a redirect is
  // reported, never followed.
  if (!request->Open("POST", setting.url) || !request->SetOption(HttpRequest::kOptionEnableRedirects, false) ||
      !request->SetRequestHeader("Content-Type", "application/json; charset=utf-8")) {
    result.failure = SendFailure::kNoReply;
    result.http = HttpFailure::kInvalidRequest;
    return result;
  }
  if (!request->SendBytes(WebhookBody(setting.format, text))) {
    result.failure = SendFailure::kNoReply;
    result.http = request->Failure();
    result.detail = Cut(request->FailureReason());
    return result;
  }
  result.status = request->Status();
  if (result.status >= 300 && result.status < 400) {
    result.failure = SendFailure::kRedirected;
    return result;
  }
  if (result.status < 200 || result.status >= 300) {
    result.failure = SendFailure::kHttpStatus;
    return result;
  }
  const BotVerdict verdict = ReadBotReply(request->ResponseBody());
  if (verdict.rejected) {
    result.failure = SendFailure::kRejected;
    result.detail = verdict.reason;
  }
  return result;
}

}  // namespace jdsales::watch

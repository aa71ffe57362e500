// Work-chat alerts: a group bot's webhook URL, kept in the data folder, and
// one text message sent to it over HTTPS. Only the message's text is sent:
// never a cookie, a file or anything else of the seller's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_failure.h"

namespace jdsales::watch {

// The two shapes of a group bot's text message:
//   kMsgtype: {"msgtype":"text","text":{"content":"…"}}
//   kMsgType: {"msg_type":"text","content":{"text":"…"}}
enum class WebhookFormat { kMsgtype, kMsgType };

// "msgtype" and "msg_type", as the command line and the setting file spell them.
std::optional<WebhookFormat> ParseWebhookFormat(std::string_view word);
std::string_view WebhookFormatWord(WebhookFormat format);

struct WebhookSetting {
  std::string url;
  WebhookFormat format = WebhookFormat::kMsgtype;
  bool operator==(const WebhookSetting&) const = default;
};

// The longest URL taken: a bot's URL with its key is well under 1 KiB.
inline constexpr std::size_t kMaxWebhookUrlBytes = 2048;

enum class UrlProblem {
  kNone,
  kNotHttps,  // only https:// is taken: the URL's key must not travel in the clear
  kNoHost,
  kTooLong,        // over kMaxWebhookUrlBytes
  kBadCharacters,  // spaces, control characters, quotes or bytes outside ASCII
};
UrlProblem CheckWebhookUrl(std::string_view url);

// The JSON body of a text message (the text is UTF-8).
std::string WebhookBody(WebhookFormat format, std::string_view text);

// The setting file (kWebhookFileName): written whole or not at all, mode 0600.
enum class SettingStatus { kRead, kMissing, kUnreadable, kDamaged };
struct ReadSetting {
  SettingStatus status = SettingStatus::kMissing;
  WebhookSetting setting;  // with kRead
};
ReadSetting ReadWebhookSetting(const std::string& path);
// False when the file could not be written or removed (errno says why).
bool WriteWebhookSetting(const std::string& path, const WebhookSetting& setting);
bool RemoveWebhookSetting(const std::string& path);  // true also when there was none

enum class SendFailure {
  kNone,
  kBadUrl,      // the setting's URL fails CheckWebhookUrl
  kNoReply,     // see `http`
  kRedirected,  // a 3xx: not followed, the message goes only where it was set to
  kHttpStatus,  // any other status than 2xx
  kRejected,    // a 2xx whose JSON reply carries a non-zero errcode or code
};

struct SendResult {
  SendFailure failure = SendFailure::kNone;
  HttpFailure http = HttpFailure::kNone;
  int status = 0;
  std::string detail;  // the bot's own errmsg/msg, or libcurl's message
  bool ok() const { return failure == SendFailure::kNone; }
};

// Bounds of one send, so a stalled or slow receiver costs the run little.
struct SendLimits {
  int connectMs = 10000;
  int totalMs = 20000;
  std::size_t maxReplyBytes = 64 * 1024;
};

SendResult SendWebhook(const WebhookSetting& setting, std::string_view text, const SendLimits& limits = {});

}  // namespace jdsales::watch

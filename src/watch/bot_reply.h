// What a group bot answers to a message: a JSON object whose "errcode"
// (WeCom, DingTalk) or "code" (Feishu) is 0 when it took the message, with
// "errmsg" or "msg" saying why when it did not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jdsales::watch {

struct BotVerdict {
  bool rejected = false;
  std::string reason;  // the bot's errmsg/msg, cut to a readable length
};

// The verdict in `reply`. A reply that is not a JSON object, or carries
// neither code, counts as taken: bots differ, and the status already said 2xx.
BotVerdict ReadBotReply(std::string_view reply);

}  // namespace jdsales::watch

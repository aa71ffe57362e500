// The words alerts are told in, the same on the desktop and in the work
// chat (UTF-8, Chinese).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "history/alert.h"

namespace jdsales::watch {

struct AlertMessage {
  std::string title;  // one line
  std::string body;   // lines joined by '\n'
  bool empty() const { return title.empty(); }
};

// One message summing up a run's alerts: the product moves with the biggest
// change in percent first (at most `maxLines` of them, then how many more),
// then a mostly-failed run. Login expiry and the notes are not in it.
// Empty when none of the alerts is told this way.
AlertMessage RunAlertMessage(std::span<const history::Alert> alerts, std::size_t maxLines = 10);

// The expired-login message: the figures stop until the seller logs in again.
AlertMessage LoginExpiredMessage();

// The text of one message for the work chat: title, then body.
std::string ChatText(const AlertMessage& message);

}  // namespace jdsales::watch

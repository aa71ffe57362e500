// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications, over GIO's D-Bus; no GTK).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "watch/alert_text.h"

namespace jdsales::watch {

enum class NotifyFailure {
  kNone,
  kNoSessionBus,  // no session bus answers (no desktop session)
  kNoService,     // the bus has no notification service, or it did not answer
  kRefused,       // the service answered Notify with an error
};

struct NotifyResult {
  NotifyFailure failure = NotifyFailure::kNone;
  std::string detail;  // the bus's message
  uint32_t id = 0;     // the notification's id with kNone
};

// Every call connects to the session bus of this process's environment
// (DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus" socket) afresh;
// a notifier holds no connection between calls. No bus is ever launched, and
// each exchange with the bus is bounded (a few seconds).
class DesktopNotifier {
 public:
  DesktopNotifier() = default;
  // `appId`: the program's desktop entry id, which is also its installed
  // icon's name, so the desktop names the program and shows its icon beside
  // the notification. Without it the service shows its own.
  explicit DesktopNotifier(std::string appId) : appId_(std::move(appId)) {}

  // A notification with no action; nothing is sent for an empty message.
  NotifyResult Notify(const AlertMessage& message);

  enum class Click { kClicked, kClosed, kNoAnswer, kStopped };
  struct LoginNotice {
    NotifyResult sent;
    Click click = Click::kNoAnswer;
    bool programStarted = false;  // `loginProgram` was started after the click
    std::string startError;       // why it was not, after a click (English)
  };
  // The expired-login notification, whose click (its default action) starts
  // `loginProgram` as a process of its own that outlives this one. Waits for
  // the click or the notification's close up to `wait`, checking `interrupt`
  // (may be null).
  LoginNotice NotifyLoginExpired(const AlertMessage& message, const std::string& loginProgram,
                                 std::chrono::milliseconds wait, const std::atomic<int>* interrupt);

 private:
  std::string appId_;
};

}  // namespace jdsales::watch

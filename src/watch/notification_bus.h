// One private connection to the session bus's notification service, driven
// on a main context of its own so nothing of the caller's (a window's main
// loop, another thread) runs or waits meanwhile. Every step is bounded.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "watch/desktop_notifier.h"

namespace jdsales::watch {

// How long any one exchange with the bus may take.
inline constexpr std::chrono::milliseconds kBusCallTimeout{5000};

class NotificationBus {
 public:
  NotificationBus();
  ~NotificationBus();
  NotificationBus(const NotificationBus&) = delete;
  NotificationBus& operator=(const NotificationBus&) = delete;

  // Connects to the session bus of the environment; kNoSessionBus when none
  // answers.
  NotifyResult Connect();

  // Starts hearing ActionInvoked and NotificationClosed from the service;
  // done before Notify, so no answer to the notification can be missed.
  void ListenForAnswers();

  struct Notification {
    std::string appId;  // desktop entry id and icon name; may be empty
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label, ...
  };
  NotifyResult Notify(const Notification& notification);

  struct Answer {
    enum class Kind { kNone, kAction, kClosed, kStopped } kind = Kind::kNone;
    std::string action;
  };
  // Waits for the first answer to notification `id`: an action, its close, or
  // neither within `wait` (kNone), checking `interrupt` (may be null).
  Answer WaitForAnswer(uint32_t id, std::chrono::milliseconds wait, const std::atomic<int>* interrupt);

 private:
  struct Signal {
    uint32_t id;
    bool closed;
    std::string action;
  };
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self);

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<Signal> signals_;
};

}  // namespace jdsales::watch

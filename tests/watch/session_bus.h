// A private session bus for tests (a dbus-daemon of the test's own, on a
// socket in a temporary folder, with no services to start), and a
// freedesktop notification server on it written with GDBus, serving from a
// thread of its own and recording every Notify call.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace jdsales::test {

class PrivateSessionBus {
 public:
  // Starts the daemon; address() is empty when it could not be started.
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string folder_;
  std::string address_;
  pid_t pid_ = -1;
};

struct NotifyCall {
  std::string appName;
  uint32_t replacesId = 0;
  std::string appIcon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // values as g_variant_print writes them
  int32_t expireTimeout = 0;
  bool operator==(const NotifyCall&) const = default;
};
// How a call shows in a failed expectation.
void PrintTo(const NotifyCall& call, std::ostream* out);

class NotificationServer {
 public:
  // What the server does after it answered a Notify call. Before its answer
  // it sends the opposite signal for another notification's id, which the
  // code under test must not take for its own.
  enum class After { kNothing, kInvokeDefault, kClose };

  // Owns org.freedesktop.Notifications on the bus at `address`.
  explicit NotificationServer(const std::string& address);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  bool ready() const { return ready_; }
  void SetAfter(After after);
  // Answers Notify with this D-Bus error (empty: answers normally).
  void SetRefusal(const std::string& errorName);
  // Never answers Notify (the calls are still recorded).
  void SetSilent();

  std::vector<NotifyCall> calls();
  static constexpr uint32_t kFirstId = 41;

 private:
  GDBusConnection* Serve(const std::string& address);
  static void OnMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  std::mutex mutex_;
  After after_ = After::kNothing;
  std::string refusal_;
  bool silent_ = false;
  std::vector<GDBusMethodInvocation*> unanswered_;
  std::vector<NotifyCall> calls_;
  uint32_t nextId_ = kFirstId;
};

}  // namespace jdsales::test

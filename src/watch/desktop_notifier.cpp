/*
 * Turns an alert into a desktop notification, opening a bus for the call and dropping it on
 * return. The login variant subscribes to answers before it sends, then waits on the id the
 * service gave back, and a click starts the login program. A step that reports anything but kNone
 * ends the call with that result.
 */
#include "watch/desktop_notifier.h"

#include "watch/detached_program.h"
#include "watch/notification_bus.h"

namespace jdsales::watch {

NotifyResult DesktopNotifier::Notify(const AlertMessage& message) {
  // An empty message gives the default result, kNone with id 0.
  if (message.empty()) return {};
  NotificationBus bus;
  if (NotifyResult connected = bus.Connect(); connected.failure != NotifyFailure::kNone) return connected;
  return bus.Notify({appId_, message.title, message.body, {}});
}

DesktopNotifier::LoginNotice DesktopNotifier::NotifyLoginExpired(const AlertMessage& message,
                                                                 const std::string& loginProgram,
                                                                 std::chrono::milliseconds wait,
                                                                 const std::atomic<int>* interrupt) {
  LoginNotice notice;
  if (message.empty()) return notice;
  NotificationBus bus;
  notice.sent = bus.Connect();
  if (notice.sent.failure != NotifyFailure::kNone) return notice;
  bus.ListenForAnswers();
  // "default" is the click on the notification itself; the named action is
  // for services that show actions as buttons.
  notice.sent = bus.Notify({appId_, message.title, message.body, {"default", "登录"}});
  if (notice.sent.failure != NotifyFailure::kNone) return notice;

  const NotificationBus::Answer answer = bus.WaitForAnswer(notice.sent.id, wait, interrupt);
  switch (answer.kind) {
    case NotificationBus::Answer::Kind::kNone:
      notice.click = Click::kNoAnswer;
      break;
    case NotificationBus::Answer::Kind::kStopped:
      notice.click = Click::kStopped;
      break;
    case NotificationBus::Answer::Kind::kClosed:
      notice.click = Click::kClosed;
      break;
    // The action key is not examined, since both ways of clicking mean the same. A failed start
    // still reports kClicked, with the reason in startError.
    case NotificationBus::Answer::Kind::kAction: {
      notice.click = Click::kClicked;
      notice.programStarted = StartDetached(loginProgram, &notice.startError);
      break;
    }
  }
  return notice;
}

}  // namespace jdsales::watch

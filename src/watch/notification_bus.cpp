/*
 * Talks to the desktop's notification service by turning GIO's asynchronous calls into blocking
 * ones: each method starts its operation, then iterates a private main context until a callback
 * marks it done. Connect must succeed before the other methods are used, and ListenForAnswers must
 * precede Notify if answers matter. Signals gather in signals_ through OnSignal, and WaitForAnswer
 * searches them for the id that Notify returned. Callbacks run only while this object's context is
 * being iterated, on the same thread, so the list needs no lock.
 */
#include "watch/notification_bus.h"

#include <sys/stat.h>

namespace jdsales::watch {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kAppName[] = "jdsales";

// How often a wait looks at its interrupt.
constexpr guint kWakeMs = 100;
// Answers kept while a Notify call is going; other programs' notifications
// may close meanwhile, and only ours matter.
constexpr std::size_t kMaxKeptSignals = 256;

// The session bus's address: the environment's, else the usual socket in the
// runtime folder. Never GIO's own fallback, which would launch a new bus (with
// no notification service on it) and leave it behind.
std::string SessionBusAddress() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as unset and falls through to the runtime folder.
  if (address && *address) return address;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  // A missing path or one that is not a socket yields no address, which Connect reports as
  // kNoSessionBus without trying to connect.
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  // Characters such as a comma or semicolon have a meaning in a D-Bus address, so the path is
  // escaped. With XDG_RUNTIME_DIR at /run/user/1000 the result is unix:path=/run/user/1000/bus.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

// A repeating wake-up on the context, so an iteration that waits returns at
// least every kWakeMs to look at deadlines and interrupts.
class Wakeup {
 public:
  explicit Wakeup(GMainContext* context) : source_(g_timeout_source_new(kWakeMs)) {
    g_source_set_callback(
        source_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(source_, context);
  }
  ~Wakeup() {
    // Destroying takes the source off the context; the unref then gives up the reference held
    // since its creation. Unref alone would leave the timer firing, because the context holds a
    // reference too.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

 private:
  GSource* source_;
};

// Groups timeouts, a name nobody owns and failed service activation as "no service". Codes outside
// the list return false, and Notify then treats them as a refusal unless the bus itself was lost.
bool IsNoServiceError(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_TIMED_OUT;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

bool IsLostBusError(const GError* error) {
  return (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED) ||
         (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_DISCONNECTED);
}

NotifyResult Failure(NotifyFailure failure, const GError* error) {
  NotifyResult result;
  result.failure = failure;
  if (error) result.detail = error->message;
  return result;
}

// Text for a D-Bus string, which must be UTF-8: a stray byte becomes U+FFFD.
std::string ValidUtf8(const std::string& text) {
  // The size is passed explicitly, so a NUL inside the text is replaced as well instead of cutting
  // the text short.
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

}  // namespace

// GIO delivers results and signals to the context that is the thread's default when an operation
// starts. Pushing this one first steers them here, and it ties the object to one thread: it must
// be used and destroyed where it was built.
NotificationBus::NotificationBus() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

NotificationBus::~NotificationBus() {
  if (connection_) {
    // The subscriptions carry a raw pointer to this object, so they end before the connection is
    // released and the queue drained.
    for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    g_object_unref(connection_);
  }
  // Whatever the connection left queued here goes with the context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

NotifyResult NotificationBus::Connect() {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    NotifyResult result;
    result.failure = NotifyFailure::kNoSessionBus;
    result.detail = "no session bus address (DBUS_SESSION_BUS_ADDRESS is not set)";
    return result;
  }
  struct Pending {
    bool done = false;
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
  } pending;
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
        p->done = true;
      },
      &pending);
  // A socket that takes the connection and then says nothing must not hold
  // the run: past the timeout the attempt is cancelled (and its end awaited,
  // since it writes into `pending`).
  {
    // Without the wake-up, a silent socket would leave the blocking iteration asleep and the
    // deadline unchecked. With it, the 5000 ms limit is noticed about 100 ms late at worst, and
    // cancelling again on later rounds does no harm.
    const Wakeup wakeup(context_);
    const auto deadline = std::chrono::steady_clock::now() + kBusCallTimeout;
    while (!pending.done) {
      if (std::chrono::steady_clock::now() >= deadline) g_cancellable_cancel(cancellable);
      g_main_context_iteration(context_, TRUE);
    }
  }
  g_object_unref(cancellable);
  if (!pending.connection) {
    NotifyResult result = Failure(NotifyFailure::kNoSessionBus, pending.error);
    g_clear_error(&pending.error);
    return result;
  }
  // The reference from the finish call passes to the object, and the destructor releases it.
  connection_ = pending.connection;
  return {};
}

void NotificationBus::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant* parameters, gpointer self) {
  auto* bus = static_cast<NotificationBus*>(self);
  if (bus->signals_.size() >= kMaxKeptSignals) return;
  guint32 id = 0;
  // The type is checked before unpacking because g_variant_get requires a matching format; a
  // signal of another shape is ignored.
  if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    // "&s" borrows the text from `parameters`, which may not outlive this callback; storing it in
    // a std::string makes the copy.
    g_variant_get(parameters, "(u&s)", &id, &action);
    bus->signals_.push_back({id, false, action});
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    bus->signals_.push_back({id, true, {}});
  }
}

void NotificationBus::ListenForAnswers() {
  for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
    // Filters on sender, interface, path and signal name, but not on the notification id, so
    // answers to other programs' notifications can arrive too. WaitForAnswer sorts them out.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, kService, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &OnSignal, this, nullptr));
  }
}

NotifyResult NotificationBus::Notify(const Notification& notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : notification.actions) {
    g_variant_builder_add(&actions, "s", ValidUtf8(action).c_str());
  }
  // The desktop entry lets the desktop name the program and show its icon.
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string appId = ValidUtf8(notification.appId);
  if (!appId.empty()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appId.c_str()));
  // Zero asks for a new notification rather than replacing one, and -1 leaves the expiry to the
  // service. g_variant_new consumes both builders and copies the strings, so the ValidUtf8
  // temporaries need only last for this statement. The floating result is taken over by the call
  // below.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", kAppName, 0u, appId.c_str(), ValidUtf8(notification.summary).c_str(),
                    ValidUtf8(notification.body).c_str(), &actions, &hints, -1);

  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } pending;
  // The callback writes into `pending` on this stack frame, so the function must not return before
  // `done` is set.
  g_dbus_connection_call(
      connection_, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kBusCallTimeout.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
        p->done = true;
      },
      &pending);
  // The call's own timeout ends it.
  while (!pending.done) g_main_context_iteration(context_, TRUE);

  if (!pending.reply) {
    // Refusal is the default; the two tests cover separate error codes, so at most one of them
    // replaces it.
    NotifyFailure failure = NotifyFailure::kRefused;
    if (IsNoServiceError(pending.error)) failure = NotifyFailure::kNoService;
    if (IsLostBusError(pending.error)) failure = NotifyFailure::kNoSessionBus;
    NotifyResult result = Failure(failure, pending.error);
    g_clear_error(&pending.error);
    return result;
  }
  NotifyResult result;
  g_variant_get(pending.reply, "(u)", &result.id);
  g_variant_unref(pending.reply);
  return result;
}

// Looks at the kept signals before anything else, so an answer that arrived during Notify is
// returned at once, even with a zero wait. The earliest match wins: for id 7, a list holding an
// action for 7 and then the close of 7 gives kAction.
NotificationBus::Answer NotificationBus::WaitForAnswer(uint32_t id, std::chrono::milliseconds wait,
                                                       const std::atomic<int>* interrupt) {
  const Wakeup wakeup(context_);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    for (const Signal& signal : signals_) {
      if (signal.id != id) continue;
      if (signal.closed) return {Answer::Kind::kClosed, {}};
      return {Answer::Kind::kAction, signal.action};
    }
    // What remains here belongs to other ids, so clearing loses nothing and makes room under
    // kMaxKeptSignals.
    signals_.clear();
    // Checked before the deadline, so kStopped wins when both apply.
    if (interrupt && interrupt->load() != 0) return {Answer::Kind::kStopped, {}};
    if (std::chrono::steady_clock::now() >= deadline) return {};
    // Blocks until a signal or the wake-up, so an interrupt is seen within about 100 ms.
    g_main_context_iteration(context_, TRUE);
  }
}

}  // namespace jdsales::watch

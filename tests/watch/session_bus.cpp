/*
 * Runs a dbus-daemon as a child process and a small notification service on it, so that tests can
 * see exactly what a client sends. The bus must be up first, since the server connects to the
 * address the daemon printed. The server's thread owns the connection and handles incoming calls
 * there, while the test thread sets the behaviour and reads the records, with a mutex guarding
 * what they share. Failed starts don't throw: they leave an empty address or a false ready().
 */
#include "watch/session_bus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "support/test_paths.h"

namespace jdsales::test {
namespace {

// A session bus that lets everyone talk to everyone and starts nothing.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// These types have to agree with the format string in OnMethodCall and with the values it replies
// with or emits, because GDBus uses them to check the arguments of incoming calls.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr char kPath[] = "/org/freedesktop/Notifications";
// Serves both as the interface name and as the bus name that Serve requests.
constexpr char kInterface[] = "org.freedesktop.Notifications";

}  // namespace

// Each early return leaves address_ empty, which is how callers learn of the failure. The
// destructor copes with a half-built object: it looks at pid_ and folder_ separately.
PrivateSessionBus::PrivateSessionBus() {
  char folder[] = "/tmp/jdsales-bus-XXXXXX";
  if (!::mkdtemp(folder)) return;
  folder_ = folder;
  std::string config = kConfig;
  // 8 is the length of the marker @SOCKET@.
  config.replace(config.find("@SOCKET@"), 8, folder_ + "/bus");
  WriteFile(folder_ + "/session.conf", config);

  int out[2];
  if (::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // Descriptor 1 is the pipe by now, so the printed address goes to the parent. Without forking,
    // the daemon stays the direct child, and pid_ is the process to signal and wait for.
    const std::string configArg = "--config-file=" + folder_ + "/session.conf";
    ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--print-address=1", "--nofork", "--nopidfile",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The daemon prints its address once it listens.
  FILE* stream = ::fdopen(out[0], "r");
  char line[1024];
  // Blocks until a full line or the end of the pipe. If the daemon can't be executed, the child
  // exits and its end closes; as the parent has closed its own write end too, the read then ends
  // and the address stays empty.
  if (stream && std::fgets(line, sizeof line, stream)) {
    address_ = line;
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  // Closes the pipe's read end as well, since the stream took over the descriptor.
  if (stream) std::fclose(stream);
}

PrivateSessionBus::~PrivateSessionBus() {
  // The check matters for a failed fork too: kill with -1 would signal every process this user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

// gtest finds this function through the argument's namespace, so it has to stay in the same
// namespace as NotifyCall.
void PrintTo(const NotifyCall& call, std::ostream* out) {
  *out << "Notify(" << call.appName << ", " << call.replacesId << ", " << call.appIcon << ", " << call.summary << ", "
       << call.body << ", [";
  for (const auto& action : call.actions) *out << action << ";";
  *out << "], {";
  for (const auto& [key, value] : call.hints) *out << key << "=" << value << ";";
  *out << "}, " << call.expireTimeout << ")";
}

// Returns only once the thread has tried to connect and take the name, so ready() is settled when
// the constructor ends. That wait also lets the thread use the local promise by reference.
NotificationServer::NotificationServer(const std::string& address) {
  std::promise<void> started;
  auto done = started.get_future();
  thread_ = std::thread([this, address, &started] {
    context_ = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this has to come before Serve.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = Serve(address);
    started.set_value();
    if (ready_) g_main_loop_run(loop_);
    // Invocations held back in silent mode are finished once the loop has ended, because each one
    // has to be answered to be released.
    for (GDBusMethodInvocation* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "gone");
    }
    if (connection) g_object_unref(connection);
  });
  done.wait();
  // Without the name the thread skips the loop and ends by itself; joining it here tells the
  // destructor that there is no loop to stop.
  if (!ready_) thread_.join();
}

// The connection is returned even when the name could not be taken, so the thread can release it;
// only ready_ tells whether the server is usable.
GDBusConnection* NotificationServer::Serve(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    g_printerr("notification server: %s\n", error->message);
    g_error_free(error);
    return nullptr;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&OnMethodCall, nullptr, nullptr, {}};
  // Registered before the name is requested, so the object already exists when clients can find
  // the name. The pointer to this server comes back as `self` in OnMethodCall.
  g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Owned before the test goes on, so no call can find the name unowned.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", kInterface, 4u /* DO_NOT_QUEUE */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_printerr("notification server: %s\n", error->message);
    g_error_free(error);
    return connection;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  ready_ = answer == 1;  // PRIMARY_OWNER
  return connection;
}

NotificationServer::~NotificationServer() {
  if (thread_.joinable()) {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Released after the join, because the thread uses both the loop and its context until it ends.
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

void NotificationServer::SetAfter(After after) {
  std::lock_guard lock(mutex_);
  after_ = after;
}

void NotificationServer::SetRefusal(const std::string& errorName) {
  std::lock_guard lock(mutex_);
  refusal_ = errorName;
}

void NotificationServer::SetSilent() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

std::vector<NotifyCall> NotificationServer::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void NotificationServer::OnMethodCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                      gpointer self) {
  auto* server = static_cast<NotificationServer*>(self);
  // The only other method in the introspection data is CloseNotification, which gets an empty
  // reply and is not recorded.
  if (!g_str_equal(method, "Notify")) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  NotifyCall call;
  const gchar *appName, *icon, *summary, *body;
  GVariantIter *actions, *hints;
  // The & forms give pointers into the parameters without copying, so the strings are copied into
  // the record below. The two iterators are newly allocated and freed after use.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &call.replacesId, &icon, &summary, &body, &actions, &hints,
                &call.expireTimeout);
  call.appName = appName;
  call.appIcon = icon;
  call.summary = summary;
  call.body = body;
  const gchar* action;
  while (g_variant_iter_next(actions, "&s", &action)) call.actions.push_back(action);
  const gchar* key;
  GVariant* value;
  // Each round returns a new reference to the value, which has to be dropped before the next one.
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    gchar* printed = g_variant_print(value, TRUE);
    call.hints[key] = printed;
    g_free(printed);
    g_variant_unref(value);
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);

  std::unique_lock lock(server->mutex_);
  // Recorded before any decision about the answer, so silent and refused calls count as well.
  server->calls_.push_back(call);
  if (server->silent_) {
    server->unanswered_.push_back(invocation);
    return;
  }
  if (!server->refusal_.empty()) {
    const std::string refusal = server->refusal_;
    // The lock covers only the server's own state and is given up before calling into GDBus.
    lock.unlock();
    g_dbus_method_invocation_return_dbus_error(invocation, refusal.c_str(), "not now");
    return;
  }
  // Only calls that get a normal answer take an id; a refused or silent call leaves the counter
  // alone.
  const uint32_t id = server->nextId_++;
  const After after = server->after_;
  lock.unlock();

  const auto emit = [connection](const char* signal, GVariant* arguments) {
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, signal, arguments, nullptr);
  };
  // For the first notification, 41, the foreign id is 1041, far from the ids the server hands out
  // in a test.
  const uint32_t otherId = id + 1000;
  // Another notification's answer, the opposite of this one's.
  if (after == After::kInvokeDefault) emit("NotificationClosed", g_variant_new("(uu)", otherId, 2u));
  if (after == After::kClose) emit("ActionInvoked", g_variant_new("(us)", otherId, "default"));
  // The reply goes out before this notification's own signal, so a client that handles messages in
  // order knows its id when the signal comes.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  if (after == After::kInvokeDefault) emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  if (after == After::kClose) emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

}  // namespace jdsales::test

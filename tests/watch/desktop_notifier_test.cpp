// Desktop notifications over a private session bus with a notification
// server written in the test: exactly the expected Notify calls, the typed
// failures, and the expired-login notice whose click starts the login
// program as a process of its own.
#include "watch/desktop_notifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "support/test_paths.h"
#include "watch/session_bus.h"

namespace jdsales::watch {
namespace {

using test::NotificationServer;
using test::NotifyCall;

constexpr char kAppId[] = "io.github.jdsales.jdsales";

// Sets an environment variable for a scope and puts back what was there.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
  // returned. The name itself is kept only as a pointer, so it has to outlive the object; the
  // callers here pass string literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // An empty optional means the variable was absent, which differs from being set to an empty
    // string, so the absent case is unset again rather than written back as "".
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Each test gets its own bus, because gtest builds a new fixture object per test. The tests change
// process-wide environment variables, so they can't run side by side within one process.
class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fatal form ends SetUp here and keeps the test body from running, so a machine without a
    // working daemon shows one clear failure instead of many odd ones.
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/jdsales-notify-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // The server goes first, while the bus it is connected to is still up; the bus itself ends
    // later, when the fixture's members are destroyed.
    server_.reset();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove_all(folder_);
  }

  // Called by the tests rather than from SetUp, so a test can first use a bus on which nobody owns
  // the notification name. The returned reference is good until TearDown resets the pointer.
  NotificationServer& StartServer() {
    server_ = std::make_unique<NotificationServer>(bus_.address());
    EXPECT_TRUE(server_->ready());
    return *server_;
  }

  // Builds the whole call for comparison with NotifyCall's member-wise equality. replacesId is
  // left at its default 0, so a call that tried to replace an earlier notification would not
  // match.
  static NotifyCall Expected(const AlertMessage& message, std::vector<std::string> actions) {
    NotifyCall call;
    call.appName = "jdsales";
    call.appIcon = kAppId;
    call.summary = message.title;
    call.body = message.body;
    call.actions = std::move(actions);
    // Hint values are compared in the text form of g_variant_print, which puts a string in single
    // quotes, hence the quotes inside the literal. The id is spelled out again here and has to
    // change together with kAppId.
    call.hints = {{"desktop-entry", "'io.github.jdsales.jdsales'"}};
    // In the notification protocol, -1 leaves the display time to the server.
    call.expireTimeout = -1;
    return call;
  }

  // A login program that notes, once running, its session and parent and
  // whether it holds `watchedFd` (one this process left open on purpose).
  std::string WriteLoginProgram(int watchedFd) {
    const std::string program = folder_ + "/login.sh";
    // In /proc/PID/stat the fourth field is the parent and the sixth the session. Cutting at
    // spaces works because the program's name, login.sh, has none. The note is written under a
    // temporary name and then renamed, so whoever waits for the final name never reads half of it.
    const std::string script =
        "#!/bin/sh\n"
        "out=@OUT@\n"
        "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
        "if [ -e /proc/$$/fd/@FD@ ]; then fd=inherited; else fd=closed; fi\n"
        "{ cut -d' ' -f4,6 /proc/$$/stat; echo \"$streams\"; echo $fd; } > \"$out.tmp\"\n"
        "mv \"$out.tmp\" \"$out\"\n";
    std::string text = script;
    // The counts 4 and 5 are the lengths of the markers @FD@ and @OUT@. Each marker may occur only
    // once in the script, since only the first match is replaced.
    text.replace(text.find("@FD@"), 4, std::to_string(watchedFd));
    text.replace(text.find("@OUT@"), 5, folder_ + "/started");
    test::WriteFile(program, text);
    ::chmod(program.c_str(), 0700);
    return program;
  }

  // The login program's note; it runs apart from this process, so it is
  // awaited (bounded) rather than assumed.
  std::string AwaitStartedNote() {
    const std::string note = folder_ + "/started";
    // 200 rounds of 50 ms give the program about 10 seconds. If the note never appears, the result
    // is an empty string, which the caller has to check for.
    for (int i = 0; i < 200 && !std::filesystem::exists(note); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(note) ? test::ReadFile(note) : std::string();
  }

  // Declared first, so it is destroyed last and outlives the server and the notifier declared
  // after it.
  test::PrivateSessionBus bus_;
  std::unique_ptr<NotificationServer> server_;
  std::string folder_;
  // This is built before SetUp sets the bus address, and some tests change the address between
  // calls, so the tests rely on the notifier looking up the bus when it notifies and not when it
  // is constructed.
  DesktopNotifier notifier_{kAppId};
};

TEST_F(DesktopNotifierTest, OneNotificationPerMessageAndNoneWhenEmpty) {
  NotificationServer& server = StartServer();
  const AlertMessage message{"jdsales：2 个关注商品销量变化较大",
                             "小米手环 (100) 1200 → 1800 (+50%)\n200 1000 → 100 (-90%)"};

  // An empty message counts as success, with id 0 because no notification exists.
  const NotifyResult nothing = notifier_.Notify(AlertMessage{});
  EXPECT_EQ(nothing.failure, NotifyFailure::kNone);
  EXPECT_EQ(nothing.id, 0u);
  const NotifyResult sent = notifier_.Notify(message);
  EXPECT_EQ(sent.failure, NotifyFailure::kNone) << sent.detail;
  // The server numbers its answers from kFirstId, 41. Had the empty message reached it, that call
  // would have taken 41 and this one would have got 42.
  EXPECT_EQ(sent.id, NotificationServer::kFirstId);

  // The full list is compared, so an extra call, an unexpected action or a changed hint fails here
  // as well.
  EXPECT_EQ(server.calls(), (std::vector<NotifyCall>{Expected(message, {})}));
}

TEST_F(DesktopNotifierTest, WithoutAnAppIdTheServiceShowsItsOwn) {
  NotificationServer& server = StartServer();
  DesktopNotifier plain;
  ASSERT_EQ(plain.Notify({"t", "b"}).failure, NotifyFailure::kNone);
  const auto calls = server.calls();
  // Fatal, because the next lines index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].appIcon, "");
  EXPECT_TRUE(calls[0].hints.empty());
}

TEST_F(DesktopNotifierTest, BrokenUtf8StillMakesACall) {
  NotificationServer& server = StartServer();
  // The title ends in a byte that UTF-8 never uses, the body in the first two bytes of a
  // three-byte character. D-Bus strings have to be valid UTF-8, so the text must be repaired
  // before it can be sent.
  ASSERT_EQ(notifier_.Notify({"名称\xff", "a\xe4\xb8"}).failure, NotifyFailure::kNone);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "名称\uFFFD");
  // Each bad byte gets its own replacement character: the two bytes left of the cut character
  // become two, not one.
  EXPECT_EQ(calls[0].body, "a\uFFFD\uFFFD");
}

TEST_F(DesktopNotifierTest, FailuresAreTyped) {
  const AlertMessage message{"title", "body"};
  // A bus with nobody serving notifications.
  NotifyResult result = notifier_.Notify(message);
  EXPECT_EQ(result.failure, NotifyFailure::kNoService);
  EXPECT_FALSE(result.detail.empty());

  NotificationServer& server = StartServer();
  server.SetRefusal("org.freedesktop.Notifications.Error.Busy");
  result = notifier_.Notify(message);
  EXPECT_EQ(result.failure, NotifyFailure::kRefused);
  // "not now" is the message the test server attaches to its error, so this shows that the
  // server's own words reach the detail.
  EXPECT_NE(result.detail.find("not now"), std::string::npos) << result.detail;

  // A refused notice was never shown and can't be clicked, so the program must not start.
  const DesktopNotifier::LoginNotice notice =
      notifier_.NotifyLoginExpired(LoginExpiredMessage(), "/bin/true", std::chrono::seconds(5), nullptr);
  EXPECT_EQ(notice.sent.failure, NotifyFailure::kRefused);
  EXPECT_FALSE(notice.programStarted);
}

// A bus or a service that never answers costs a bounded wait, not the run.
TEST_F(DesktopNotifierTest, SilenceIsBounded) {
  const AlertMessage message{"title", "body"};
  NotificationServer& server = StartServer();
  server.SetSilent();
  // The name is owned and the call arrives, but no answer comes. The notifier has to give up by
  // itself and reports this like a missing service.
  NotifyResult result = notifier_.Notify(message);
  EXPECT_EQ(result.failure, NotifyFailure::kNoService);
  // One recorded call shows that the request did arrive and was not sent again after the wait.
  EXPECT_EQ(server.calls().size(), 1u);

  // A socket that takes connections and never says a word.
  const std::string path = folder_ + "/mute-bus";
  // Nothing ever calls accept on this socket. The kernel still completes connections into the
  // listen queue, so connecting succeeds and the wait begins only in the D-Bus handshake, unlike
  // with a missing socket.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  result = notifier_.Notify(message);
  EXPECT_EQ(result.failure, NotifyFailure::kNoSessionBus);
  ::close(listener);
}

TEST_F(DesktopNotifierTest, NoSessionBus) {
  const AlertMessage message{"title", "body"};
  // An address nobody listens on.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_ + "/no-such-socket").c_str(), 1);
  EXPECT_EQ(notifier_.Notify(message).failure, NotifyFailure::kNoSessionBus);

  // No address and no bus socket in the runtime folder, on a display where
  // GIO would launch a bus of its own: nothing may be launched (a stand-in
  // dbus-launch notes it if it is).
  const std::string runtime = folder_ + "/runtime";
  std::filesystem::create_directory(runtime);
  // The script leaves a file behind when it runs, which turns "nothing was launched" into
  // something the test can check at its end.
  test::WriteFile(folder_ + "/dbus-launch", "#!/bin/sh\ntouch " + folder_ + "/launched\nexit 1\n");
  ::chmod((folder_ + "/dbus-launch").c_str(), 0700);
  const char* path = std::getenv("PATH");
  // The test's folder comes first, so its dbus-launch is found before an installed one. The rest
  // of the search path is kept, with a plain default if PATH was unset.
  const ScopedEnv pathEnv("PATH", folder_ + ":" + (path ? path : "/usr/bin:/bin"));
  const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
  const ScopedEnv displayEnv("DISPLAY", ":97");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  const NotifyResult result = notifier_.Notify(message);
  EXPECT_EQ(result.failure, NotifyFailure::kNoSessionBus);
  EXPECT_FALSE(result.detail.empty());
  const auto notice =
      notifier_.NotifyLoginExpired(LoginExpiredMessage(), "/bin/true", std::chrono::seconds(5), nullptr);
  EXPECT_EQ(notice.sent.failure, NotifyFailure::kNoSessionBus);
  // Checked after both calls, so it covers the plain message and the login notice.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/launched"));
}

// The runtime folder's bus socket is found without the address variable.
TEST_F(DesktopNotifierTest, RuntimeFolderSocketIsTheFallback) {
  NotificationServer& server = StartServer();
  // The daemon prints something like unix:path=/tmp/jdsales-bus-abc/bus,guid=... Cutting after the
  // first '=' and then before the last '/' leaves /tmp/jdsales-bus-abc. This works as a runtime
  // folder because the private daemon's socket is itself named "bus".
  const std::string socket = bus_.address().substr(bus_.address().find('=') + 1);
  const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", socket.substr(0, socket.rfind('/')));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(notifier_.Notify({"t", "b"}).failure, NotifyFailure::kNone);
  EXPECT_EQ(server.calls().size(), 1u);
}

TEST_F(DesktopNotifierTest, ClickStartsTheLoginProgramApart) {
  NotificationServer& server = StartServer();
  server.SetAfter(NotificationServer::After::kInvokeDefault);
  // A descriptor without close-on-exec, which the program must not get.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Below 3 the number would be one of the standard streams, which the started program has open in
  // any case, and the inheritance check would prove nothing.
  ASSERT_GE(leaked, 3);
  const std::string program = WriteLoginProgram(leaked);

  const AlertMessage message = LoginExpiredMessage();
  const auto notice = notifier_.NotifyLoginExpired(message, program, std::chrono::seconds(30), nullptr);
  ::close(leaked);
  EXPECT_EQ(notice.sent.failure, NotifyFailure::kNone) << notice.sent.detail;
  EXPECT_EQ(notice.click, DesktopNotifier::Click::kClicked);
  EXPECT_TRUE(notice.programStarted) << notice.startError;
  // Actions travel as a flat list of key and label pairs, so this is one action with the key
  // "default", the key the server later sends back as the click.
  EXPECT_EQ(server.calls(), (std::vector<NotifyCall>{Expected(message, {"default", "登录"})}));

  const std::string note = AwaitStartedNote();
  ASSERT_FALSE(note.empty()) << "the login program did not run";
  // Its parent is not this process and its session is not ours.
  const std::string firstLine = note.substr(0, note.find('\n'));
  // The first line holds parent and session separated by a space: "1 4321" gives parent 1 and
  // session 4321.
  const long parent = std::stol(firstLine.substr(0, firstLine.find(' ')));
  const long session = std::stol(firstLine.substr(firstLine.find(' ') + 1));
  EXPECT_NE(parent, static_cast<long>(::getpid()));
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
  // After the first line come the targets of the three standard streams, then the word for the
  // leaked descriptor.
  EXPECT_EQ(note.substr(note.find('\n') + 1), "/dev/null\n/dev/null\n/dev/null\nclosed\n");
}

TEST_F(DesktopNotifierTest, ClosingOrWaitingOutStartsNothing) {
  NotificationServer& server = StartServer();
  const std::string program = WriteLoginProgram(100);
  // Already set before the wait starts, so the case that uses it must end at once as stopped and
  // not run its 30 seconds.
  const std::atomic<int> interrupt{1};
  const struct {
    NotificationServer::After after;
    std::chrono::milliseconds wait;
    const std::atomic<int>* interrupt;
    DesktopNotifier::Click click;
  } cases[] = {
      {NotificationServer::After::kClose, std::chrono::seconds(30), nullptr, DesktopNotifier::Click::kClosed},
      {NotificationServer::After::kNothing, std::chrono::milliseconds(300), nullptr, DesktopNotifier::Click::kNoAnswer},
      {NotificationServer::After::kNothing, std::chrono::seconds(30), &interrupt, DesktopNotifier::Click::kStopped},
  };
  // The cases share one server, which keeps counting, so three calls are expected after the loop
  // and not one per check.
  for (const auto& c : cases) {
    server.SetAfter(c.after);
    const auto notice = notifier_.NotifyLoginExpired(LoginExpiredMessage(), program, c.wait, c.interrupt);
    EXPECT_EQ(notice.sent.failure, NotifyFailure::kNone);
    EXPECT_EQ(notice.click, c.click);
    EXPECT_FALSE(notice.programStarted);
  }
  EXPECT_EQ(server.calls().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/started"));
}

TEST_F(DesktopNotifierTest, MissingLoginProgramIsReported) {
  NotificationServer& server = StartServer();
  server.SetAfter(NotificationServer::After::kInvokeDefault);
  // The click arrives as usual and only the start fails, so the result has to keep the two apart:
  // clicked, not started, and a text saying why.
  const auto notice = notifier_.NotifyLoginExpired(LoginExpiredMessage(), folder_ + "/no-such-program",
                                                   std::chrono::seconds(30), nullptr);
  EXPECT_EQ(notice.click, DesktopNotifier::Click::kClicked);
  EXPECT_FALSE(notice.programStarted);
  EXPECT_FALSE(notice.startError.empty());
}

}  // namespace
}  // namespace jdsales::watch

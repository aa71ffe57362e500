/*
 * Shows the back office in an embedded browser and feeds its requests and responses to capture_,
 * which is built with the saved login and this window. The constructor connects every handler
 * before OnCreated restores the cookie jar and starts the first navigation. When a load fails or
 * the page's process ends, a local failure page and a retry bar take its place. shownFailure_
 * records that state; the retry timer and the network monitor consult it before they load the home
 * page again.
 */
#include "app/login_window.h"

#include <gio/gio.h>
#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>

#include "login/cookie_jar.h"
#include "login/navigation_rule.h"
#include "login/saved_login.h"
#include "login/secret.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/gui/desktop.h"

namespace jdsales {
namespace {

// The failure page's reading of errors relies on these codes.
static_assert(load_error::kIoCancelled == G_IO_ERROR_CANCELLED);
// A code that differs in the installed headers stops the build instead of letting an error be
// sorted wrongly at run time.
static_assert(load_error::kIoTimedOut == G_IO_ERROR_TIMED_OUT);
static_assert(load_error::kIoHostNotFound == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(load_error::kIoHostUnreachable == G_IO_ERROR_HOST_UNREACHABLE);
static_assert(load_error::kIoNetworkUnreachable == G_IO_ERROR_NETWORK_UNREACHABLE);
static_assert(load_error::kIoConnectionRefused == G_IO_ERROR_CONNECTION_REFUSED);
static_assert(load_error::kIoProxyFailed == G_IO_ERROR_PROXY_FAILED);
static_assert(load_error::kIoProxyAuthFailed == G_IO_ERROR_PROXY_AUTH_FAILED);
static_assert(load_error::kIoProxyNeedAuth == G_IO_ERROR_PROXY_NEED_AUTH);
static_assert(load_error::kIoProxyNotAllowed == G_IO_ERROR_PROXY_NOT_ALLOWED);
static_assert(load_error::kNetworkCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(load_error::kPolicyCannotShowMimeType == WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE);
static_assert(load_error::kPolicyFrameLoadInterrupted == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
static_assert(load_error::kPluginWillHandleLoad == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);

// How often the failure page tries the back office again while it is shown.
constexpr unsigned kRetrySeconds = 30;

// 数据文件夹不可用，本次登录不会保存
constexpr const char* kNoDataFolderBalloon =
    "\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xBF\xC9\xD3\xC3\xA3\xAC\xB1\xBE\xB4\xCE\xB5\xC7\xC2\xBC\xB2\xBB"
    "\xBB\xE1\xB1\xA3\xB4\xE6";

// Expects a status that means failure; whatever is not one of the two named cases reads as
// "unreadable".
const char* WhyNotRead(SavedFileStatus status) {
  switch (status) {
    case SavedFileStatus::kNotARegularFile:
      return "not a regular file";
    case SavedFileStatus::kTooLarge:
      return "too large";
    default:
      return "unreadable";
  }
}

// A missing file is the normal state before any login was saved, so it passes silently like a
// successful read. Other outcomes go to stderr, and the program carries on.
void ReportUnread(const std::string& path, SavedFileStatus status) {
  if (status != SavedFileStatus::kRead && status != SavedFileStatus::kMissing)
    std::fprintf(stderr, "jdsales: %s is %s; starting without the saved login\n", path.c_str(), WhyNotRead(status));
}

// The attributes file is no larger than the login it describes.
Bytes ReadSavedAttributesFile(const std::string& path) {
  if (path.empty()) return {};
  SavedFile file = ReadSavedFile(path, kSavedLoginLimit);
  ReportUnread(path, file.status);
  // A failed read yields empty bytes, the same as no file at all, so callers need no error path.
  return file.status == SavedFileStatus::kRead ? std::move(file.bytes) : Bytes();
}

}  // namespace

LoginWindow::LoginWindow(const AppEnvironment& env, Text& savedCookie, Actions actions)
    : env_(env),
      actions_(std::move(actions)),
      capture_(LoginPages{env.settings.loginPageUrl, env.settings.backOfficeHomeUrl, env.settings.cookieDomain},
               SavedLoginFiles{SavedCookieFile(env), SavedCookieAttributesFile(env)}, savedCookie, *this) {
  set_title(kLoginWindowTitle);
  PlaceOnScreen();
  layout_.put(web浏览器1_, 0, 0);
  // The bar sits right below the view, in the strip the window keeps there.
  column_.pack_start(layout_, Gtk::PACK_SHRINK);
  // 重试
  retryButton_.set_label(GbkToUtf8("\xD6\xD8\xCA\xD4"));
  retryButton_.signal_clicked().connect([this] { Retry(); });
  retryBar_.set_border_width(6);
  retryBar_.pack_start(retryButton_, Gtk::PACK_SHRINK);
  column_.pack_start(retryBar_, Gtk::PACK_SHRINK);
  add(column_);
  web浏览器1_.OnLoadFailed(
      [this](const std::string&, const std::string& domain, int code) { return OnLoadFailed(domain, code); });
  web浏览器1_.OnPageProcessEnded([this](bool outOfMemory) {
    std::fprintf(stderr, "jdsales: the login page's process ended (%s)\n", outOfMemory ? "memory limit" : "crash");
    ShowFailure(outOfMemory ? LoadFailure::kPageOutOfMemory : LoadFailure::kPageCrashed);
  });
  // This is a plain GLib connection holding a raw pointer to the window. The default monitor
  // outlives the window, so the handler id is kept for the destructor to disconnect.
  networkChangedId_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                       G_CALLBACK(&LoginWindow::OnNetworkChanged), this);
  web浏览器1_.OnLoadUrlBegin([this](const Text& url, WebBrowser::Job job) { capture_.OnLoadUrlBegin(url, job); });
  web浏览器1_.OnLoadUrlEnd([this](const Text& url, WebBrowser::Job job, std::string_view data, bool mainFrame) {
    capture_.OnLoadUrlEnd(url, job, data, mainFrame ? LoadKind::kMainFrame : LoadKind::kOther);
  });
  // The rule's lambda captures copies of these two strings, so it holds no reference to the
  // settings or to this window.
  const std::string cookieDomain = env.settings.cookieDomain;
  const std::string loginHost(HostOfUrl(env.settings.loginPageUrl));
  web浏览器1_.SetNavigationRule(
      [cookieDomain, loginHost](const std::string& url) { return IsStorePageUrl(url, cookieDomain, loginHost); },
      [this](const std::string& url) {
        // A handler supplied by the environment takes the place of the desktop's default browser.
        if (env_.openElsewhere) {
          env_.openElsewhere(url);
        } else {
          OpenInDefaultBrowser(url);
        }
      });
  show_all();
  // show_all has just made the bar visible too; it stays hidden until ShowFailure needs it.
  retryBar_.hide();
  OnCreated();
}

// Both the timer and the network signal call back with this window's address, so they must be cut
// before its members go.
LoginWindow::~LoginWindow() {
  retryTimer_.disconnect();
  g_signal_handler_disconnect(g_network_monitor_get_default(), networkChangedId_);
}

// Returns false for errors that are not real failures, leaving the page and the retry state
// untouched; true means the failure page has been put up.
bool LoginWindow::OnLoadFailed(const std::string& domain, int code) {
  const LoadFailure failure = ClassifyLoadError(domain, code);
  if (failure == LoadFailure::kNotAFailure) return false;
  std::fprintf(stderr, "jdsales: the back office did not load (%s %d)\n", domain.c_str(), code);
  ShowFailure(failure);
  return true;
}

void LoginWindow::ShowFailure(LoadFailure failure) {
  shownFailure_ = failure;
  web浏览器1_.ShowLocalPage(FailurePageHtml(failure));
  if (!retryBar_.get_visible()) {
    // What the strip below the view cannot hold of the bar comes off the
    // view, so the window keeps its size.
    retryBar_.show();
    int minimum = 0;
    int natural = 0;
    retryBar_.get_preferred_height(minimum, natural);
    // At full size the window is 608 high and the view 576, which leaves 32 spare. A bar 46 high
    // then takes 14 from the view, making it 562; a bar of 32 or less takes nothing. This runs
    // only when the bar first appears, since a repeated failure finds the view already reduced.
    const int spare = std::max(0, get_height() - browserHeight_);
    web浏览器1_.set_size_request(browserWidth_, std::max(1, browserHeight_ - std::max(0, natural - spare)));
  }
  // A page that ended its process is loaded again when the seller asks, not
  // by itself: the same page could end the next one too.
  if (failure == LoadFailure::kPageCrashed || failure == LoadFailure::kPageOutOfMemory) {
    // A timer may still be running from an earlier load failure and would reload the page.
    retryTimer_.disconnect();
    return;
  }
  // One timer serves a whole run of failures. A tick calls Retry, which clears shownFailure_; if
  // that load fails before the next tick, ShowFailure sets it again and the timer goes on.
  // Otherwise the next tick finds nothing to retry and ends the timer, and a later failure starts
  // a new one.
  if (!retryTimer_.connected()) {
    retryTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
          if (shownFailure_ == LoadFailure::kNotAFailure) return false;
          // A hidden window is not reloaded, but the timer keeps ticking so that retries resume
          // once it is shown.
          if (get_visible()) Retry();
          return true;
        },
        kRetrySeconds);
  }
}

// Undoes ShowFailure: the state is cleared before navigating, so a new failure is recorded afresh,
// and the view gets back the height lent to the bar. It loads the home page, whichever address had
// failed.
void LoginWindow::Retry() {
  shownFailure_ = LoadFailure::kNotAFailure;
  retryBar_.hide();
  web浏览器1_.set_size_request(browserWidth_, browserHeight_);
  web浏览器1_.Navigate(env_.settings.backOfficeHomeUrl);
}

void LoginWindow::OnNetworkChanged(void*, int available, void* self) {
  auto* window = static_cast<LoginWindow*>(self);
  // Network changes are ignored while no failure is shown, so a page in use is not reloaded under
  // the user.
  if (available && window->shownFailure_ != LoadFailure::kNotAFailure) window->Retry();
}

void LoginWindow::PlaceOnScreen() {
  // The window's own size, and that of the browser inside it, shrink to the
  // monitor's work area so that no part of the page is out of reach.
  const ScreenRect wanted{50, 50, 1319, 608};
  const ScreenRect placed = FitInto(wanted, WorkAreaAt(wanted.x, wanted.y));
  set_default_size(placed.width, placed.height);
  move(placed.x, placed.y);
  // The differences are the fixed margins around the view: 1319 - 1304 = 15 across and 608 - 576 =
  // 32 down. A window fitted to 1280 by 568 therefore gets a view of 1265 by 536. ShowFailure and
  // Retry both work from these stored sizes.
  browserWidth_ = placed.width - (wanted.width - 1304);
  browserHeight_ = placed.height - (wanted.height - 576);
  web浏览器1_.set_size_request(browserWidth_, browserHeight_);
}

// The returned text is a secret in the caller's hands; OnCreated wipes it once the jar is written.
// Without a path the result is empty.
Text LoginWindow::ReadSavedCookie() const {
  const std::string path = SavedCookieFile(env_);
  if (path.empty()) return {};
  SavedLogin login = ReadSavedLogin(path);
  ReportUnread(path, login.status);
  return std::move(login.cookieText);
}

std::vector<CookieRecord> LoginWindow::ReadSavedAttributes() const {
  return ParseCookieAttributesText(ReadSavedAttributesFile(SavedCookieAttributesFile(env_)));
}

void LoginWindow::OnCreated() {
  // The jar's folder is known before the jar is written, and the jar is
  // complete before the first navigation reads it.
  web浏览器1_.SetCookieFolder(env_.dataFolder);
  web浏览器1_.SetLocalStorageFolder(env_.dataFolder);
  // Without a data folder there is no jar to restore, and the window still opens the back office
  // for a login that lasts this run only.
  if (!env_.dataFolder.empty()) {
    // A run killed mid-save leaves a copy of the secret beside the file.
    RemoveStaleTemporaries(env_.dataFolder, {kSavedLoginFileName, kCookieAttributesFileName, kCookieJarFileName});
    Text saved = ReadSavedCookie();
    WriteCookieJar(env_.settings.cookieDomain, saved, web浏览器1_.cookieFolder(), ReadSavedAttributes());
    WipeSecret(saved);
  }
  // Runs after the jar is in place and before the first navigation, so whatever it sets up applies
  // to the first page as well.
  if (env_.prepareBrowser) env_.prepareBrowser(web浏览器1_);
  web浏览器1_.Navigate(env_.settings.backOfficeHomeUrl);
  if (env_.dataFolder.empty()) {
    std::fprintf(stderr, "jdsales: %s; the login will not be saved\n",
                 env_.dataFolderProblem.empty() ? "no data folder" : env_.dataFolderProblem.c_str());
    // The user gets a general message, while the specific folder problem goes to stderr above.
    ShowBalloon(kNoDataFolderBalloon, PointerPosition());
  }
}

// Returning true stops GTK's default handling, which would destroy the window.
bool LoginWindow::on_delete_event(GdkEventAny*) {
  if (actions_.closeRequested) actions_.closeRequested();
  return true;  // the program decides whether this ends it
}

void LoginWindow::HookRequest(JobHandle job) { web浏览器1_.HookRequest(job); }

std::vector<CookieRecord> LoginWindow::BrowserCookiesFor(const Text& url) {
  std::vector<WebBrowser::Cookie> cookies = web浏览器1_.CookiesFor(url);
  std::vector<CookieRecord> records;
  records.reserve(cookies.size());
  for (WebBrowser::Cookie& c : cookies) {
    records.push_back(CookieRecord{c.name, c.value, c.domain, c.path, c.secure, c.httpOnly, c.expires});
    // Each value is wiped from the browser's list as soon as it is copied, leaving the returned
    // records as the copy the caller has to look after.
    WipeSecret(c.value);
  }
  return records;
}

ScreenPoint LoginWindow::PointerPosition() {
  PointerLocation at = PointerScreenPosition();
  return {at.x, at.y};
}

// The environment's hook, when set, hears the same text after the balloon has been shown.
void LoginWindow::ShowBalloon(const Text& text, ScreenPoint at) {
  气球提示框1_.Show(text, at.x, at.y);
  if (env_.balloonShown) env_.balloonShown(text);
}

void LoginWindow::OpenQueryWindow() {
  if (actions_.openQueryWindow) actions_.openQueryWindow();
}

// Only hides: the browser, its page and capture_ live on, so the window can be shown again without
// a new login window being built.
void LoginWindow::HideLoginWindow() { hide(); }

}  // namespace jdsales

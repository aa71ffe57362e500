#include "app/login_window.h"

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

// 数据文件夹不可用，本次登录不会保存
constexpr const char* kNoDataFolderBalloon =
    "\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xBF\xC9\xD3\xC3\xA3\xAC\xB1\xBE\xB4\xCE\xB5\xC7\xC2\xBC\xB2\xBB"
    "\xBB\xE1\xB1\xA3\xB4\xE6";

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

void ReportUnread(const std::string& path, SavedFileStatus status) {
  if (status != SavedFileStatus::kRead && status != SavedFileStatus::kMissing)
    std::fprintf(stderr, "jdsales: %s is %s; starting without the saved login\n", path.c_str(), WhyNotRead(status));
}

// The attributes file is no larger than the login it describes.
Bytes ReadSavedAttributesFile(const std::string& path) {
  if (path.empty()) return {};
  SavedFile file = ReadSavedFile(path, kSavedLoginLimit);
  ReportUnread(path, file.status);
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
  add(layout_);
  web浏览器1_.OnLoadUrlBegin([this](const Text& url, WebBrowser::Job job) { capture_.OnLoadUrlBegin(url, job); });
  web浏览器1_.OnLoadUrlEnd([this](const Text& url, WebBrowser::Job job, std::string_view data, bool mainFrame) {
    capture_.OnLoadUrlEnd(url, job, data, mainFrame ? LoadKind::kMainFrame : LoadKind::kOther);
  });
  const std::string cookieDomain = env.settings.cookieDomain;
  const std::string loginHost(HostOfUrl(env.settings.loginPageUrl));
  web浏览器1_.SetNavigationRule(
      [cookieDomain, loginHost](const std::string& url) { return IsStorePageUrl(url, cookieDomain, loginHost); },
      [this](const std::string& url) {
        if (env_.openElsewhere) {
          env_.openElsewhere(url);
        } else {
          OpenInDefaultBrowser(url);
        }
      });
  show_all();
  OnCreated();
}

void LoginWindow::PlaceOnScreen() {
  // The window's own size, and that of the browser inside it, shrink to the
  // monitor's work area so that no part of the page is out of reach.
  const ScreenRect wanted{50, 50, 1319, 608};
  const ScreenRect placed = FitInto(wanted, WorkAreaAt(wanted.x, wanted.y));
  set_default_size(placed.width, placed.height);
  move(placed.x, placed.y);
  web浏览器1_.set_size_request(placed.width - (wanted.width - 1304), placed.height - (wanted.height - 576));
}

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
  if (!env_.dataFolder.empty()) {
    // A run killed mid-save leaves a copy of the secret beside the file.
    RemoveStaleTemporaries(env_.dataFolder, {kSavedLoginFileName, kCookieAttributesFileName, kCookieJarFileName});
    Text saved = ReadSavedCookie();
    WriteCookieJar(env_.settings.cookieDomain, saved, web浏览器1_.cookieFolder(), ReadSavedAttributes());
    WipeSecret(saved);
  }
  if (env_.prepareBrowser) env_.prepareBrowser(web浏览器1_);
  web浏览器1_.Navigate(env_.settings.backOfficeHomeUrl);
  if (env_.dataFolder.empty()) {
    std::fprintf(stderr, "jdsales: %s; the login will not be saved\n",
                 env_.dataFolderProblem.empty() ? "no data folder" : env_.dataFolderProblem.c_str());
    ShowBalloon(kNoDataFolderBalloon, PointerPosition());
  }
}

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
    WipeSecret(c.value);
  }
  return records;
}

ScreenPoint LoginWindow::PointerPosition() {
  PointerLocation at = PointerScreenPosition();
  return {at.x, at.y};
}

void LoginWindow::ShowBalloon(const Text& text, ScreenPoint at) {
  气球提示框1_.Show(text, at.x, at.y);
  if (env_.balloonShown) env_.balloonShown(text);
}

void LoginWindow::OpenQueryWindow() {
  if (actions_.openQueryWindow) actions_.openQueryWindow();
}

void LoginWindow::HideLoginWindow() { hide(); }

}  // namespace jdsales

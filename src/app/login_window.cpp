#include "app/login_window.h"

#include "login/cookie_jar.h"
#include "platform/files.h"
#include "platform/gui/desktop.h"

namespace jdsales {

LoginWindow::LoginWindow(const AppEnvironment& env, Text& savedCookie, Actions actions)
    : env_(env),
      savedCookie_(savedCookie),
      actions_(std::move(actions)),
      capture_(LoginPages{env.settings.loginPageUrl, env.settings.backOfficeHomeUrl}, SavedCookieFile(env), savedCookie,
               *this) {
  set_title("");
  set_default_size(1319, 608);
  move(50, 50);
  web浏览器1_.set_size_request(1304, 576);
  layout_.put(web浏览器1_, 0, 0);
  add(layout_);
  web浏览器1_.OnLoadUrlBegin([this](const Text& url, WebBrowser::Job job) { capture_.OnLoadUrlBegin(url, job); });
  web浏览器1_.OnLoadUrlEnd(
      [this](const Text& url, WebBrowser::Job job, std::string_view data) { capture_.OnLoadUrlEnd(url, job, data); });
  show_all();
  OnCreated();
}

void LoginWindow::OnCreated() {
  // The jar's folder is known before the jar is written, and the jar is
  // complete before the first navigation reads it.
  web浏览器1_.SetCookieFolder(env_.dataFolder);
  web浏览器1_.SetLocalStorageFolder(env_.dataFolder);
  const Text saved = TextFromBytes(ReadWholeFile(SavedCookieFile(env_)));
  if (!env_.dataFolder.empty()) WriteCookieJar(env_.settings.cookieDomain, saved, web浏览器1_.cookieFolder());
  if (env_.prepareBrowser) env_.prepareBrowser(web浏览器1_);
  web浏览器1_.Navigate(env_.settings.backOfficeHomeUrl);
}

bool LoginWindow::on_delete_event(GdkEventAny*) {
  if (actions_.closeRequested) actions_.closeRequested();
  return true;  // the program decides whether this ends it
}

void LoginWindow::HookRequest(JobHandle job) { web浏览器1_.HookRequest(job); }

Text LoginWindow::BrowserCookieText() { return web浏览器1_.CookieText(); }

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

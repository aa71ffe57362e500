// One start of the real program against the loopback back office, as a test
// sees it: the browser trusts the test certificate and goes through the
// loopback proxy; in "login" mode the driver fills and submits the login form
// through the page. What happened is printed as key=value lines, and each
// window is kept as a screenshot. The run ends by closing the query window
// (which must end the program) or after a time limit.
#include <glibmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/program.h"
#include "app/saved_cookie.h"
#include "fake_back_office.h"
#include "platform/gui/web_browser.h"
#include "process_figures.h"
#include "window_screenshot.h"

namespace {

using jdsales::test::FakeBackOffice;

void Report(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

// Runs `action` once the window has had time to draw itself.
void Later(unsigned ms, std::function<void()> action) {
  Glib::signal_timeout().connect_once(std::move(action), ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  const std::string mode = options["--mode"];
  const std::string shots = options["--shots"];

  jdsales::AppEnvironment env;
  env.settings.backOfficeHomeUrl = FakeBackOffice::HomeUrl();
  env.settings.loginPageUrl = FakeBackOffice::LoginPageUrl();
  env.settings.cookieDomain = FakeBackOffice::kCookieDomain;
  env.settings.productPageHost = "item.example.test";
  env.settings.adApiHost = "api.ad.example.test";
  env.settings.adSiteHost = "www.ad.example.test";
  env.dataFolder = options["--data"];

  jdsales::Program* running = nullptr;
  env.prepareBrowser = [&](jdsales::WebBrowser& browser) {
    for (const char* host : {FakeBackOffice::kHomeHost, FakeBackOffice::kLoginHost})
      browser.TrustCertificateForHostInTests(options["--cert"], host);
    browser.UseProxyInTests(options["--proxy"]);
    browser.OnPageLoadedInTests([&browser, mode, shots, &running](const std::string& url) {
      Report("page_loaded", url);
      if (url.rfind(FakeBackOffice::LoginPageUrl(), 0) != 0) return;
      Later(500, [&browser, mode, shots, &running] {
        if (running && !shots.empty())
          jdsales::test::SaveWindowScreenshot(running->loginWindow(), shots + "login-window.png");
        if (mode != "login") return;
        browser.RunScriptInTests(std::string("document.querySelector('[name=user]').value='") +
                                 FakeBackOffice::kUser + "';document.querySelector('[name=password]').value='" +
                                 FakeBackOffice::kPassword + "';document.getElementById('login').submit();");
      });
    });
  };
  env.balloonShown = [](const jdsales::Text& text) { Report("balloon", jdsales::GbkToUtf8(text)); };
  env.queryWindowOpened = [&](jdsales::Program& program) {
    if (mode == "measure") {
      // Start-up figures: the moment the query window is on screen.
      program.queryWindow()->signal_map_event().connect(
          [&program](GdkEventAny*) {
            Report("shown_ns", std::to_string(jdsales::test::MonotonicNanoseconds()));
            Report("peak_kib", std::to_string(jdsales::test::PeakResidentKib()));
            Report("tree_kib", std::to_string(jdsales::test::TreeResidentKib()));
            Glib::signal_idle().connect_once([&program] { program.queryWindow()->close(); });
            return false;
          },
          true);
      return;
    }
    Report("saved_cookie", jdsales::SavedCookie);
    Later(800, [&program, shots] {
      Report("login_window_visible", program.loginWindow().get_visible() ? "1" : "0");
      Report("query_window_visible", program.queryWindow()->get_visible() ? "1" : "0");
      Report("query_window_title", program.queryWindow()->get_title());
      if (!shots.empty()) jdsales::test::SaveWindowScreenshot(*program.queryWindow(), shots + "query-window.png");
      // The user closes the query window: that must end the program.
      program.queryWindow()->close();
    });
  };
  Glib::signal_timeout().connect_once(
      [] {
        Report("timeout", "1");
        std::_Exit(3);
      },
      45000);
  // Lets the callbacks above reach the windows of this run.
  const int status = jdsales::RunProgram(std::move(env), [&running](jdsales::Program& p) { running = &p; });
  Report("ended", std::to_string(status));
  return status;
}

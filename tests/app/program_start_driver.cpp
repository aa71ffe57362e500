// One start of the real program against the loopback back office, as a test
// sees it: the browser trusts the test certificate and goes through the
// loopback proxy; in "login" mode the driver fills and submits the login form
// through the page. What happened is printed as key=value lines, and each
// window is kept as a screenshot. The run ends by closing the query window
// (which must end the program) or after a time limit.
#include <glibmm/main.h>
#include <sys/resource.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "app/program.h"
#include "app/saved_cookie.h"
#include "browser_test_hooks.h"
#include "fake_back_office.h"
#include "platform/gui/web_browser.h"
#include "platform/http_request.h"
#include "process_figures.h"
#include "support/test_ca.h"
#include "support/test_paths.h"
#include "window_screenshot.h"

namespace {

using jdsales::test::FakeBackOffice;

void Report(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

// "a\r\nb" as "a\\r\\nb", so a multi-line text stays on one report line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Another program (xclip) reads the clipboard while this one keeps serving it.
void ReadClipboardWithXclip(std::function<void(const std::string&)> done) {
  GPid pid;
  gint out = -1;
  const char* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
    done("<no xclip>");
    return;
  }
  auto text = std::make_shared<std::string>();
  GIOChannel* channel = g_io_channel_unix_new(out);
  g_io_channel_set_close_on_unref(channel, TRUE);
  auto* callback = new std::function<void(const std::string&)>(std::move(done));
  struct Watch {
    std::shared_ptr<std::string> text;
    std::function<void(const std::string&)>* done;
    GPid pid;
  };
  g_io_add_watch(
      channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](GIOChannel* ch, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        char buffer[4096];
        gsize n = 0;
        GIOStatus status = g_io_channel_read_chars(ch, buffer, sizeof buffer, &n, nullptr);
        watch->text->append(buffer, n);
        if (status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN) return TRUE;
        g_spawn_close_pid(watch->pid);
        (*watch->done)(*watch->text);
        delete watch->done;
        delete watch;
        return FALSE;
      },
      new Watch{text, callback, pid});
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  g_io_channel_unref(channel);
}

// Runs `action` once the window has had time to draw itself.
void Later(unsigned ms, std::function<void()> action) { Glib::signal_timeout().connect_once(std::move(action), ms); }

// Runs `action` once `button` can be clicked again: the query it started
// has come back.
void WhenSensitive(Gtk::Widget& button, std::function<void()> action) {
  Glib::signal_timeout().connect(
      [&button, action = std::move(action)] {
        if (!button.get_sensitive()) return true;
        action();
        return false;
      },
      20);
}

// The user's session in the query window: a single query, then a batch
// pasted with LF line breaks, each followed by the clipboard as another
// program reads it; then the window is closed.
void RunQueries(jdsales::Program& program, const std::string& shots) {
  jdsales::QueryWindow& window = *program.queryWindow();
  if (!shots.empty()) jdsales::test::SaveWindowScreenshot(window, shots + "query-window-before.png");
  window.编辑框1().set_text("https://item.example.test/100006723433.html");
  window.按钮_获取单个sku数据().clicked();
  WhenSensitive(window.按钮_获取单个sku数据(), [&program, &window, shots] {
    Report("single_label", window.透明标签_单个月销().get_text());
    Report("single_status", window.透明标签2().get_text());
    ReadClipboardWithXclip([&program, &window, shots](const std::string& clipboard) {
      Report("single_clipboard", OneLine(clipboard));
      window.编辑框2().get_buffer()->set_text(
          "https://item.example.test/100006723433.html\n100006723431\n\nhttps://item.example.test/100012243776.html\n"
          "100012243756\nhttps://item.example.test/100000000005.html\n");
      // One line at a time, so which lines the expired login leaves unsent
      // does not depend on the order the answers come in.
      window.并发().set_value(1);
      window.按钮2().clicked();
      WhenSensitive(window.按钮2(), [&program, &window, shots] {
        Report("batch_results", OneLine(window.编辑框3().get_buffer()->get_text()));
        Report("batch_status", window.透明标签2().get_text());
        Report("single_label_after_batch", window.透明标签_单个月销().get_text());
        ReadClipboardWithXclip([&program, &window, shots](const std::string& clipboard) {
          Report("batch_clipboard", OneLine(clipboard));
          // The expired line sent the login window back; the back office still
          // knows the browser, so the next capture brings the query window back.
          Later(3000, [&program, &window, shots] {
            Report("login_window_visible_at_end", program.loginWindow().get_visible() ? "1" : "0");
            // Every answered query is in the history by now.
            window.按钮_历史().clicked();
            struct stat file {};
            ::stat((program.environment().dataFolder + "history.sqlite").c_str(), &file);
            Report("history_file_mode", std::to_string(file.st_mode & 0777));
            if (!shots.empty()) jdsales::test::SaveWindowScreenshot(window, shots + "query-window-after.png");
            // The new window has read its list (on the history's thread) and
            // is drawn once it has been shown a moment.
            Later(1000, [&program, &window, shots] {
              if (jdsales::HistoryWindow* history = program.historyWindow()) {
                std::string rows;
                for (std::size_t i = 0; i < history->model()->size(); ++i) {
                  const jdsales::history::ProductSummary p = history->model()->At(i);
                  rows += p.sku + ":" + (p.latestFigure ? std::to_string(*p.latestFigure) : "-") + ":" +
                          std::to_string(p.queryCount) + ";";
                }
                Report("history_rows", rows);
                Report("history_window_visible", history->get_visible() ? "1" : "0");
                history->list().get_selection()->select_all();
              }
              // The selection's chart is read on the history's thread too.
              Later(500, [&program, &window, shots] {
                if (!shots.empty() && program.historyWindow())
                  jdsales::test::SaveWindowScreenshot(*program.historyWindow(), shots + "history-window.png");
                window.close();
              });
            });
          });
        });
      });
    });
  });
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
  env.settings.adApiHost = options.count("--ad-api") ? options["--ad-api"] : "api.ad.example.test";
  // The estimate requests trust the test CA; the browser trusts the leaf.
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  env.settings.adSiteHost = "www.ad.example.test";
  env.dataFolder = options["--data"];

  jdsales::Program* running = nullptr;
  WebKitWebView* loginView = nullptr;
  env.prepareBrowser = [&](jdsales::WebBrowser& browser) {
    jdsales::test::LoopbackEngine engine;
    engine.leafPemFile = options["--cert"];
    engine.hosts = {FakeBackOffice::kHomeHost, FakeBackOffice::kLoginHost, FakeBackOffice::kPromoHost,
                    FakeBackOffice::kElsewhereHost};
    engine.proxyUrl = options["--proxy"];
    engine.viewMade = [&loginView, mode, shots, &running](WebKitWebView* view) {
      loginView = view;
      Report("sandbox", webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(view)) ? "1" : "0");
      jdsales::test::OnPageLoaded(view, [view, mode, shots, &running](const std::string& url) {
        Report("page_loaded", url);
        if (running && running->loginWindow().get_visible())
          Report("login_window_width", std::to_string(running->loginWindow().get_width()));
        if (url == FakeBackOffice::HomeUrl() && mode == "reuse") {
          // What a page script sees of the session.
          jdsales::test::RunScript(view, "document.cookie",
                                   [](const std::string& cookies) { Report("document_cookie", cookies); });
        }
        if (url.rfind(FakeBackOffice::LoginPageUrl(), 0) != 0) return;
        Later(500, [view, mode, shots, &running] {
          if (running && !shots.empty())
            jdsales::test::SaveWindowScreenshot(running->loginWindow(), shots + "login-window.png");
          if (mode == "close-login") {
            // The user gives up and closes the only window.
            running->loginWindow().close();
            return;
          }
          if (mode != "login" && mode != "query") {
            // A start that should have reused the saved login got the form:
            // say so now instead of waiting for the time limit.
            Report("login_form_shown", "1");
            std::_Exit(4);
          }
          jdsales::test::RunScript(
              view, std::string("document.querySelector('[name=user]').value='") + FakeBackOffice::kUser +
                        "';document.querySelector('[name=password]').value='" + FakeBackOffice::kPassword +
                        "';document.getElementById('login').submit();");
        });
      });
    };
    jdsales::test::UseLoopbackEngine(browser, std::move(engine));
  };
  env.openElsewhere = [](const std::string& url) { Report("opened_elsewhere", url); };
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
    Report("query_window_opened", "1");
    Report("saved_cookie", jdsales::SavedCookie);
    if (mode == "query") {
      static bool started = false;
      if (!started) {
        started = true;
        Later(800, [&program, shots] { RunQueries(program, shots); });
      }
      return;
    }
    if (mode == "reuse") {
      jdsales::WebBrowser& browser = program.loginWindow().browser();
      Report("plain_http_cookie_names",
             jdsales::test::CookieNamesFor(browser, "http://" + std::string(FakeBackOffice::kHomeHost) + "/"));
    }
    if (mode == "hostile") {
      static bool visited = false;
      if (visited) return;  // a second capture: the test sees it in the balloons
      visited = true;
      // The user follows a link to a page of another host that embeds the
      // home page, sets a cookie, offers files and links elsewhere.
      Later(300, [&program] { program.loginWindow().browser().Navigate(FakeBackOffice::PromoUrl()); });
      Later(4000,
            [&loginView] { jdsales::test::RunScript(loginView, "document.getElementById('out').click(); 'clicked'"); });
      Later(6000, [&program] {
        Report("saved_cookie_at_end", jdsales::SavedCookie);
        program.queryWindow()->close();
      });
      return;
    }
    Later(800, [&program, shots] {
      Report("login_window_visible", program.loginWindow().get_visible() ? "1" : "0");
      Report("query_window_visible", program.queryWindow()->get_visible() ? "1" : "0");
      Report("query_window_title", program.queryWindow()->get_title());
      Report("login_window_title", program.loginWindow().get_title());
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
  jdsales::GuardProcessSecrets();
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  Report("core_dump_limit", std::to_string(core.rlim_max));
  // Lets the callbacks above reach the windows of this run.
  const int status = jdsales::RunProgram(std::move(env), [&running](jdsales::Program& p) { running = &p; });
  Report("ended", std::to_string(status));
  return status;
}

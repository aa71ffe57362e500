/*
 * Lets a test steer the embedded WebKit engine and watch its pages. UseLoopbackEngine leaves two
 * callbacks with the browser, one for the web context and one for the view, and the view passed to
 * `viewMade` is what the script and page-load helpers work on. Their results arrive later from the
 * GLib main loop, so a test has to keep that loop running to see them.
 */
#include "browser_test_hooks.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace jdsales::test {

void UseLoopbackEngine(WebBrowser& browser, LoopbackEngine engine) {
  // Both callbacks outlive this call, so they share ownership of one copy of the settings.
  auto shared = std::make_shared<LoopbackEngine>(std::move(engine));
  browser.SetEngineSetup(
      [shared](WebKitWebContext* context) {
        for (const std::string& host : shared->hosts) {
          GError* error = nullptr;
          GTlsCertificate* certificate = g_tls_certificate_new_from_file(shared->leafPemFile.c_str(), &error);
          // A certificate that cannot be loaded gives its host no exception, so that host keeps
          // the normal validation.
          if (!certificate) {
            g_error_free(error);
            continue;
          }
          webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
          g_object_unref(certificate);
        }
        if (!shared->proxyUrl.empty()) {
          WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(shared->proxyUrl.c_str(), nullptr);
          webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                                 WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
          webkit_network_proxy_settings_free(proxy);
        }
      },
      [shared](WebKitWebView* view) {
        if (shared->viewMade) shared->viewMade(view);
      });
}

void RunScript(WebKitWebView* view, const std::string& script, std::function<void(const std::string&)> done) {
  // GLib carries only a raw pointer, so the function moves to the heap; the completion callback
  // takes it over and frees it.
  auto* callback = new std::function<void(const std::string&)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const std::string&)>> done(
            static_cast<std::function<void(const std::string&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
          g_object_unref(value);
        } else {
          text = std::string("<error: ") + (error ? error->message : "?") + ">";
        }
        if (error) g_error_free(error);
        // `done` is empty by default, and calling an empty std::function would throw.
        if (*done) (*done)(text);
      },
      callback);
}

void OnPageLoaded(WebKitWebView* view, std::function<void(const std::string&)> handler) {
  auto* kept = new std::function<void(const std::string&)>(std::move(handler));
  // The handler serves every later load, so it is freed by the closure's destroy notice and not
  // after a call.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(v);
        (*static_cast<std::function<void(const std::string&)>*>(data))(uri ? uri : "");
      }),
      kept, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(const std::string&)>*>(data); },
      GConnectFlags(0));
}

std::string CookieNamesFor(WebBrowser& browser, const std::string& url) {
  std::string names;
  for (const WebBrowser::Cookie& c : browser.CookiesFor(url)) names += (names.empty() ? "" : "; ") + c.name;
  return names;
}

}  // namespace jdsales::test

// The yardstick for the program's start-up: a bare WebKitGTK window of the
// same size that loads the same back-office page with the same seeded cookie
// jar, and reports when the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>

#include "process_figures.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  // Arguments are read in name and value pairs, so `--url X` stores X under `--url`; the bound i +
  // 1 < argc leaves out a last name that has no value. An option that was not passed reads as an
  // empty string below.
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  gtk_init(nullptr, nullptr);
  // The folder is joined to the names below by plain concatenation, so it has to end in a slash:
  // `/tmp/d/` gives `/tmp/d/cookies.dat`.
  const std::string data = options["--data"];
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "cache/").c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data + "cookies.dat").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(options["--proxy"].c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(options["--cert"].c_str(), nullptr);
  // Each exception holds for one host and this one certificate, so both hosts have to be listed.
  for (const char* host : {"shop.example.test", "passport.shop.example.test"})
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1319, 608);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  static std::string url;
  url = options["--url"];
  // The unary plus turns the lambda, which captures nothing, into the plain function pointer that
  // G_CALLBACK casts.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     const char* uri = webkit_web_view_get_uri(v);
                     std::printf("shown_ns=%lld\npeak_kib=%ld\ntree_kib=%ld\nurl=%s\n",
                                 static_cast<long long>(jdsales::test::MonotonicNanoseconds()),
                                 jdsales::test::PeakResidentKib(), jdsales::test::TreeResidentKib(), uri ? uri : "");
                     // Standard output to a pipe is buffered in blocks, so the flush hands the
                     // lines over before the window is torn down.
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  // A page that never finishes ends the process with status 3 after 30 seconds instead of leaving
  // the main loop running.
  g_timeout_add_seconds(
      30, +[](gpointer) -> gboolean { std::_Exit(3); }, nullptr);
  gtk_main();
  return 0;
}

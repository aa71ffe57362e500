#include "platform/gui/web_browser.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace jdsales {

// One request of the page, from its start to its end.
struct WebBrowser::Request {
  WebBrowser* browser = nullptr;
  Job job = 0;
  WebKitWebResource* resource = nullptr;  // one reference held
  bool hooked = false;
  bool failed = false;
};

namespace {

constexpr auto kCookieWait = std::chrono::seconds(5);

std::string ResourceUri(WebKitWebResource* resource) {
  const char* uri = webkit_web_resource_get_uri(resource);
  return uri ? uri : "";
}

// Runs a nested main loop until `done` or the deadline; the window stays
// responsive meanwhile.
void WaitFor(const bool& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  GMainContext* context = g_main_context_default();
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
  }
}

}  // namespace

WebBrowser::WebBrowser() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}

WebBrowser::~WebBrowser() {
  *alive_ = false;
  for (auto& [job, request] : requests_) {
    g_signal_handlers_disconnect_matched(request->resource, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, request.get());
    g_object_unref(request->resource);
  }
  requests_.clear();
  if (view_) g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (context_) g_object_unref(context_);
}

void WebBrowser::SetCookieFolder(const std::string& folder) { cookieFolder_ = folder; }

void WebBrowser::SetLocalStorageFolder(const std::string& folder) { localStorageFolder_ = folder; }

void WebBrowser::TrustCertificateForHostInTests(const std::string& leafPemFile, const std::string& host) {
  trustedCertificates_.emplace_back(leafPemFile, host);
}

void WebBrowser::UseProxyInTests(const std::string& proxyUrl) { proxyUrl_ = proxyUrl; }

void WebBrowser::CreateView() {
  WebKitWebsiteDataManager* manager = nullptr;
  if (!localStorageFolder_.empty()) {
    const std::string cache = localStorageFolder_ + "cache/";
    manager = webkit_website_data_manager_new("base-data-directory", localStorageFolder_.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new(nullptr);
  }
  if (!cookieFolder_.empty()) {
    // Applied only now, after the program has written the jar: the engine
    // reads the file once, when it first needs its cookies.
    const std::string jar = cookieFolder_ + "cookies.dat";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), jar.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }
  if (!proxyUrl_.empty()) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxyUrl_.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  for (const auto& [file, host] : trustedCertificates_) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
      g_object_unref(certificate);
    } else {
      g_error_free(error);
    }
  }
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WebBrowser::OnResourceLoadStarted), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebBrowser::OnLoadChanged), this);
  Gtk::Widget* widget = Gtk::manage(Glib::wrap(GTK_WIDGET(view_)));
  pack_start(*widget, Gtk::PACK_EXPAND_WIDGET);
  widget->show();
}

void WebBrowser::Navigate(const Text& url) {
  if (!view_) CreateView();
  webkit_web_view_load_uri(view_, GbkToUtf8(url).c_str());
}

void WebBrowser::HookRequest(Job job) {
  auto it = requests_.find(job);
  if (it != requests_.end()) it->second->hooked = true;
}

void WebBrowser::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                                       gpointer self) {
  static_cast<WebBrowser*>(self)->StartRequest(resource, request);
}

void WebBrowser::OnLoadChanged(WebKitWebView* view, int event, gpointer self) {
  auto* browser = static_cast<WebBrowser*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !browser->pageLoaded_) return;
  const char* uri = webkit_web_view_get_uri(view);
  browser->pageLoaded_(uri ? uri : "");
}

void WebBrowser::StartRequest(WebKitWebResource* resource, WebKitURIRequest*) {
  auto request = std::make_unique<Request>();
  request->browser = this;
  request->job = nextJob_++;
  request->resource = WEBKIT_WEB_RESOURCE(g_object_ref(resource));
  Request& r = *request;
  requests_.emplace(r.job, std::move(request));

  // A redirect changes the resource's URI: report the new URL as a new start.
  g_signal_connect(resource, "notify::uri", G_CALLBACK(+[](WebKitWebResource*, GParamSpec*, gpointer data) {
                     auto* req = static_cast<Request*>(data);
                     req->browser->RaiseBegin(*req);
                   }),
                   &r);
  g_signal_connect(
      resource, "failed",
      G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer data) { static_cast<Request*>(data)->failed = true; }), &r);
  g_signal_connect(resource, "failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebResource*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
                     static_cast<Request*>(data)->failed = true;
                   }),
                   &r);
  g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer data) {
                     auto* req = static_cast<Request*>(data);
                     req->browser->FinishRequest(*req);
                   }),
                   &r);
  RaiseBegin(r);
}

void WebBrowser::RaiseBegin(Request& request) {
  const Job job = request.job;
  const Text url = Utf8ToGbk(ResourceUri(request.resource));
  if (loadUrlBegin_) loadUrlBegin_(url, job);
}

void WebBrowser::FinishRequest(Request& request) {
  const Job job = request.job;
  WebKitWebResource* resource = request.resource;
  g_signal_handlers_disconnect_matched(resource, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &request);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  // "finished" also follows a failure; only a received reply counts.
  const bool received = !request.failed && response && webkit_uri_response_get_status_code(response) != 0;
  const bool report = request.hooked && received;
  auto owned = std::move(requests_.at(job));
  requests_.erase(job);
  if (!report) {
    g_object_unref(resource);
    return;
  }
  struct Pending {
    std::shared_ptr<bool> alive;
    WebBrowser* browser;
    Job job;
  };
  auto* pending = new Pending{alive_, this, job};
  webkit_web_resource_get_data(
      resource, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        auto* resource = WEBKIT_WEB_RESOURCE(source);
        gsize length = 0;
        guchar* bytes = webkit_web_resource_get_data_finish(resource, result, &length, nullptr);
        if (*pending->alive && pending->browser->loadUrlEnd_) {
          const std::string body = bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
          pending->browser->loadUrlEnd_(Utf8ToGbk(ResourceUri(resource)), pending->job, body);
        }
        g_free(bytes);
        g_object_unref(resource);
      },
      pending);
}

Text WebBrowser::CookieText() {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !*uri) return {};
  struct Pending {
    bool done = false;
    std::string text;
  };
  auto pending = std::make_shared<Pending>();
  auto* keep = new std::shared_ptr<Pending>(pending);
  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view_));
  webkit_cookie_manager_get_cookies(
      cookies, uri, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        std::string text;
        for (GList* item = list; item; item = item->next) {
          auto* cookie = static_cast<SoupCookie*>(item->data);
          if (!text.empty()) text += "; ";
          text += soup_cookie_get_name(cookie);
          text += '=';
          text += soup_cookie_get_value(cookie);
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*pending)->text = std::move(text);
        (*pending)->done = true;
      },
      keep);
  WaitFor(pending->done, kCookieWait);
  return pending->done ? pending->text : Text();
}

void WebBrowser::RunScriptInTests(const std::string& script) {
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace jdsales

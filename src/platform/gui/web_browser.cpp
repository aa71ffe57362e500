#include "platform/gui/web_browser.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "platform/data_folder.h"

namespace jdsales {

// One request of the page, from its start to its end.
struct WebBrowser::Request {
  WebBrowser* browser = nullptr;
  Job job = 0;
  WebKitWebResource* resource = nullptr;  // one reference held
  bool mainFrame = false;
  bool hooked = false;
  bool failed = false;
};

namespace {

constexpr guint kCookieWaitMs = 5000;

std::string ResourceUri(WebKitWebResource* resource) {
  const char* uri = webkit_web_resource_get_uri(resource);
  return uri ? uri : "";
}

bool HasScheme(const char* uri, const char* scheme) {
  return g_ascii_strncasecmp(uri, scheme, std::strlen(scheme)) == 0;
}

// Frames inside a page start from these; they load nothing from the network.
bool IsLocalFrameDocument(const char* uri) {
  return std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0 || HasScheme(uri, "data:");
}

void LockDownSettings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  // Hyperlink auditing (<a ping>) has no switch any more: the engine of
  // WebKitGTK 2.50 ignores the setting.
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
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
  if (context_) {
    g_signal_handlers_disconnect_matched(context_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_unref(context_);
  }
}

void WebBrowser::SetCookieFolder(const std::string& folder) { cookieFolder_ = folder; }

void WebBrowser::SetLocalStorageFolder(const std::string& folder) { localStorageFolder_ = folder; }

void WebBrowser::CreateView() {
  WebKitWebsiteDataManager* manager = nullptr;
  if (!localStorageFolder_.empty()) {
    const std::string cache = localStorageFolder_ + "cache/";
    manager = webkit_website_data_manager_new("base-data-directory", localStorageFolder_.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    // No private folder to keep it in: keep nothing rather than fall back to
    // the engine's default folders.
    manager = webkit_website_data_manager_new_ephemeral();
  }
  if (!cookieFolder_.empty()) {
    // Applied only now, after the program has written the jar: the engine
    // reads the file once, when it first needs its cookies.
    const std::string jar = cookieFolder_ + kCookieJarFileName;
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), jar.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Before any web process exists: the page's process runs under bubblewrap
  // with no access to the user's files.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  g_signal_connect(context_, "download-started", G_CALLBACK(&WebBrowser::OnDownloadStarted), this);
  if (contextSetup_) contextSetup_(context_);

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  LockDownSettings(view_);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WebBrowser::OnResourceLoadStarted), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebBrowser::OnDecidePolicy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&WebBrowser::OnPermissionRequest), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebBrowser::OnLoadFailedSignal), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebBrowser::OnLoadFailedWithTlsErrors), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebBrowser::OnWebProcessTerminated), this);
  // Handled, and so never shown.
  g_signal_connect(view_, "show-notification",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNotification*, gpointer) { return gboolean(TRUE); }), this);
  if (viewSetup_) viewSetup_(view_);
  Gtk::Widget* widget = Gtk::manage(Glib::wrap(GTK_WIDGET(view_)));
  pack_start(*widget, Gtk::PACK_EXPAND_WIDGET);
  widget->show();
}

void WebBrowser::Navigate(const Text& url) {
  if (!view_) CreateView();
  localPage_ = false;
  webkit_web_view_load_uri(view_, GbkToUtf8(url).c_str());
}

void WebBrowser::ShowLocalPage(const std::string& html) {
  if (!view_) CreateView();
  localPage_ = true;
  webkit_web_view_load_html(view_, html.c_str(), nullptr);
}

void WebBrowser::OnWebProcessTerminated(WebKitWebView*, int reason, gpointer self) {
  auto* browser = static_cast<WebBrowser*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !browser->pageProcessEnded_) return;
  browser->pageProcessEnded_(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
}

gboolean WebBrowser::OnLoadFailedSignal(WebKitWebView*, int, const char* uri, GError* error, gpointer self) {
  auto* browser = static_cast<WebBrowser*>(self);
  if (!browser->loadFailed_ || error == nullptr) return FALSE;
  return browser->loadFailed_(uri ? uri : "", g_quark_to_string(error->domain), error->code) ? TRUE : FALSE;
}

gboolean WebBrowser::OnLoadFailedWithTlsErrors(WebKitWebView*, const char* uri, GTlsCertificate*, int errors,
                                               gpointer self) {
  auto* browser = static_cast<WebBrowser*>(self);
  if (!browser->loadFailed_) return FALSE;
  return browser->loadFailed_(uri ? uri : "", g_quark_to_string(G_TLS_ERROR), errors) ? TRUE : FALSE;
}

void WebBrowser::HookRequest(Job job) {
  auto it = requests_.find(job);
  if (it != requests_.end()) it->second->hooked = true;
}

bool WebBrowser::Allowed(const char* uri) const { return uri && allowed_ && allowed_(uri); }

bool WebBrowser::DecidePolicy(WebKitPolicyDecision* decision, int type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // What the engine cannot show it would save: nothing is saved.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
    // The page itself must be the store's. The navigation was decided before
    // it left; this holds should the engine ever load a page without asking.
    const bool ownPage = localPage_ && uri && std::strcmp(uri, "about:blank") == 0;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !Allowed(uri) && !ownPage) {
      webkit_policy_decision_ignore(decision);
      return true;
    }
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) uri = "";
  const bool web = HasScheme(uri, "https:") || HasScheme(uri, "http:");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Never a second window: the store's own pages open here, others in the
    // desktop's browser when the user asked for them.
    if (Allowed(uri)) {
      webkit_web_view_load_uri(view_, uri);
    } else if (web && webkit_navigation_action_is_user_gesture(action) && elsewhere_) {
      elsewhere_(uri);
    }
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (Allowed(uri) || IsLocalFrameDocument(uri)) return false;
  // A link the user clicked opens in the desktop's browser; a redirect on
  // the way is no page the user asked for.
  if (web && !webkit_navigation_action_is_redirect(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    if (elsewhere_) elsewhere_(uri);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Everything else the rule refuses (a script's or a form's navigation, a
  // redirect, a frame's page) is stopped here, before its request leaves
  // with the store's page as its referrer. The decision does not say whether
  // the main frame or a frame navigates, so a frame from outside the store
  // stays empty too.
  webkit_policy_decision_ignore(decision);
  return true;
}

gboolean WebBrowser::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, int type, gpointer self) {
  return static_cast<WebBrowser*>(self)->DecidePolicy(decision, type) ? TRUE : FALSE;
}

gboolean WebBrowser::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void WebBrowser::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

void WebBrowser::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                                       gpointer self) {
  static_cast<WebBrowser*>(self)->StartRequest(resource, request);
}

void WebBrowser::StartRequest(WebKitWebResource* resource, WebKitURIRequest*) {
  auto request = std::make_unique<Request>();
  request->browser = this;
  request->job = nextJob_++;
  request->resource = WEBKIT_WEB_RESOURCE(g_object_ref(resource));
  // The engine makes the main frame's document the view's main resource
  // before it announces the load; frames and sub-resources never are.
  request->mainFrame = webkit_web_view_get_main_resource(view_) == resource;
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
  const bool mainFrame = request.mainFrame;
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
    bool mainFrame;
  };
  auto* pending = new Pending{alive_, this, job, mainFrame};
  webkit_web_resource_get_data(
      resource, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        auto* resource = WEBKIT_WEB_RESOURCE(source);
        gsize length = 0;
        guchar* bytes = webkit_web_resource_get_data_finish(resource, result, &length, nullptr);
        if (*pending->alive && pending->browser->loadUrlEnd_) {
          const std::string body = bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
          pending->browser->loadUrlEnd_(Utf8ToGbk(ResourceUri(resource)), pending->job, body, pending->mainFrame);
        }
        g_free(bytes);
        g_object_unref(resource);
      },
      pending);
}

std::vector<WebBrowser::Cookie> WebBrowser::CookiesFor(const Text& url) {
  if (!view_) return {};
  // Shared with the callback, which may come after the wait has given up.
  struct Pending {
    GMainLoop* loop = nullptr;
    bool done = false;
    std::vector<Cookie> cookies;
    ~Pending() { g_main_loop_unref(loop); }
  };
  auto pending = std::make_shared<Pending>();
  pending->loop = g_main_loop_new(nullptr, FALSE);
  WebKitCookieManager* manager =
      webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view_));
  webkit_cookie_manager_get_cookies(
      manager, GbkToUtf8(url).c_str(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        for (GList* item = list; item; item = item->next) {
          auto* soup = static_cast<SoupCookie*>(item->data);
          Cookie cookie;
          cookie.name = soup_cookie_get_name(soup);
          cookie.value = soup_cookie_get_value(soup);
          cookie.domain = soup_cookie_get_domain(soup);
          cookie.path = soup_cookie_get_path(soup);
          cookie.secure = soup_cookie_get_secure(soup);
          cookie.httpOnly = soup_cookie_get_http_only(soup);
          if (GDateTime* expires = soup_cookie_get_expires(soup)) cookie.expires = g_date_time_to_unix(expires);
          (*pending)->cookies.push_back(std::move(cookie));
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        (*pending)->done = true;
        g_main_loop_quit((*pending)->loop);
      },
      new std::shared_ptr<Pending>(pending));
  // A nested loop keeps the window responsive; the timeout bounds the wait
  // should the engine never answer.
  GSource* timeout = g_timeout_source_new(kCookieWaitMs);
  g_source_set_callback(
      timeout,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return gboolean(G_SOURCE_REMOVE);
      },
      g_main_loop_ref(pending->loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
  g_source_attach(timeout, nullptr);
  if (!pending->done) g_main_loop_run(pending->loop);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  return pending->done ? std::move(pending->cookies) : std::vector<Cookie>();
}

}  // namespace jdsales

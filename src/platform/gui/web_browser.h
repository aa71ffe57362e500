// The embedded web browser: a WebKitGTK view that reports the start of every
// request and, for requests marked ("hooked") at their start, the end of the
// whole response; reads the cookies it would send to a URL; keeps its cookie
// jar and its website data in folders given before the first navigation.
//
// The view is locked down for a login page: the engine's sandbox is on; the
// view and its frames navigate only to pages the navigation rule allows,
// decided before the request leaves, redirects included (others are refused,
// and a link the user clicks goes to the desktop's browser); no new windows,
// no downloads, no permissions, no media capture, WebRTC or notifications.
// Sub-resources (images, scripts, fetches) are not navigations and are not
// decided here.
//
// URLs cross this class as GBK text (WebKit works in UTF-8) except in the
// navigation rule; cookie text is passed through byte for byte.
#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _WebKitURIRequest WebKitURIRequest;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GError GError;

namespace jdsales {

class WebBrowser : public Gtk::Box {
 public:
  using Job = std::uint64_t;
  // URL (GBK), job handle. Raised before each request of the page, main frame
  // and sub-resources, and again with the new URL after each redirect.
  using LoadUrlBeginHandler = std::function<void(const Text& url, Job job)>;
  // URL the request ended at (GBK), job handle, the received body, and
  // whether it was the document of the main frame. Raised once for each
  // hooked request whose response arrived, never for a failed one.
  using LoadUrlEndHandler = std::function<void(const Text& url, Job job, std::string_view data, bool mainFrame)>;
  // May the view, or a frame in it, load this page (UTF-8 URL)?
  using NavigationRule = std::function<bool(const std::string& url)>;
  // A link the view does not follow itself (UTF-8 URL).
  using ElsewhereHandler = std::function<void(const std::string& url)>;
  // The page (UTF-8 URL) could not be loaded: the engine's error, as its
  // GLib error domain name and code ("g-tls-error-quark" and the
  // certificate's GTlsCertificateFlags for a certificate it rejected).
  // Returning true keeps the engine's own error page from showing.
  using LoadFailedHandler = std::function<bool(const std::string& url, const std::string& domain, int code)>;

  // A cookie as the engine keeps it.
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // leading "." for a domain cookie
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // Unix seconds, 0 for a session cookie
  };

  WebBrowser();
  ~WebBrowser() override;
  WebBrowser(const WebBrowser&) = delete;
  WebBrowser& operator=(const WebBrowser&) = delete;

  void OnLoadUrlBegin(LoadUrlBeginHandler handler) { loadUrlBegin_ = std::move(handler); }
  void OnLoadUrlEnd(LoadUrlEndHandler handler) { loadUrlEnd_ = std::move(handler); }
  // Without a rule the view shows nothing but about:blank.
  void SetNavigationRule(NavigationRule allowed, ElsewhereHandler elsewhere) {
    allowed_ = std::move(allowed);
    elsewhere_ = std::move(elsewhere);
  }

  void OnLoadFailed(LoadFailedHandler handler) { loadFailed_ = std::move(handler); }

  // The engine's page process ended on its own (not by the program's
  // asking): a crash, or the memory limit when `outOfMemory`. The view is
  // dead until the next load, which starts a new process.
  using PageProcessEndedHandler = std::function<void(bool outOfMemory)>;
  void OnPageProcessEnded(PageProcessEndedHandler handler) { pageProcessEnded_ = std::move(handler); }

  // Shows `html` (UTF-8), a page of the program's own, as about:blank: it
  // reaches nothing, and navigating away from it obeys the navigation rule.
  void ShowLocalPage(const std::string& html);

  // Marks the request so that its end raises LoadUrlEnd.
  void HookRequest(Job job);

  // The folder (ending in "/") that holds the cookie jar (kCookieJarFileName) in the
  // Netscape text layout. Takes effect at the first navigation, so the jar can
  // be written between setting the folder and navigating.
  void SetCookieFolder(const std::string& folder);
  const std::string& cookieFolder() const { return cookieFolder_; }
  // The folder for local storage and the other website data. Set before the
  // first navigation. Without it the view keeps nothing on disk.
  void SetLocalStorageFolder(const std::string& folder);

  // Called once the engine exists, before the view loads anything: with the
  // context before any web process starts, then with the view. The program
  // sets none; tests adapt the engine to their loopback servers here.
  void SetEngineSetup(std::function<void(WebKitWebContext*)> context, std::function<void(WebKitWebView*)> view) {
    contextSetup_ = std::move(context);
    viewSetup_ = std::move(view);
  }

  // Starts loading `url` (GBK).
  void Navigate(const Text& url);

  // Every cookie the browser would send to `url` (GBK), HttpOnly ones
  // included, in the order of the Cookie header; empty before the first
  // navigation. Waits (running the main loop) for at most a few seconds.
  std::vector<Cookie> CookiesFor(const Text& url);

 private:
  struct Request;
  void CreateView();
  void StartRequest(WebKitWebResource* resource, WebKitURIRequest* request);
  void RaiseBegin(Request& request);
  void FinishRequest(Request& request);
  bool Allowed(const char* uri) const;
  bool DecidePolicy(WebKitPolicyDecision* decision, int type);

  static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, int type, gpointer self);
  static gboolean OnLoadFailedSignal(WebKitWebView*, int event, const char* uri, GError* error, gpointer self);
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, const char* uri, GTlsCertificate*, int errors,
                                            gpointer self);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, int reason, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer self);

  LoadUrlBeginHandler loadUrlBegin_;
  LoadUrlEndHandler loadUrlEnd_;
  NavigationRule allowed_;
  ElsewhereHandler elsewhere_;
  LoadFailedHandler loadFailed_;
  PageProcessEndedHandler pageProcessEnded_;
  // The view shows (or is about to show) a page of ShowLocalPage.
  bool localPage_ = false;
  std::function<void(WebKitWebContext*)> contextSetup_;
  std::function<void(WebKitWebView*)> viewSetup_;
  std::string cookieFolder_;
  std::string localStorageFolder_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Job nextJob_ = 1;
  std::map<Job, std::unique_ptr<Request>> requests_;
  // Tells the asynchronous callbacks whether this browser still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace jdsales

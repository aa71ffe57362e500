// The embedded web browser: a WebKitGTK view that reports the start of every
// request and, for requests marked ("hooked") at their start, the end of the
// whole response; reads the cookies of the current page; keeps its cookie jar
// and its website data in folders given before the first navigation.
//
// URLs cross this class as GBK text (WebKit works in UTF-8); cookie text is
// passed through byte for byte.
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

namespace jdsales {

class WebBrowser : public Gtk::Box {
 public:
  using Job = std::uint64_t;
  // URL (GBK), job handle. Raised before each request of the page, main frame
  // and sub-resources, and again with the new URL after each redirect.
  using LoadUrlBeginHandler = std::function<void(const Text& url, Job job)>;
  // URL the request ended at (GBK), job handle, the received body. Raised once
  // for each hooked request whose response arrived, never for a failed one.
  using LoadUrlEndHandler = std::function<void(const Text& url, Job job, std::string_view data)>;

  WebBrowser();
  ~WebBrowser() override;
  WebBrowser(const WebBrowser&) = delete;
  WebBrowser& operator=(const WebBrowser&) = delete;

  void OnLoadUrlBegin(LoadUrlBeginHandler handler) { loadUrlBegin_ = std::move(handler); }
  void OnLoadUrlEnd(LoadUrlEndHandler handler) { loadUrlEnd_ = std::move(handler); }

  // Marks the request so that its end raises LoadUrlEnd.
  void HookRequest(Job job);

  // The folder (ending in "/") that holds the cookie jar "cookies.dat" in the
  // Netscape text layout. Takes effect at the first navigation, so the jar can
  // be written between setting the folder and navigating.
  void SetCookieFolder(const std::string& folder);
  const std::string& cookieFolder() const { return cookieFolder_; }
  // The folder for local storage and the other website data. Set before the
  // first navigation.
  void SetLocalStorageFolder(const std::string& folder);

  // Starts loading `url` (GBK).
  void Navigate(const Text& url);

  // Every cookie the browser would send to its current page, HttpOnly ones
  // included, as "name=value; name=value"; empty when there is none or no
  // page. Waits (running the main loop) for at most a few seconds.
  Text CookieText();

  // --- For tests only; the program never calls these. ---
  // Trusts this certificate (PEM file of the server's leaf) for `host`;
  // validation stays on for everything else. Call before the first navigation.
  void TrustCertificateForHostInTests(const std::string& leafPemFile, const std::string& host);
  // Sends every request through this proxy ("http://127.0.0.1:port").
  // Call before the first navigation.
  void UseProxyInTests(const std::string& proxyUrl);
  // Runs JavaScript in the page; raised with the page's UTF-8 URL when a
  // page has finished loading.
  void RunScriptInTests(const std::string& script);
  void OnPageLoadedInTests(std::function<void(const std::string& utf8Url)> handler) {
    pageLoaded_ = std::move(handler);
  }

 private:
  struct Request;
  void CreateView();
  void StartRequest(WebKitWebResource* resource, WebKitURIRequest* request);
  void RaiseBegin(Request& request);
  void FinishRequest(Request& request);

  static void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, int event, gpointer self);

  LoadUrlBeginHandler loadUrlBegin_;
  LoadUrlEndHandler loadUrlEnd_;
  std::function<void(const std::string&)> pageLoaded_;
  std::string cookieFolder_;
  std::string localStorageFolder_;
  std::string proxyUrl_;
  std::vector<std::pair<std::string, std::string>> trustedCertificates_;  // PEM file, host
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Job nextJob_ = 1;
  std::map<Job, std::unique_ptr<Request>> requests_;
  // Tells the asynchronous callbacks whether this browser still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace jdsales

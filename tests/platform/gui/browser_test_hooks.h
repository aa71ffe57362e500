// What tests do to the browser's engine and nothing in the program does:
// trust the loopback test certificate, route through the loopback proxy, run
// scripts in the page. A test-only library, so the program binary holds none
// of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gui/web_browser.h"

namespace jdsales::test {

struct LoopbackEngine {
  std::string leafPemFile;         // the test server's certificate
  std::vector<std::string> hosts;  // trusted with it; validation stays on for the rest
  std::string proxyUrl;            // "http://127.0.0.1:port"
  // Called with the view once it exists (before the first load).
  std::function<void(WebKitWebView*)> viewMade;
};

void UseLoopbackEngine(WebBrowser& browser, LoopbackEngine engine);

// Runs JavaScript in the page's main frame; `done` gets the result as text
// ("<error: ...>" on an exception).
void RunScript(WebKitWebView* view, const std::string& script,
               std::function<void(const std::string& result)> done = {});

// Called with the page's UTF-8 URL whenever a page has finished loading.
void OnPageLoaded(WebKitWebView* view, std::function<void(const std::string& url)> handler);

// The names of the cookies the engine would send to `url`, "a; b" (waits).
std::string CookieNamesFor(WebBrowser& browser, const std::string& url);

}  // namespace jdsales::test

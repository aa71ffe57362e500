/*
 * Asks a GIO proxy resolver how to reach one URL and turns its answer, a list of URIs, into a
 * single HttpProxy. The constructor starts the first lookup, and later calls to Current start
 * another unless one is still out, while they return what is stored at that moment. The callback
 * arrives through the main context and writes its result into State, which it shares with the
 * object. With GIO's dummy resolver as the default no lookup starts, and the stored environment's
 * choice stays.
 */
#include "app/desktop_proxy.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace jdsales {

// Has no lock, so the object must be used on the thread whose main context delivers the callbacks.
struct DesktopProxy::State {
  std::string url;
  GProxyResolver* resolver = nullptr;  // one reference held
  GCancellable* cancellable = nullptr;
  bool fromEnvironment = false;
  bool answered = false;
  bool looking = false;
  HttpProxy current = HttpProxy::FromEnvironment();
};

namespace {

std::string SchemeOf(const std::string& uri) {
  const std::size_t colon = uri.find("://");
  if (colon == std::string::npos) return {};
  std::string scheme = uri.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme;
}

}  // namespace

HttpProxy ProxyFromResolverAnswer(const std::vector<std::string>& uris) {
  for (const std::string& uri : uris) {
    const std::string scheme = SchemeOf(uri);
    const std::string rest = scheme.empty() ? std::string() : uri.substr(scheme.size() + 3);
    if (scheme == "direct") return HttpProxy::Direct();
    if (rest.empty()) continue;
    if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
      return HttpProxy::Named(scheme + "://" + rest);
    // GIO's SOCKS proxies are given the host name; so is libcurl's socks5h.
    if (scheme == "socks" || scheme == "socks5") return HttpProxy::Named("socks5h://" + rest);
  }
  return HttpProxy::Direct();
}

DesktopProxy::DesktopProxy(std::string url, GProxyResolver* resolver) : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->resolver = resolver ? resolver : g_proxy_resolver_get_default();
  // The default resolver is only borrowed, so a reference is taken in either case and the
  // destructor drops it.
  g_object_ref(state_->resolver);
  state_->cancellable = g_cancellable_new();
  // GIO's stand-in when no desktop module is installed answers "direct" for
  // everything, which would hide the environment's proxy.
  state_->fromEnvironment =
      resolver == nullptr && std::strcmp(G_OBJECT_TYPE_NAME(state_->resolver), "GDummyProxyResolver") == 0;
  if (state_->fromEnvironment) {
    state_->answered = true;
    return;
  }
  Lookup();
}

DesktopProxy::~DesktopProxy() {
  // The pending callback still runs, with a cancelled error, on the State its holder keeps alive.
  g_cancellable_cancel(state_->cancellable);
  g_object_unref(state_->cancellable);
  g_object_unref(state_->resolver);
}

HttpProxy DesktopProxy::Current() {
  if (!state_->fromEnvironment) Lookup();
  return state_->current;
}

bool DesktopProxy::answered() const { return state_->answered; }

void DesktopProxy::Lookup() {
  if (state_->looking) return;
  state_->looking = true;
  // The state outlives this object until the answer, or its cancellation,
  // has come back.
  auto* holder = new std::shared_ptr<State>(state_);
  g_proxy_resolver_lookup_async(
      state_->resolver, state_->url.c_str(), state_->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the holder back, so that each return below frees it.
        std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
        State& state = **held;
        // Cleared before the result is read, so that a failed lookup does not block the next one.
        state.looking = false;
        GError* error = nullptr;
        gchar** uris = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
        // A failure keeps the previous answer.
        if (uris == nullptr) {
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            std::fprintf(stderr, "jdsales: the desktop's proxy settings could not be read (%s)\n", error->message);
          g_error_free(error);
          return;
        }
        std::vector<std::string> list;
        for (gchar** uri = uris; *uri != nullptr; ++uri) list.emplace_back(*uri);
        g_strfreev(uris);
        state.current = ProxyFromResolverAnswer(list);
        state.answered = true;
      },
      holder);
}

}  // namespace jdsales

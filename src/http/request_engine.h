// Many HTTP requests at once without blocking the caller: libcurl's multi
// interface runs on one network thread the engine owns, each reply is read
// on a reader thread the engine owns too, and what was read is handed back to
// the owner's thread through a caller-supplied poster (for a GTK program, a
// closure queued on the GLib main loop).
//
// - Every easy handle, connection and TLS session lives on the network
//   thread only; connections and TLS sessions are reused between the
//   engine's requests, HTTP/2 streams share one connection when the request
//   allows HTTP/2 and the server speaks it, and at most
//   `maxHostConnections` HTTP/1.1 connections go to one host. The first
//   request to a host finds out which it speaks: the ones after it wait for
//   its TLS handshake, not for its reply.
// - A request's callback (`done`, or `finish`) runs exactly once on the owner's thread, unless
//   the request is cancelled first: then never. Submit, Cancel, CancelAll
//   and the destructor belong to the owner's thread too.
// - Destroying the engine cancels everything and joins the network thread;
//   closures it posted earlier find the engine gone and do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/http_plan.h"

namespace jdsales {

using RequestId = std::uint64_t;

// The most connections the engine opens to one host, and so the most
// requests either program lets its user keep out at once.
inline constexpr int kMaxHostConnections = 16;

struct RequestEngineOptions {
  int maxHostConnections = 4;  // held to 1..kMaxHostConnections
};

class RequestEngine {
 public:
  // Runs the closure later on the owner's thread. Called from the network
  // thread, so it must be safe to call from any thread.
  using Post = std::function<void(std::function<void()>)>;
  using Done = std::function<void(HttpReply reply)>;
  // Reads a reply on the engine's reader thread, one reply at a time, so a
  // costly reading holds up neither the owner's loop nor the transfers. It
  // may run for a request cancelled meanwhile, so it keeps what it makes to
  // itself and touches nothing of the owner's.
  using Read = std::function<void(HttpReply reply)>;
  // Runs on the owner's thread once `read` has returned.
  using Finish = std::function<void()>;

  explicit RequestEngine(Post post, RequestEngineOptions options = {});
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Starts `plan` (its URL, method, headers, body, timeouts and limits as
  // for the synchronous request object). Never calls `done` from inside.
  RequestId Submit(HttpRequestPlan plan, Done done);
  // The same, with the reply read by `read` before `finish` is told.
  RequestId Submit(HttpRequestPlan plan, Read read, Finish finish);
  // Unknown or finished ids are ignored.
  void Cancel(RequestId id);
  void CancelAll();

 private:
  struct Owner;
  class Network;
  std::shared_ptr<Owner> owner_;
  std::unique_ptr<Network> network_;
};

}  // namespace jdsales

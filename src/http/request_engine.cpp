#include "http/request_engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/connection_way.h"
#include "http/task_thread.h"
#include "platform/easy_handle_pool.h"
#include "platform/http_exchange.h"

namespace jdsales {
namespace {

// Easy handles kept for the next requests: each keeps its resolver and
// buffers, so a batch does not make one per line.
constexpr std::size_t kMaxIdleHandles = kMaxHostConnections;
// The network thread looks at its commands at least this often even when
// nothing wakes it.
constexpr int kPollMs = 1000;

}  // namespace

// The owner's side: which requests still want their callback. Touched only
// on the owner's thread.
struct RequestEngine::Owner {
  RequestId next = 1;
  std::unordered_map<RequestId, Finish> waiting;

  void Deliver(RequestId id) {
    auto found = waiting.find(id);
    if (found == waiting.end()) return;  // cancelled meanwhile
    Finish finish = std::move(found->second);
    waiting.erase(found);
    // The callback may submit, cancel or even destroy the engine: it runs
    // with nothing of this object left in use.
    finish();
  }
};

class RequestEngine::Network {
 public:
  Network(Post post, std::weak_ptr<Owner> owner, RequestEngineOptions options)
      : post_(std::move(post)), owner_(std::move(owner)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    share_ = curl_share_init();
    if (share_ != nullptr) {
      // Used by this thread alone, so the share needs no locks.
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    if (multi_ != nullptr) {
      const long connections = std::clamp(options.maxHostConnections, 1, kMaxHostConnections);
      curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
    }
    thread_ = std::thread([this] { Run(); });
  }

  ~Network() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (share_ != nullptr) curl_share_cleanup(share_);
    curl_global_cleanup();
  }

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  void Add(RequestId id, HttpRequestPlan plan, Read read) {
    Queue({Command::kAdd, id, std::move(plan), std::move(read)});
  }
  void Cancel(RequestId id) { Queue({Command::kCancel, id, {}, {}}); }
  void CancelAll() { Queue({Command::kCancelAll, 0, {}, {}}); }

 private:
  struct Command {
    enum Kind { kAdd, kCancel, kCancelAll } kind;
    RequestId id;
    HttpRequestPlan plan;
    Read read;
  };

  struct Transfer {
    RequestId id = 0;
    CURL* easy = nullptr;
    HttpExchange exchange;
    Read read;
    // Where the request goes, when it may go there over HTTP/2.
    std::string origin;
    // The first request to an origin whose way is not known yet: its
    // connection tells (`learnt`) what the requests held back for it do.
    bool learns = false;
    std::optional<bool> learnt;
    // Held back until the origin's way is known; not in the multi handle.
    bool held = false;
  };

  // What is known of how an origin's server takes requests.
  enum class Way { kLearning, kMultiplexes, kOneEach };

  void Queue(Command command) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(std::move(command));
    }
    Wake();
  }

  void Wake() {
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

  void Run() {
    for (;;) {
      std::vector<Command> commands;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        commands.swap(commands_);
      }
      for (Command& command : commands) Apply(command);
      if (multi_ != nullptr) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        TakeLessons();
        CollectFinished();
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
      }
    }
    for (auto& [id, transfer] : transfers_) Release(*transfer);
    transfers_.clear();
    idle_.Clear();
  }

  void Apply(Command& command) {
    switch (command.kind) {
      case Command::kAdd:
        Start(command.id, std::move(command.plan), std::move(command.read));
        break;
      case Command::kCancel:
        if (auto found = transfers_.find(command.id); found != transfers_.end()) {
          std::unique_ptr<Transfer> gone = std::move(found->second);
          transfers_.erase(found);
          Release(*gone);
          ForgetLesson(*gone, gone->learnt);
        }
        break;
      case Command::kCancelAll:
        for (auto& [id, transfer] : transfers_) Release(*transfer);
        transfers_.clear();
        held_.clear();
        std::erase_if(ways_, [](const auto& way) { return way.second == Way::kLearning; });
        break;
    }
  }

  void Start(RequestId id, HttpRequestPlan plan, Read read) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->exchange.plan = std::move(plan);
    transfer->read = std::move(read);
    transfer->easy = TakeHandle();
    if (transfer->easy == nullptr || multi_ == nullptr) {
      HttpReply reply;
      reply.failure = HttpFailure::kOutOfMemory;
      reply.failureText = "libcurl could not make a transfer";
      if (transfer->easy != nullptr) GiveBack(transfer->easy);
      Deliver(id, std::move(reply), std::move(transfer->read));
      return;
    }
    transfer->exchange.Prepare(transfer->easy);
    curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer.get());
    if (transfer->exchange.plan.allowHttp2) transfer->origin = OriginOf(transfer->exchange.plan.url);
    Transfer& started = *transfer;
    transfers_.emplace(id, std::move(transfer));
    if (started.origin.empty()) {
      Launch(started, false);
      return;
    }
    auto way = ways_.find(started.origin);
    if (way == ways_.end()) {
      // The first request finds out; the others wait the length of one
      // handshake for it rather than each opening a connection of its own.
      ways_.emplace(started.origin, Way::kLearning);
      started.learns = true;
      curl_easy_setopt(started.easy, CURLOPT_PREREQFUNCTION, &Network::OnConnected);
      curl_easy_setopt(started.easy, CURLOPT_PREREQDATA, &started);
      Launch(started, false);
    } else if (way->second == Way::kLearning) {
      started.held = true;
      held_[started.origin].push_back(id);
    } else {
      // Wait for a connection that may multiplex rather than open one more.
      Launch(started, way->second == Way::kMultiplexes);
    }
  }

  // Hands a transfer already in `transfers_` to libcurl; one that cannot be
  // added is answered at once.
  void Launch(Transfer& transfer, bool waitForMultiplexing) {
    curl_easy_setopt(transfer.easy, CURLOPT_PIPEWAIT, waitForMultiplexing ? 1L : 0L);
    if (curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK) return;
    const RequestId id = transfer.id;
    auto found = transfers_.find(id);
    std::unique_ptr<Transfer> gone = std::move(found->second);
    transfers_.erase(found);
    gone->exchange.Finish(gone->easy, CURLE_OUT_OF_MEMORY);
    GiveBack(gone->easy);
    Deliver(id, std::move(gone->exchange.reply), std::move(gone->read));
    // Whatever waited for it to learn the way must not wait on.
    ForgetLesson(*gone, std::nullopt);
  }

  // Runs inside curl_multi_perform once the learning transfer's connection
  // is up, before its request is sent: only notes what was seen.
  static int OnConnected(void* data, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(data);
    if (!transfer->learnt) transfer->learnt = MultiplexesPerHandshake(transfer->easy);
    return CURL_PREREQFUNC_OK;
  }

  // Settles what the learning transfers have seen since the last look.
  void TakeLessons() {
    std::vector<std::string> settled;
    for (auto& [id, transfer] : transfers_) {
      if (!transfer->learns || !transfer->learnt) continue;
      transfer->learns = false;
      ways_[transfer->origin] = *transfer->learnt ? Way::kMultiplexes : Way::kOneEach;
      settled.push_back(transfer->origin);
    }
    for (const std::string& origin : settled) ReleaseHeld(origin);
  }

  // A learning transfer that ended or went away without an answer leaves
  // the origin unknown again; what waited for it goes out at once on
  // connections of its own, so a server that never answers costs at most
  // one more connection's time limit.
  void ForgetLesson(Transfer& transfer, std::optional<bool> learnt) {
    if (!transfer.learns) return;
    transfer.learns = false;
    if (learnt) {
      ways_[transfer.origin] = *learnt ? Way::kMultiplexes : Way::kOneEach;
    } else {
      ways_.erase(transfer.origin);
    }
    ReleaseHeld(transfer.origin);
  }

  void ReleaseHeld(const std::string& origin) {
    auto waiting = held_.find(origin);
    if (waiting == held_.end()) return;
    const std::deque<RequestId> ids = std::move(waiting->second);
    held_.erase(waiting);
    auto way = ways_.find(origin);
    const bool multiplexes = way != ways_.end() && way->second == Way::kMultiplexes;
    for (const RequestId id : ids) {
      auto found = transfers_.find(id);
      if (found == transfers_.end() || !found->second->held) continue;
      found->second->held = false;
      Launch(*found->second, multiplexes);
    }
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
      if (transfer == nullptr) continue;
      const RequestId id = transfer->id;
      curl_multi_remove_handle(multi_, easy);
      ForgetLesson(*transfer, transfer->learnt ? transfer->learnt : MultiplexesPerReply(easy));
      transfer->exchange.Finish(easy, code);
      HttpReply reply = std::move(transfer->exchange.reply);
      Read read = std::move(transfer->read);
      GiveBack(easy);
      transfers_.erase(id);
      Deliver(id, std::move(reply), std::move(read));
    }
  }

  // Takes a transfer out of the multi handle without a result.
  void Release(Transfer& transfer) {
    if (!transfer.held) curl_multi_remove_handle(multi_, transfer.easy);
    GiveBack(transfer.easy);
  }

  CURL* TakeHandle() { return idle_.Take(share_); }
  void GiveBack(CURL* easy) { idle_.GiveBack(easy); }

  // The reply goes to the reader, and only word that it was read goes on to
  // the owner's thread.
  void Deliver(RequestId id, HttpReply reply, Read read) {
    reader_.Add([post = post_, owner = owner_, id, reply = std::move(reply), read = std::move(read)]() mutable {
      read(std::move(reply));
      post([owner = std::move(owner), id] {
        if (std::shared_ptr<Owner> live = owner.lock()) live->Deliver(id);
      });
    });
  }

  Post post_;
  std::weak_ptr<Owner> owner_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> commands_;
  bool stop_ = false;
  std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<std::string, Way> ways_;
  std::unordered_map<std::string, std::deque<RequestId>> held_;
  EasyHandlePool idle_{kMaxIdleHandles};
  // Stopped once the network thread has ended (the first member to go): a
  // reading still waiting is dropped, as is a closure posted for a cancelled
  // request.
  std::thread thread_;
  TaskThread reader_;
};

RequestEngine::RequestEngine(Post post, RequestEngineOptions options)
    : owner_(std::make_shared<Owner>()), network_(std::make_unique<Network>(std::move(post), owner_, options)) {}

RequestEngine::~RequestEngine() {
  // Joins the network thread first, so no closure is posted afterwards; the
  // ones already posted find the owner gone.
  network_.reset();
  owner_.reset();
}

RequestId RequestEngine::Submit(HttpRequestPlan plan, Done done) {
  // The reply waits in `slot` between the reader and the owner's thread; the
  // post between them orders the two.
  auto slot = std::make_shared<HttpReply>();
  return Submit(
      std::move(plan), [slot](HttpReply reply) { *slot = std::move(reply); },
      [slot, done = std::move(done)] { done(std::move(*slot)); });
}

RequestId RequestEngine::Submit(HttpRequestPlan plan, Read read, Finish finish) {
  const RequestId id = owner_->next++;
  owner_->waiting.emplace(id, std::move(finish));
  network_->Add(id, std::move(plan), std::move(read));
  return id;
}

void RequestEngine::Cancel(RequestId id) {
  if (owner_->waiting.erase(id) == 0) return;
  network_->Cancel(id);
}

void RequestEngine::CancelAll() {
  owner_->waiting.clear();
  network_->CancelAll();
}

}  // namespace jdsales

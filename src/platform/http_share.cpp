#include "platform/http_share.h"

#include <mutex>
#include <vector>

#include "platform/easy_handle_pool.h"
#include "platform/http_request.h"

namespace jdsales {
namespace {

// Owns the share for the life of the process. libcurl calls the lock
// functions around every use of the shared caches; the mutexes make the
// share safe even if requests ever run on several threads.
class CurlShareHolder {
 public:
  CurlShareHolder() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
      curl_share_cleanup(share_);
      share_ = nullptr;
    }
  }

  ~CurlShareHolder() {
    // Handles still joined to the share would keep it from being freed.
    idle_.Clear();
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  CurlShareHolder(const CurlShareHolder&) = delete;
  CurlShareHolder& operator=(const CurlShareHolder&) = delete;

  CURL* Take() { return idle_.Take(share_); }
  void Return(CURL* easy) { idle_.GiveBack(easy); }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShareHolder*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShareHolder*>(self)->MutexFor(data).unlock();
  }
  std::mutex& MutexFor(curl_lock_data data) {
    auto index = static_cast<std::size_t>(data);
    return mutexes_[index < kLockCount ? index : 0];
  }

  static constexpr std::size_t kLockCount = CURL_LOCK_DATA_LAST;
  // Requests run one after another on one thread; a few spares cover more.
  static constexpr std::size_t kMaxIdle = 4;
  CURLSH* share_ = nullptr;
  std::mutex mutexes_[kLockCount];
  EasyHandlePool idle_{kMaxIdle};
};

CurlShareHolder& Holder() {
  static CurlShareHolder holder;
  return holder;
}

}  // namespace

CURL* TakeEasyHandle() { return Holder().Take(); }

void ReturnEasyHandle(CURL* easy) {
  if (easy != nullptr) Holder().Return(easy);
}

ExtraTrust& ProcessExtraTrust() {
  static ExtraTrust trust;
  return trust;
}

std::string ExtraCaFile() {
  ExtraTrust& trust = ProcessExtraTrust();
  std::lock_guard<std::mutex> lock(trust.mutex);
  return trust.caFile;
}

}  // namespace jdsales

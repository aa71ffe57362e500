/*
 * Keeps idle handles in a mutex-guarded stack, so the one returned last is reused first. Take and
 * GiveBack hold the lock only to touch the list, not during libcurl calls.
 */
#include "platform/easy_handle_pool.h"

namespace jdsales {

CURL* EasyHandlePool::Take(CURLSH* share) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      CURL* easy = idle_.back();
      idle_.pop_back();
      return easy;
    }
  }
  CURL* easy = curl_easy_init();
  if (easy != nullptr && share != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share);
  return easy;
}

void EasyHandlePool::GiveBack(CURL* easy) {
  // Reset comes before the push, since another thread may take the handle at once.
  curl_easy_reset(easy);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < maxIdle_) {
      idle_.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

void EasyHandlePool::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
  idle_.clear();
}

}  // namespace jdsales

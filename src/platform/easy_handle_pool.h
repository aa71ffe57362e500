// Idle libcurl easy handles kept for the next request: making a handle costs
// system calls (its own event loop), and a reset handle stays joined to its
// share, so it joins one only once.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace jdsales {

class EasyHandlePool {
 public:
  explicit EasyHandlePool(std::size_t maxIdle) : maxIdle_(maxIdle) {}
  ~EasyHandlePool() { Clear(); }
  EasyHandlePool(const EasyHandlePool&) = delete;
  EasyHandlePool& operator=(const EasyHandlePool&) = delete;

  // An idle handle, else a new one joined to `share` (when not null); nullptr
  // when libcurl cannot make one.
  CURL* Take(CURLSH* share);
  // Resets the handle, so nothing in it points into a finished request's
  // memory, and keeps it while fewer than maxIdle are kept.
  void GiveBack(CURL* easy);
  // Frees the idle handles; do so before their share is freed.
  void Clear();

 private:
  const std::size_t maxIdle_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace jdsales

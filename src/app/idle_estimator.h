// A stand-in AsyncEstimator over the synchronous Estimator, until the
// estimates run on libcurl's multi interface: each request runs, one at a
// time, from an idle callback of the main loop, and its answer is handed out
// from there. The window freezes for the length of one request, as before,
// but the commands already work the asynchronous way.
#pragma once

#include <deque>
#include <string>

#include <sigc++/connection.h>

#include "query/async_estimator.h"
#include "query/estimator.h"

namespace jdsales {

class IdleEstimator : public AsyncEstimator {
 public:
  // `estimator` must outlive this.
  explicit IdleEstimator(Estimator& estimator) : estimator_(estimator) {}
  ~IdleEstimator() override;

  EstimateId Start(std::string_view sku, Done done) override;
  void Cancel(EstimateId id) override;
  void CancelAll() override;

 private:
  struct Request {
    EstimateId id = 0;
    std::string sku;
    Done done;
  };
  bool RunOne();

  Estimator& estimator_;
  std::deque<Request> waiting_;
  EstimateId nextId_ = 1;
  sigc::connection idle_;
};

}  // namespace jdsales

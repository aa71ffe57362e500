// Lets work that ends later find out whether the object that started it is
// still there: a reply posted to the main loop after its window closed, or a
// callback that may have destroyed its caller. The owner keeps a LifeToken
// as a member; the work keeps a Witness, copied freely, and asks it before it
// touches the owner. Ask on the owner's thread: the owner can go at any
// moment anywhere else.
#pragma once

#include <memory>

namespace jdsales {

class LifeToken {
 public:
  class Witness {
   public:
    bool OwnerAlive() const { return !flag_.expired(); }

   private:
    friend class LifeToken;
    explicit Witness(std::weak_ptr<const char> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const char> flag_;
  };

  LifeToken() = default;
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;

  Witness Watch() const { return Witness(flag_); }
  // For an owner whose destructor still waits on its work (joins threads)
  // and wants that work to find it gone meanwhile.
  void End() { flag_.reset(); }

 private:
  std::shared_ptr<const char> flag_ = std::make_shared<const char>(0);
};

}  // namespace jdsales

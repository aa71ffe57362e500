// SmallStack: a stack of plain values with room for the usual depth and
// width inline; deeper or wider texts move it to malloc'd memory.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace jdsales {

template <typename T, std::size_t kInline>
class SmallStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() {
    if (data_ != inline_) std::free(data_);
  }

  bool Push(const T& item) {
    if (size_ == capacity_ && !Grow()) return false;
    data_[size_++] = item;
    return true;
  }
  T& Top() { return data_[size_ - 1]; }
  void Pop() { --size_; }
  void Resize(std::size_t size) { size_ = size; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  bool Grow() {
    const std::size_t capacity = capacity_ * 2;
    T* data = static_cast<T*>(std::malloc(capacity * sizeof(T)));
    if (!data) return false;
    std::memcpy(data, data_, size_ * sizeof(T));
    if (data_ != inline_) std::free(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  T inline_[kInline];
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

}  // namespace jdsales

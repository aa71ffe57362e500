// One thread that runs the tasks handed to it, one at a time, in the order
// they came. The request engine reads its replies here, so neither the
// network thread nor the owner's thread waits while a reply is read.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace jdsales {

class TaskThread {
 public:
  using Task = std::function<void()>;

  TaskThread();
  // Drops the tasks not yet begun and waits for the one running.
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Safe from any thread.
  void Add(Task task);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace jdsales

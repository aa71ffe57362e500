/*
 * Runs queued closures on one worker thread: Add appends under the mutex and wakes Run, which
 * takes the front task and calls it with the mutex released.
 */
#include "http/task_thread.h"

#include <utility>

namespace jdsales {

// thread_ is declared last, so the mutex, queue and flag exist before Run uses them.
TaskThread::TaskThread() : thread_([this] { Run(); }) {}

TaskThread::~TaskThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TaskThread::Add(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskThread::Run() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  // Dropped here, on this thread, like the tasks that ran.
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
}

}  // namespace jdsales

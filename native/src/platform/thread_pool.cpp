/*
 * Runs posted tasks on a fixed set of threads that share one queue under a mutex. post appends a
 * task and wakes one thread. The destructor sets stopping_ and joins every thread.
 */
#include "platform/thread_pool.h"

#include <exception>
#include <iostream>

namespace orbo {

ThreadPool::ThreadPool(unsigned threads) {
  // A request for zero threads still gets one, so posted tasks have a thread to run them.
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> g(mutex_);
      wake_.wait(g, [this] { return stopping_ || !tasks_.empty(); });
      // A thread leaves only once the queue is empty, so tasks queued before destruction still
      // run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // An exception escaping a thread's function would end the process, so each one is logged and
    // the thread goes on.
    try {
      task();
    } catch (const std::exception& e) {
      std::cerr << "ORBO: a background task failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "ORBO: a background task failed\n";
    }
  }
}

}  // namespace orbo

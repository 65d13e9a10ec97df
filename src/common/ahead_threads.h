#pragma once
// Threads that work ahead of a program's own thread: started once for the whole run and given jobs in
// the order the program will want their results, so that starting a thread is not paid for each file.
// Each job decides for itself whether it is still wanted when a thread reaches it.
//
// A job given wakes one idle thread, through a wake-up of that thread's own. One condition variable
// told of every job, while the threads told of the last ones are still waking, makes the telling thread
// wait for them; and a semaphore that all threads share wakes them all for each job.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace common {

class AheadThreads {
 public:
  explicit AheadThreads(std::size_t count);
  // Waits for the jobs begun; those not begun are dropped.
  ~AheadThreads();
  AheadThreads(const AheadThreads&) = delete;
  AheadThreads& operator=(const AheadThreads&) = delete;

  void give(std::function<void()> job);

 private:
  struct Worker {
    std::binary_semaphore woken{0};  // given once each time the worker leaves the idle ones
    std::thread thread;
  };
  void work(Worker& worker);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::vector<Worker*> idle_;  // waiting for a wake-up, which only the one that takes them out gives
  bool stopping_ = false;
};

}  // namespace common

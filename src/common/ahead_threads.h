#pragma once
// Threads that work ahead of a program's own thread: started once for the whole run and given jobs in
// the order the program will want their results, so that starting a thread is not paid for each file.
// Each job decides for itself whether it is still wanted when a thread reaches it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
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
  void work();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
};

}  // namespace common

/*
 * Runs queued jobs on a fixed set of threads. A thread that finds the queue empty enters itself in
 * the idle list and sleeps on its own semaphore, until a job or the destructor takes it out and
 * wakes it.
 */
#include "common/ahead_threads.h"

#include <utility>

namespace common {

AheadThreads::AheadThreads(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    Worker& worker = *workers_.back();
    worker.thread = std::thread([this, &worker] { work(worker); });
  }
}

AheadThreads::~AheadThreads() {
  std::vector<Worker*> idle;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    idle = std::exchange(idle_, {});
  }
  for (Worker* worker : idle) worker->woken.release();
  for (const std::unique_ptr<Worker>& worker : workers_) worker->thread.join();
}

void AheadThreads::give(std::function<void()> job) {
  Worker* woken = nullptr;
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!idle_.empty()) {
      woken = idle_.back();
      idle_.pop_back();
    }
  }
  if (woken) woken->woken.release();
}

void AheadThreads::work(Worker& worker) {
  for (;;) {
    std::function<void()> job;
    {
      const std::lock_guard lock(mutex_);
      // Tested before the queue, so jobs still waiting at the end are dropped.
      if (stopping_) return;
      if (jobs_.empty()) {
        // Entered under the lock that found the queue empty: a wake-up that comes before the
        // acquire below stays in the semaphore and is not lost.
        idle_.push_back(&worker);
      } else {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) {
      job();
    } else {
      worker.woken.acquire();
    }
  }
}

}  // namespace common

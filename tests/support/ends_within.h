#pragma once
// A walk along a damaged chain that comes back on itself would hang the whole test run. A story told
// through ends_within fails when it has not ended within its time, and the run goes on with the next test.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace testing_support {

inline void ends_within(std::chrono::seconds limit, const std::function<void()>& story) {
  std::packaged_task<void()> task(story);
  std::future<void> ended = task.get_future();
  std::thread teller(std::move(task));
  if (ended.wait_for(limit) == std::future_status::timeout) {
    // The story's thread cannot be stopped from outside, so the test program ends here with a failure.
    std::fprintf(stderr, "The story did not end within %lld seconds\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  teller.join();
  ended.get();
}

}  // namespace testing_support

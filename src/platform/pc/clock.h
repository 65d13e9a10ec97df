#pragma once
// The real-time clock as DOS reads it (2Ah, 2Ch). It follows the host's local time, or a time a test
// sets, which then runs on from there.

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

struct ClockReading {
  int year = 1980;
  int month = 1;
  int day = 1;
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  ClockReading now() const;
  // From now on the clock reads this moment, and runs on from it.
  void set(const ClockReading& moment);

 private:
  std::int64_t offset_seconds_ = 0;
};

}  // namespace platform

/*
 * Keeps the time as an offset in whole seconds from the host's clock. Setting stores the
 * difference and reading adds it back before the conversion to local time, so a set clock advances
 * with the host.
 */
#include "platform/pc/clock.h"

#include <ctime>

namespace platform {

namespace {

std::int64_t host_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t seconds_of(const ClockReading& moment) {
  std::tm local{};
  local.tm_year = moment.year - 1900;
  local.tm_mon = moment.month - 1;
  local.tm_mday = moment.day;
  local.tm_hour = moment.hour;
  local.tm_min = moment.minute;
  local.tm_sec = moment.second;
  // A negative value makes mktime decide whether daylight saving time applies at that moment.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace

ClockReading Clock::now() const {
  const std::int64_t seconds = host_seconds() + offset_seconds_;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.weekday = local.tm_wday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  reading.second = local.tm_sec;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The offset holds no fractions, so the hundredths are the host's own, whatever was passed to
  // set: 567 ms past the second reads as 56.
  reading.hundredths =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000 / 10);
  return reading;
}

void Clock::set(const ClockReading& moment) {
  offset_seconds_ = seconds_of(moment) - host_seconds();
}

}  // namespace platform

/*
 * Turns numbers, day counts and packed DOS values into display text, and reads a typed short date
 * back. Dates of each kind pass through one calendar check, which yields a day number or nothing;
 * the time of day is added as a fraction of 86400 seconds. The text functions split that value
 * again, with the floor giving the date and the remainder the time. The country's settings choose
 * the field order, separators and clock.
 */
#include "browser/texts.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace browser {

std::string FormatFloat(std::string_view picture, double value) {
  const std::size_t point = picture.find('.');
  const std::string_view whole = picture.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : picture.substr(point + 1);
  const bool grouped = whole.find(',') != std::string_view::npos;
  // Only the number of zeros in the picture matters, not where they stand.
  std::size_t least_digits = 0;
  for (char c : whole) least_digits += c == '0';
  if (least_digits == 0) least_digits = 1;
  std::size_t least_decimals = 0;
  for (char c : fraction) least_decimals += c == '0';
  const std::size_t most_decimals = fraction.size();

  char buffer[64];
  // The sign is left out here and decided after rounding, from the digits that will be shown.
  std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(most_decimals), std::fabs(value));
  std::string digits = buffer;
  std::string decimals;
  if (const std::size_t dot = digits.find('.'); dot != std::string::npos) {
    decimals = digits.substr(dot + 1);
    digits.resize(dot);
  }
  while (decimals.size() > least_decimals && decimals.back() == '0') decimals.pop_back();
  while (digits.size() < least_digits) digits.insert(digits.begin(), '0');
  std::string grouped_digits;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 1234567 gets one before
    // i = 1 and i = 4, giving "1,234,567".
    if (grouped && i != 0 && (digits.size() - i) % 3 == 0) grouped_digits += ',';
    grouped_digits += digits[i];
  }
  // A value that rounds to zero gets no minus: -0.04 with "###,##0.#" gives "0".
  const bool negative = value < 0 && (digits.find_first_not_of('0') != std::string::npos ||
                                      decimals.find_first_not_of('0') != std::string::npos);
  return (negative ? "-" : "") + grouped_digits + (decimals.empty() ? "" : "." + decimals);
}

std::string FormatByteCount(std::int64_t bytes) {
  double value = static_cast<double>(bytes);
  std::string unit = " bytes";
  for (const char* larger : {"KB", "MB", "GB"}) {
    // The step up is at 1000, not 1024, which keeps the number to three digits: 1000 bytes is
    // 0.98KB and shows as "1KB". After GB there is no larger unit, so the digits grow.
    if (value < 1000) break;
    value /= 1024;
    unit = larger;
  }
  return FormatFloat("###,##0.#", value) + unit;
}

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The Windows date-time counts days from 30 December 1899.
const sys_days ORIGIN = sys_days{std::chrono::year{1899} / 12 / 30};

std::optional<DateTime> day_number(int year, int month, int day) {
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // ok() knows month lengths and leap years, so 31 April gives nothing. As an example of the
  // count, 1 January 1900 is day 2.
  if (!date.ok()) return std::nullopt;
  return static_cast<DateTime>((sys_days{date} - ORIGIN).count());
}

year_month_day civil(DateTime value) {
  // Rounding down, not toward zero, keeps a time before the origin on its own day.
  return year_month_day{ORIGIN + days{static_cast<long>(std::floor(value))}};
}

std::string digits(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

}  // namespace

DateTime today(const platform::Dos& dos) {
  const platform::ClockReading now = dos.now();
  return day_number(now.year, now.month, now.day).value_or(0);
}

DateTime encode_date_time(int year, int month, int day, int hour, int minute, int second) {
  // An impossible date counts as day 0 and the time is still added. Noon adds 43200 / 86400.0 =
  // 0.5.
  return day_number(year, month, day).value_or(0) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool valid_dos_date_time(std::uint32_t packed) {
  const platform::DosDateTime value{packed};
  // The packed bit fields have room for values such as month 15, hour 31 or minute 63, so each is
  // checked.
  return day_number(value.year(), value.month(), value.day()).has_value() && value.hour() < 24 &&
         value.minute() < 60 && value.second() < 60;
}

DateTime dos_to_date_time(std::uint32_t packed) {
  const platform::DosDateTime value{packed};
  const DateTime date = day_number(value.year(), value.month(), value.day()).value_or(0);
  return date + (value.hour() * 3600 + value.minute() * 60 + value.second()) / 86400.0;
}

std::string short_date_text(DateTime date, const CountryInfo& country) {
  const year_month_day ymd = civil(date);
  const std::string year = digits(static_cast<int>(ymd.year()), 4);
  const std::string month = digits(static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  const std::string day = digits(static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  const char s = country.date_separator;
  switch (country.date_format) {
    case 0:
      return month + s + day + s + year;
    case 1:
      return day + s + month + s + year;
    default:
      return year + s + month + s + day;
  }
}

std::string long_time_text(DateTime time, const CountryInfo& country) {
  // A fraction of a day is rarely exact in binary, so it is rounded to the nearest second. The
  // remainder keeps a value just under midnight from becoming hour 24.
  const long seconds = std::lround((time - std::floor(time)) * 86400.0) % 86400;
  int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  const char s = country.time_separator;
  std::string suffix;
  if (country.twelve_hours) {
    suffix = hour < 12 ? " AM" : " PM";
    // Hours 0 and 12 both show as 12, and 13 becomes 1, shown as "01".
    hour = hour % 12 == 0 ? 12 : hour % 12;
  }
  return digits(hour, 2) + s + digits(minute, 2) + s + digits(second, 2) + suffix;
}

std::string date_time_text(DateTime value, const CountryInfo& country) {
  return short_date_text(value, country) + " " + long_time_text(value, country);
}

std::string dos_date_time_text(std::uint32_t packed, const CountryInfo& country) {
  // Checked first because dos_to_date_time would turn an impossible date into day 0.
  if (!valid_dos_date_time(packed)) return "(Invalid)";
  return date_time_text(dos_to_date_time(packed), country);
}

std::optional<DateTime> parse_short_date(std::string_view text, const CountryInfo& country) {
  int fields[3] = {};
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      // The separator may be any single character but a digit or white space, whatever the
      // country's own is, so "31-12-1999" and "31.12.1999" read alike.
      if (at >= text.size() || std::isdigit(static_cast<unsigned char>(text[at])) ||
          std::isspace(static_cast<unsigned char>(text[at])))
        return std::nullopt;
      ++at;
    }
    const std::size_t begin = at;
    // At most four digits are taken per field, so the sum can't overflow; a fifth digit makes the
    // text fail at the next separator or at the end.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - begin < 4)
      fields[f] = fields[f] * 10 + (text[at++] - '0');
    if (at == begin) return std::nullopt;
  }
  while (at < text.size() && text[at] == ' ') ++at;
  if (at != text.size()) return std::nullopt;
  int year = 0, month = 0, day = 0;
  switch (country.date_format) {
    case 0:
      month = fields[0], day = fields[1], year = fields[2];
      break;
    case 1:
      day = fields[0], month = fields[1], year = fields[2];
      break;
    default:
      year = fields[0], month = fields[1], day = fields[2];
  }
  // 79 becomes 2079 and 80 becomes 1980. Years of 100 and more are kept as typed.
  if (year < 100) year += year < 80 ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  // The upper limit for the day depends on the month and is left to day_number.
  return day_number(year, month, day);
}

std::string lower_case(std::string_view text) {
  std::string result(text);
  // tolower needs a value in the unsigned char range; a negative char would be undefined
  // behaviour.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace browser

/*
 * Converts between dates as text and the packed date-times of DOS. date_order turns the country's
 * date format into a three-letter order, and parse_date and date_time_text both walk that order
 * letter by letter, so typed and shown dates agree. Nothing is kept between calls: the caller
 * passes country and order each time. full_stamp stands apart and works on text alone.
 */
#include "common/dates.h"

#include "common/messages.h"

namespace common {

namespace {

bool is_digit(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The month must already be 1 to 12, since it indexes the table; parse_date tests that first in
// the same condition.
int days_in_month(int month, int year) {
  constexpr int DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 != 0) return 28;  // every year divisible by 4 in 1990-2089 is a leap year
  return DAYS[month - 1];
}

}  // namespace

CountryInfo get_country_info(const platform::Process& process) {
  return process.dos().country();
}

std::string_view date_order(const CountryInfo& country) {
  constexpr std::string_view ORDERS = "MDYDMYYMD";
  // Format 1 starts at offset 3 and gives "DMY"; a format of 7 is held to 2 and gives "YMD".
  return ORDERS.substr(3 * (country.date_format <= 2 ? country.date_format : 2), 3);
}

std::uint32_t parse_date(const platform::Process& process, std::string_view text, std::size_t& position,
                         const CountryInfo& country, std::string_view order) {
  int day = 0, month = 0, year = 0;
  for (std::size_t field = 0; field < 3; ++field) {
    if (!is_digit(text, position)) invalid_parameter(process);
    int value = text[position] - '0';
    ++position;
    if (is_digit(text, position)) {
      value = 10 * value + (text[position] - '0');
      ++position;
    }
    if (field < 2) {
      if (position >= text.size() || text[position] != country.date_separator) invalid_parameter(process);
      ++position;
    }
    switch (order[field]) {
      case 'D':
        day = value;
        break;
      case 'M':
        month = value;
        break;
      default:
        // 89 becomes 2089 and 90 becomes 1990.
        year = value < 90 ? 2000 + value : 1900 + value;
    }
  }
  // A day or month too large for its bits would spill into the next field and stand for another date
  // altogether, so a typing error could select the whole drive. The year of one or two digits always
  // lies in 1990-2089.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(month, year)) invalid_parameter(process);
  // Years since 1980 from bit 9, month from bit 5, day below: 15 March 1995 gives 7680 + 96 + 15 =
  // 7791.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) + (month << 5) + day);
  // The date fills the high word and the time stays 0, so the result is midnight at the start of
  // that day.
  return (date & 0xFFFF) << 16;
}

std::string two_digits(int value) {
  // The remainder is taken before the sign is dropped, so even the lowest int can be negated.
  value %= 100;
  if (value < 0) value = -value;
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

std::string date_time_text(std::uint32_t value, const CountryInfo& country, std::string_view order) {
  if (value == 0) return std::string(15, ' ');
  const platform::DosDateTime when{value};
  std::string text;
  for (std::size_t field = 0; field < 3; ++field) {
    if (field > 0) text += country.date_separator;
    switch (order[field]) {
      case 'D':
        text += two_digits(when.day());
        break;
      case 'M':
        text += two_digits(when.month());
        break;
      default:
        text += two_digits(when.year());
    }
  }
  int hour = when.hour();
  char suffix = ' ';
  if (country.twelve_hours) {
    suffix = hour < 12 ? 'a' : 'p';
    // Hour 0 shows as 12 with 'a', 12 as 12 with 'p' and 13 as 1 with 'p'.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  text += ' ';
  text += hour < 10 ? " " + std::to_string(hour) : std::to_string(hour);
  text += country.time_separator;
  text += two_digits(when.minute());
  text += suffix;
  return text;
}

std::string full_stamp(std::string_view stamp) {
  // Guards the look at the first character; an empty stamp stays empty and sorts before any dated
  // one.
  if (stamp.empty()) return std::string(stamp);
  return (stamp[0] == '9' ? "19" : "20") + std::string(stamp);
}

}  // namespace common

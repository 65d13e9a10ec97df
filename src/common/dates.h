#pragma once
// Dates as the user types and reads them: in the country's order (month-day-year, day-month-year or
// year-month-day) with its separators, two-digit years below 90 meaning 20xx. A program takes the
// country information and the date order once at its start and hands them to these routines. Packed
// date-times are unsigned numbers (platform::DosDateTime compares them so), so 2044 sorts after 1980.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace common {

using platform::CountryInfo;

CountryInfo get_country_info(const platform::Process& process);
// "MDY", "DMY" or "YMD" for date formats 0, 1 and anything else.
std::string_view date_order(const CountryInfo& country);

// Reads day, month and year at the position, in the date order, and leaves the position just after the
// last digit. A field is two digits, or one when the second character is not a digit. A missing digit or
// separator, or a date that does not exist (month 13, 31 April, 29 February of a common year), ends the
// program with "Invalid Parameter".
std::uint32_t parse_date(const platform::Process& process, std::string_view text, std::size_t& position,
                         const CountryInfo& country, std::string_view order);

// 15 characters: date, blank, hour (blank-padded), minutes and "a", "p" or a blank; 15 blanks for 0.
std::string date_time_text(std::uint32_t value, const CountryInfo& country, std::string_view order);
// The number's last two digits, with a leading zero below 10.
std::string two_digits(int value);

// A build stamp "YY/MM/DD" as "YYYY/MM/DD", 19YY when it begins with '9', else 20YY: texts that compare
// in the order of the dates.
std::string full_stamp(std::string_view stamp);

}  // namespace common

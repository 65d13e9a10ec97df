#pragma once
// Numbers, dates and times as the browser shows them. Dates and times follow the country that DOS
// reports: its date order and separators make the short date, its clock and time separator the long
// time. The same texts are read back where the user types a date or the settings file holds one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace browser {

using platform::CountryInfo;

// FormatFloat's pictures that the browser uses: "##,###,###", "###,###,##0", "###,###", "#0.00",
// "###,##0.#" and "######0". '#' drops a digit that is not needed, '0' keeps it; ',' groups by thousands.
std::string FormatFloat(std::string_view picture, double value);

// 999 -> "999 bytes", 1536 -> "1.5KB", 1000 x 1024 -> "1MB". Wide enough for any drive's byte sums.
std::string FormatByteCount(std::int64_t bytes);

// A date as a whole day count (days since 30 December 1899, the Windows date-time's origin), and a
// date-time as days with a fraction of a day.
using DateTime = double;

// Today, without the time, from the machine's clock.
DateTime today(const platform::Dos& dos);

// Packed DOS date-times. Invalid: a month, day, hour, minute or second out of range.
DateTime encode_date_time(int year, int month, int day, int hour, int minute, int second);
bool valid_dos_date_time(std::uint32_t packed);
DateTime dos_to_date_time(std::uint32_t packed);

// The short date (digits in the country's order, four-digit year) and the long time (with seconds, and
// " AM"/" PM" on a 12-hour clock).
std::string short_date_text(DateTime date, const CountryInfo& country);
std::string long_time_text(DateTime time, const CountryInfo& country);
std::string date_time_text(DateTime value, const CountryInfo& country);
// "(Invalid)" for a packed value that is not a date and time.
std::string dos_date_time_text(std::uint32_t packed, const CountryInfo& country);
// The short date read back; two-digit years below 80 mean 20xx. Nothing for a text that is not a date.
std::optional<DateTime> parse_short_date(std::string_view text, const CountryInfo& country);

std::string lower_case(std::string_view text);

}  // namespace browser

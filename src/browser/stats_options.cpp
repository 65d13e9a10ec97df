/*
 * Keeps one working date behind two texts: an edit of either recomputes the date and rewrites the
 * other text, and the two tags record which one was edited last.
 */
#include "browser/stats_options.h"

#include <charconv>
#include <cmath>

namespace browser {

void StatsOptions::begin(DateTime status_date, DateTime today, const CountryInfo& country) {
  working_date = start_date_ = status_date;
  today_ = today;
  country_ = country;
  updating = false;
  date_tag = days_tag = 0;
  date_text = short_date_text(working_date, country_);
  date_changed(date_text);
}

void StatsOptions::date_changed(std::string_view text) {
  date_text = std::string(text);
  if (updating) return;
  const auto date = parse_short_date(text, country_);
  if (!date) return;
  working_date = *date;
  updating = true;
  // The floor drops any time of day, so a date 30 days back shows "30".
  days_text = FormatFloat("######0", today_ - std::floor(working_date));
  date_tag = 1;
  days_tag = 0;
  updating = false;
}

void StatsOptions::days_changed(std::string_view text) {
  days_text = std::string(text);
  if (updating) return;
  int days = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return;
  working_date = today_ - days;
  // While this is set, a change reported back for the other field only stores its text.
  updating = true;
  date_text = short_date_text(working_date, country_);
  days_tag = 1;
  date_tag = 0;
  updating = false;
}

void StatsOptions::spin_up() {
  // Stepping counts as typing a date, so date_tag becomes 1.
  date_changed(short_date_text(working_date + 1, country_));
}

void StatsOptions::spin_down() {
  date_changed(short_date_text(working_date - 1, country_));
}

}  // namespace browser

#pragma once
// The Stats Options dialog's logic: a date field and a days field that follow each other, so that a
// user who last typed a date gets a fixed status date, and one who last typed a number of days gets one
// relative to today. The widgets copy the texts into the edit fields and pass the user's edits back.

#include <string>
#include <string_view>

#include "browser/texts.h"

namespace browser {

class StatsOptions {
 public:
  // label2click's start: the working date from the window, the date field filled (and the days with it).
  void begin(DateTime status_date, DateTime today, const CountryInfo& country);
  // Edit1Change and Edit2Change; a text that does not convert changes nothing.
  void date_changed(std::string_view text);
  void days_changed(std::string_view text);
  void spin_up();
  void spin_down();
  // After OK: whether the working date changed; the status date is then working_date, fixed or not.
  bool changed() const { return working_date != start_date_; }
  bool fixed() const { return date_tag == 1; }

  DateTime working_date = 0;
  std::string date_text, days_text;
  int date_tag = 0, days_tag = 0;
  bool updating = false;

 private:
  DateTime start_date_ = 0;
  DateTime today_ = 0;
  CountryInfo country_;
};

}  // namespace browser

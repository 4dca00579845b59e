// The commercial calendar of the suite's billing: 360-day years of twelve 30-day months.
//
// Contributions and prorations are billed on commercial days: the 31st of a month is not
// counted, and where a concept asks for it February counts as 30 days. The policies count
// days only through these functions, so the rule lives in one place.
#pragma once

#include <cstdint>
#include <string>

#include "liqcnv/records.hpp"

namespace liqcnv::calendar {

bool leap_year(int year);

// The first day of the date's month (0 for the zero date).
Date first_of_month(Date d);

// The day of the month on the commercial calendar: 1 to 30, the 31st counting as the 30th.
int commercial_day(Date d);

// The date, or the day before when it is a 31st: the last day a commercial month counts.
Date without_31st(Date d);

// When d is the last day of February, the days February lacks to 30 (2 in a common year, 1 in
// a leap year); 0 for any other date.
int february_missing_days(Date d);

// Commercial days from a to b, both counted: whole years of 360 days, months of 30, the days of
// the month as commercial_day gives them. The days February lacks are not added (a caller that
// counts February as 30 days adds february_missing_days of the last day).
int64_t commercial_days(Date a, Date b);

// The year and the two-digit month as one text ("202403"): months compare as texts in this form.
std::string year_month(Date d);
std::string year_month(int year, int month);

// The month before the date's month: its first day and its last day, the last limited to the
// 30th (March 2021 gives 1 to 28 February 2021; January 2024 gives 1 to 30 December 2023).
void previous_month(Date d, Date* first, Date* last);

}  // namespace liqcnv::calendar

// The commercial calendar: 360-day years, 30-day months, February as 30 days on request.
#include "liqcnv/calendar.hpp"

#include <algorithm>
#include <cstdio>

#include "liqcnv/decimal.hpp"

namespace liqcnv::calendar {

bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

Date first_of_month(Date d) {
    if (d <= 0) return 0;
    return make_date(year_of(d), month_of(d), 1);
}

int commercial_day(Date d) {
    return std::min(day_of(d), 30);
}

Date without_31st(Date d) {
    return day_of(d) > 30 ? d - 1 : d;
}

// Days short of 30 when d is the last day of February: 2 for the 28th, 1 for the 29th, 0 for other
// dates.
int february_missing_days(Date d) {
    if (d <= 0 || month_of(d) != 2 || day_of(d) != last_day_of_month(d)) return 0;
    return 30 - day_of(d);
}

// Both ends count, hence the + 1: 15 January to 14 March is 60 - 1 + 1 = 60. A 31st counts as the
// 30th, but 1 to 28 February stays 28.
int64_t commercial_days(Date a, Date b) {
    return (static_cast<int64_t>(year_of(b)) - year_of(a)) * 360 +
           (static_cast<int64_t>(month_of(b)) - month_of(a)) * 30 +
           (commercial_day(b) - commercial_day(a)) + 1;
}

std::string year_month(int year, int month) {
    // Two ints of up to 11 characters plus the terminator need 23 bytes.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%d%02d", year, month);
    return buf;
}

std::string year_month(Date d) {
    return year_month(year_of(d), month_of(d));
}

void previous_month(Date d, Date* first, Date* last) {
    if (d <= 0) {
        *first = *last = 0;
        return;
    }
    // Stepping back from the 1st crosses year ends: any January date gives 31 December, stored in
    // *last as the 30th.
    const Date day_before = first_of_month(d) - 1;
    *first = first_of_month(day_before);
    *last = make_date(year_of(day_before), month_of(day_before), commercial_day(day_before));
}

}  // namespace liqcnv::calendar

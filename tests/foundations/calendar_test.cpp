// The commercial calendar: 30-day months, February's missing days, the previous month.
#include "liqcnv/calendar.hpp"

#include <gtest/gtest.h>

#include "liqcnv/decimal.hpp"

using namespace liqcnv;

namespace {
Date d(int y, int m, int day) {
    return make_date(y, m, day);
}
}  // namespace

TEST(CommercialCalendar, LeapYearsAndFebruary) {
    EXPECT_TRUE(calendar::leap_year(2024));
    EXPECT_TRUE(calendar::leap_year(2000));
    EXPECT_FALSE(calendar::leap_year(1900));
    EXPECT_FALSE(calendar::leap_year(2021));
    EXPECT_EQ(calendar::february_missing_days(d(2021, 2, 28)), 2);
    EXPECT_EQ(calendar::february_missing_days(d(2024, 2, 29)), 1);
    EXPECT_EQ(calendar::february_missing_days(d(2024, 2, 28)), 0);  // not the last day
    EXPECT_EQ(calendar::february_missing_days(d(2021, 2, 15)), 0);
    EXPECT_EQ(calendar::february_missing_days(d(2021, 3, 31)), 0);
    EXPECT_EQ(calendar::february_missing_days(0), 0);
}

TEST(CommercialCalendar, TheThirtyFirstIsNotCounted) {
    EXPECT_EQ(calendar::without_31st(d(2024, 3, 31)), d(2024, 3, 30));
    EXPECT_EQ(calendar::without_31st(d(2024, 4, 30)), d(2024, 4, 30));
    EXPECT_EQ(calendar::commercial_day(d(2024, 3, 31)), 30);
    EXPECT_EQ(calendar::commercial_day(d(2024, 2, 29)), 29);
    EXPECT_EQ(calendar::first_of_month(d(2024, 3, 16)), d(2024, 3, 1));
}

TEST(CommercialCalendar, DaysBetweenTwoDates) {
    struct Case {
        Date a, b;
        int64_t days;
    } cases[] = {
        {d(2021, 1, 1), d(2021, 12, 31), 360},  // a year
        {d(2021, 3, 1), d(2021, 3, 31), 30},    // a month of 31 days
        {d(2021, 3, 16), d(2021, 3, 31), 15},   // its second fortnight
        {d(2021, 2, 1), d(2021, 2, 28), 28},    // February as it is
        {d(2020, 7, 1), d(2022, 6, 30), 720},   // across years
        {d(2021, 3, 10), d(2021, 3, 10), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendar::commercial_days(c.a, c.b), c.days)
            << date_dmy(c.a) << " " << date_dmy(c.b);
}

TEST(CommercialCalendar, PreviousMonthEndsOnTheThirtiethAtMost) {
    struct Case {
        Date in, first, last;
    } cases[] = {
        {d(2021, 3, 1), d(2021, 2, 1), d(2021, 2, 28)},
        {d(2024, 3, 15), d(2024, 2, 1), d(2024, 2, 29)},
        {d(2024, 1, 1), d(2023, 12, 1), d(2023, 12, 30)},
        {d(2021, 8, 1), d(2021, 7, 1), d(2021, 7, 30)},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        Date first = -1, last = -1;
        calendar::previous_month(c.in, &first, &last);
        EXPECT_EQ(first, c.first) << date_dmy(c.in);
        EXPECT_EQ(last, c.last) << date_dmy(c.in);
    }
    EXPECT_EQ(calendar::year_month(d(2021, 7, 4)), "202107");
    EXPECT_EQ(calendar::year_month(2021, 7), "202107");
}

TEST(Quotient, ZeroDivisorGivesZero) {
    EXPECT_EQ(quotient(960, 240), 4);
    EXPECT_EQ(quotient(960, 0), 0);
    EXPECT_EQ(quotient(0, 0), 0);
    EXPECT_EQ(quotient(1e308, 1e-308), 0);  // not finite
}

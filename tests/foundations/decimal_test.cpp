// Decimal reading and rounding, number text and the calendar.
#include "liqcnv/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "liqcnv/trace.hpp"

using namespace liqcnv;

TEST(Rounding, HalfAwayFromZeroFromTheShortestDecimal) {
    struct Case {
        double v;
        int exp10;
        double want;
    } cases[] = {
        {2.675, -2, 2.68},  // binary 2.67499999... rounds up from its decimal form
        {1.005, -2, 1.01},      {-2.675, -2, -2.68}, {1234.56, 0, 1235},  {1234.5, 0, 1235},
        {-1234.5, 0, -1235},    {1234.56, 1, 1230},  {1234.56, 2, 1200},  {1234.56, 3, 1000},
        {1234.56, -2, 1234.56}, {1500, 3, 2000},     {1499.999, 3, 1000}, {999.5, 0, 1000},
        {0.004, -2, 0},         {0.005, -2, 0.01},   {49.99, 2, 0},       {50, 2, 100},
        {-0.4, 0, 0},           {1e20, 3, 1e20},     {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_decimal(c.v, c.exp10), c.want) << c.v << " to 10^" << c.exp10;
    EXPECT_FALSE(std::signbit(round_decimal(-0.4, 0)));  // no negative zero in a row
    EXPECT_TRUE(std::isnan(round_decimal(std::nan(""), 0)));
}

TEST(DecimalValue, ReadsNumbersAndScalesInDecimal) {
    EXPECT_EQ(decimal_value("12345", 4), 1.2345);
    EXPECT_EQ(decimal_value(" 150050 ", 2), 1500.5);
    EXPECT_EQ(decimal_value("-12.5"), -12.5);
    EXPECT_EQ(decimal_value("+7"), 7);
    EXPECT_EQ(decimal_value(".5"), 0.5);
    EXPECT_EQ(decimal_value("1", 3), 0.001);
    EXPECT_EQ(decimal_value("3"), 3);
    for (const char* bad : {"", "   ", "abc", "12abc", "1.2.3", "-", ".", "1,5", "1e3"})
        EXPECT_EQ(decimal_value(bad), 0) << '"' << bad << '"';
}

TEST(Num, PlainShortestText) {
    EXPECT_EQ(num(150.0), "150");
    EXPECT_EQ(num(0.1), "0.1");
    EXPECT_EQ(num(1234.56), "1234.56");
    EXPECT_EQ(num(-5.0), "-5");
    EXPECT_EQ(num(-0.0), "0");
    EXPECT_EQ(num(1e20), "100000000000000000000");
    EXPECT_EQ(num(int64_t{42}), "42");
}

TEST(Calendar, DatesAreDayCountsThatPrintDayMonthYear) {
    Date d = make_date(2024, 2, 29);
    EXPECT_GT(d, 0);
    EXPECT_EQ(make_date(2024, 3, 1) - d, 1);
    EXPECT_EQ(day_of(d), 29);
    EXPECT_EQ(month_of(d), 2);
    EXPECT_EQ(year_of(d), 2024);
    EXPECT_EQ(last_day_of_month(d), 29);
    EXPECT_EQ(last_day_of_month(make_date(2023, 2, 10)), 28);
    EXPECT_EQ(make_date(2024, 13, 1), make_date(2025, 1, 1));  // month overflow
    EXPECT_EQ(make_date(2024, 3, 0), d);                       // day 0: the day before
    EXPECT_EQ(make_date(1801, 1, 1), 4);
    EXPECT_EQ(date_dmy(d), "29.02.2024");
    EXPECT_EQ(date_dmy(d, '/'), "29/02/2024");
    EXPECT_EQ(date_dmy(0), "00.00.0000");
    bool ok = false;
    EXPECT_EQ(from_iso("2024-02-29", &ok), d);
    EXPECT_TRUE(ok);
    EXPECT_EQ(to_iso(d), "2024-02-29");
    for (const char* bad : {"2024-02-30", "29.02.2024", "hello", "2024-2-9"}) {
        from_iso(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
    EXPECT_EQ(from_iso("", &ok), 0);
    EXPECT_TRUE(ok);
}

TEST(TraceCat, JoinsLabelsAndValues) {
    Text<4> c{"01  "};
    EXPECT_EQ(trace::cat(" Concepto ", c, " VALOR ", 1234.5, " N ", 3, " F ",
                         trace::D{make_date(2024, 1, 31)}),
              " Concepto 01 VALOR 1234.5 N 3 F 31.01.2024");
}

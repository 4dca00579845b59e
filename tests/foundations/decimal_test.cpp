// Decimal reading and rounding, number text and the calendar.
#include "liqcnv/decimal.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "liqcnv/trace.hpp"

using namespace liqcnv;

// exp10 is the power of ten of the last digit kept: -2 keeps cents, 0 whole units, 2 hundreds. So
// 49.99 to 10^2 is 0, while 50 is half a step and becomes 100.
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
    // EXPECT_EQ above takes -0.0 and 0.0 as equal, so the sign of a zero result needs its own
    // check; NaN equals nothing, hence isnan.
    EXPECT_FALSE(std::signbit(round_decimal(-0.4, 0)));  // no negative zero in a row
    EXPECT_TRUE(std::isnan(round_decimal(std::nan(""), 0)));
}

namespace {

// The rule itself, on the digits: the shortest decimal of v rounded half away from zero at
// 10^exp10, read back by strtod.
double rounded_by_the_digits(double v, int exp10) {
    char buf[64];
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double: 2.675 becomes "2.675e+00". The sign is left out here and put back at the end.
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string s(buf, r.ptr);
    const auto e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    // The power of ten of the last digit: "2.675e+00" gives digits 2675 and 0 - 3 = -3.
    const int exp = std::stoi(s.substr(e + 1)) - static_cast<int>(digits.size() - 1);
    // No digit lies below the step, so v is already a multiple of it and must come back bit for
    // bit.
    if (exp >= exp10) return v;
    const int drop = exp10 - exp;
    std::string keep = "0";
    // With more digits to drop than there are, the value is under a tenth of the step and keep
    // stays "0": 0.00005 to 10^-2 drops 3 digits of 1.
    if (drop <= static_cast<int>(digits.size())) {
        keep = digits.substr(0, digits.size() - static_cast<std::size_t>(drop));
        if (keep.empty()) keep = "0";
        // The first dropped digit alone decides. 2675 with one digit dropped keeps 267, and the 5
        // makes it 268; 50 to 10^2 has the single digit 5, so "0" becomes "1", read back as 1e2.
        if (digits[digits.size() - static_cast<std::size_t>(drop)] >= '5') {
            int i = static_cast<int>(keep.size()) - 1;
            // The carry runs left through the nines. 999.5 to 10^0 keeps 999, which turns to 000
            // with i at -1, and the 1 put in front makes 1000.
            while (i >= 0 && keep[static_cast<std::size_t>(i)] == '9')
                keep[static_cast<std::size_t>(i--)] = '0';
            if (i < 0)
                keep.insert(keep.begin(), '1');
            else
                ++keep[static_cast<std::size_t>(i)];
        }
    }
    // Reading "268e-2" rounds to a double once; multiplying 268 by a power of ten could round
    // again and miss the last bit.
    const double out = std::strtod((keep + "e" + std::to_string(exp10)).c_str(), nullptr);
    return out == 0.0 ? 0.0 : std::signbit(v) ? -out : out;
}

}  // namespace

// Whatever path the rounding takes, it is the rule's: values of two decimals, halves of every
// step written in decimal (2.675, 1.005), values next to them, and values of every size.
TEST(Rounding, EveryValueRoundsAsItsDigitsDo) {
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 gen(20240131);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        const double cents = static_cast<double>(static_cast<int64_t>(gen() % 2000000000)) - 1e9;
        values.push_back(cents / 100);                             // two decimals
        // For cents = 267 this is 2675 / 1000. Both are exact whole numbers, so the single
        // division yields the double nearest to 2.675.
        values.push_back((cents * 10 + 5) / 1000);                 // a half of a cent
        values.push_back(std::nextafter(cents / 100 + 0.005, 0));  // next to one
        // The shift leaves 53 bits, which a double holds exactly, and the scaling by 2^0 down to
        // 2^-79 spreads the sizes from about 9e15 to tiny fractions.
        values.push_back(
            std::ldexp(static_cast<double>(gen() >> 11), -static_cast<int>(gen() % 80)));
    }
    for (double v : {0.5, 1.5, 2.5, -2.5, 49.5, 50.0, 150.0, 250.0, 1e15, 123456.5, 0.00005})
        values.push_back(v);
    for (double v : values)
        for (int exp10 = -4; exp10 <= 6; ++exp10) {
            const double want = rounded_by_the_digits(v, exp10);
            const double got = round_decimal(v, exp10);
            // Comparing bytes also tells -0.0 from 0.0 and catches a difference in the last bit.
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << std::setprecision(17) << v << " to 10^" << exp10 << ": " << got << " for "
                << want;
        }
}

// Numbers read in decimal are the nearest double to the decimal, as strtod reads it.
TEST(DecimalValue, ReadsAsStrtodReads) {
    std::mt19937_64 gen(7);
    for (int i = 0; i < 20000; ++i) {
        // Up to 16 digits, so some exceed 2^53 and are not exact as a whole double.
        const std::string digits = std::to_string(gen() % 10000000000000000ull);
        // The point may fall before the first digit or after the last, so ".123" and "123." are
        // both read.
        const int point = static_cast<int>(gen() % (digits.size() + 1));
        const std::string text = (i % 2 ? "-" : "") + digits.substr(0, point) + "." +
                                 digits.substr(static_cast<std::size_t>(point));
        const int pow10 = static_cast<int>(gen() % 7);
        // The scale goes into the text as an exponent, so strtod rounds once; dividing its result
        // by 10^pow10 would round twice.
        double want = std::strtod((text + "e-" + std::to_string(pow10)).c_str(), nullptr);
        // True for -0.0 as well, which becomes 0.0: a text such as "-0." must read as positive
        // zero.
        if (want == 0.0) want = 0.0;
        const double got = decimal_value(text, pow10);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " / 10^" << pow10;
    }
}

TEST(DecimalValue, ReadsNumbersAndScalesInDecimal) {
    EXPECT_EQ(decimal_value("12345", 4), 1.2345);
    EXPECT_EQ(decimal_value(" 150050 ", 2), 1500.5);
    EXPECT_EQ(decimal_value("-12.5"), -12.5);
    EXPECT_EQ(decimal_value("+7"), 7);
    EXPECT_EQ(decimal_value(".5"), 0.5);
    EXPECT_EQ(decimal_value("1", 3), 0.001);
    EXPECT_EQ(decimal_value("3"), 3);
    // A malformed text gives 0 as a whole: "12abc" is not read as 12, and an exponent, as in
    // "1e3", is refused.
    for (const char* bad : {"", "   ", "abc", "12abc", "1.2.3", "-", ".", "1,5", "1e3"})
        EXPECT_EQ(decimal_value(bad), 0) << '"' << bad << '"';
}

// Whole values print without a point, large ones without an exponent, and negative zero without
// its sign.
TEST(Num, PlainShortestText) {
    EXPECT_EQ(num(150.0), "150");
    EXPECT_EQ(num(0.1), "0.1");
    EXPECT_EQ(num(1234.56), "1234.56");
    EXPECT_EQ(num(-5.0), "-5");
    EXPECT_EQ(num(-0.0), "0");
    EXPECT_EQ(num(1e20), "100000000000000000000");
    EXPECT_EQ(num(int64_t{42}), "42");
}

// Since 1 January 1801 is day 4, counting back would make day 0 a date in 1800, yet 0 prints as
// "00.00.0000": it stands for no date.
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
    // ok is true on entry to the loop and false after it, so from_iso has to write it on success
    // as well as on failure.
    for (const char* bad : {"2024-02-30", "29.02.2024", "hello", "2024-2-9"}) {
        from_iso(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
    EXPECT_EQ(from_iso("", &ok), 0);
    EXPECT_TRUE(ok);
}

// The trailing blanks of the fixed-width text are dropped in the join, and a date prints as
// day.month.year when wrapped in trace::D.
TEST(TraceCat, JoinsLabelsAndValues) {
    Text<4> c{"01  "};
    EXPECT_EQ(trace::cat(" Concepto ", c, " VALOR ", 1234.5, " N ", 3, " F ",
                         trace::D{make_date(2024, 1, 31)}),
              " Concepto 01 VALOR 1234.5 N 3 F 31.01.2024");
}

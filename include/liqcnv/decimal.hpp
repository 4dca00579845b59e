// Decimal reading and rounding, calendar and clock helpers.
//
// Amounts are doubles, but parameter texts are scaled and results are rounded in decimal, from
// the shortest text that reads back as the same double, so that 2.675 rounds to 2.68 and a
// parameter "12345" divided by 10000 is exactly the double nearest 1.2345.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "liqcnv/records.hpp"

namespace liqcnv {

// Reads a text as a decimal number ("  -12.5 "); empty or not a number gives 0.
// The value is divided by 10^pow10 in decimal before it becomes a double.
double decimal_value(std::string_view text, int pow10 = 0);
// True when the text is a decimal number as decimal_value reads it.
bool is_decimal(std::string_view text);

// A stored column value read as a number, whole: blanks around, an optional sign, digits with
// an optional fraction and exponent ("1.5e3"). False for anything else ("1234,5", "12abc", "")
// and for NaN and infinities, so that neither a guess nor a non-finite value becomes an amount.
bool read_real(std::string_view text, double* v);
// The same for a whole number that fits 64 bits (" -12 "; not "2.5").
bool read_integer(std::string_view text, int64_t* v);

// Rounds v to a multiple of 10^exp10 (exp10 = 0, 1, 2, 3 or -2 ...), half away from zero,
// from the shortest decimal form of v. NaN and infinities come back unchanged.
double round_decimal(double v, int exp10);

// v in whole hundredths, rounded once to the cent as round_decimal rounds. False for a value
// that is not finite or lies beyond ±9 × 10^13, where a double no longer holds every cent.
bool hundredths(double v, int64_t* out);

// num / den, or 0 when den is 0 or the quotient is not finite: a payroll type without hours or
// days, or a month without days, yields no amount instead of an infinity in a stored row.
double quotient(double num, double den);

// Plain text of a number: shortest round-trip form, fixed notation, no trailing ".0".
std::string num(double v);
std::string num(int64_t v);

// Calendar on standard dates.
Date make_date(int year, int month, int day);  // normalises month and day overflow
int day_of(Date d);
int month_of(Date d);
int year_of(Date d);
int last_day_of_month(Date d);                  // the number of the month's last day
Date from_iso(std::string_view iso, bool* ok);  // "YYYY-MM-DD" (a time part is ignored)
std::string to_iso(Date d);                     // "" for 0
std::string date_dmy(Date d, char sep = '.');   // "31.01.2024"; 0 gives "00.00.0000"

// d plus n days, kept within the calendar: 0 (before any date) to 31.12.9999, so that day
// arithmetic on a stored parameter of any size has a defined result.
Date add_days(Date d, int64_t n);

// Clock: hundredths of a second since local midnight; today as a standard date.
int64_t clock_hundredths();
Date today();

}  // namespace liqcnv

// Numbers and dates as the reader's language writes them.
#include "forms/numbers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "liqcnv/decimal.hpp"
#include "program/language.hpp"

namespace liqcnv::cli {

char decimal_point() {
    // Colombia writes a point between thousands and a comma before the decimals.
    return language() == Language::Spanish ? ',' : '.';
}

// Works on the magnitude in integers, so no digit is lost to floating point: 123456789 with 2
// decimals gives unit 100, fraction 89 and whole 1234567, written "1,234,567.89" when grouped in
// English.
std::string number_text(int64_t scaled, int decimals, bool grouped) {
    const char point = grouped ? decimal_point() : '.';
    const char thousands = point == ',' ? '.' : ',';
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const bool neg = scaled < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart and negating it
    // as signed would overflow.
    const uint64_t a = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    // Written from the right, digit by digit: a table of a period prints a million of them.
    char buf[64];
    char* p = buf + sizeof buf;
    uint64_t fraction = a % unit, whole = a / unit;
    if (decimals > 0) {
        // Runs once per decimal whatever the fraction is, so leading zeros stay: 5 hundredths come
        // out as "05", not "5".
        for (int i = 0; i < decimals; ++i, fraction /= 10)
            *--p = static_cast<char>('0' + fraction % 10);
        *--p = point;
    }
    int digits = 0;
    // The body runs before the test, so an amount below one unit still gets its "0" before the
    // point, as in "0.05".
    do {
        if (grouped && digits && digits % 3 == 0) *--p = thousands;
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
        ++digits;
    } while (whole);
    if (neg) *--p = '-';
    return std::string(p, buf + sizeof buf);
}

std::string cents_text(int64_t cents, bool grouped) {
    return number_text(cents, 2, grouped);
}

std::string signed_cents_text(int64_t cents) {
    return (cents > 0 ? "+" : "") + cents_text(cents, true);
}

std::string decimal_text(double v, int decimals) {
    // The rounded figure is scaled to whole units for number_text: 12.5 with 1 decimal becomes 125
    // and prints as "12.5".
    return number_text(std::llround(round_decimal(v, -decimals) * std::pow(10.0, decimals)),
                       decimals, true);
}

std::string date_text(Date d) {
    if (d <= 0) return "";
    return language() == Language::Spanish ? date_dmy(d, '/') : to_iso(d);
}

std::string local_minutes_text(const std::string& iso) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // All six fields must be read; what follows the seconds, such as a fraction or "Z", is not
    // looked at.
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6)
        return iso;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // timegm takes the fields as UTC, where mktime would take them as local time and shift the
    // result by the zone's offset.
    const std::time_t t = ::timegm(&tm);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return iso;
    const Date day = make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return fmt::format("{} {:02}:{:02}", date_text(day), local.tm_hour, local.tm_min);
}

std::string timestamp_text(const std::string& iso) {
    // YYYY-MM-DDTHH:MM:SS, then fractions and the zone.
    if (iso.size() < 19 || iso[10] != 'T') return iso;
    const std::string time = iso.substr(11, 8);
    if (language() != Language::Spanish) return iso.substr(0, 10) + " " + time;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + time;
}

}  // namespace liqcnv::cli

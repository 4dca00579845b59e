// Decimal reading and rounding on digit strings, calendar arithmetic and the clock.
#include "liqcnv/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "liqcnv/text.hpp"

namespace liqcnv {

namespace {

// A decimal as sign, digits and the position of the decimal point: value = digits * 10^exp.
struct Dec {
    bool neg = false;
    std::string digits;  // no leading zeros beyond one
    int exp = 0;
};

bool parse_dec(std::string_view t, Dec& d) {
    t = trim(t);
    if (t.empty()) return false;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') d.neg = (t[i++] == '-');
    bool any = false, point = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            d.digits += c;
            if (point) --d.exp;
            any = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return any;
}

double dec_to_double(const Dec& d) {
    // Up to 15 digits and a power of ten a double holds exactly: one multiplication or division
    // of two exact values, which IEEE rounds as strtod does (parameters are such numbers).
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d.digits.size() <= 15 && d.exp >= -22 && d.exp <= 22) {
        uint64_t n = 0;
        for (char c : d.digits) n = n * 10 + static_cast<uint64_t>(c - '0');
        const double m = static_cast<double>(n);
        const double v = d.exp >= 0 ? m * kExact[d.exp] : m / kExact[-d.exp];
        return d.neg ? -v : v;
    }
    std::string s = (d.neg ? "-" : "") + (d.digits.empty() ? std::string("0") : d.digits) + "e" +
                    std::to_string(d.exp);
    return std::strtod(s.c_str(), nullptr);
}

// Exact decimal digits of the shortest representation of v.
Dec dec_of(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    Dec d;
    std::size_t e = s.find('e');
    std::string_view mant = s.substr(0, e);
    int ex = std::atoi(std::string(s.substr(e + 1)).c_str());
    if (!mant.empty() && mant[0] == '-') {
        d.neg = true;
        mant.remove_prefix(1);
    }
    int frac = 0;
    bool point = false;
    for (char c : mant) {
        if (c == '.') {
            point = true;
            continue;
        }
        d.digits += c;
        if (point) ++frac;
    }
    d.exp = ex - frac;
    return d;
}

}  // namespace

bool is_decimal(std::string_view text) {
    Dec d;
    return parse_dec(text, d);
}

namespace {

// The text without blanks around and without a leading "+" (which from_chars refuses).
std::string_view number_text(std::string_view text) {
    text = trim(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

}  // namespace

bool read_real(std::string_view text, double* v) {
    text = number_text(text);
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *v, std::chars_format::general);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(*v);
}

bool read_integer(std::string_view text, int64_t* v) {
    text = number_text(text);
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, *v);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

double decimal_value(std::string_view text, int pow10) {
    Dec d;
    if (!parse_dec(text, d)) return 0.0;
    d.exp -= pow10;
    double v = dec_to_double(d);
    return v == 0.0 ? 0.0 : v;  // no negative zero
}

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kPow10i[] = {1ull,
                                10ull,
                                100ull,
                                1000ull,
                                10000ull,
                                100000ull,
                                1000000ull,
                                10000000ull,
                                100000000ull,
                                1000000000ull,
                                10000000000ull,
                                100000000000ull,
                                1000000000000ull,
                                10000000000000ull,
                                100000000000000ull,
                                1000000000000000ull,
                                10000000000000000ull,
                                100000000000000000ull,
                                1000000000000000000ull};

// The rounding of round_decimal on whole numbers, for the usual case: every row written rounds
// its value. The shortest digits of v (at most 17) as one integer; the kept digits, rounded half
// away from zero, times the step, as one multiplication or division of two exact doubles, which
// IEEE rounds as strtod rounds the decimal. False where that does not hold (the caller takes the
// digit strings).
bool round_fast(double v, int exp10, double* out) {
    if (exp10 < -22 || exp10 > 22) return false;
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const char* p = buf;
    uint64_t digits = 0;
    int n = 0, ex = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits = digits * 10 + static_cast<uint64_t>(*p - '0'), ++n;
    if (p == r.ptr || std::from_chars(p + 1 + (p[1] == '+'), r.ptr, ex).ec != std::errc())
        return false;
    const int exp = ex - (n - 1);  // v = digits * 10^exp
    if (exp >= exp10) {
        *out = v;  // already a multiple of the step
        return true;
    }
    const int drop = exp10 - exp;
    uint64_t keep = 0;
    if (drop <= n) {
        keep = digits / kPow10i[drop];
        if (digits / kPow10i[drop - 1] % 10 >= 5) ++keep;
    }
    if (keep > (1ull << 53)) return false;
    const double m = static_cast<double>(keep);
    const double a = exp10 >= 0 ? m * kPow10[exp10] : m / kPow10[-exp10];
    *out = a == 0.0 ? 0.0 : std::signbit(v) ? -a : a;
    return true;
}

// The rounding of round_decimal where one IEEE operation decides it, without the digits: the
// value scaled to the step, q, is far (1e-5) from a half, so that neither the error of the
// scaling nor the distance of v from its shortest decimal (both below 5e-7 while |q| < 2^31 and
// the step is 10^-4 to 10^6) can move the digit rounded. The result, k steps, is made as the
// digit path makes it: k times the step, exact, or k divided by its inverse, correctly rounded.
bool round_binary(double v, int exp10, double* out) {
    if (exp10 < -4 || exp10 > 6) return false;
    const double step = kPow10[exp10 < 0 ? -exp10 : exp10];
    const double q = std::fabs(exp10 >= 0 ? v / step : v * step);
    if (!(q < 2147483648.0)) return false;
    const double whole = std::floor(q), frac = q - whole;
    if (std::fabs(frac - 0.5) < 1e-5) return false;
    const double k = frac > 0.5 ? whole + 1 : whole;
    const double a = exp10 >= 0 ? k * step : k / step;
    *out = a == 0.0 ? 0.0 : std::signbit(v) ? -a : a;
    return true;
}

}  // namespace

double round_decimal(double v, int exp10) {
    if (!std::isfinite(v) || v == 0.0) return v == 0.0 ? 0.0 : v;
    if (double out = 0; round_binary(v, exp10, &out)) return out;
    if (double out = 0; round_fast(v, exp10, &out)) return out;
    Dec d = dec_of(v);
    if (d.exp >= exp10) return v;  // already a multiple of the step
    // Number of trailing digits to drop.
    int drop = exp10 - d.exp;
    std::string keep;
    int first_dropped = 0;
    if (drop > static_cast<int>(d.digits.size())) {
        keep = "0";
        first_dropped = 0;
    } else {
        keep = d.digits.substr(0, d.digits.size() - static_cast<std::size_t>(drop));
        first_dropped = d.digits[d.digits.size() - static_cast<std::size_t>(drop)] - '0';
        if (keep.empty()) keep = "0";
    }
    if (first_dropped >= 5) {  // half away from zero: work on the magnitude
        int i = static_cast<int>(keep.size()) - 1;
        while (i >= 0 && keep[static_cast<std::size_t>(i)] == '9')
            keep[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            keep.insert(keep.begin(), '1');
        else
            ++keep[static_cast<std::size_t>(i)];
    }
    Dec r{d.neg, keep, exp10};
    double out = dec_to_double(r);
    return out == 0.0 ? 0.0 : out;
}

bool hundredths(double v, int64_t* out) {
    if (!std::isfinite(v)) return false;
    const double r = round_decimal(v, -2) * 100.0;
    if (std::fabs(r) > 9.0e15) return false;
    *out = std::llround(r);
    return true;
}

double quotient(double num, double den) {
    if (den == 0) return 0;
    double q = num / den;
    return std::isfinite(q) ? q : 0;
}

std::string num(double v) {
    if (v == 0.0) return "0";
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string num(int64_t v) {
    return std::to_string(v);
}

// ---- calendar ----

namespace {
using namespace std::chrono;
// Day 0 of the standard date.
constexpr sys_days epoch = sys_days(year{1800} / December / 28);
}  // namespace

Date make_date(int y, int m, int d) {
    int m0 = m - 1;
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    sys_days first = sys_days(year{y} / month{static_cast<unsigned>(m0 + 1)} / 1);
    return static_cast<Date>((first - epoch).count() + (d - 1));
}

static year_month_day ymd(Date d) {
    return year_month_day(epoch + days{d});
}

int day_of(Date d) {
    return d <= 0 ? 0 : static_cast<int>(static_cast<unsigned>(ymd(d).day()));
}
int month_of(Date d) {
    return d <= 0 ? 0 : static_cast<int>(static_cast<unsigned>(ymd(d).month()));
}
int year_of(Date d) {
    return d <= 0 ? 0 : static_cast<int>(ymd(d).year());
}

int last_day_of_month(Date d) {
    if (d <= 0) return 0;
    auto x = ymd(d);
    return static_cast<int>(static_cast<unsigned>((x.year() / x.month() / last).day()));
}

namespace {

// "YYYY-MM-DD" of the calendar from 1801 (what follows a blank or a "T" is ignored), trimmed.
Date parse_iso(std::string_view s, bool* ok) {
    int y = 0, m = 0, d = 0;
    auto rd = [&](std::size_t at, std::size_t n, int& out) {
        if (s.size() < at + n) return false;
        auto r = std::from_chars(s.data() + at, s.data() + at + n, out);
        return r.ec == std::errc() && r.ptr == s.data() + at + n;
    };
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !rd(0, 4, y) || !rd(5, 2, m) ||
        !rd(8, 2, d) || (s.size() > 10 && s[10] != ' ' && s[10] != 'T')) {
        *ok = false;
        return 0;
    }
    year_month_day x{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!x.ok() || y < 1801) {
        *ok = false;
        return 0;
    }
    return static_cast<Date>((sys_days(x) - epoch).count());
}

}  // namespace

Date from_iso(std::string_view s, bool* ok) {
    s = trim(s);
    *ok = true;
    if (s.empty()) return 0;
    // Rows carry the same few dates over and over: the last two read are answered again.
    struct Seen {
        char text[16];
        std::size_t size = 0;
        Date date = 0;
    };
    thread_local Seen seen[2];
    thread_local int next_seen = 0;
    for (const Seen& e : seen)
        if (e.size == s.size() && std::memcmp(e.text, s.data(), s.size()) == 0) return e.date;
    const Date d = parse_iso(s, ok);
    if (*ok && s.size() <= sizeof seen[0].text) {
        Seen& e = seen[next_seen];
        next_seen ^= 1;
        std::memcpy(e.text, s.data(), s.size());
        e.size = s.size();
        e.date = d;
    }
    return d;
}

Date add_days(Date d, int64_t n) {
    static const Date last = make_date(9999, 12, 31);
    const int64_t r = static_cast<int64_t>(d) + std::clamp<int64_t>(n, -last, last);
    return static_cast<Date>(std::clamp<int64_t>(r, 0, last));
}

// Every row written carries dates: one calendar conversion each, digits written by hand.
std::string to_iso(Date d) {
    if (d <= 0) return "";
    const year_month_day x = ymd(d);
    const int y = static_cast<int>(x.year());
    const auto m = static_cast<unsigned>(x.month()), dd = static_cast<unsigned>(x.day());
    if (y > 9999) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, dd);
        return buf;
    }
    const char buf[10] = {static_cast<char>('0' + y / 1000),
                          static_cast<char>('0' + y / 100 % 10),
                          static_cast<char>('0' + y / 10 % 10),
                          static_cast<char>('0' + y % 10),
                          '-',
                          static_cast<char>('0' + m / 10),
                          static_cast<char>('0' + m % 10),
                          '-',
                          static_cast<char>('0' + dd / 10),
                          static_cast<char>('0' + dd % 10)};
    return std::string(buf, sizeof buf);
}

std::string date_dmy(Date d, char sep) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", day_of(d), sep, month_of(d), sep,
                  year_of(d));
    return buf;
}

namespace {
// The local time of a second, worked out once per second: the writer asks for the clock and
// the date for every row it keys.
const std::tm& local(std::time_t t) {
    thread_local std::time_t at = -1;
    thread_local std::tm lt{};
    if (t != at) {
        localtime_r(&t, &lt);
        at = t;
    }
    return lt;
}
}  // namespace

int64_t clock_hundredths() {
    auto now = system_clock::now();
    const std::tm& lt = local(system_clock::to_time_t(now));
    auto cs = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    return (static_cast<int64_t>(lt.tm_hour) * 3600 + lt.tm_min * 60 + lt.tm_sec) * 100 + cs;
}

Date today() {
    const std::tm& lt = local(std::time(nullptr));
    return make_date(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
}

}  // namespace liqcnv

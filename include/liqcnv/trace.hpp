// The trace file RRU: one line per record, cut at 1500 characters (not bytes).
//
// Lines are label-value sequences built by the caller (trace::cat joins pieces, numbers in
// plain text). Whether a line is written is the caller's switch (the run's "LCV:DEBUG" or the
// concept's "LCV:Debug"); warn() is for the few lines written whatever the switches, which the
// host counts and reports so an operator sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "liqcnv/decimal.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv::trace {

constexpr std::size_t kRecordWidth = 1500;

// Where the trace goes; "" turns the file off (lines are dropped). Default "RRU.txt".
void set_path(const std::string& path);
const std::string& path();
// Appends one record (cut at kRecordWidth characters). A file that cannot be opened or written
// is a fatal stop (FatalStop naming the file and the error), here or at the next flush().
void line(std::string_view text);
// Appends one record that is written whatever the switches, and counts it.
void warn(std::string_view text);
// Unconditional lines written since the last reset_counts().
int64_t warnings();
void reset_counts();
// Writes the buffered lines; a failure is a fatal stop, as in line().
void flush();
// Closes the file; lines a failed write could not keep are dropped.
void close();

// A date piece: day.month.year, or day/month/year with sep '/'.
struct D {
    Date d;
    char sep = '.';
};

inline std::string piece(std::string_view s) {
    return std::string(s);
}
inline std::string piece(const char* s) {
    return s;
}
inline std::string piece(const std::string& s) {
    return s;
}
inline std::string piece(const TextField& t) {
    return t.v;
}
inline std::string piece(D d) {
    return date_dmy(d.d, d.sep);
}
inline std::string piece(char c) {
    return std::string(1, c);
}
inline std::string piece(double v) {
    return num(v);
}
template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, char>, int> = 0>
std::string piece(I v) {
    return num(static_cast<int64_t>(v));
}

template <class... A>
std::string cat(const A&... a) {
    std::string s;
    (s += ... += piece(a));
    return s;
}

}  // namespace liqcnv::trace

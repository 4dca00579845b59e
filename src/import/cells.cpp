// Cells to values. A text column takes a text as it is (trailing blanks dropped, as the record
// buffers keep it) when it fits the width in characters; a number cell in it is its shortest
// text ("1010123456"), and a one-digit month or period is padded ("1" is "01") as the command's
// --month and --period are. A number column takes a number as a whole, with a decimal point, or
// with a decimal comma in a file separated by ';' (points then group thousands, "1.234,5",
// "1.234.567"; a lone point without a comma is refused, since "1.234" could be either). A date
// column takes ISO text or a spreadsheet's date cell. Anything else is refused with the reason,
// never guessed.
#include "import/cells.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "liqcnv/decimal.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::import {

namespace {

// A text column holding a month or a period number, whose one-digit codes are padded.
bool period_column(const ColumnDesc& col) {
    const std::string_view n = col.name;
    return col.width == 2 &&
           (n == "MES" || n == "PERIODO" || n.rfind("MES_", 0) == 0 || n.rfind("PERIODO_", 0) == 0);
}

// "1.234,50" as "1234.50": a decimal comma, points between groups of three digits before it.
// False for points out of place, and for a text whose only mark is one point ("1.500": a
// decimal point or a thousands' one, *ambiguous).
bool comma_number(std::string_view s, std::string* out, bool* ambiguous) {
    s = trim(s);
    const auto comma = s.find(',');
    const std::string_view whole = s.substr(0, comma);
    *ambiguous =
        comma == std::string_view::npos && std::count(whole.begin(), whole.end(), '.') == 1;
    if (*ambiguous) return false;
    out->clear();
    std::size_t digits = 0;  // of the group being read
    bool grouped = false;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const char ch = whole[i];
        if (ch == '.') {
            if (digits == 0 || digits > 3 || (grouped && digits != 3)) return false;
            grouped = true;
            digits = 0;
            continue;
        }
        if (ch >= '0' && ch <= '9') ++digits;
        out->push_back(ch);
    }
    if (grouped && digits != 3) return false;
    if (comma != std::string_view::npos) {
        out->push_back('.');
        out->append(s.substr(comma + 1));
    }
    return true;
}

// Characters a terminal shows as nothing or that turn the line around: C1 controls, zero-width
// characters, line separators and the direction marks.
bool invisible(int32_t cp) {
    return (cp >= 0x80 && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

std::string sample_of(const Cell& c) {
    return shown(c.text, c.too_long);
}

}  // namespace

bool empty(const Cell& c) {
    return c.kind == Cell::Empty || (c.kind == Cell::Text && trim(c.text).empty() && !c.too_long);
}

void clear_row(const TableDesc& t, void* buffer) {
    for (std::size_t i = 0; i < t.ncolumns; ++i) {
        void* f = t.columns[i].field(buffer);
        switch (t.columns[i].kind) {
            case Kind::Text:
                static_cast<TextField*>(f)->v.clear();
                break;
            case Kind::Real:
                *static_cast<double*>(f) = 0;
                break;
            case Kind::Long:
                *static_cast<int32_t*>(f) = 0;
                break;
            case Kind::Short:
                *static_cast<int16_t*>(f) = 0;
                break;
            case Kind::Byte:
                *static_cast<uint8_t*>(f) = 0;
                break;
            case Kind::Date:
                *static_cast<Date*>(f) = 0;
                break;
        }
    }
}

bool read_cell(const Cell& c, const ColumnDesc& col, void* buffer, const CellRules& rules,
               std::string* why) {
    const bool p = rules.person;
    void* f = col.field(buffer);
    if (c.kind == Cell::NoValue)
        return *why = _f_for(p,
                             "a formula without a computed value: open the file in a "
                             "spreadsheet and save it again"),
               false;
    if (c.kind == Cell::Error)
        return *why = _f_for(p, "the cell holds the spreadsheet's error {}", sample_of(c)), false;
    if (c.too_long)
        return *why = _f_for(p, "{} is longer than any value of {}", sample_of(c), col.name), false;

    switch (col.kind) {
        case Kind::Text: {
            std::string text;
            if (c.kind == Cell::Number) {
                double d = 0;
                if (c.date)
                    return *why = _f_for(p, "a date cell in the text column {}: write the text",
                                         col.name),
                           false;
                if (!read_real(c.text, &d))
                    return *why = _f_for(p, "{} is not a number", sample_of(c)), false;
                text = num(d);
            } else if (c.kind != Cell::Empty) {
                text.assign(clip(c.text));
            }
            if (text.find('\0') != std::string::npos)
                return *why = _f_for(p, "{} holds a NUL character", sample_of(c)), false;
            if (period_column(col) && text.size() == 1 && text[0] >= '1' && text[0] <= '9')
                text.insert(text.begin(), '0');
            const std::size_t n = chars(text);
            if (n > col.width)
                return *why = _f_for(p, "{} has {} characters; {} holds {} at the most",
                                     shown(text), n, col.name, col.width),
                       false;
            static_cast<TextField*>(f)->v = std::move(text);
            return true;
        }
        case Kind::Date: {
            Date d = 0;
            if (c.kind == Cell::Number) {
                double serial = 0;
                if (!c.date)
                    return *why = _f_for(p,
                                         "{} is a number, not a date: write the date as "
                                         "2024-01-31, or format the cell as a date",
                                         sample_of(c)),
                           false;
                if (!read_real(c.text, &serial) || serial < (rules.dates_from_1904 ? 0 : 1) ||
                    serial >= 2958466)
                    return *why = _f_for(p, "{} is no date of the calendar", sample_of(c)), false;
                const auto days = static_cast<int>(std::floor(serial));
                // Day 1 is 1 January 1900 (1904: day 0 is 1 January 1904); the spreadsheets
                // count a 29 February 1900 that never was, as day 60.
                if (rules.dates_from_1904)
                    d = make_date(1904, 1, 1 + days);
                else if (days == 60)
                    return *why = _f_for(p, "{} is 29 February 1900, a day that never was",
                                         sample_of(c)),
                           false;
                else
                    d = make_date(1899, 12, days < 60 ? 31 + days : 30 + days);
            } else if (c.kind == Cell::Text || c.kind == Cell::IsoDate) {
                bool good = true;
                d = from_iso(c.text, &good);
                if (!good)
                    return *why = _f_for(p,
                                         "{} is not a date: write it as 2024-01-31 (a real "
                                         "day, from 1801)",
                                         sample_of(c)),
                           false;
            } else if (c.kind == Cell::Bool) {
                return *why = _f_for(p, "a true/false cell in the date column {}", col.name), false;
            }
            *static_cast<Date*>(f) = d;
            return true;
        }
        default:
            break;
    }

    // Numbers.
    double d = 0;
    bool whole_given = false;  // read as a whole number already (a CSV field of a LONG)
    int64_t whole = 0;
    if (c.kind == Cell::Empty) {
        d = 0;
    } else if (c.kind == Cell::Bool) {
        d = c.text == "1" ? 1 : 0;
    } else if (c.kind == Cell::IsoDate || (c.kind == Cell::Number && c.date)) {
        return *why = _f_for(p, "a date cell in the number column {}", col.name), false;
    } else if (c.kind == Cell::Number) {
        if (!read_real(c.text, &d))
            return *why = _f_for(p, "{} is not a number", sample_of(c)), false;
    } else if (trim(c.text).empty()) {
        d = 0;
    } else {
        std::string dotted;
        std::string_view text = c.text;
        if (rules.decimal_comma) {
            bool ambiguous = false;
            if (!comma_number(text, &dotted, &ambiguous))
                return *why = ambiguous
                                  ? _f_for(p,
                                           "{} could have a decimal point or a thousands' "
                                           "one: in a file separated by ';' write the decimals "
                                           "with a comma (1234,5 or 1.234,0)",
                                           sample_of(c))
                                  : _f_for(p, "{} is not a number", sample_of(c)),
                       false;
            text = dotted;
        }
        if (col.kind == Kind::Real) {
            if (!read_real(text, &d))
                return *why = _f_for(p, "{} is not a number", sample_of(c)), false;
        } else {
            if (!read_integer(text, &whole))
                return *why = _f_for(p, "{} is not a whole number", sample_of(c)), false;
            whole_given = true;
        }
    }
    if (col.kind == Kind::Real) {
        *static_cast<double*>(f) = d == 0 ? 0.0 : d;  // no negative zero
        return true;
    }
    if (!whole_given) {
        if (d != std::trunc(d) || !(d >= -9.2e18 && d <= 9.2e18))
            return *why = _f_for(p, "{} is not a whole number", sample_of(c)), false;
        whole = static_cast<int64_t>(d);
    }
    auto range = [&](int64_t lo, int64_t hi) {
        if (whole >= lo && whole <= hi) return true;
        *why = _f_for(p, "{} is out of the range of {}: {} to {}", sample_of(c), col.name, lo, hi);
        return false;
    };
    switch (col.kind) {
        case Kind::Long:
            if (!range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
                return false;
            *static_cast<int32_t*>(f) = static_cast<int32_t>(whole);
            return true;
        case Kind::Short:
            if (!range(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()))
                return false;
            *static_cast<int16_t*>(f) = static_cast<int16_t>(whole);
            return true;
        case Kind::Byte:
            if (!range(0, 255)) return false;
            *static_cast<uint8_t*>(f) = static_cast<uint8_t>(whole);
            return true;
        default:
            return false;
    }
}

std::string shown(std::string_view value, bool too_long) {
    constexpr std::size_t kShown = 40;
    std::string r = "'";
    std::size_t n = 0, i = 0;
    for (; i < value.size() && n < kShown; ++n) {
        const Utf8Char ch = utf8_char(value, i);
        const int32_t cp = ch.code_point;
        if (cp < 0) {
            r += fmt::format("\\x{:02X}", static_cast<unsigned char>(value[i]));
        } else if (cp < 0x20 || cp == 0x7F) {
            r += cp == '\n'   ? std::string("\\n")
                 : cp == '\r' ? std::string("\\r")
                 : cp == '\t' ? std::string("\\t")
                              : fmt::format("\\x{:02X}", cp);
        } else if (cp == '\'' || cp == '\\') {
            r += '\\';
            r += static_cast<char>(cp);
        } else if (invisible(cp)) {
            r += fmt::format("\\u{:04X}", cp);
        } else {
            r.append(value.substr(i, ch.bytes));
        }
        i += ch.bytes;
    }
    r += "'";
    if (i < value.size() || too_long) r += "…";
    if (i < value.size() && !too_long) r += fmt::format(" ({} characters)", chars(value));
    return r;
}

}  // namespace liqcnv::import

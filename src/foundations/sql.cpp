// Statement builder: fragments and bound values, rendered per dialect or for display.
#include "liqcnv/sql.hpp"

namespace liqcnv {

// Keeps a statement as a list of parts, each either SQL text or a value, so that a value never
// becomes part of the text to be run. text() puts a numbered placeholder for each value and
// params() returns the values in the same order, while shown() writes them as quoted literals for
// display, doubling quotes: O'Hara becomes 'O''Hara'.
std::string sql_literal(std::string_view v) {
    std::string r = "'";
    for (char c : v) {
        if (c == '\'') r += '\'';
        r += c;
    }
    r += '\'';
    return r;
}

Sql& Sql::operator<<(std::string_view fragment) {
    // Text after text joins the last part; a value always starts its own.
    if (!parts_.empty() && !parts_.back().value)
        parts_.back().s += fragment;
    else
        parts_.push_back({false, std::string(fragment)});
    return *this;
}

Sql& Sql::operator<<(const Lit& value) {
    parts_.push_back({true, value.v});
    return *this;
}

Sql& Sql::append(const Sql& o) {
    for (const auto& p : o.parts_) {
        if (p.value)
            *this << Lit{p.s};
        else
            *this << std::string_view(p.s);
    }
    return *this;
}

std::string Sql::text(Dialect d) const {
    std::string r;
    int n = 0;
    for (const auto& p : parts_) {
        if (!p.value) {
            r += p.s;
            continue;
        }
        ++n;
        // Two values give $1 and $2 for PostgreSQL, ?1 and ?2 for SQLite.
        r += (d == Dialect::PostgreSQL ? "$" : "?") + std::to_string(n);
    }
    return r;
}

std::string Sql::shown() const {
    std::string r;
    for (const auto& p : parts_) r += p.value ? sql_literal(p.s) : p.s;
    return r;
}

std::vector<std::string> Sql::params() const {
    std::vector<std::string> r;
    for (const auto& p : parts_)
        if (p.value) r.emplace_back(clip(p.s));
    return r;
}

}  // namespace liqcnv

// Statement composition: fixed fragments and values.
//
// Statements are composed from the fixed fragments of each routine and from values. A value
// never enters the statement text: it travels as a bound parameter, and the text that the trace
// and the error messages show carries its SQL literal in its place. The text sent to the
// database (with placeholders) is also the key of the prepared statement cache, so the same
// shape for the next employee is not prepared again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/text.hpp"

namespace liqcnv {

enum class Dialect { SQLite, PostgreSQL };

// The SQL literal of a text: quoted, inner quotes doubled.
std::string sql_literal(std::string_view v);

// A value to bind.
struct Lit {
    std::string v;
};
inline Lit lit(std::string_view v) {
    return Lit{std::string(v)};
}

class Sql {
  public:
    Sql() = default;
    explicit Sql(std::string_view fragment) { *this << fragment; }

    Sql& operator<<(std::string_view fragment);
    Sql& operator<<(const char* fragment) { return *this << std::string_view(fragment); }
    Sql& operator<<(const std::string& fragment) { return *this << std::string_view(fragment); }
    Sql& operator<<(const Lit& value);
    // A field is a value, never a fragment: stream lit(field) instead.
    Sql& operator<<(const TextField&) = delete;

    void clear() { parts_.clear(); }
    bool empty() const { return parts_.empty(); }
    // Appends another statement's fragments and values (a filter built apart).
    Sql& append(const Sql& other);

    // Text with placeholders for the dialect.
    std::string text(Dialect d) const;
    // Text with the values' literals in place (trace, error messages, clipboard).
    std::string shown() const;
    // Bound values, clipped: texts compare without trailing blanks.
    std::vector<std::string> params() const;

  private:
    struct Part {
        bool value;
        std::string s;
    };
    std::vector<Part> parts_;
};

}  // namespace liqcnv

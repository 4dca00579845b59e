// Fixed-width text fields and the text helpers every routine uses.
//
// The suite's dictionary declares text columns and globals with a maximum width in characters;
// values are stored cut to that width and without trailing blanks, so that comparing two fields
// is comparing their clipped texts. Text<N> keeps that rule in one place. Texts are UTF-8: a
// width counts characters, never bytes, so "ÑANDÚ" is five characters wide, as PostgreSQL's
// VARCHAR counts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace liqcnv {

// Removes trailing blanks (the dictionary's CLIP), and NUL characters a fixed-width column pads
// with. Inline: every comparison of texts clips.
inline std::string_view clip(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return s.substr(0, n);
}
// Removes leading and trailing blanks.
std::string_view trim(std::string_view s);
// ASCII upper case (option texts are compared upper-cased).
std::string upper(std::string_view s);
// Clipped and upper-cased: the usual form of an option.
std::string opt(std::string_view s);
// One character of a UTF-8 text, as the one reader of the program reads it.
struct Utf8Char {
    int32_t code_point;  // -1: a byte that starts no well-formed sequence, taken alone
    std::size_t bytes;   // 1 to 4
};
// The character that starts at s[i] (i < s.size()): a sequence well formed by Unicode's table
// 3-7 (no overlong form, no surrogate, nothing past U+10FFFF, no lone or missing continuation
// byte), or else the byte at s[i] alone. Every width, cut, cleaning and check of UTF-8 in the
// program reads through it, so a broken byte counts as one character everywhere: a malformed
// text never hides bytes beyond a width.
Utf8Char utf8_char(std::string_view s, std::size_t i);
// Number of characters of a UTF-8 text (utf8_char's: a broken byte counts as one).
std::size_t chars(std::string_view s);
// Cuts s to at most width characters, never inside one.
std::string_view cut_chars(std::string_view s, std::size_t width);
inline std::string_view cut(std::string_view s, std::size_t width) {
    return s.size() <= width ? s : cut_chars(s, width);  // no more characters than bytes
}
// The items of a list separated by `sep` ("A,B,C"), as they are; none for an empty list.
std::vector<std::string> split_list(std::string_view list, char sep = ',');

// Storage shared by every Text<N>: the value, clipped, at most the field's width.
struct TextField {
    std::string v;

    // clip(cut(s, width)), inline: every column of every row read comes through here.
    void assign(std::string_view s, std::size_t width) {
        if (s.size() > width) s = cut(s, width);
        std::size_t n = s.size();
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
        if (n == 0)
            v.clear();  // most columns of a wide row are blank
        else
            v.assign(s.data(), n);
    }
    const std::string& str() const { return v; }
    const char* c_str() const { return v.c_str(); }
    bool blank() const { return v.empty(); }
    std::size_t size() const { return v.size(); }
    operator std::string_view() const { return v; }
};

template <std::size_t N>
struct Text : TextField {
    static constexpr std::size_t width = N;
    Text() = default;
    Text(std::string_view s) { assign(s, N); }
    Text(const char* s) { assign(s, N); }
    Text(const std::string& s) { assign(s, N); }
    Text& operator=(std::string_view s) {
        assign(s, N);
        return *this;
    }
    Text& operator=(const char* s) { return *this = std::string_view(s); }
    Text& operator=(const std::string& s) { return *this = std::string_view(s); }
    // A text no wider than this one is already cut and clipped: copied as it is.
    template <std::size_t M>
    Text& operator=(const Text<M>& o) {
        if constexpr (M <= N)
            v = o.v;
        else
            assign(o.v, N);
        return *this;
    }
    Text(const Text&) = default;
    Text& operator=(const Text&) = default;
};

// Texts compare clipped: "A " equals "A".
inline bool operator==(const TextField& a, std::string_view b) {
    return a.v == clip(b);
}
inline bool operator==(const TextField& a, const char* b) {
    return a == std::string_view(b);
}
inline bool operator==(const TextField& a, const TextField& b) {
    return a.v == b.v;
}
inline bool operator<(const TextField& a, const TextField& b) {
    return a.v < b.v;
}
inline std::string operator+(const std::string& a, const TextField& b) {
    return a + b.v;
}
inline std::string operator+(const char* a, const TextField& b) {
    return a + b.v;
}
inline std::string operator+(const TextField& a, std::string_view b) {
    return a.v + std::string(b);
}

}  // namespace liqcnv

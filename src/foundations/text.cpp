// Text helpers: clipping, upper case, the one reader of UTF-8 and the width cuts (in UTF-8
// characters) shared by every routine.
#include "liqcnv/text.hpp"

#include <utf8.h>

#include <algorithm>

namespace liqcnv {

std::string_view trim(std::string_view s) {
    s = clip(s);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string opt(std::string_view s) {
    return upper(clip(s));
}

// utfcpp checks a sequence as table 3-7 does: its lead byte, its continuation bytes, then the
// code point (no surrogate, nothing past U+10FFFF) and its shortest form. A sequence is at most
// four bytes, so the look ends there.
Utf8Char utf8_char(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    const char* const from = s.data() + i;
    const char* const end = from + std::min<std::size_t>(4, s.size() - i);
    if (utf8::find_invalid(from, end) == from) return {-1, 1};
    const char* next = from;
    const auto cp = utf8::unchecked::next(next);
    return {static_cast<int32_t>(cp), static_cast<std::size_t>(next - from)};
}

std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8_char(s, i).bytes) ++n;
    return n;
}

std::string_view cut_chars(std::string_view s, std::size_t width) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < width && i < s.size(); ++n) i += utf8_char(s, i).bytes;
    return s.substr(0, i);
}

std::vector<std::string> split_list(std::string_view list, char sep) {
    std::vector<std::string> r;
    if (list.empty()) return r;
    for (std::size_t at = 0;;) {
        const std::size_t end = list.find(sep, at);
        r.emplace_back(list.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return r;
        at = end + 1;
    }
}

}  // namespace liqcnv

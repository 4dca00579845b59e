// Text helpers: clipping, upper case and width cuts (in UTF-8 characters) shared by every
// routine.
#include "liqcnv/text.hpp"

namespace liqcnv {

std::string_view clip(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return s.substr(0, n);
}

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

namespace {

// Bytes of the character that starts at s[i]: the length its lead byte announces when the
// continuation bytes follow, else 1 (a stray or broken byte is a character of its own, so a
// malformed text can never hide bytes beyond a width).
std::size_t char_bytes(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += char_bytes(s, i)) ++n;
    return n;
}

std::string_view cut(std::string_view s, std::size_t width) {
    if (s.size() <= width) return s;  // no more characters than bytes
    std::size_t i = 0;
    for (std::size_t n = 0; n < width && i < s.size(); ++n) i += char_bytes(s, i);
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

// Text helpers: clipping, upper case and width cuts shared by every routine.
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

std::string_view cut(std::string_view s, std::size_t width) {
    if (s.size() <= width) return s;
    std::size_t n = width;
    // Back off UTF-8 continuation bytes so a character is never split.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

void TextField::assign(std::string_view s, std::size_t width) {
    v = clip(cut(s, width));
}

}  // namespace liqcnv

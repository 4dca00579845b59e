// Queries and form bodies, read one way.
#include "serve/form.hpp"

#include "serve/secrets.hpp"

namespace liqcnv::cli::serve {

namespace {

// Splits queries and forms at "&" and at the first "=" before decoding, so that %26 or %3D stays
// inside its name or value. raw_pairs returns views into the caller's text, which must outlive
// them; form_pairs copies them out through percent_decoded. A digit of -1 marks a broken escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool percent_decoded(std::string_view s, bool plus, std::string* out) {
    out->clear();
    out->reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+' && plus) {
            *out += ' ';
        } else if (s[i] != '%') {
            *out += s[i];
        } else {
            if (i + 2 >= s.size()) return false;
            const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi < 0 || lo < 0) return false;
            *out += static_cast<char>(hi * 16 + lo);
            // With the loop's own step this passes the whole escape: %2541 gives %41, which isn't
            // decoded again.
            i += 2;
        }
    }
    return true;
}

std::vector<std::string_view> raw_pairs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // When the text ends in "&", at equals its size: the empty last piece is skipped and at moves
    // past the end.
    while (at <= text.size()) {
        std::size_t end = text.find('&', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool form_pairs(std::string_view text, Pairs* out) {
    for (const std::string_view pair : raw_pairs(text)) {
        const std::size_t eq = pair.find('=');
        std::string name, value;
        // On failure the pairs already appended stay in out.
        if (!percent_decoded(pair.substr(0, eq), true, &name)) return false;
        if (eq != std::string_view::npos && !percent_decoded(pair.substr(eq + 1), true, &value))
            return false;
        out->emplace_back(std::move(name), std::move(value));
    }
    return true;
}

Form::~Form() {
    for (auto& [k, v] : pairs) {
        wipe(k);
        wipe(v);
    }
}

const std::string& Form::get(std::string_view name) const {
    // Static, so that the reference returned for a missing name stays valid.
    static const std::string none;
    for (const auto& [k, v] : pairs)
        if (k == name) return v;
    return none;
}

}  // namespace liqcnv::cli::serve

// Unicode's table 3-7 at its edges: the first and last well-formed sequence of each row of the
// table, and the ill-formed ones just beside them (overlong forms, the leads C0, C1 and F5, a
// surrogate, past U+10FFFF, a lone continuation byte, a cut sequence). Every place that reads
// UTF-8 is tested on this one table: widths and cuts, cleaning, an address of the server.
#pragma once

#include <string>
#include <vector>

namespace liqcnv::test {

struct Utf8Edge {
    std::string bytes;
    bool well_formed;
};

inline const std::vector<Utf8Edge>& utf8_edges() {
    static const std::vector<Utf8Edge> edges = {
        {"\xC2\x80", true},           // U+0080
        {"\xDF\xBF", true},           // U+07FF
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xED\x9F\xBF", true},       // U+D7FF, the last before the surrogates
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\x80", false},          // overlong U+0000
        {"\xC0\xAF", false},          // overlong "/"
        {"\xC1\xBF", false},          // overlong U+007F
        {"\xE0\x80\x80", false},      // overlong U+0000
        {"\xE0\x9F\xBF", false},      // overlong U+07FF
        {"\xED\xA0\x80", false},      // U+D800, a surrogate
        {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},  // a lead past U+10FFFF
        {"\x80", false},              // a lone continuation byte
        {"\xE2\x82", false},          // "€" cut after two of its three bytes
    };
    return edges;
}

// The edge as "%C2%80", for an address.
inline std::string percent_encoded(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += std::string("%") + hex[b >> 4] + hex[b & 15];
    return out;
}

}  // namespace liqcnv::test

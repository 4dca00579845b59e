// The one reader of UTF-8 and the widths it counts: well-formed sequences of table 3-7 are one
// character each, every byte of an ill-formed one is a character of its own, so a width never
// lets a malformed text carry more bytes than it counts.
#include "liqcnv/text.hpp"

#include <gtest/gtest.h>

#include "utf8_edges.hpp"

namespace liqcnv::test {
namespace {

TEST(Utf8, TheEdgesOfTableThree7InWidthsAndCuts) {
    for (const Utf8Edge& e : utf8_edges()) {
        const std::string text = "a" + e.bytes + "b";
        const std::size_t n = e.bytes.size();
        const Utf8Char c = utf8_char(text, 1);
        EXPECT_EQ(c.bytes, e.well_formed ? n : 1u) << percent_encoded(e.bytes);
        EXPECT_EQ(c.code_point < 0, !e.well_formed) << percent_encoded(e.bytes);
        EXPECT_EQ(chars(text), e.well_formed ? 3u : 2 + n) << percent_encoded(e.bytes);
        // Two characters: the whole sequence, or its first byte alone.
        EXPECT_EQ(cut(text, 2), "a" + (e.well_formed ? e.bytes : e.bytes.substr(0, 1)))
            << percent_encoded(e.bytes);
        Text<2> field(text);
        EXPECT_EQ(chars(field.str()), 2u) << percent_encoded(e.bytes);
    }
    EXPECT_EQ(utf8_char("\xF4\x8F\xBF\xBF", 0).code_point, 0x10FFFF);
    EXPECT_EQ(utf8_char("\xC3\x91", 0).code_point, 0xD1);  // Ñ
}

}  // namespace
}  // namespace liqcnv::test

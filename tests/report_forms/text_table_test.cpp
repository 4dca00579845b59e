// The aligned table every text form prints, cell by cell as a terminal shows it: left and right
// columns, a name cut to its column's width, a tab and a line break in a stored text, a
// combining accent and wide characters, missing cells, blanks at the end of a line; and the
// table appended to a text that holds something already.
#include "forms/text_table.hpp"

#include <gtest/gtest.h>

namespace liqcnv::test {
namespace {

TEST(TextTable, LinesUpCellsAsTheScreenShowsThem) {
    cli::TextTable t({{"Code"}, {"Name", false, 8}, {"Amount", true}, {"Note"}});
    t.row({"A1", "José\tLuis", "1,000.00", ""});
    t.row({"B22", "日本", "5.00", "x"});
    t.row(std::vector<std::string>{"C", "Jose\xCC\x81", "-12.50", "line\nbreak"});
    t.row(std::vector<std::string>{"D4"});
    const std::string table =
        "Code  Name        Amount  Note\n"
        "----  --------  --------  ----------\n"
        "A1    José Lu…  1,000.00\n"
        "B22   日本          5.00  x\n"
        "C     Jose\xCC\x81        -12.50  line break\n"
        "D4\n";
    EXPECT_EQ(t.str(), table);
    std::string out = "Heading\n";
    t.append_to(out);
    EXPECT_EQ(out, "Heading\n" + table);
}

}  // namespace
}  // namespace liqcnv::test

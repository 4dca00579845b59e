// The column lists of the run's reads ahead: each names real columns of its table, among them
// the columns that name a row in a message, and docs/foundations.md shows exactly these lists.
#include "foundations/ahead_columns.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace liqcnv;

namespace {

std::vector<std::string> split(const char* list) {
    std::vector<std::string> r;
    std::stringstream in(list);
    for (std::string c; std::getline(in, c, ',');) r.push_back(c);
    return r;
}

// The columns that name a row in a message of a value that does not read: the table's key,
// else the columns of its first index.
std::vector<std::string> naming_columns(const TableDesc& t) {
    if (*t.key) return split(t.key);
    std::size_t n = 0;
    const IndexDesc* idx = all_indexes(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(idx[i].table, t.name) == 0) return split(idx[i].columns);
    return {};
}

// The table docs/foundations.md carries, as the lists make it.
std::string table_of_the_lists() {
    std::string out = "| Read | Columns | What the run uses them for |\n|---|---|---|\n";
    for (const ahead::Read* r : ahead::reads())
        for (const ahead::Use& u : r->uses) {
            std::string cols;
            for (const std::string& c : split(u.columns))
                cols += (cols.empty() ? "`" : ", `") + c + "`";
            out += "| `" + std::string(r->table) + "` | " + cols + " | " + u.what + " |\n";
        }
    return out;
}

}  // namespace

TEST(AheadColumns, EachListNamesColumnsOfItsTableAndThoseThatNameARow) {
    for (const ahead::Read* r : ahead::reads()) {
        SCOPED_TRACE(r->table);
        const TableDesc* t = find_table(r->table);
        ASSERT_NE(t, nullptr);
        std::vector<std::string> got;
        ASSERT_NO_THROW({
            for (const ColumnDesc* c : ahead::columns(*r)) got.emplace_back(c->name);
        });
        // Each column once, in record order, as the statement names them.
        std::string expected = "SELECT ";
        for (std::size_t k = 0, n = 0; k < t->ncolumns; ++k)
            if (std::find(got.begin(), got.end(), t->columns[k].name) != got.end())
                expected += (n++ ? ", " : "") + std::string(t->columns[k].name);
        EXPECT_EQ(ahead::select(*r), expected + " FROM " + r->table);
        // A malformed value is named by its row as a whole row would name it.
        for (const std::string& k : naming_columns(*t))
            EXPECT_NE(std::find(got.begin(), got.end(), k), got.end()) << k;
    }
}

TEST(AheadColumns, TheDocumentShowsTheLists) {
    const std::string path = std::string(LIQCNV_SOURCE_DIR) + "/docs/foundations.md";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream all;
    all << in.rdbuf();
    const std::string doc = all.str();
    const std::string start = "<!-- columns read ahead:",
                      end = "<!-- end of the columns read ahead -->";
    const auto a = doc.find(start), b = doc.find(end);
    ASSERT_NE(a, std::string::npos) << "docs/foundations.md lacks the line " << start;
    ASSERT_NE(b, std::string::npos) << "docs/foundations.md lacks the line " << end;
    const auto first = doc.find('\n', a) + 1;
    ASSERT_LE(first, b);
    const std::string expected = table_of_the_lists();
    EXPECT_EQ(doc.substr(first, b - first), expected)
        << "docs/foundations.md must show the lists of src/foundations/ahead_columns.cpp; put "
           "this between its two marker lines:\n"
        << expected;
}

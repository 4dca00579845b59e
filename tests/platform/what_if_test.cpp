// The names a --set may give: each policy's parameters as docs/parameters.md lists them (the
// reference operators read is the list the command checks against), and the what-if value as
// the one reader of parameters gives it back, over a stored value and in any letter case.
#include "platform/what_if.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "liqcnv/params.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;

namespace {

// The parameter names of each "## " section of docs/parameters.md that has a table of them.
std::map<std::string, std::vector<std::string>> documented() {
    std::ifstream in(std::filesystem::path(LIQCNV_SOURCE_DIR) / "docs/parameters.md");
    std::map<std::string, std::vector<std::string>> out;
    std::string section;
    const std::regex row(R"re(^\| "([^"]+)" \|)re");
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("## ", 0) == 0) section = l.substr(3);
        std::smatch m;
        if (std::regex_search(l, m, row)) out[section].push_back(m[1]);
    }
    return out;
}

TEST(WhatIfNames, EachPolicyReadsWhatTheReferenceLists) {
    const auto docs = documented();
    const auto every = docs.at("Parameters of every concept");
    EXPECT_EQ(whatif::parameter_names(""), every);
    int policies = 0;
    for (const auto& [section, names] : docs) {
        if (section.rfind("LCV0", 0) != 0) continue;
        ++policies;
        const std::string policy = section.substr(0, 5);
        std::vector<std::string> want = every;
        for (const auto& n : names) {
            bool known = false;
            for (const auto& w : want) known |= upper(w) == upper(n);
            if (!known) want.push_back(n);
        }
        EXPECT_EQ(whatif::parameter_names(policy), want) << section;
    }
    EXPECT_EQ(policies, 8);
}

class WhatIfValues : public test::DbTest {
  protected:
    void TearDown() override {
        set_parameter_values({});
        test::DbTest::TearDown();
    }
};

TEST_P(WhatIfValues, TheReaderGivesTheValueSetAsIfStored) {
    test::seed::varcptv("C1", "0900", "LCV:factor", "100000");
    test::seed::varcptv("C1", "0900", "LCV:TPBASE", "c");
    set_parameter_values({{"C1", "0900", "LCV:FACTOR", "120000"},
                          {"C1", "0900", "LCV:TPBASE", " "},
                          {"C1", "0900", "LCV:Tope", std::string(300, '9')}});
    EXPECT_EQ(VARCPTVGEN("C1", "0900", "LCV:factor"), "120000");
    // Blank reads as unset, over what is stored; cut to the column as a stored value is.
    EXPECT_EQ(VARCPTVGEN("C1", "0900", "LCV:TPBASE"), "");
    EXPECT_EQ(VARCPTVGEN("C1", "0900", "LCV:Tope").size(), 255u);
    // Only that concept of that convenio.
    EXPECT_EQ(VARCPTVGEN("C2", "0900", "LCV:factor"), "");
    EXPECT_EQ(VARCPTVGEN("C1", "0901", "LCV:factor"), "");
    // Through the run's cache too, and read as any stored number is.
    GLO.CONVENIO = "C1";
    GLO.TAB_C.cur.CONCEPTO = "0900";
    payroll::load_run_cache();
    EXPECT_EQ(param::number("LCV:factor", 4), 12.0);
    payroll::drop_run_cache();
    set_parameter_values({});
    EXPECT_EQ(VARCPTVGEN("C1", "0900", "LCV:factor"), "100000");
}

LIQCNV_ON_BOTH_BACKENDS(WhatIfValues);

}  // namespace

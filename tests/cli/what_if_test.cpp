// What-if values through the binary, on both backends: `run --dry-run --set` reads a parameter
// as if it were stored so, through the reader's own folding and checks (an option upper-cased, a
// rounding rule it does not know refused with its warning), prints what that bills against the
// stored rows (table and JSON) and stores nothing; the trace and the run log say which values
// were set; `explain --set` explains the rows so; a --set that names an unknown concept or
// parameter is a usage error naming the candidates; a run that would keep rows made from such
// values is refused by the library itself.
#include <nlohmann/json.hpp>

#include "cli_fixture.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::test {
namespace {

using nlohmann::json;

class WhatIf : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        seed::cpt("0100", "1");
        seed::cpt("0200", "1");
        seed::cptv("C1", "P01", "0100", "Pago fijo", 1, "LCV05");
        seed::cptv("C1", "Q01", "0200", "Bono", 2, "LCV05");
        seed::tnm("MEN");
        // A payroll period for the employees: a run without one warns for each.
        seed::cpr("MEN", "NOR", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
        for (const char* e : {"E1", "E2"}) {
            seed::empv("C1", e, "MEN", "NOR", 1000000);
            seed::hsl(e, make_date(2023, 1, 1), 1000000);
            seed::emp(e, "PEREZ", e);
        }
        seed::nvnv("N1", "C1", "2024", "01", "01", "E1", "P01", 104.4, 0, "",
                   make_date(2024, 1, 31));
        seed::nvnv("N2", "C1", "2024", "01", "01", "E2", "P01", 205, 0, "", make_date(2024, 1, 31));
        seed::nvnv("N3", "C1", "2024", "01", "01", "E1", "Q01", 50, 0, "", make_date(2024, 1, 31));
    }
    json changes(const std::string& sets, int* status = nullptr, std::string* err = nullptr) {
        auto r = liqcnv(run_args("--dry-run --format json " + sets));
        if (status) *status = r.status;
        if (err) *err = r.err;
        try {
            return json::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << sets << ": " << e.what() << "\n" << r.out << r.err;
            return json::object();
        }
    }
    // "E1 P01 changed 104 -> 100": each change of the document.
    static std::vector<std::string> moves(const json& doc) {
        std::vector<std::string> r;
        for (const auto& c : doc.value("changes", json::array()))
            r.push_back(c["employee"].get<std::string>() + " " + c["concept"].get<std::string>() +
                        " " + c["change"].get<std::string>() + " " + c["before"]["value"].dump() +
                        " -> " + c["after"]["value"].dump());
        return r;
    }
};

TEST_P(WhatIf, TheValueIsReadAsIfStoredAndNothingIsStored) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const auto stored = mlc_contents("C1");
    struct Case {
        std::string set;
        std::vector<std::string> moves;
        int64_t warnings;
    };
    const std::vector<Case> cases = {
        // "n" is folded as a stored "n" is: the concept is not liquidated.
        {"--set P01:Origen=n", {"E1 P01 removed 104.0 -> 0.0", "E2 P01 removed 205.0 -> 0.0"}, 0},
        // Tens, half away from zero; the name in any letter case.
        {"--set P01:redondeo=D",
         {"E1 P01 changed 104.0 -> 100.0", "E2 P01 changed 205.0 -> 210.0"},
         0},
        {"--set P01:Redondeo=t", {"E1 P01 changed 104.0 -> 104.4"}, 0},
        // A rule the writer does not know writes 0 with its warning line, as a stored one does.
        {"--set P01:Redondeo=X", {"E1 P01 changed 104.0 -> 0.0", "E2 P01 changed 205.0 -> 0.0"}, 2},
        // Several at once, the convenio's own parameter among them.
        {"--set Q01:Origen=N --set '*:LCV:TIPOLIQ=P'", {"E1 Q01 removed 50.0 -> 0.0"}, 0},
        // Blank: as if unset.
        {"--set P01:Redondeo=", {}, 0},
    };
    for (const auto& c : cases) {
        int status = -1;
        const json doc = changes(c.set, &status);
        EXPECT_EQ(status, 0) << c.set;
        EXPECT_EQ(moves(doc), c.moves) << c.set << "\n" << doc.dump(2);
        EXPECT_EQ(doc["warnings"], c.warnings) << c.set;
        EXPECT_EQ(doc["dry_run"], true);
        EXPECT_EQ(mlc_contents("C1"), stored) << c.set;
    }

    // The table form, the trace and the run log say what was set.
    auto r = liqcnv(run_args("--dry-run --quiet --set P01:redondeo=D"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "What-if: --set P01:redondeo=D (read as if stored; nothing was stored)"))
        << r.out;
    EXPECT_TRUE(has(r.out, "0 added, 0 removed, 2 changed, 1 unchanged")) << r.out;
    bool traced = false;
    for (const auto& l : trace_lines()) traced |= has(l, " --set Convenio C1 P01:Redondeo=D");
    EXPECT_TRUE(traced);
    const auto runs = runlog::runs_of_convenio("C1", nullptr, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, runlog::kPreview);
    EXPECT_EQ(runs[0].message, "--set P01:redondeo=D");
    EXPECT_EQ(mlc_contents("C1"), stored);

    // The explanation reads it so, and says it was set.
    auto x = liqcnv("explain --db " + quote(url()) +
                    " --convenio C1 --year 2024 --month 01 --period 01 --employee E2 --concept P01 "
                    "--format json --set P01:Redondeo=D");
    ASSERT_EQ(x.status, 0) << x.err;
    const json e = json::parse(x.out);
    ASSERT_EQ(e["rows"].size(), 1u) << x.out;
    EXPECT_EQ(e["rows"][0]["value"], 210.0);
    bool set = false;
    for (const auto& p : e["rows"][0]["parameters"])
        if (p["name"] == "Redondeo") set = p.value("set", false) && p["stored"] == "D";
    EXPECT_TRUE(set) << x.out;
}

TEST_P(WhatIf, AnUnknownConceptOrParameterIsAUsageErrorNamingTheCandidates) {
    struct Case {
        std::string args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--dry-run --set X01:Origen=N",
         "--set X01:Origen=N: convenio C1 has no concept X01; its concepts are P01, Q01 (or * for "
         "the convenio's own parameters)"},
        {"--dry-run --set P01:LCV:Tope=5",
         "--set P01:LCV:Tope=5: concept P01 (LCV05) reads no parameter LCV:Tope; the parameters "
         "it reads are Origen, LCV:Debug, Lcv:Agrup_Factor, LCV:LiqNeg, Redondeo, LCV:TipoLiqTer, "
         "LCV:TIPOLIQ, LCV:Sumar, LCV:Npag, LCV:ValorPag, LCV:TpHslSalario, LCV:MnjVaca"},
        {"--dry-run --set '*:Origen=N'",
         "the convenio's own parameters (of its base concept 0001) are LCV:TIPOLIQ"},
        {"--dry-run --set P01=3", "--set P01=3: give CONCEPT:PARAMETER=VALUE"},
        {"--dry-run --set P01:Origen", "give CONCEPT:PARAMETER=VALUE"},
        {"--dry-run --set P01:Origen=N --set P01:ORIGEN=S",
         "the parameter Origen of concept P01 is set twice"},
        {"--dry-run --set P01:Origen=" + std::string(256, 'x'), "at most 255 characters"},
        {"--yes --set P01:Origen=N", "--set is for a dry run (--dry-run)"},
        {"--yes --show-changes --set P01:Origen=N", "--set is for a dry run (--dry-run)"},
        {"--yes --format json", "--format json prints the changes of --dry-run or --show-changes"},
    };
    for (const auto& c : cases) {
        auto r = liqcnv(run_args(c.args));
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
        EXPECT_EQ(mlc_rows(), 0) << c.args;
    }
    auto all = liqcnv("run --db " + quote(url()) +
                      " --all --year 2024 --month 01 --period 01 --yes --set P01:Origen=N");
    EXPECT_EQ(all.status, 2);
    EXPECT_TRUE(has(all.err, "--set is for a dry run of one convenio")) << all.err;
    auto x = liqcnv("explain --db " + quote(url()) +
                    " --convenio C1 --year 2024 --month 01 --period 01 --employee E1 "
                    "--set P01:LCV:Tope=5");
    EXPECT_EQ(x.status, 2);
    EXPECT_TRUE(has(x.err, "concept P01 (LCV05) reads no parameter LCV:Tope")) << x.err;
}

// The library keeps what-if values out of rows that are kept: a run that commits them, or one
// its caller does not say it rolls back, is refused before anything is written.
TEST_P(WhatIf, ARunThatKeepsItsRowsRefusesWhatIfValues) {
    set_host(&host_);
    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", ""}, &why), RUN_SETUP_OK) << why;
    set_parameter_values({{"C1", "P01", "Redondeo", "D"}});
    EXPECT_THROW(ZUNTAR(), RunRefused);
    EXPECT_EQ(mlc_rows(), 0);
    // A rehearsal of a run that owns its transaction would commit: refused too.
    rehearse(true);
    EXPECT_THROW(ZUNTAR(), RunRefused);
    rehearse(false);
    EXPECT_EQ(mlc_rows(), 0);
    set_parameter_values({});
    EXPECT_NO_THROW(ZUNTAR());
    EXPECT_EQ(mlc_rows(), 3);
}

LIQCNV_ON_BOTH_BACKENDS(WhatIf);

}  // namespace
}  // namespace liqcnv::test

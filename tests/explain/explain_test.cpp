// liqcnv explain: why a concept writes no row, for each reason the run and the policies give;
// the command's two forms (the JSON document's fields, the text tree) and its errors; the
// database left as it was; and the trace of an explained run, byte for byte the run's own.
//
// The explanations' figures against the stored rows, and one row of each policy worked out by
// hand, are checked by the end-to-end scenarios (tests/e2e).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_fixture.hpp"
#include "explained.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::test {
namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

// Convenio C1 (third party 900777, client 800123-4, a billing cap of 0) with its period
// 2024/01/01, a payroll type and its January payroll period, the legal minimum, and the
// employee E1 with its salary and 160 hours of one payroll concept.
class Explain : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        VSY.clear();
        VSY.SAL_MIN_LEGA = 1300000;
        seed::add(VSY);
        seed::tnm("MEN", 30, 8, 240);
        seed::cpr("MEN", "", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
        staff("E1");
        seed::mlq("E1", "2024", "01", "01", "N001", 160, 1500000);
        seed::cad("GSAL", "N001", "+", 100);
        seed::cad("GHRS", "N001", "+", 100);
    }
    void staff(const char* code, bool salary = true) {
        seed::empv("C1", code, "MEN", "", 1500000);
        seed::emp(code, "APELLIDO", code);
        if (salary) seed::hsl(code, d(2023, 1, 1), 1500000);
    }
    // A concept `cptcnv` of the convenio, billing the payroll concept "P" + its code's last
    // three characters, with its parameters.
    void billing(const std::string& cptcnv, const char* policy,
                 std::vector<std::pair<const char*, const char*>> params = {}) {
        const std::string payroll = "P" + cptcnv.substr(1);
        seed::cptv("C1", cptcnv, payroll, "Concepto " + cptcnv, static_cast<int>(++order_), policy);
        seed::cpt(payroll, "1");
        for (const auto& [name, value] : params) seed::varcptv("C1", cptcnv, name, value);
    }
    void novelty(const char* cns, const char* cpt, double valor) {
        seed::nvnv(cns, "C1", "2024", "01", "01", "E1", cpt, valor, 0, "", d(2024, 1, 31));
    }
    std::string explain_args(const std::string& more) {
        return "explain --db " + quote(url()) +
               " --convenio C1 --year 2024 --month 01 --period 01 " + more;
    }

    int order_ = 0;
};

// Each reason a concept gives for writing no row, in one line.
TEST_P(Explain, EveryReasonForNoRow) {
    struct Case {
        const char* cptcnv;
        const char* policy;
        std::vector<std::pair<const char*, const char*>> params;
        const char* reason;
    } cases[] = {
        {"ANOV", "LCV05", {{"LCV:ValorPag", "1000"}}, "no novelty presets or reports the concept"},
        {"ACND",
         "LCV01",
         {{"LCV:AgrupCptAC", "GSAL"}, {"LCV:N_Con_Per", "3"}},
         "conditioner 3 of the period (LCV:N_Con_Per) is not set"},
        {"ANPG", "LCV06", {{"LCV:Npag", "S"}}, "LCV:Npag is \"S\": the concept is not liquidated"},
        {"AORI", "LCV05", {{"Origen", "n"}}, "\"Origen\" is \"N\""},
        {"ANEG", "LCV05", {}, "the value is -50, and the write rule (LCV:LiqNeg blank)"},
        {"ARUL",
         "LCV05",
         {{"LCV:LiqNeg", "X"}},
         "the write rule (LCV:LiqNeg \"X\") writes nothing"},
        {"AZER", "LCV01", {{"LCV:AgrupCptAC", "GNADA"}}, "the value is 0, and the write rule"},
        {"ATIM",
         "LCV02",
         {{"LCV:Tabla", "TT"}, {"LCV:BasLiq", "100"}},
         "tax table TT has no row (TIM) for a count of 1"},
        {"AESE",
         "LCV04",
         {{"LCV:EssSrv", "XX"}, {"LCV:FactorSS", "8500"}},
         "no social-security entity (ESE) for service XX"},
        {"ACAP",
         "LCV04",
         {{"LCV:EssSrv", "SA"}, {"LCV:Tope", "10"}},
         "the monthly salary is not above the cap"},
        {"AHRS",
         "LCV03",
         {{"LCV:VALORPAG", "100000"},
          {"LCV:TipoTope", "H"},
          {"LCV:TOPEHrs", "20000"},
          {"LCV:AgrupCptHrs", "GHRS"}},
         "fewer hours worked than the hours threshold"},
        {"ACPT", "LCV07", {}, "LCV:CPTO is blank"},
        {"ATOP", "LCV08", {}, "billing cap (CNV.TOPEFACT) is not above 0"},
        {"AAGR", "LCV05", {{"Lcv:Agrup_Factor", "S"}}, "an aggregate concept"},
        {"ASIN", "", {}, "the concept has no policy"},
        {"AUNK", "LCV99", {}, "the policy \"LCV99\" is not one of LCV01 to LCV08"},
    };
    for (const Case& c : cases) billing(c.cptcnv, c.policy, c.params);
    novelty("N1", "ANEG", -50);
    novelty("N2", "ARUL", 50);
    TIM.clear();
    TIM.TABLA = "TT";
    TIM.DESDE = 5;
    TIM.HASTA = 10;
    TIM.VALOR = 100;
    seed::add(TIM);
    staff("E2", false);  // without salary history: none of its concepts runs

    const explain::Explanation e = explained("C1", "2024", "01", "01", "E1");
    EXPECT_TRUE(e.rows.empty());
    for (const Case& c : cases) {
        const std::string why = reason_of(e, c.cptcnv);
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.cptcnv << ": " << why;
    }
    const explain::Explanation e2 = explained("C1", "2024", "01", "01", "E2");
    ASSERT_EQ(e2.not_written.size(), std::size(cases));
    for (const auto& n : e2.not_written)
        EXPECT_EQ(n.reason, "the employee has no salary history (HSL) in force on 31.01.2024");
}

// The JSON document keeps its field names and the stored row's figures; the text form is a tree
// with thousands separators; --concept narrows both; the database is as it was, on SQLite to
// the byte.
TEST_P(Explain, CommandForms) {
    billing("ASAL", "LCV01",
            {{"LCV:AgrupCptAC", "GSAL"}, {"LCV:OPERACION", "%"}, {"LCV:factor", "1000000"}});
    billing("ANOV", "LCV05", {{"LCV:ValorPag", "1000"}});
    auto r = liqcnv(run_args("--yes --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = mlc_contents("C1");
    std::vector<std::string> keys_before = column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS");
    const std::string file = pg() ? "" : url().substr(std::string("sqlite:").size());
    db::close();
    const std::string bytes = pg() ? "" : slurp(file);

    r = liqcnv(explain_args("--employee E1 --format json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    for (const char* k : {"convenio", "period", "employee", "rows", "not_written"})
        EXPECT_TRUE(j.contains(k)) << k;
    EXPECT_EQ(j["convenio"], "C1");
    EXPECT_EQ(j["period"]["from"], "2024-01-01");
    EXPECT_EQ(j["employee"]["code"], "E1");
    ASSERT_EQ(j["rows"].size(), 1u);
    const auto& row = j["rows"][0];
    for (const char* k : {"concept", "policy", "value", "hours", "base", "parameters", "sources",
                          "steps", "rounding"})
        EXPECT_TRUE(row.contains(k)) << k;
    EXPECT_EQ(row["concept"], "ASAL");
    EXPECT_EQ(row["policy"], "LCV01");
    EXPECT_EQ(row["value"], 1500000.0);  // 100 % of the payroll value
    EXPECT_EQ(row["hours"], 160.0);
    EXPECT_EQ(row["base"], 1500000.0);
    bool factor = false;
    for (const auto& p : row["parameters"]) {
        EXPECT_TRUE(p.contains("name") && p.contains("stored") && p.contains("used"));
        if (p["name"] == "LCV:factor") {
            factor = true;
            EXPECT_EQ(p["stored"], "1000000");
            EXPECT_EQ(p["used"], 100.0);
        }
    }
    EXPECT_TRUE(factor);
    ASSERT_EQ(row["sources"].size(), 1u);
    const auto& src = row["sources"][0];
    for (const char* k : {"table", "key", "concept", "value", "hours"})
        EXPECT_TRUE(src.contains(k)) << k;
    EXPECT_EQ(src["table"], "MLQ");
    EXPECT_EQ(src["key"], "E1/2024/01/01");
    EXPECT_EQ(src["value"], 1500000.0);
    for (const auto& s : row["steps"])
        EXPECT_TRUE(s.contains("step") && s["inputs"].is_object() && s["result"].is_object());
    EXPECT_EQ(row["rounding"]["value"], 1500000.0);
    ASSERT_EQ(j["not_written"].size(), 1u);
    const auto& nw = j["not_written"][0];
    EXPECT_EQ(nw["concept"], "ANOV");
    EXPECT_EQ(nw["policy"], "LCV05");
    EXPECT_TRUE(nw["reason"].get<std::string>().find("no novelty") != std::string::npos);

    r = liqcnv(explain_args("--employee E1"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* piece : {"Employee E1  APELLIDO E1", "ASAL Concepto ASAL  LCV01",
                              "value 1,500,000.00  hours 160.00  base 1,500,000.00",
                              "LCV:factor           stored \"1000000\"", "percentage or factor",
                              "MLQ E1/2024/01/01  N001  value 1,500,000.00  hours 160.00",
                              "Not written\n  ANOV Concepto ANOV  LCV05: "})
        EXPECT_TRUE(has(r.out, piece)) << piece << "\n" << r.out;

    r = liqcnv(explain_args("--employee E1 --concept ANOV --format json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto only = nlohmann::json::parse(r.out);
    EXPECT_TRUE(only["rows"].empty());
    EXPECT_EQ(only["not_written"].size(), 1u);

    if (!pg()) {
        EXPECT_TRUE(slurp(file) == bytes) << "explain changed the database file";
    }
    db::open(url());
    EXPECT_EQ(mlc_contents("C1"), before);
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS"), keys_before);
}

// A convenio with a concept billed under the client refuses partial runs (they would drop the
// other employees' rows), but an explanation rolls its run back and loses nothing: it explains.
TEST_P(Explain, ConceptBilledUnderTheClient) {
    billing("ASAL", "LCV01",
            {{"LCV:AgrupCptAC", "GSAL"},
             {"LCV:OPERACION", "%"},
             {"LCV:factor", "1000000"},
             {"LCV:TipoLiqTer", "E"}});
    auto r = liqcnv(run_args("--yes --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = mlc_contents("C1");
    ASSERT_EQ(column("SELECT EMPLEADO FROM MLC").size(), 1u);
    const std::string owner = column("SELECT EMPLEADO FROM MLC")[0];
    EXPECT_NE(owner, "E1");
    db::close();

    r = liqcnv(explain_args("--employee E1 --format json"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["rows"][0]["concept"], "ASAL");
    EXPECT_EQ(j["rows"][0]["employee"], owner);
    EXPECT_EQ(j["rows"][0]["value"], 1500000.0);
    db::open(url());
    EXPECT_EQ(mlc_contents("C1"), before);
    EXPECT_EQ(liqcnv(run_args("--employee E1 --yes --quiet")).status, 2);
}

TEST_P(Explain, CommandErrors) {
    billing("ASAL", "LCV01", {{"LCV:AgrupCptAC", "GSAL"}});
    auto r = liqcnv(explain_args("--employee NOBODY"));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "the employee is not in the convenio")) << r.err;
    EXPECT_EQ(r.out, "");
    r = liqcnv(explain_args(""));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "--employee")) << r.err;
    r = liqcnv(explain_args("--employee E1 --concept TOOLONG"));
    EXPECT_EQ(r.status, 2);
    r = liqcnv("explain --db " + quote(url()) +
               " --convenio C9 --year 2024 --month 01 --period 01 --employee E1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(mlc_rows(), 0);
    r = liqcnv("explain --help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--employee", "--concept", "--format", "rolled back"})
        EXPECT_TRUE(has(r.out, option)) << option;
}

// With every trace switch on, the explained run writes the trace a partial run writes.
TEST_P(Explain, TraceAsTheRunWritesIt) {
    seed::vsv("LCV:DEBUG", "1");
    billing("ASAL", "LCV01", {{"LCV:AgrupCptAC", "GSAL"}, {"LCV:Debug", "1"}});
    billing("ASSA", "LCV04", {{"LCV:EssSrv", "SA"}, {"LCV:FactorSS", "8500"}, {"LCV:Debug", "1"}});
    novelty("N1", "ASAL", 50);
    const std::string run_trace = trace_path() + ".run", explain_trace = trace_path() + ".explain";

    // The partial run, rolled back, with no explanation asked for. Each run reads the payroll
    // calendar as a new process does.
    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", "E1"}, &why), RUN_SETUP_OK) << why;
    GLO.BOTON[201] = ' ';
    trace::set_path(run_trace);
    db::begin();
    ZUNTAR();
    db::rollback();
    trace::set_path(explain_trace);
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", "E1"}, &why), RUN_SETUP_OK) << why;
    GLO.BOTON[201] = ' ';
    const explain::Explanation e = explain::EXPLICA("E1");
    trace::set_path(trace_path());
    EXPECT_EQ(e.rows.size(), 1u);
    const std::string a = slurp(run_trace), b = slurp(explain_trace);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "the explained run's trace differs";
}

LIQCNV_ON_BOTH_BACKENDS(Explain);

}  // namespace
}  // namespace liqcnv::test

// Runs through ZUNTAR with the policies that depend on the whole run: LCV02's head count, read
// once per run and afresh by the next, LCV08's once-per-period rule across a full run and later
// partial runs, and a run that goes on after LCV07's sum is refused.
#include <gtest/gtest.h>

#include <map>

#include "liqcnv/decimal.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

class PolicyRuns : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        seed::fill_cnv("C1", "900777", "800123-4", d(2024, 1, 1));
        CNV.FECHA_FIN = d(2024, 12, 31);
        CNV.TOPEFACT = 36000;
        seed::add(CNV);
        seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
        seed::tnm("Q", 30, 8, 240);
        seed::cpr("Q", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    }
    void billing(const char* cptcnv, const char* concepto, int orden, const char* policy) {
        seed::cptv("C1", cptcnv, concepto, std::string("Concepto ") + cptcnv, orden, policy);
        seed::cpt(concepto);
        param(cptcnv, "Redondeo", "N");
    }
    void param(const char* cpt, const char* name, const char* value) {
        seed::varcptv("C1", cpt, name, value);
    }
    // An employee of the convenio with a payroll movement in the run's period.
    void employee(const std::string& code) {
        seed::empv("C1", code, "Q", "", 1500000);
        seed::emp(code, "Apellido", code);
        seed::hsl(code, d(2023, 1, 1), 1500000);
        seed::mlq(code, "2024", "03", "01", "N001", 8, 100);
    }
    // A full run (no employee) or a partial run of one employee; returns the statements it ran.
    std::size_t run(const char* empleado = "") {
        std::string why;
        EXPECT_EQ(load_run_globals({"C1", "2024", "03", "01", empleado}, &why), RUN_SETUP_OK)
            << why;
        const std::size_t before = db::counters().statements;
        ZUNTAR();
        return db::counters().statements - before;
    }
    // The period's rows of a convenio concept: employee -> value.
    std::map<std::string, double> billed(const char* cptcnv) {
        std::map<std::string, double> r;
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.CPTCNV = " << lit(cptcnv);
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        while (db::next(MLC) == 0) {
            EXPECT_EQ(r.count(MLC.EMPLEADO.str()), 0u) << "two rows of " << MLC.EMPLEADO.str();
            r[MLC.EMPLEADO.str()] = MLC.VALOR;
        }
        return r;
    }
};

// The share of a table amount of 1200 is 1200 / 100 x 100 / 100 / count per employee.
TEST_P(PolicyRuns, TaxTableCountsOncePerRunAndAfreshInTheNext) {
    billing("TAXA", "P200", 1, "lcv02");
    param("TAXA", "LCV:Tabla", "T1");
    param("TAXA", "LCV:BasLiq", "100");
    TIM.clear();
    TIM.TABLA = "T1";
    TIM.DESDE = 1;
    TIM.HASTA = 100;
    TIM.VALOR = 1200;
    seed::add(TIM);
    // A concept that writes a row for everyone, so every run has earlier rows to replace.
    billing("UNIT", "P600", 2, "LCV06");
    param("UNIT", "LCV:AgrupCptAC", "G1");
    param("UNIT", "LCV:TipVar", "F");
    param("UNIT", "LCV:VarFijo", "100");
    param("UNIT", "LCV:TPBASE", "U");

    int n = 0;
    auto hire = [&](int k) {
        for (int i = 0; i < k; ++i) employee("E" + std::to_string(++n));
    };
    auto shares = [&](double v) {
        std::map<std::string, double> want;
        for (int i = 1; i <= n; ++i) want["E" + std::to_string(i)] = v;
        return want;
    };
    auto basliq = [&](const char* v) {
        Sql s;
        s << "DELETE FROM VARCPTV WHERE NOMBRE = " << lit("LCV:BasLiq");
        ASSERT_EQ(db::run(VARCPTV, s), 0) << db::error_text();
        param("TAXA", "LCV:BasLiq", v);
    };

    // Each run of the process counts its own employees, not those the run before counted.
    hire(2);
    run();
    EXPECT_EQ(billed("TAXA"), shares(6));
    // Statements of a run with the count and of one whose calculation stops before it
    // ("LCV:BasLiq" 0), with 4 and with 6 employees.
    std::map<int, std::size_t> counting, stopped;
    for (double share : {3.0, 2.0}) {
        hire(2);
        counting[n] = run();
        EXPECT_EQ(billed("TAXA"), shares(share));
        basliq("0");
        stopped[n] = run();
        EXPECT_TRUE(billed("TAXA").empty());
        basliq("100");
    }
    // Two more employees cost two tax table lookups more, nothing else: the count is per run.
    EXPECT_EQ((counting[6] - counting[4]) - (stopped[6] - stopped[4]), 2u);

    // A partial run counts the convenio's employees as the full run did, also in a process
    // whose module state holds no list (every liqcnv run is a process of its own).
    run();
    run("E3");
    EXPECT_EQ(billed("TAXA"), shares(2));
    reset_module();
    run("E5");
    EXPECT_EQ(billed("TAXA"), shares(2));
}

// The cap's share (36000 over 360 days, 30 days) is billed once in the period: by the first
// employee of the full run, and neither again nor twice by later partial runs.
TEST_P(PolicyRuns, CapBilledOncePerPeriodAcrossRuns) {
    billing("TOPE", "P800", 1, "LCV08");
    for (const char* e : {"E1", "E2", "E3"}) employee(e);
    run();
    const std::map<std::string, double> once = {{"E1", 3000}};
    EXPECT_EQ(billed("TOPE"), once);
    run("E2");
    EXPECT_EQ(billed("TOPE"), once);
    run("E1");  // its row is deleted first, so it carries the amount again
    EXPECT_EQ(billed("TOPE"), once);
}

// A refused voucher sum is shown to the operator for each employee and bills 0; the concepts
// after it, the later employees and the commit go on, on PostgreSQL too.
TEST_P(PolicyRuns, ARunGoesOnAfterARefusedVoucherSum) {
    billing("VOUC", "P700", 1, "LCV07");
    param("VOUC", "LCV:CPTO", "A100");
    billing("UNIT", "P600", 2, "LCV06");
    param("UNIT", "LCV:AgrupCptAC", "G1");
    param("UNIT", "LCV:TipVar", "F");
    param("UNIT", "LCV:VarFijo", "500");
    param("UNIT", "LCV:TPBASE", "U");
    for (const char* e : {"E1", "E2"}) employee(e);
    db::exec("DROP TABLE MCN");

    run();
    EXPECT_EQ(host_.shown.size(), 2u);
    EXPECT_TRUE(billed("VOUC").empty());
    EXPECT_EQ(billed("UNIT"), (std::map<std::string, double>{{"E1", 5}, {"E2", 5}}));
    EXPECT_FALSE(db::in_transaction());
}

LIQCNV_ON_BOTH_BACKENDS(PolicyRuns);

}  // namespace

// A whole run the way the host starts it: database rows, load_run_globals, ZUNTAR, and the MLC
// rows that the policies leave for the convenio's employees.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "liqcnv/decimal.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class PolicyRun : public test::DbTest {
  protected:
    static Date d(int y, int m, int dd) { return make_date(y, m, dd); }

    void param(const char* cpt, const char* name, const char* value) {
        seed::varcptv("C1", cpt, name, value);
    }
    void billing_concept(const char* cptcnv, const char* concepto, int orden,
                         const char* politica = "lcv05") {
        const std::string desc = std::string("Concepto ") + cptcnv;
        seed::cptv("C1", cptcnv, concepto, desc, orden, politica);
        seed::cpt(concepto, "", desc);
        param(cptcnv, "Redondeo", "N");
    }
    void employee(const char* code, double salario = 1500000) {
        seed::fill_empv("C1", code, "Q", "N", salario);
        EMPV.JORNADA = "J8";
        put(EMPV);
        seed::emp(code, "Apellido", code);
        seed::hsl(code, d(2023, 1, 1), salario);
    }
    void novelty(const char* cns, const char* emp, const char* cpt, const char* op, double valor,
                 double horas) {
        seed::nvnv(cns, "C1", "2024", "03", "01", emp, cpt, valor, horas, op, d(2024, 3, 10));
    }
};

TEST_P(PolicyRun, FixedPaymentRowsFromTheNovelties) {
    seed::cnv("C1", "900777", "800123-4", d(2020, 1, 1));
    seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::tnm("Q", 30, 8, 240);
    seed::cpr("Q", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));

    // FIJO bills what its novelties preset and report; NEGA may bill a negative value.
    billing_concept("FIJO", "P100", 1);
    param("FIJO", "LCV:ValorPag", "250000");
    param("FIJO", "LCV:Debug", "1");
    billing_concept("NEGA", "P200", 2);
    param("NEGA", "LCV:LiqNeg", "S");

    employee("E1");
    employee("E2");
    employee("E3");
    novelty("N1", "E1", "FIJO", "P", 100, 8);
    novelty("N2", "E1", "FIJO", "+", 50, 4);
    novelty("N3", "E1", "NEGA", "+", -5, 1);
    novelty("N4", "E2", "FIJO", "P", -100, 8);  // ignored: no row for E2's FIJO
    novelty("N5", "E2", "NEGA", "+", 0, 2);     // zero: no row even with LCV:LiqNeg "S"
    novelty("N6", "E3", "FIJO", "P", 70, 6);    // preset only: the calculation runs, adds nothing

    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
    ZUNTAR();

    std::map<std::string, std::pair<double, double>> got;
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
    while (db::next(MLC) == 0) {
        EXPECT_EQ(MLC.CONVENIO, "C1");
        EXPECT_EQ(MLC.ANO, "2024");
        EXPECT_EQ(MLC.MES, "03");
        EXPECT_EQ(MLC.PERIODO, "01");
        EXPECT_EQ(MLC.FECHA, d(2024, 3, 31));
        got[MLC.EMPLEADO.str() + "/" + MLC.CPTCNV.str() + "/" + MLC.CONCEPTO.str()] = {MLC.VALOR,
                                                                                       MLC.HORAS};
    }
    std::map<std::string, std::pair<double, double>> want = {
        {"E1/FIJO/P100", {150, 12}},
        {"E1/NEGA/P200", {-5, 1}},
        {"E3/FIJO/P100", {70, 6}},
    };
    EXPECT_EQ(got, want);

    // E3's calculation ran (no novelty reports FIJO) and went past the fixed value's gate.
    bool t3 = false;
    for (const auto& l : trace_lines())
        if (l.rfind("E3 EMPV E3 TIPO_NOM Q EMPV:F_Ult_Salar ", 0) == 0) t3 = true;
    EXPECT_TRUE(t3);
}

// LCV03: a capped fixed payment, a payment that depends on the convenio movements since the
// convenio's start (this run's rows of an earlier concept and an earlier period's), and hours of
// the payroll movements priced at the hourly salary.
TEST_P(PolicyRun, PaymentValueCapsBasesSinceTheStartAndPayrollHours) {
    seed::cnv("C1", "900777", "800123-4", d(2024, 1, 1));
    seed::cpv("C1", "2024", "02", "01", d(2024, 2, 1), d(2024, 2, 29));
    seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::tnm("Q", 30, 8, 240);
    seed::cpr("Q", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));

    // AUXT: 12 345 to salaries up to 3 000 000.
    billing_concept("AUXT", "P100", 1, "lcv03");
    param("AUXT", "LCV:VALORPAG", "1234500");
    param("AUXT", "LCV:TOPE", "300000000");
    // BONO: 5 000 to whoever was billed AUXT since the convenio's start, this run included.
    billing_concept("BONO", "P200", 2, "lcv03");
    param("BONO", "LCV:VALORPAG", "500000");
    param("BONO", "LCV:TipoPL", "A");
    param("BONO", "LCV:AgrupCptAC", "GA");
    param("BONO", "LCV:TPBASE", "V");
    param("BONO", "LCV:FormaPago", "R");
    seed::cad("GA", "P100", "+", 100);
    // HEXT: the payroll hours of H001 at the hourly salary times 1.5.
    billing_concept("HEXT", "P300", 3, "lcv03");
    param("HEXT", "LCV:TipoPL", "A");
    param("HEXT", "LCV:AgrupCptAC", "GH");
    param("HEXT", "LCV:FormaPago", "B");
    param("HEXT", "LCV:factor", "150000");
    param("HEXT", "LCV:Debug", "1");
    seed::cad("GH", "H001", "+", 100);

    employee("E1", 1500000);  // under the cap
    employee("E2", 4800000);  // over it, billed AUXT in February
    employee("E3", 4800000);  // over it, never billed AUXT
    seed::mlc("FEB1", "C1", "E2", "2024", "02", "01", "P100", 12345, 0);
    seed::mlq("E1", "2024", "03", "01", "H001", 10, 0);
    seed::mlq("E3", "2024", "03", "01", "H001", 8, 0);

    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
    ZUNTAR();

    using Row = std::tuple<double, double, double>;  // value, hours, base
    std::map<std::string, Row> got;
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC WHERE MLC.PERIODO = '01' AND MLC.MES = '03'")), 0)
        << db::error_text();
    while (db::next(MLC) == 0)
        got[MLC.EMPLEADO.str() + "/" + MLC.CPTCNV.str()] = {MLC.VALOR, MLC.HORAS, MLC.BASELIQ};
    std::map<std::string, Row> want = {
        {"E1/AUXT", {12345, 0, 12345}},
        {"E1/BONO", {5000, 0, 5000}},
        {"E1/HEXT", {10 * 6250 * 1.5, 10, 1500000}},
        {"E2/BONO", {5000, 0, 5000}},
        {"E3/HEXT", {8 * 20000 * 1.5, 8, 4800000}},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(mlc_rows(), 6);  // and February's row, kept

    bool traced = false;
    for (const auto& l : trace_lines())
        if (l == " w_HRSLiq$ 10 wVALORLIQ$ 0 F_INI$ 01.03.2024 F_FIN$ 31.03.2024") traced = true;
    EXPECT_TRUE(traced);
}

// LCV01: a contribution billed on the rows the run wrote before it, raised to the year's
// minimum, and a concept valued from the employees' payroll movements of the period.
TEST_P(PolicyRun, PercentageOfEarlierRowsAndPayrollMovements) {
    seed::cnv("C1", "900777", "800123-4", d(2020, 1, 1));
    seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::tnm("Q", 30, 8, 240);
    seed::cpr("Q", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::esso("2024", "SALARIOS", 1300000);  // the run's legal minimum

    // SUEL bills the salary its novelties preset (LCV05).
    billing_concept("SUEL", "P100", 1, "LCV05");
    // SSAL bills 8.5 % of what SUEL billed, at least 8.5 % of the legal minimum for 30 days.
    billing_concept("SSAL", "P200", 2, "LCV01");
    seed::cad("GSUE", "P100", "+", 100);
    for (auto [k, v] : {std::pair{"LCV:AgrupCptAC", "GSUE"},
                        {"LCV:TPBASE", "C"},
                        {"LCV:factor", "85000"},
                        {"LCV:OPERACION", "%"},
                        {"LCV:CtrolMin", "VSY"},
                        {"LCV:DiferMin", "S"},
                        {"LCV:DiasPrd", "C"},
                        {"LCV:DIFERENCIA", "C"}})
        param("SSAL", k, v);
    // HEXT bills the overtime of the payroll movements as it is (policy name in lower case).
    billing_concept("HEXT", "P300", 3, "lcv01");
    seed::cad("GHEX", "H01", "+", 100);
    param("HEXT", "LCV:AgrupCptAC", "GHEX");

    employee("E1");
    employee("E2");
    novelty("S1", "E1", "SUEL", "P", 1000000, 240);
    novelty("S2", "E2", "SUEL", "P", 2000000, 240);
    seed::mlq("E1", "2024", "03", "01", "H01", 10, 80000);
    seed::mlq("E1", "2024", "02", "01", "H01", 99, 99999);  // another period: not counted

    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
    ZUNTAR();

    using Key = std::string;
    using Got = std::tuple<double, double, double, double>;  // value, hours, base, rate
    std::map<Key, Got> got;
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
    while (db::next(MLC) == 0) {
        EXPECT_EQ(MLC.FECHA, d(2024, 3, 31));
        got[MLC.EMPLEADO.str() + "/" + MLC.CPTCNV.str() + "/" + MLC.CONCEPTO.str()] = {
            MLC.VALOR, MLC.HORAS, MLC.BASELIQ, MLC.MLQPRO_BASE};
    }
    const std::map<Key, Got> want = {
        {"E1/SUEL/P100", {1000000, 240, 0, 0}},
        // Paid 85,000 on the base, owed 110,500 on the minimum: the base is the minimum.
        {"E1/SSAL/P200", {110500, 240, 1300000, 0.085}},
        {"E2/SUEL/P100", {2000000, 240, 0, 0}},
        {"E2/SSAL/P200", {170000, 240, 2000000, 0.085}},
        {"E1/HEXT/P300", {80000, 10, 80000, 1}},
    };
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [k, w] : want) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(got.count(k));
        const Got& g = got.at(k);
        EXPECT_NEAR(std::get<0>(g), std::get<0>(w), 1e-6);
        EXPECT_NEAR(std::get<1>(g), std::get<1>(w), 1e-6);
        EXPECT_NEAR(std::get<2>(g), std::get<2>(w), 1e-6);
        EXPECT_NEAR(std::get<3>(g), std::get<3>(w), 1e-9);
    }
}

LIQCNV_ON_BOTH_BACKENDS(PolicyRun);

}  // namespace

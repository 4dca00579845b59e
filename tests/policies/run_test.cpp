// A whole run the way the host starts it: database rows, load_run_globals, ZUNTAR, and the MLC
// rows that LCV05 leaves for the convenio's employees.
#include <gtest/gtest.h>

#include <map>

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
    void billing_concept(const char* cptcnv, const char* concepto, int orden) {
        const std::string desc = std::string("Concepto ") + cptcnv;
        seed::cptv("C1", cptcnv, concepto, desc, orden, "lcv05");
        seed::cpt(concepto, "", desc);
        param(cptcnv, "Redondeo", "N");
    }
    void employee(const char* code) {
        seed::fill_empv("C1", code, "Q", "N", 1500000);
        EMPV.JORNADA = "J8";
        put(EMPV);
        seed::emp(code, "Apellido", code);
        seed::hsl(code, d(2023, 1, 1), 1500000);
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

LIQCNV_ON_BOTH_BACKENDS(PolicyRun);

}  // namespace

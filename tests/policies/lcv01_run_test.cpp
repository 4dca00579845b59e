// LCV01 in a whole run started the way the host starts it: a contribution billed on the rows the
// run wrote before it (raised to the minimum of the period) and a concept valued from the
// employees' payroll movements of the period.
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

class Lcv01Run : public test::DbTest {
  protected:
    static Date d(int y, int m, int dd) { return make_date(y, m, dd); }

    void param(const char* cpt, const char* name, const char* value) {
        seed::varcptv("C1", cpt, name, value);
    }
    void billing_concept(const char* cptcnv, const char* concepto, int orden, const char* pol) {
        const std::string desc = std::string("Concepto ") + cptcnv;
        seed::cptv("C1", cptcnv, concepto, desc, orden, pol);
        seed::cpt(concepto, "", desc);
    }
    void employee(const char* code) {
        seed::fill_empv("C1", code, "Q", "N", 1500000);
        EMPV.JORNADA = "J8";
        put(EMPV);
        seed::emp(code, "Apellido", code);
        seed::hsl(code, d(2023, 1, 1), 1500000);
    }
};

TEST_P(Lcv01Run, ContributionOnEarlierRowsAndPayrollMovements) {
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
    seed::nvnv("N1", "C1", "2024", "03", "01", "E1", "SUEL", 1000000, 240, "P", d(2024, 3, 10));
    seed::nvnv("N2", "C1", "2024", "03", "01", "E2", "SUEL", 2000000, 240, "P", d(2024, 3, 10));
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

LIQCNV_ON_BOTH_BACKENDS(Lcv01Run);

}  // namespace

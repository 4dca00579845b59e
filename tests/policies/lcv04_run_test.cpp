// LCV04 in whole runs, the way the host starts them (load_run_globals, ZUNTAR): the base the
// MLC row carries over a span other than the run's, and the adjustment against the month before
// after a base of the run's own month, employee after employee.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "liqcnv/decimal.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class Lcv04Run : public test::DbTest {
  protected:
    static Date d(int y, int m, int dd) { return make_date(y, m, dd); }

    void param(const char* cnv, const char* cpt, const char* name, const char* value) {
        seed::varcptv(cnv, cpt, name, value);
    }
    // A billing concept of a convenio, unrounded.
    void billing_concept(const char* cnv, const char* cptcnv, const char* concepto, int orden,
                         const char* policy) {
        seed::cptv(cnv, cptcnv, concepto, std::string("Concepto ") + cptcnv, orden, policy);
        param(cnv, cptcnv, "Redondeo", "N");
    }
    // An employee of a convenio on the monthly payroll "M"/"N", with identity document `docto`,
    // insured for health with entity A1.
    void employee(const char* cnv, const char* code, const char* docto) {
        seed::fill_empv(cnv, code, "M", "N", 1000);
        EMPV.JORNADA = "J8";
        put(EMPV);
        if (EMP.EMPLEADO == code) return;  // the master row is one for every convenio
        seed::fill_emp(code, "Apellido", code);
        EMP.DOCTO_IDENT = docto;
        put(EMP);
        seed::hsl(code, d(2023, 1, 1), 1000);
        ESE.clear();
        ESE.DOCTO_IDENT = docto;
        ESE.EMP_SS = "A1";
        ESE.SUCURSAL = "S1";
        ESE.SERVICIO = "SA";
        seed::add(ESE);
    }
    void self_liquidation(const char* docto, const char* ano, const char* mes, double aporte) {
        AMA.clear();
        AMA.DOCTO_IDENT = docto;
        AMA.EMP_SS = "A1";
        AMA.SUCURSAL = "S1";
        AMA.SERVICIO = "SA";
        AMA.ANO = ano;
        AMA.MES = mes;
        AMA.DIAS_COT = 30;
        AMA.APORTE = aporte;
        seed::add(AMA);
    }
    void common() {
        seed::tnm("M", 30, 8, 240);
        SER.clear();
        SER.SERVICIO = "SA";
        SER.APORTE = 85;
        seed::add(SER);
    }
    void run(const char* cnv, const char* prd) {
        std::string why;
        ASSERT_EQ(load_run_globals({cnv, "2024", "03", prd, ""}, &why), RUN_SETUP_OK) << why;
        ZUNTAR();
    }
    // employee/concept -> value and base of the rows of a convenio.
    std::map<std::string, std::pair<double, double>> billed(const char* cnv) {
        std::map<std::string, std::pair<double, double>> got;
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(cnv)
          << " AND MLC.MES = " << lit("03");
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        while (db::next(MLC) == 0)
            got[MLC.EMPLEADO.str() + "/" + MLC.CPTCNV.str()] = {MLC.VALOR, MLC.BASELIQ};
        return got;
    }
};

// Health at 10 % on the payroll movements of grouping GM from the month's first day: E1 earned
// 1,000 in the convenio's area A1 and 9,000 for another client (area A2). CF bills the second
// half of March; CW a week inside the monthly payroll period. Both bill on 1,000 only, as the
// run's own span does (concept SR, without "LCV:RevAntMesC").
TEST_P(Lcv04Run, BaseOverTheMonthKeepsToTheConveniosMovements) {
    common();
    seed::cpr("M", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::cad("GM", "P600", "+", 100);
    for (auto [area, valor] : {std::pair{"A1", 1000.0}, std::pair{"A2", 9000.0}}) {
        seed::fill_mlq("E1", "2024", "03", "01", "P600", 0, valor);
        MLQ.AREA = area;
        put(MLQ);
    }
    struct Convenio {
        const char* code;
        const char* prd;
        Date from, to;
    };
    const Convenio convenios[] = {{"CF", "02", d(2024, 3, 16), d(2024, 3, 31)},
                                  {"CW", "03", d(2024, 3, 15), d(2024, 3, 21)}};
    for (const Convenio& c : convenios) {
        seed::cnv(c.code, "900777", "800123-4", d(2020, 1, 1));
        seed::cpv(c.code, "2024", "03", c.prd, c.from, c.to);
        seed::ccov(c.code, "Area", "A1");
        employee(c.code, "E1", "77");
        for (const char* cpt : {"SS01", "SR01"}) {
            billing_concept(c.code, cpt, cpt[1] == 'S' ? "P300" : "P301", cpt[1] == 'S' ? 1 : 2,
                            "LCV04");
            param(c.code, cpt, "LCV:EssSrv", "SA");
            param(c.code, cpt, "LCV:FactorSS", "10000");
            param(c.code, cpt, "LCV:TipoSal", "X");
            param(c.code, cpt, "LCV:BuscarAMA", "AGR");
            param(c.code, cpt, "LCV:AgrupCptAC", "GM");
            param(c.code, cpt, "LCV:SinBasico", "S");
        }
        param(c.code, "SS01", "LCV:RevAntMesC", "S");
    }
    for (const Convenio& c : convenios) {
        SCOPED_TRACE(c.code);
        run(c.code, c.prd);
        const std::map<std::string, std::pair<double, double>> want = {
            {"E1/SS01", {100, 1000}},
            {"E1/SR01", {100, 1000}},
        };
        EXPECT_EQ(billed(c.code), want);
    }
}

// FIJO bills 5,000 to each employee; SS01 bills 10 % of what was billed this month for grouping
// GB (FIJO's concept) and then compares February's billing of GAJ (its own concept) with
// February's self-liquidation. E1 was billed 1,200 in February against 1,000 paid: 200 more
// under AJ01. E2 was billed 1,000 against 1,000: nothing.
TEST_P(Lcv04Run, AdjustmentAgainstTheMonthBeforeEmployeeAfterEmployee) {
    common();
    seed::cnv("C1", "900777", "800123-4", d(2020, 1, 1));
    seed::cpv("C1", "2024", "02", "01", d(2024, 2, 1), d(2024, 2, 29));
    seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::cpr("M", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    billing_concept("C1", "FIJO", "P100", 1, "LCV05");
    billing_concept("C1", "SS01", "P900", 2, "LCV04");
    billing_concept("C1", "AJ01", "P950", 9, "");
    seed::cpt("P100");
    seed::cpt("P900");
    seed::cpt("P950");
    seed::cad("GB", "P100", "+", 100);
    seed::cad("GAJ", "P900", "+", 100);
    for (auto [k, v] :
         std::initializer_list<std::pair<const char*, const char*>>{{"LCV:EssSrv", "SA"},
                                                                    {"LCV:FactorSS", "10000"},
                                                                    {"LCV:TipoSal", "X"},
                                                                    {"LCV:BuscarAMA", "AGR"},
                                                                    {"LCV:AgrupCptAC", "GB"},
                                                                    {"LCV:TPBASE", "C"},
                                                                    {"LCV:BuscarAjuste", "S"},
                                                                    {"LCV:TipoMesAj", "A"},
                                                                    {"LCV:AgrupCptAJ", "GAJ"},
                                                                    {"LCV:CptAjuste", "AJ01"}})
        param("C1", "SS01", k, v);
    employee("C1", "E1", "77");
    employee("C1", "E2", "88");
    for (const char* e : {"E1", "E2"})
        seed::nvnv(std::string("N") + e, "C1", "2024", "03", "01", e, "FIJO", 5000, 0, "P");
    seed::mlc("F1", "C1", "E1", "2024", "02", "01", "P900", 1200, 0);
    seed::mlc("F2", "C1", "E2", "2024", "02", "01", "P900", 1000, 0);
    self_liquidation("77", "2024", "02", 1000);
    self_liquidation("88", "2024", "02", 1000);

    run("C1", "01");
    const std::map<std::string, std::pair<double, double>> want = {
        {"E1/FIJO", {5000, 0}}, {"E1/SS01", {500, 5000}}, {"E1/AJ01", {200, 5000}},
        {"E2/FIJO", {5000, 0}}, {"E2/SS01", {500, 5000}},
    };
    EXPECT_EQ(billed("C1"), want);
}

// The service's rate is read once in a run for all its employees, and again by the next run.
TEST_P(Lcv04Run, ServiceRateOfEachRun) {
    common();
    seed::cnv("C1", "900777", "800123-4", d(2020, 1, 1));
    seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::cpr("M", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    billing_concept("C1", "SS01", "P900", 1, "LCV04");
    for (auto [k, v] :
         std::initializer_list<std::pair<const char*, const char*>>{{"LCV:EssSrv", "SA"},
                                                                    {"LCV:TipoSal", "X"},
                                                                    {"LCV:BuscarAMA", "AGR"},
                                                                    {"LCV:AgrupCptAC", "GS"},
                                                                    {"LCV:TPBASE", "SM"}})
        param("C1", "SS01", k, v);
    db::exec("DELETE FROM VARCPTV WHERE NOMBRE = 'Redondeo'");  // to whole pesos
    employee("C1", "E1", "77");
    employee("C1", "E2", "88");
    run("C1", "01");
    std::map<std::string, std::pair<double, double>> want = {{"E1/SS01", {85, 1000}},
                                                             {"E2/SS01", {85, 1000}}};
    EXPECT_EQ(billed("C1"), want);

    db::exec("UPDATE SER SET APORTE = 40");
    run("C1", "01");  // the operator agrees to liquidate the period again
    want = {{"E1/SS01", {40, 1000}}, {"E2/SS01", {40, 1000}}};
    EXPECT_EQ(billed("C1"), want);
}

LIQCNV_ON_BOTH_BACKENDS(Lcv04Run);

}  // namespace

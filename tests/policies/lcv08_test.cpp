// LCV08 period proration and billing cap: the commercial days of the convenio and the period,
// February, the period's own days, the rounding, and the once-per-period rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "policies/policies.hpp"
#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

class Lcv08 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        // The convenio concept and the payroll concept it maps to have different codes.
        seed::cptv("C1", "TOPE", "P800", "Tope facturacion", 2, "LCV08");
        GLO.TAB_C.cur.CONCEPTO = "TOPE";
        GLO.TAB_C.cur.POLITICA = "LCV08";
        GLO.TAB_N.free();
        param("Redondeo", "N", "TOPE");
        convenio(d(2024, 1, 1), d(2024, 12, 31), 36000);
    }
    // The CNV row as the run loaded it.
    void convenio(Date ini, Date fin, double tope) {
        CNV.FECHA_INI = ini;
        CNV.FECHA_FIN = fin;
        CNV.TOPEFACT = tope;
    }
    // The run's period and its CPV row (conditioner 3 set).
    void period(const char* ano, const char* mes, const char* prd, Date ini, Date fin) {
        GLO.ANO = ano;
        GLO.MES = mes;
        GLO.PRD = prd;
        GLO.F_INICIAL = ini;
        GLO.F_FINAL = fin;
        db::run(CPV, Sql("DELETE FROM CPV"));
        seed::fill_cpv("C1", ano, mes, prd, ini, fin);
        CPV.CONDPER3 = "X";
        seed::add(CPV);
    }
    void employee(const char* code) {
        seed::fill_empv("C1", code, "QUI", "", 3000000);
        seed::fill_emp(code);
    }
    // The value of the one row a call wrote; -1 when it wrote none. Rows are removed after.
    double billed() {
        auto r = rows();
        db::run(MLC, Sql("DELETE FROM MLC"));
        if (r.empty()) return -1;
        EXPECT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].CPTCNV, "TOPE");
        EXPECT_EQ(r[0].CONCEPTO, "P800");
        EXPECT_EQ(r[0].HORAS, 0);
        return r[0].VALOR;
    }
};

TEST_P(Lcv08, ProratesTheCapByCommercialDays) {
    struct Case {
        const char* what;
        Date cnv_ini, cnv_fin;
        double tope;
        const char* mes;
        const char* prd;
        Date ini, fin;
        const char* manejfeb;
        const char* n_con_per;
        const char* dias_per;
        double value;  // -1: no row
    };
    const Date jan1 = d(2021, 1, 1), dec31 = d(2021, 12, 31);
    const Case cases[] = {
        {"month of 31 days", jan1, dec31, 36000, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "", "",
         "", 3000},
        {"second fortnight", jan1, dec31, 36000, "03", "02", d(2021, 3, 16), d(2021, 3, 31), "", "",
         "", 1500},
        {"February counted as 30", jan1, dec31, 36000, "02", "01", d(2021, 2, 1), d(2021, 2, 28),
         "s", "", "", 3000},
        {"February as it is", jan1, dec31, 36000, "02", "01", d(2021, 2, 1), d(2021, 2, 28), "", "",
         "", 2800},
        {"the period's own days", jan1, dec31, 36000, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "",
         "3", "20", 2000},
        {"own days 0: counted", jan1, dec31, 36000, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "",
         "3", "0", 3000},
        {"own days need a condition", jan1, dec31, 36000, "03", "01", d(2021, 3, 1), d(2021, 3, 31),
         "", "0", "20", 3000},
        {"19.444 rounds to 19", jan1, dec31, 1000, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "",
         "3", "7", 19},
        {"no cap", jan1, dec31, 0, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "", "", "", -1},
        {"dates of zero days", d(2021, 1, 2), jan1, 36000, "03", "01", d(2021, 3, 1),
         d(2021, 3, 31), "", "", "", -1},
        {"no end date", jan1, 0, 36000, "03", "01", d(2021, 3, 1), d(2021, 3, 31), "", "", "", -1},
    };
    employee("E1");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a concept of its own, so its parameters are its own.
        const std::string code = "T" + std::to_string(++n);
        seed::cptv("C1", code, "Q" + std::to_string(n), "", 2, "LCV08");
        GLO.TAB_C.cur.CONCEPTO = code;
        param("Redondeo", "N", code.c_str());
        param("LCV:LiqNeg", "S", code.c_str());  // a negative value would be written too
        if (*c.manejfeb) param("LCV:ManejFeb", c.manejfeb, code.c_str());
        if (*c.n_con_per) param("LCV:N_Con_Per", c.n_con_per, code.c_str());
        if (*c.dias_per) param("LCV:Dias_Per", c.dias_per, code.c_str());
        convenio(c.cnv_ini, c.cnv_fin, c.tope);
        period("2021", c.mes, c.prd, c.ini, c.fin);
        LCV08();
        auto r = rows();
        db::run(MLC, Sql("DELETE FROM MLC"));
        if (c.value < 0) {
            EXPECT_TRUE(r.empty());
        } else {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].VALOR, c.value);
            EXPECT_EQ(r[0].HORAS, 0);
        }
    }
}

// The first employee carries the amount; later ones find it in MLC under the payroll concept
// the writer stored, also when a novelty of the first one billed it.
TEST_P(Lcv08, BilledOncePerPeriod) {
    employee("E1");
    LCV08();
    EXPECT_EQ(rows().size(), 1u);
    employee("E2");
    param("LCV:Debug", "1", "TOPE");
    LCV08();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(traced(" LOC:VALOR_L 3000"));
    EXPECT_EQ(billed(), 3000);

    employee("E1");
    GLO.TAB_N.cur = TAB_N_t{};
    GLO.TAB_N.cur.CONCEPTO = "TOPE";
    GLO.TAB_N.cur.VALOR = 500;
    GLO.TAB_N.add();
    LCV08();
    EXPECT_EQ(rows().size(), 1u);
    GLO.TAB_N.free();
    employee("E2");
    LCV08();
    EXPECT_EQ(billed(), 500);
}

TEST_P(Lcv08, TraceLines) {
    const std::string P1 =
        " TBC:N_Con_Per 0 TBC:Dias_Per 0 CPV:F_INI 01.03.2024 CPV:F_FIN 31.03.2024";
    // P2 shows P1's fields as they are then: the days counted from the period row.
    const std::string P2 =
        " TBC:N_Con_Per 0 TBC:Dias_Per 30 CPV:F_INI 01.03.2024 CPV:F_FIN 31.03.2024 DAYI# 1 "
        "DAYF# 30 CNV:TOPEFACT 36000 DIASFEB# 0";
    employee("E1");
    LCV08();
    // With the trace off only the proration's two lines.
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{P1, P2}));
    EXPECT_EQ(trace::warnings(), 0);
    EXPECT_EQ(billed(), 3000);

    trace::close();
    std::filesystem::remove(trace_path());
    param("LCV:Debug", "1", "TOPE");
    LCV08();
    EXPECT_EQ(policy_lines(),
              (std::vector<std::string>{
                  " ENTRO CONVENIO C1 CONCEPTO TOPE EMPLEADO E1",
                  " w_Rep# 0",
                  " --Inicia Convenio Concepto C1 TOPE EMPLEADO E1",
                  P1,
                  P2,
                  " DIAS TOTALES 360 CNV:FECHA_INI 01.01.2024 CNV:FECHA_FIN 31.12.2024",
                  " LOC:VALORLIQ 3000 CNV:TOPEFACT 36000 DIAS TOTALES 360 TBC:Dias_Per 30",
                  " glo:w_Vlr_Liq 3000 EMPLEADO E1",
                  " FILTRADO VERIFICA MLC  SELECT SUM(VALOR) FROM MLC  WHERE  MLC.CONVENIO = 'C1' "
                  "AND  MLC.ANO = '2024' AND  MLC.MES = '03' AND  MLC.PERIODO = '01' AND  "
                  "MLC.CONCEPTO = 'P800'",
                  " LOC:VALOR_L 0",
              }));
    EXPECT_EQ(billed(), 3000);
}

TEST_P(Lcv08, GatesOfTheCalculation) {
    employee("E1");
    param("LCV:Debug", "1", "TOPE");
    param("LCV:N_Con_Per", "4", "TOPE");  // the period's conditioner 4 is blank
    LCV08();
    EXPECT_TRUE(traced(" Concepto no Liquidado  por Condicionador del Perioso 4"));
    EXPECT_EQ(billed(), -1);

    seed::cptv("C1", "TOPN", "P801", "", 3, "LCV08");
    GLO.TAB_C.cur.CONCEPTO = "TOPN";
    param("LCV:Npag", "S", "TOPN");
    param("LCV:Debug", "1", "TOPN");
    LCV08();
    EXPECT_TRUE(traced(" Concepto no Liquidado  por S"));
    EXPECT_EQ(billed(), -1);
}

LIQCNV_ON_BOTH_BACKENDS(Lcv08);

}  // namespace

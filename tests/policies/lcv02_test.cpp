// LCV02 tax table: the head count of employees with payroll movements in the span, the table's
// row for it and the share each employee is charged.
#include <gtest/gtest.h>

#include <map>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

void tim(const char* tabla, double desde, double hasta, double valor) {
    TIM.clear();
    TIM.TABLA = tabla;
    TIM.DESDE = desde;
    TIM.HASTA = hasta;
    TIM.VALOR = valor;
    seed::add(TIM);
}

class Lcv02 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        // Payroll periods of the span 1 to 31 March 2024, and two that only touch it.
        seed::cpr("MEN", "", "2024", "02", "01", d(2024, 2, 1), d(2024, 3, 1));
        seed::cpr("QUI", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 15));
        seed::cpr("QUI", "", "2024", "03", "02", d(2024, 3, 16), d(2024, 3, 31));
        seed::cpr("MEN", "", "2024", "04", "01", d(2024, 3, 31), d(2024, 4, 30));
        // Counted: E1 to E4. E5 and E6 move only in the touching periods, E7 only in another
        // state, E8 is retired from the convenio.
        struct {
            const char* emp;
            const char* mes;
            const char* prd;
            const char* estado;
        } moves[] = {{"E1", "03", "01", ""}, {"E1", "03", "02", ""},  {"E2", "03", "02", ""},
                     {"E3", "03", "01", ""}, {"E4", "03", "01", ""},  {"E5", "02", "01", ""},
                     {"E6", "04", "01", ""}, {"E7", "03", "01", "X"}, {"E8", "03", "01", ""}};
        for (auto& m : moves) seed::mlq(m.emp, "2024", m.mes, m.prd, "N001", 8, 100, m.estado);
        for (const char* e : {"E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8"}) {
            seed::empv("C1", e, "QUI", "", 0, std::string(e) == "E8" ? "R" : "");
            if (std::string(e) != "E8") QEMPV.add(QEMPV_t{Text<20>(e)});
        }
        // A wrong count (6, with the touching periods) would find the other row.
        tim("T1", 1, 5, 800);
        tim("T1", 6, 10, 6000);
        seed::cptv("C1", "TAXA", "P200", "Impuesto", 2, "LCV02");
        current("TAXA");
        param("LCV:Tabla", "T1", "TAXA");
        param("LCV:BasLiq", "100", "TAXA");
        GLO.TAB_N.free();
        seed::fill_empv("C1", "E1", "QUI");
        seed::fill_emp("E1");
    }
    void current(const std::string& code) {
        GLO.TAB_C.cur.CONCEPTO = code;
        GLO.TAB_C.cur.POLITICA = "LCV02";
        GLO.TAB_C.cur.TABLA = "";
        param("Redondeo", "N", code.c_str());
    }
    // The value of the one row the call wrote, -1 when none; the rows are removed after.
    double billed() {
        auto r = rows();
        db::run(MLC, Sql("DELETE FROM MLC"));
        if (r.empty()) return -1;
        EXPECT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].CONCEPTO, "P200");
        return r[0].VALOR;
    }
};

// 800 for 4 employees at "LCV:BasLiq" 100 and the divisor 100 is 2 each.
TEST_P(Lcv02, ShareOfTheTableForTheHeadCount) {
    param("LCV:Debug", "1", "TAXA");
    LCV02();
    EXPECT_EQ(billed(), 2);
    EXPECT_EQ(GLO.TAB_C.cur.TABLA, "T1");
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{
                                  " Inicia Convenio Concepto C1 TAXA EMPLEADO E1",
                                  "Base de Liquidacion 4",
                                  "Variable de Impuesto 800",
                                  "Valor Liquidado 2 Base Liquidacion 100 Variable de Impuesto 800 "
                                  "Divisor 100",
                              }));
}

TEST_P(Lcv02, ParametersAndPreset) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> params;
        double preset;
        double value;  // -1: no row
    };
    const Case cases[] = {
        {"divisor 1", {{"LCV:Vlr_2", "1"}}, 0, 200},
        {"divisor 0 is 100", {{"LCV:Vlr_2", "0"}}, 0, 2},
        {"half the amount", {{"LCV:BasLiq", "50"}}, 0, 1},
        {"no share", {{"LCV:BasLiq", ""}}, 0, -1},
        {"no share, the preset", {{"LCV:BasLiq", "0"}}, 10, 10},
        {"share added to the preset", {}, 10, 12},
        {"no table", {{"LCV:Tabla", ""}}, 0, -1},
        {"no row for the count", {{"LCV:Tabla", "T9"}}, 0, -1},
        {"not liquidated", {{"LCV:Npag", "S"}}, 0, -1},
        {"lower case goes on", {{"LCV:Npag", "s"}}, 0, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = "X" + std::to_string(++n);
        seed::cptv("C1", code, "P" + std::to_string(n), "", 2, "LCV02");
        current(code);
        std::map<std::string, std::string> p = {{"LCV:Tabla", "T1"}, {"LCV:BasLiq", "100"}};
        for (auto& [k, v] : c.params) p[k] = v;
        for (auto& [k, v] : p) param(k.c_str(), v.c_str(), code.c_str());
        GLO.TAB_N.free();
        if (c.preset) {
            GLO.TAB_N.cur = TAB_N_t{};
            GLO.TAB_N.cur.CONCEPTO = code;
            GLO.TAB_N.cur.VALOR = c.preset;
            GLO.TAB_N.cur.OPERACION = "P";
            GLO.TAB_N.add();
        }
        LCV02();
        auto r = rows();
        db::run(MLC, Sql("DELETE FROM MLC"));
        if (c.value < 0) {
            EXPECT_TRUE(r.empty());
        } else {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].VALOR, c.value);
        }
    }
}

// Outside a run the list is QEMPV as it stands: empty, nobody is counted and nothing billed.
TEST_P(Lcv02, AnEmptyListCountsNobody) {
    QEMPV.free();
    param("LCV:Debug", "1", "TAXA");
    LCV02();
    EXPECT_EQ(billed(), -1);
    EXPECT_TRUE(traced("Base de Liquidacion 0"));
}

TEST_P(Lcv02, ARefusedCountStopsTheRun) {
    db::exec("DROP TABLE MLQ");
    try {
        LCV02();
        FAIL() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()), db::error_code() + " " + db::error_text());
        EXPECT_NE(upper(e.what()).find("MLQ"), std::string::npos) << e.what();
    }
}

LIQCNV_ON_BOTH_BACKENDS(Lcv02);

}  // namespace

// LCV07 accounting voucher sums: the lines summed, the convenio's criteria joined by AND, and a
// refused sum that bills 0 after a message box.
#include <gtest/gtest.h>

#include "policies/policies.hpp"
#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

struct Line {
    const char* empleado;
    const char* mes;
    const char* tipo_ppr;
    const char* comprobante;
    const char* tipo;
    const char* area;
    const char* depto;
    const char* sucursal;
    double valor;
};

class Lcv07 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        const Line lines[] = {
            {"E1", "03", "C", "NC", "DB", "A1", "D1", "S1", 100},
            {"E1", "03", "C", "NC", "DB", "A1", "D2", "S1", 20},
            {"E1", "03", "C", "NC", "DB", "A2", "D1", "S2", 3},
            {"E1", "03", "C", "", "DB", "A1", "D1", "S1", 7},       // blank voucher type
            {"E1", "03", "C", "NC", "CR", "A1", "D1", "S1", 4000},  // credit
            {"E1", "03", "P", "NC", "DB", "A1", "D1", "S1", 5000},  // another kind of voucher
            {"E1", "04", "C", "NC", "DB", "A1", "D1", "S1", 6000},  // another month
            {"E2", "03", "C", "NC", "DB", "A1", "D1", "S1", 8000},  // another employee
        };
        for (const Line& l : lines) {
            MCN.clear();
            MCN.ANO = "2024";
            MCN.MES = l.mes;
            MCN.TIPO_PPR = l.tipo_ppr;
            MCN.COMPROBANTE = l.comprobante;
            MCN.CONCEPTO = "A100";
            MCN.TIPO = l.tipo;
            MCN.EMPLEADO = l.empleado;
            MCN.VALOR = l.valor;
            MCN.BASE = l.valor * 10;
            MCN.AREA = l.area;
            MCN.DEPTO = l.depto;
            MCN.SUCURSAL = l.sucursal;
            seed::add(MCN);
        }
        seed::cptv("C1", "VOUC", "P700", "Comprobantes", 2, "LCV07");
        GLO.TAB_C.cur.CONCEPTO = "VOUC";
        GLO.TAB_C.cur.POLITICA = "LCV07";
        GLO.TAB_N.free();
        param("Redondeo", "N", "VOUC");
        param("LCV:Comprobante", "NC", "VOUC");
        param("LCV:CPTO", "A100", "VOUC");
        seed::fill_emp("E1");
    }
    // The convenio's criteria, replacing those of an earlier case.
    void criteria(std::vector<std::pair<const char*, const char*>> kinds_codes) {
        db::run(CCOV, Sql("DELETE FROM CCOV"));
        for (auto& [kind, code] : kinds_codes) seed::ccov("C1", kind, code);
    }
    // Value and base of the one row the call wrote; value -1 when none. Rows removed after.
    std::pair<double, double> billed() {
        auto r = rows();
        db::run(MLC, Sql("DELETE FROM MLC"));
        if (r.empty()) return {-1, 0};
        EXPECT_EQ(r.size(), 1u);
        return {r[0].VALOR, r[0].BASELIQ};
    }
};

TEST_P(Lcv07, SumsTheDebitLinesThatMeetEveryCriterion) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> criteria;
        double valor;  // -1: no row
    };
    const Case cases[] = {
        {"no criteria", {}, 123},
        {"one area", {{"Area", "A1"}}, 120},
        {"area and department, any case", {{"AREA", "A1"}, {"depto", "D1"}}, 100},
        {"the branch", {{"Sucursal", "S2"}}, 3},
        {"two codes of one kind select nothing", {{"Area", "A1"}, {"Area", "A2"}}, -1},
        {"a kind without clause is skipped",
         {{"Producto", "X"}, {"Area", "A1"}, {"Otro", "Y"}},
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        criteria(c.criteria);
        LCV07();
        auto [valor, base] = billed();
        EXPECT_EQ(valor, c.valor);
        if (c.valor > 0) {
            EXPECT_EQ(base, c.valor * 10);
        }
    }
    EXPECT_TRUE(host_.shown.empty());
}

TEST_P(Lcv07, ParametersAndPreset) {
    auto voucher = [&](const char* v) {
        Sql s;
        s << "DELETE FROM VARCPTV WHERE NOMBRE = " << lit("LCV:Comprobante");
        ASSERT_EQ(db::run(VARCPTV, s), 0) << db::error_text();
        param("LCV:Comprobante", v, "VOUC");
    };
    // A blank voucher type sums the lines without one.
    voucher("");
    LCV07();
    EXPECT_EQ(billed().first, 7);

    // The sum replaces a positive preset: no lines, no row.
    voucher("ZZ");
    preset(100, 8);
    GLO.TAB_N.cur.CONCEPTO = "VOUC";
    GLO.TAB_N.put();
    LCV07();
    EXPECT_EQ(billed().first, -1);

    // Without an accounting concept the calculation ends: the preset is billed.
    seed::cptv("C1", "VOUD", "P701", "", 3, "LCV07");
    GLO.TAB_C.cur.CONCEPTO = "VOUD";
    GLO.TAB_N.cur.CONCEPTO = "VOUD";
    GLO.TAB_N.put();
    param("Redondeo", "N", "VOUD");
    LCV07();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 100);
    EXPECT_EQ(r[0].HORAS, 8);
}

TEST_P(Lcv07, TraceLines) {
    criteria({{"Area", "A1"}, {"Depto", "D1"}});
    param("LCV:Debug", "1", "VOUC");
    LCV07();
    EXPECT_EQ(billed().first, 100);
    EXPECT_EQ(policy_lines(),
              (std::vector<std::string>{
                  " Inicia Convenio Concepto C1 VOUC EMPLEADO E1",
                  " FILTRADO MCN  SELECT SUM(MCN.VALOR), SUM(MCN.BASE) FROM MCN  WHERE  MCN.ANO   "
                  "       = '2024' AND  MCN.MES          = '03' AND  MCN.TIPO_PPR     = 'C' AND  "
                  "MCN.COMPROBANTE  = 'NC' AND  MCN.CONCEPTO     = 'A100' AND  MCN.TIPO         = "
                  "'DB' AND  MCN.EMPLEADO     = 'E1' AND  MCN.AREA     = 'A1' AND   MCN.DEPTO     "
                  "= 'D1'",
                  " VALOR ENCONTRADO 100 BASE ENCONTRADA 1000",
                  " w_HRSLiq$ 0 ValorVarTrab$ 1000 glo:w_Vlr_Liq  100 EMPLEADO E1",
              }));
}

// A refused sum is shown to the operator and bills 0; the call goes on to the write rule.
TEST_P(Lcv07, ARefusedSumBillsNothing) {
    db::exec("DROP TABLE MCN");
    preset(100, 8);
    GLO.TAB_N.cur.CONCEPTO = "VOUC";
    GLO.TAB_N.put();
    param("LCV:LiqNeg", "S", "VOUC");
    LCV07();
    ASSERT_EQ(host_.shown.size(), 1u);
    EXPECT_EQ(host_.shown[0], "|" + db::error_text());  // no caption
    EXPECT_NE(upper(host_.shown[0]).find("MCN"), std::string::npos) << host_.shown[0];
    EXPECT_EQ(billed().first, -1);
}

LIQCNV_ON_BOTH_BACKENDS(Lcv07);

}  // namespace

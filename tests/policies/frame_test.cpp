// The policy frame: preset and reported novelties, the calculation only when nothing is
// reported, and the negative-value write rule, each seen in the MLC row it writes or not.
#include "policies/frame.hpp"

#include <gtest/gtest.h>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class Frame : public test::PolicyTest {};

TEST_P(Frame, PresetAndReportedNovelties) {
    // A positive preset replaces the zero start, the report is added, the calculation is skipped
    // (its first trace line would show it ran).
    param("LCV:Debug", "1");
    param("LCV:ValorPag", "5000");
    preset(100, 8);
    report(50, 4);
    LCV05();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 150);
    EXPECT_EQ(r[0].HORAS, 12);
    EXPECT_EQ(r[0].CPTCNV, "FIJO");
    EXPECT_EQ(r[0].CONCEPTO, "P100");
    EXPECT_EQ(r[0].EMPLEADO, "E1");
    EXPECT_FALSE(traced(" Inicia Convenio Concepto "));
}

TEST_P(Frame, PresetOfZeroOrLessIsIgnoredWithItsHours) {
    preset(-100, 8);
    report(50, 4);
    LCV05();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 50);
    EXPECT_EQ(r[0].HORAS, 4);
}

TEST_P(Frame, WriteRuleOnLiqNeg) {
    struct Case {
        const char* liqneg;  // nullptr: parameter not set
        double valor;
        bool written;
    };
    const Case cases[] = {
        {"S", -5, true},      {"S", 0, false},  {"s ", -5, true},
        {nullptr, -5, false}, {"N", -5, false}, {nullptr, 5, true},
        {"n", 5, true},       {"X", 5, false},  {"SS", -5, false},
    };
    const char* codes[] = {"CA", "CB", "CC", "CD", "CE", "CF", "CG", "CH", "CI"};
    int i = 0;
    for (const Case& c : cases) {
        const char* code = codes[i++];
        SCOPED_TRACE(std::string("LCV:LiqNeg '") + (c.liqneg ? c.liqneg : "<unset>") + "' value " +
                     std::to_string(c.valor));
        seed::cptv("C1", code, code);
        param("Redondeo", "N", code);
        if (c.liqneg) param("LCV:LiqNeg", c.liqneg, code);
        GLO.TAB_C.cur.CONCEPTO = code;
        GLO.TAB_N.free();
        TAB_N_t& n = GLO.TAB_N.cur;
        n = TAB_N_t{};
        n.CONCEPTO = code;
        n.VALOR = c.valor;
        n.HORAS = 3;
        GLO.TAB_N.add();
        LCV05();
        int found = 0;
        for (const MLC_t& m : rows()) {
            if (!(m.CPTCNV == code)) continue;
            ++found;
            EXPECT_EQ(m.VALOR, c.valor);
            EXPECT_EQ(m.HORAS, 3);
        }
        EXPECT_EQ(found, c.written ? 1 : 0);
    }
    EXPECT_EQ(mlc_rows(), 4);
}

// The frame's hooks, as LCV01 and LCV03 use them: the calculation's own hours reach the row only
// when it is written; an opening that refuses ends the call before O_NOVREP is asked.
TEST_P(Frame, CalculationHoursOnlyWithTheRow) {
    Text<4> LIQNEG;
    int32_t w_Rep = -1;
    double horas = 0;
    int calculated = 0;
    auto calc = [&] {
        ++calculated;
        GLO.W_VLR_LIQ = 7;
        horas = 3;
    };

    POLFRAME(LIQNEG, w_Rep, {.calculation = calc, .hours = &horas});
    EXPECT_EQ(w_Rep, 0);
    EXPECT_EQ(calculated, 1);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 7);
    EXPECT_EQ(r[0].HORAS, 3);

    // Not written ("X"): GLO.W_HRS_LIQ stays at the preset plus the reported hours.
    param("LCV:LiqNeg", "X");
    preset(100, 8);
    report(50, 4);
    POLFRAME(LIQNEG, w_Rep, {.calculation = calc, .hours = &horas});
    EXPECT_EQ(LIQNEG, "X");
    EXPECT_EQ(w_Rep, 1);
    EXPECT_EQ(calculated, 1);
    EXPECT_EQ(GLO.W_VLR_LIQ, 150);
    EXPECT_EQ(GLO.W_HRS_LIQ, 12);
    EXPECT_EQ(mlc_rows(), 1);

    // An opening that refuses: no novelty is asked for, nothing is calculated or written.
    GLO.W_VLR_P = 99;
    bool settled = false;
    POLFRAME(
        LIQNEG, w_Rep,
        {.opening = [] { return false; }, .calculation = calc, .settled = [&] { settled = true; }});
    EXPECT_EQ(GLO.W_VLR_P, 99);
    EXPECT_EQ(GLO.W_VLR_LIQ, 0);
    EXPECT_EQ(GLO.W_HRS_LIQ, 0);
    EXPECT_FALSE(settled);
    EXPECT_EQ(calculated, 1);
    EXPECT_EQ(mlc_rows(), 1);
}

LIQCNV_ON_BOTH_BACKENDS(Frame);

}  // namespace

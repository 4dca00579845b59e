// LCV05 fixed payment: the gates of its calculation and what the row carries after them.
#include <gtest/gtest.h>

#include <filesystem>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class Lcv05 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        param("LCV:Debug", "2");
        preset(100, 8);
    }
    // The row carries the preset alone, whatever the calculation did.
    void expect_preset_row() {
        auto r = rows();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].VALOR, 100);
        EXPECT_EQ(r[0].HORAS, 8);
    }
};

const char* const T1 = " Inicia Convenio Concepto C1 FIJO EMPLEADO E1";
const char* const T3 = "E1 EMPV E1 TIPO_NOM QUI EMPV:F_Ult_Salar 15.01.2024";

TEST_P(Lcv05, NpagStopsOnlyUpperCaseS) {
    param("LCV:Npag", "S");
    param("LCV:ValorPag", "5000");
    LCV05();
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{T1, " Concepto no Liquidado  por S"}));
    expect_preset_row();
}

TEST_P(Lcv05, NpagLowerCaseGoesOn) {
    param("LCV:Npag", "s");
    param("LCV:ValorPag", "5000");
    LCV05();
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{T1, T3}));
    expect_preset_row();
}

TEST_P(Lcv05, ValorPagNotAboveZeroEndsSilently) {
    const char* values[] = {nullptr, "", "0", "-5", "abc"};
    const char* codes[] = {"VA", "VB", "VC", "VD", "VE"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(values[i] ? values[i] : "<unset>");
        seed::cptv("C1", codes[i], codes[i]);
        param("Redondeo", "N", codes[i]);
        param("LCV:Debug", "1", codes[i]);
        if (values[i]) param("LCV:ValorPag", values[i], codes[i]);
        GLO.TAB_C.cur.CONCEPTO = codes[i];
        GLO.TAB_N.cur.CONCEPTO = codes[i];
        GLO.TAB_N.put();
        trace::close();
        std::filesystem::remove(trace_path());
        LCV05();
        EXPECT_EQ(policy_lines(),
                  (std::vector<std::string>{std::string(" Inicia Convenio Concepto C1 ") +
                                            codes[i] + " EMPLEADO E1"}));
        int found = 0;
        for (const MLC_t& m : rows())
            if (m.CPTCNV == codes[i]) {
                ++found;
                EXPECT_EQ(m.VALOR, 100);
                EXPECT_EQ(m.HORAS, 8);
            }
        EXPECT_EQ(found, 1);
    }
}

// The salary source and the amount of the period change nothing billed: "e" takes the
// employee's salary, a payroll type without days would divide by zero, and the vacation step
// runs; the row still carries only the preset and nothing reports the added amount.
TEST_P(Lcv05, SalaryStepAddsNothing) {
    param("LCV:ValorPag", "5000");
    param("LCV:TpHslSalario", "e");
    param("LCV:MnjVaca", "r");
    TNM.DIAS_P = 0;
    LCV05();
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{T1, T3}));
    EXPECT_FALSE(traced(" w_sal$ "));
    expect_preset_row();
}

TEST_P(Lcv05, NothingPresetOrReportedWritesNoRow) {
    GLO.TAB_N.free();
    param("LCV:ValorPag", "5000");
    param("LCV:LiqNeg", "S");
    LCV05();
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{T1, T3}));
    EXPECT_EQ(mlc_rows(), 0);
}

LIQCNV_ON_BOTH_BACKENDS(Lcv05);

}  // namespace

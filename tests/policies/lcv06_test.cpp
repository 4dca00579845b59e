// LCV06 work variables: the unit value's sources, the quantity's sources and the factor, seen in
// the value, hours, base and rate of the row written.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "policies/policies.hpp"
#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

// Gives the calculation every source it can draw on: hours in two movement tables, an employee
// variable and two worker variables. Each case then picks its sources through parameters alone.
class Lcv06 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this one must check
        // before it touches the database.
        if (IsSkipped()) return;
        const Date ini = GLO.F_INICIAL, fin = GLO.F_FINAL;
        // The sign of the grouping decides the sign of the hours: the same 10 payroll hours count
        // as 10 under G1 and as -10 under G2.
        seed::cad("G1", "N001", "+", 100);
        seed::cad("G2", "N001", "-", 100);
        // Hours of the grouping: 4 in the employee's convenio movements, 10 in its payroll ones.
        seed::mlc("M1", "C1", "E1", "2024", "03", "01", "N001", 999, 4);
        seed::cpr("QUI", "", "2024", "03", "01", ini, fin);
        // seed::mlq takes the hours before the value, the reverse of seed::mlc. The 999 is the
        // amount in both, so a mix-up of hours and amounts shows in the result.
        seed::mlq("E1", "2024", "03", "01", "N001", 10, 999);
        seed::empv("C1", "E1", "QUI");
        VEM.clear();
        VEM.EMPLEADO = "E1";
        VEM.VARIABLE = "TARIFA";
        VEM.VALOR = "1500";
        seed::add(VEM);
        // Variable 4 exists but holds 0, which keeps that case apart from the one where no
        // variable is named. Both must write no row.
        for (auto [n, v] : {std::pair{3, 20.0}, std::pair{4, 0.0}}) {
            VTR.clear();
            VTR.EMPLEADO = "E1";
            VTR.NUMERO = n;
            VTR.VALOR = v;
            seed::add(VTR);
        }
        seed::fill_empv("C1", "E1", "QUI");
        seed::fill_emp("E1");
        // A novelty that reports the concept would skip the calculation, so the table starts
        // empty.
        GLO.TAB_N.free();
        GLO.TAB_C.cur.POLITICA = "LCV06";
        GLO.DRIVERPEGAR = "||";  // the base accumulator joins period codes
    }
};

TEST_P(Lcv06, UnitValueTimesQuantityScaledByTheFactor) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> params;
        double valor, horas, base, rate;  // valor NaN: no row
    };
    // Negative values are valid results here (-200), so a number such as -1 can't mark "no row".
    // NaN never equals itself, hence the isnan test below.
    const double none = std::nan("");
    // VarFijo carries two implied decimals and the factor four: "500" is 5 and "25000" is 2.5.
    // TPBASE "U" makes the quantity 1.
    const std::map<std::string, std::string> fixed = {
        {"LCV:AgrupCptAC", "G1"}, {"LCV:TipVar", "F"}, {"LCV:VarFijo", "500"}, {"LCV:TPBASE", "U"}};
    // Works on a copy and overwrites by key, so a changed parameter is stored once, not next to
    // its default.
    auto with = [&](std::map<std::string, std::string> changes) {
        auto p = fixed;
        for (auto& [k, v] : changes) p[k] = v;
        return p;
    };
    // The value is unit times quantity, then the factor: 5 x 1 / 4 = 1.25 with rate 4, and as a
    // percentage 5 x 2.5 / 100 = 0.125 with rate 0.025. The base keeps the unit value before the
    // factor.
    const Case cases[] = {
        {"one unit of 5", fixed, 5, 1, 5, 1},
        {"factor 2.5", with({{"LCV:factor", "25000"}, {"LCV:OPERACION", "*"}}), 12.5, 1, 5, 2.5},
        {"factor 2.5 as a percentage", with({{"LCV:factor", "25000"}, {"LCV:OPERACION", "%"}}),
         0.125, 1, 5, 0.025},
        {"divided by a blank factor", with({{"LCV:OPERACION", "/"}}), 5, 1, 5, 1},
        {"divided by 4", with({{"LCV:factor", "40000"}, {"LCV:OPERACION", "/"}}), 1.25, 1, 5, 4},
        {"another operation leaves the value and the rate", with({{"LCV:OPERACION", "x"}}), 5, 1, 5,
         0},
        {"lower-case options", with({{"LCV:TipVar", "f"}, {"LCV:TPBASE", "u"}}), 5, 1, 5, 1},
        {"employee variable, convenio hours",
         with({{"LCV:TipVar", "v"}, {"LCV:EMVvariable", "TARIFA"}, {"LCV:TPBASE", "C"}}), 6000, 4,
         1500, 1},
        {"worker variable, payroll hours",
         with({{"LCV:TipVar", ""}, {"LCV:N_Var_Trab", "3"}, {"LCV:TPBASE", ""}}), 200, 10, 20, 1},
        {"negative hours under LCV:LiqNeg S",
         with({{"LCV:TipVar", ""},
               {"LCV:N_Var_Trab", "3"},
               {"LCV:TPBASE", "N"},
               {"LCV:AgrupCptAC", "G2"},
               {"LCV:LiqNeg", "S"}}),
         -200, -10, 20, 1},
        {"negative hours, default rule",
         with({{"LCV:TipVar", ""},
               {"LCV:N_Var_Trab", "3"},
               {"LCV:TPBASE", "N"},
               {"LCV:AgrupCptAC", "G2"}}),
         none, 0, 0, 0},
        {"worker variable of 0", with({{"LCV:TipVar", "W"}, {"LCV:N_Var_Trab", "4"}}), none, 0, 0,
         0},
        {"no worker variable", with({{"LCV:TipVar", "W"}}), none, 0, 0, 0},
        {"no employee variable", with({{"LCV:TipVar", "V"}}), none, 0, 0, 0},
        {"no grouping", with({{"LCV:AgrupCptAC", ""}}), none, 0, 0, 0},
        {"not liquidated", with({{"LCV:Npag", "S"}}), none, 0, 0, 0},
        {"lower-case s goes on", with({{"LCV:Npag", "s"}}), 5, 1, 5, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new concept code for each case keeps the parameters of earlier cases out of this one.
        const std::string code = "W" + std::to_string(++n);
        seed::cptv("C1", code, "P" + std::to_string(n), "", 2, "LCV06");
        GLO.TAB_C.cur.CONCEPTO = code;
        // The base fixture turns rounding off for FIJO only; without this, 0.125 might not
        // survive.
        param("Redondeo", "N", code.c_str());
        for (auto& [k, v] : c.params) param(k.c_str(), v.c_str(), code.c_str());
        // These outlive a call. The "another operation" case expects rate 0 right after one that
        // leaves 4, so a leftover would hide the difference.
        MODULE.BASELIQ = 0;
        GLO.MLQPRO_BASE = 0;
        GLO.BOTON[202] = ' ';
        LCV06();
        auto r = rows();
        // Runs before the checks, so a case that continues early leaves no row for the next. M1
        // must stay: it supplies the 4 convenio hours.
        db::run(MLC, Sql("DELETE FROM MLC WHERE MLC.MLCCNS <> 'M1'"));
        // The rows were read before the deletion, so M1 is still among them.
        std::erase_if(r, [](const MLC_t& m) { return m.MLCCNS == "M1"; });
        if (std::isnan(c.valor)) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), 1u);
        EXPECT_DOUBLE_EQ(r[0].VALOR, c.valor);
        EXPECT_EQ(r[0].HORAS, c.horas);
        EXPECT_EQ(r[0].BASELIQ, c.base);
        EXPECT_DOUBLE_EQ(r[0].MLQPRO_BASE, c.rate);
    }
}

// Options stored in lower case are read upper-cased: the trace shows them so.
TEST_P(Lcv06, OptionsAreReadUpperCased) {
    seed::cptv("C1", "VARU", "P601", "", 2, "LCV06");
    GLO.TAB_C.cur.CONCEPTO = "VARU";
    // Only the first element names std::pair; it fixes the type of the whole list, so keep it
    // first or on whichever entry leads.
    for (auto [k, v] : {std::pair{"LCV:AgrupCptAC", "G1"},
                        {"LCV:TipVar", "f"},
                        {"LCV:VarFijo", "500"},
                        {"LCV:TPBASE", "u"},
                        {"LCV:OPERACION", "x"},
                        {"LCV:Debug", "1"}})
        param(k, v, "VARU");
    LCV06();
    EXPECT_TRUE(traced(" LCV:TipVar F"));
    EXPECT_TRUE(traced(" glo:w_Vlr_Liq  5 EMPLEADO E1 FACTOR 1 OPERACION X"));
}

// Reported novelties skip the calculation: the factor of the concept entry stays as it was.
TEST_P(Lcv06, ReportedNoveltiesKeepTheFactor) {
    seed::cptv("C1", "VART", "P600", "", 2, "LCV06");
    GLO.TAB_C.cur.CONCEPTO = "VART";
    // A marker value: had the calculation run, the stored factor would have replaced it with 2.5.
    GLO.TAB_C.cur.FACTOR = 7;
    param("Redondeo", "N", "VART");
    param("LCV:factor", "25000", "VART");
    param("LCV:Debug", "1", "VART");
    GLO.TAB_N.cur = TAB_N_t{};
    GLO.TAB_N.cur.CONCEPTO = "VART";
    GLO.TAB_N.cur.VALOR = 300;
    GLO.TAB_N.cur.HORAS = 3;
    GLO.TAB_N.add();
    LCV06();
    EXPECT_EQ(GLO.TAB_C.cur.FACTOR, 7);
    auto r = rows();
    std::erase_if(r, [](const MLC_t& m) { return m.MLCCNS == "M1"; });
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 300);
    EXPECT_EQ(r[0].HORAS, 3);
    // Compares the whole list, so any trace line from the calculation would fail the test. It
    // needs LCV:Debug set above.
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{
                                  " ENTRO CONVENIO C1 CONCEPTO VART EMPLEADO E1", " w_Rep# 1"}));
}

// TEST_P bodies run only once instantiated with parameters.
LIQCNV_ON_BOTH_BACKENDS(Lcv06);

}  // namespace

// LCV01, called the way the concept loop calls it, on a small real database: each case is seen
// in the MLC row it writes (value, hours, stored base and rate) or in the row it does not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int day) {
    return make_date(y, m, day);
}

using Params = std::vector<std::pair<const char*, const char*>>;

// The parameters p with those of `more` set over them.
Params merged(Params p, const Params& more) {
    for (const auto& kv : more) {
        // Names are compared as strings because the pairs hold const char*, and == between two
        // pointers would compare addresses. An existing name keeps its place and takes the new
        // value; an unknown one goes to the end. For example {TPBASE C} merged with {TPBASE V,
        // factor 250} gives {TPBASE V, factor 250}.
        auto it = std::find_if(p.begin(), p.end(),
                               [&](const auto& old) { return std::string(old.first) == kv.first; });
        if (it != p.end())
            it->second = kv.second;
        else
            p.push_back(kv);
    }
    return p;
}

// Base grouping G1 from the convenio movements ("C"), unless `more` says otherwise.
Params on_grouping(const Params& more = {}) {
    // The defaults go in first and `more` is laid over them, so a caller can replace the source or
    // the grouping itself as well as add parameters.
    return merged({{"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "C"}}, more);
}

// What the row carries: value, hours, MLC.BASELIQ, MLC.MLQPRO_BASE.
struct Row {
    double valor, horas, baseliq, rate;
};

// One line of a table test. The expected row describes only the row LCV01 itself writes, not the
// movements that `given` inserts.
struct Case {
    const char* what;
    Params params;
    // Runs after reset() and before the parameters are stored, so it can override anything reset()
    // put in a buffer. It may be left empty.
    std::function<void()> given;  // rows and buffers of the case
    std::optional<Row> row;       // nullopt: no row is written
};

class Lcv01 : public test::PolicyTest {
  protected:
    // Seeds what stays the same for the whole test. reset() does not delete from CPR, CPV or CAD,
    // so the periods and groupings added here serve each case that follows.
    void SetUp() override {
        PolicyTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the seeding below would go on in a test that has been skipped.
        if (IsSkipped()) return;
        GLO.DRIVERPEGAR = "||";
        GLO.TAB_C.cur.POLITICA = "LCV01";
        GLO.TAB_C.put();
        put(EMPV);  // the payroll movements are the convenio employee's
        // The run's period and two Februaries, as convenio and payroll periods.
        seed::cpr("QUI", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
        // Both a common and a leap February are needed: the day count must add 2 days to the first
        // and 1 to the second to reach 30.
        seed::cpv("C1", "2021", "02", "01", d(2021, 2, 1), d(2021, 2, 28));
        seed::cpr("QUI", "", "2021", "02", "01", d(2021, 2, 1), d(2021, 2, 28));
        seed::cpv("C1", "2024", "02", "01", d(2024, 2, 1), d(2024, 2, 29));
        seed::cpr("QUI", "", "2024", "02", "01", d(2024, 2, 1), d(2024, 2, 29));
        // Base concepts B1, the "D" source's B2, not-billed N1, the other base O1.
        seed::cad("G1", "B1", "+", 100);
        seed::cad("GBA", "B2", "+", 100);
        seed::cad("GNF", "N1", "+", 100);
        seed::cad("GOT", "O1", "+", 100);
    }

    // The state every case starts from: March 2024, a 30-day payroll type of 8 hours a day,
    // salary 2,400 (10 an hour), salary history 960, no movements, parameters or vacations.
    void reset() {
        // Cases of one test share a database, so rows left by one would be added to the next one's
        // base. Earlier LCV01 results go too, as they are in MLC together with the seeded
        // movements.
        for (const char* t : {"VARCPTV", "MLC", "MLQ", "VAC", "JOR"})
            db::exec(std::string("DELETE FROM ") + t);
        period(2024, 3, 31);
        // Refilled each time because cases set its days or hours to zero. With these values the
        // hourly salary is 2,400 / 240 = 10, and 960 / 240 = 4 from the salary history.
        seed::fill_tnm("QUI", 30, 8, 240);
        EMPV.SALARIO = 2400;
        EMPV.ESTADO = "";
        EMPV.F_RETIRO = 0;
        EMPV.F_ANTIGUEDAD = 0;
        EMPV.REL_LABORAL = "";
        HSL.SALARIO = 960;
        VSY.clear();
        MODULE.BASELIQ = 0;
        GLO.MLQPRO_BASE = 0;
        // Clears the novelties, both the stored records and the current one. Otherwise a case that
        // reports a value would make the next case skip its calculation.
        GLO.TAB_N.free();
        GLO.TAB_N.cur = TAB_N_t{};
        // A known starting mark: a 'Q' still there after a run shows that the policy did not touch
        // this flag.
        GLO.BOTON[202] = 'Q';
        // The trace is closed before its file is removed, since a writer that still held the file
        // open could go on writing to the deleted one. A fresh file matters to tests that run
        // LCV01 twice and look for lines in the trace.
        trace::close();
        std::filesystem::remove(trace_path());
    }
    // Changes only the globals. The matching CPV and CPR rows must already exist, which is why
    // SetUp seeds the Februaries. The month is padded to two digits (3 becomes "03") to match the
    // seeded keys.
    void period(int y, int m, int last) {
        GLO.ANO = std::to_string(y);
        GLO.MES = m < 10 ? "0" + std::to_string(m) : std::to_string(m);
        GLO.F_INICIAL = d(y, m, 1);
        GLO.F_FINAL = d(y, m, last);
    }
    // An earlier convenio movement and a payroll movement of the employee in the run's period.
    void mlc(const char* concepto, double valor, double horas) {
        // The counter is static and reset() leaves it alone, so keys run K1, K2, K3 and do not
        // repeat within the process, even when a case adds several movements.
        static int n = 0;
        // Year and month are read from the globals at the time of the call, so period() has to
        // come before the movements are added.
        seed::mlc("K" + std::to_string(++n), "C1", "E1", GLO.ANO.str(), GLO.MES.str(), "01",
                  concepto, valor, horas);
    }
    void mlq(const char* concepto, double valor, double horas) {
        // The seeding function takes hours before value, the reverse of this helper's parameters.
        // Swapping them would compile silently, since both are numbers.
        seed::mlq("E1", GLO.ANO.str(), GLO.MES.str(), "01", concepto, horas, valor);
    }
    // `regreso` is the day back at work, so the last vacation day is the one before: a return on
    // 11 March gives 10 March in the trace. The year stored is that of the departure.
    void vacation(int cns, const char* estado, Date salida, Date regreso) {
        VAC.clear();
        VAC.CNSVAC = cns;
        VAC.EMPLEADO = "E1";
        VAC.ANO = year_of(salida);
        VAC.CNS = static_cast<int16_t>(cns);
        VAC.ESTADO = estado;
        VAC.F_SAL_R = salida;
        VAC.F_REG_R = regreso;
        seed::add(VAC);
    }

    // LCV01 with these parameters (values stored unrounded); the rows it wrote.
    std::vector<MLC_t> liquidate(const Params& params) {
        param("Redondeo", "N");
        for (auto& [k, v] : params) param(k, v);
        LCV01();
        std::vector<MLC_t> r;
        // The base movements a case seeds are in the same table as the result, so only rows of the
        // concept being settled are kept.
        for (const MLC_t& m : rows())
            if (m.CPTCNV == "FIJO") r.push_back(m);
        return r;
    }

    // Each case starts from reset(), so cases can be reordered or removed without changing the
    // others. The trace scope names the failing case, as the assertions are in a shared helper.
    void run_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            reset();
            if (c.given) c.given();
            expect_row(liquidate(c.params), c.row);
        }
    }

    static void expect_row(const std::vector<MLC_t>& r, const std::optional<Row>& want) {
        if (!want) {
            // The message reads r[0] only when the check fails, which means the vector has an
            // element; on success the streamed part is not evaluated.
            EXPECT_TRUE(r.empty()) << "a row of " << r[0].VALOR;
            return;
        }
        // The assertion guards the r[0] reads below. It leaves only this helper, so run_cases
        // still goes on to the next case.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].CONCEPTO, "P100");
        // Compared with a tolerance because values come from chains of floating-point steps: 5.2 -
        // 4, for instance, gives 1.2000000000000002.
        EXPECT_NEAR(r[0].VALOR, want->valor, 1e-9);
        EXPECT_NEAR(r[0].HORAS, want->horas, 1e-9);
        EXPECT_NEAR(r[0].BASELIQ, want->baseliq, 1e-9);
        EXPECT_NEAR(r[0].MLQPRO_BASE, want->rate, 1e-9);
    }

    // The trace without the writer's lines and the base accumulator's opening line.
    std::vector<std::string> policy_lines() {
        std::vector<std::string> r;
        for (auto& l : trace_lines()) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test and does not drop lines that hold these words further on.
            if (l.rfind("---------3", 0) == 0 || l.rfind("GRABANDO", 0) == 0 ||
                l.rfind("o_basemlc", 0) == 0)
                continue;
            r.push_back(l);
        }
        return r;
    }
};

// ---- entry ----

TEST_P(Lcv01, PeriodConditionEndsBeforeTheNovelties) {
    reset();
    // The period row is replaced by one with only condition 2 set. The run asks for condition 3,
    // finds it empty and stops, although a base movement of 100 is waiting.
    db::exec("DELETE FROM CPV");
    seed::fill_cpv("C1", "2024", "03", "01", GLO.F_INICIAL, GLO.F_FINAL);
    CPV.CONDPER2 = "X";  // condition 3 is left empty
    put(CPV);
    mlc("B1", 100, 8);
    // A marker value. Finding 55 afterwards proves that the novelties were not asked for; the
    // exact trace below confirms it by ending at the refusal.
    GLO.W_VLR_P = 55;  // O_NOVREP would clear it
    EXPECT_TRUE(liquidate({{"LCV:Debug", "1"},
                           {"LCV:N_Con_Per", "3"},
                           {"LCV:AgrupCptAC", "G1"},
                           {"LCV:TPBASE", "C"}})
                    .empty());
    EXPECT_EQ(GLO.W_VLR_P, 55);
    EXPECT_EQ(GLO.W_VLR_LIQ, 0);
    EXPECT_EQ(trace_lines(),
              (std::vector<std::string>{
                  "++++++++++ Inicia Concepto FIJO EMPLEADO E1 LOC:LIQNEG  ANTES DEL REPORTADO "
                  "LCV:ManejFeb  RECORDS(GLO:Tab_N) 0 RECORDS(QNVNVL) 0",
                  " LCV:N_Con_Per 3", " Concepto no Liquidado  por Condicionador del Perioso 3"}));

    // The condition the period sets lets the concept through.
    reset();
    // reset() leaves CPV alone, so condition 2 is still set for this second run. Only the movement
    // has to be added again, and it is billed as 100 x 1 with its 8 hours.
    mlc("B1", 100, 8);
    auto r = liquidate({{"LCV:N_Con_Per", "2"}, {"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "C"}});
    expect_row(r, Row{100, 8, 100, 1});
}

TEST_P(Lcv01, TraceOfAPayrollBase) {
    reset();
    mlq("B1", 500, 40);
    // The whole trace is compared, so both the wording and the order of the steps are fixed.
    // Parameters that are not set appear as blanks, except the factor, which is traced as 1.
    liquidate({{"LCV:Debug", "1"}, {"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "X"}});
    EXPECT_EQ(policy_lines(),
              (std::vector<std::string>{
                  "++++++++++ Inicia Concepto FIJO EMPLEADO E1 LOC:LIQNEG  ANTES DEL REPORTADO "
                  "LCV:ManejFeb  RECORDS(GLO:Tab_N) 0 RECORDS(QNVNVL) 0",
                  " LCV:N_Con_Per 0", "w_Rep# 0 Records(GLO:Tab_N) 0",
                  "----------- Inicia Concepto FIJO EMPLEADO E1 w_Rep# 0 LOC:LIQNEG  GLO:w_Hrs_Liq "
                  "0 GLO:w_vlr_liq 0 GLO:Tab_N      0 0   00.00.0000 00.00.0000",
                  " INICIANDO EL PROCESO  LCV:TPBASE X LCV:AgrupCptAC G1 del 01.03.2024 al "
                  "31.03.2024 LCV:DIFERENCIA  GLO:BOTON[202] Q Lcv:TipoFact  LCV:CtrolMin ",
                  " LCV:AgrupCptAC G1 w_Vlr_Liq$ 500 del 01.03.2024 al 31.03.2024 loc:w_HRS_liq 40",
                  " Antes de Conceptos No Facturados 500 loc:w_HRS_liq 40 del 01.03.2024 al "
                  "31.03.2024 w_Vlr_Liq$ 500 LCV:TPBASE X LCV:AgrupCptNF ",
                  " w_Vlr_Liq$ 500 LCV:AgrupCptAC G1 del 01.03.2024 al 31.03.2024 LCV:TPBASE X "
                  "LCV:AgrupCptNF  glo:w_Vlr_Liq 0 LCV:OPERACION  LCV:DIFERENCIA ",
                  " EMPV:REL_LABORAL  VSY:REL_SALIN  w_Vlr_Liq$ 500 LCV:FactPrest ",
                  " AL FINAL Valor Liquidado (w_Vlr_Liq$) = 500 * LCV:factor 1 =  500 GLO:BASELIQ "
                  "500 LCV:DIFERENCIA  TBC:VLRMINIMO 0"}));
}

TEST_P(Lcv01, NoveltiesSkipTheCalculation) {
    const Params base = {{"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "C"}};
    // Preset and report are added up: 100 + 50 = 150 and 8 + 4 = 12 hours. The movement of 1,000
    // is there to show up in the row if the calculation ran by mistake.
    auto reported = [this] {
        mlc("B1", 1000, 8);
        preset(100, 8);
        report(50, 4);
    };
    // Without a report the calculation runs on top of the preset: 100 + 1,000 = 1,100 and 8 + 8 =
    // 16 hours.
    auto preset_only = [this] {
        mlc("B1", 1000, 8);
        preset(100, 8);
    };
    // The Npag pair shows that the switch is case-sensitive: "S" leaves the preset alone at 100,
    // while "s" lets the base in. A missing grouping also leaves only the preset, so the base
    // value and rate stay at 0.
    run_cases({
        // Preset and report only; the base is not read.
        {"reported", base, reported, Row{150, 12, 0, 0}},
        // The calculation adds to the preset; its hours reach the row when it is written.
        {"preset", base, preset_only, Row{1100, 16, 1000, 1}},
        {"Npag S", {{"LCV:Npag", "S"}, base[0], base[1]}, preset_only, Row{100, 8, 0, 0}},
        {"Npag s", {{"LCV:Npag", "s"}, base[0], base[1]}, preset_only, Row{1100, 16, 1000, 1}},
        {"no grouping", {{"LCV:TPBASE", "H"}}, preset_only, Row{100, 8, 0, 0}},
    });
}

// ---- base sources ----

TEST_P(Lcv01, BaseSources) {
    auto with = [](const char* tpbase, const Params& more = {}) {
        return on_grouping(merged({{"LCV:TPBASE", tpbase}}, more));
    };
    // The two movements differ in value and hours, so the row reveals its source: 100 and 8 from
    // the convenio, 500 and 40 from the payroll, 600 and 48 from both.
    auto both = [this] {
        mlc("B1", 100, 8);
        mlq("B1", 500, 40);
    };
    run_cases({
        {"C", with("C"), both, Row{100, 8, 100, 1}},
        {"A, convenio value -10", with("A"),
         [this] {
             // Source "A" falls back to the payroll when the convenio value is not positive: -10
             // is dropped together with its 3 hours, not added to the 500.
             mlc("B1", -10, 3);
             mlq("B1", 500, 40);
         },
         Row{500, 40, 500, 1}},
        {"A, convenio value 10 without hours", with("A"),
         [this] {
             // The choice rests on the value and not on the hours: 10 is positive, so the convenio
             // movement is kept even with 0 hours and the payroll's 40 hours are not borrowed.
             mlc("B1", 10, 0);
             mlq("B1", 500, 40);
         },
         Row{10, 0, 10, 1}},
        {"V", with("V"), both, Row{600, 48, 600, 1}},
        {"S, 95.456 hours at 10", with("S"), [this] { mlq("B1", 777, 95.456); },
         Row{954.6, 95.456, 954.6, 1}},
        {"S without salary", with("S"),
         [this] {
             // With a salary, "S" values the hours and ignores the 777: 95.456 hours at 10 make
             // 954.56, which comes out as 954.6 while the hours stay unrounded. With a salary of 0
             // there is no hourly rate, so the 777 is used.
             mlq("B1", 777, 95.456);
             EMPV.SALARIO = 0;
         },
         Row{777, 95.456, 777, 1}},
        {"H, workday factor 0.5", with("H"),
         [] {
             // reset() empties JOR, so the case adds its own workday. The factor of 0.5 halves the
             // 240 hours of the month to the 120 expected in the row.
             JOR.clear();
             JOR.JORNADA = "J8";
             JOR.FACTOR = 0.5;
             seed::add(JOR);
         },
         Row{240, 120, 240, 1}},
        {"J", with("J"), [this] { mlq("B1", 777, 50); }, Row{200, 50, 200, 1}},
        {"D without LCV:AgrupCptBA", with("D"),
         [this] {
             // The second movement belongs to the other grouping. It counts only when
             // LCV:AgrupCptBA names that grouping: 100 + 30 = 130 and 8 + 2 = 10 hours in the next
             // case, 100 and 8 here.
             mlc("B1", 100, 8);
             mlq("B2", 30, 2);
         },
         Row{100, 8, 100, 1}},
        {"D with LCV:AgrupCptBA", with("D", {{"LCV:AgrupCptBA", "GBA"}}),
         [this] {
             mlc("B1", 100, 8);
             mlq("B2", 30, 2);
         },
         Row{130, 10, 130, 1}},
        {"X", with("X"), both, Row{500, 40, 500, 1}},
        {"blank", with(""), both, Row{500, 40, 500, 1}},
        // A payroll type without days gives no hourly salary: the payroll value stands in.
        {"S, payroll type without days", with("S"),
         [this] {
             mlq("B1", 777, 95.456);
             TNM.DIAS_P = 0;
         },
         Row{777, 95.456, 777, 1}},
    });
}

TEST_P(Lcv01, BaseSourcesAndThePeriodList) {
    // Sources that read convenio movements make the base accumulator build its list anew;
    // payroll-only sources leave its flag alone.
    struct {
        const char* tpbase;
        // The value expected after the run, starting from the 'Q' of reset(): "C" and "D" leave
        // 'C', "S" and "H" leave a blank, and "X" or no source leaves the 'Q' as it was.
        char flag;
    } cases[] = {{"C", 'C'}, {"D", 'C'}, {"S", ' '}, {"H", ' '}, {"X", 'Q'}, {"", 'Q'}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.tpbase);
        reset();
        mlc("B1", 100, 8);
        liquidate({{"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", c.tpbase}});
        EXPECT_EQ(GLO.BOTON[202], c.flag);
    }
}

TEST_P(Lcv01, TraceOfTheDSource) {
    reset();
    mlc("B1", 100, 8);
    mlq("B2", 30, 2);
    liquidate({{"LCV:Debug", "1"}, {"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "D"}});
    EXPECT_TRUE(
        traced(" VALOR MLC 100 HORAS MLC 8 AGRUPACION G1 FECHA INICIAL 01.03.2024 FECHA "
               "FINAL 31.03.2024"));
    EXPECT_TRUE(traced(" LCV:AgrupCptBA "));
    EXPECT_TRUE(traced(" VALOR TOTAL 100 HORAS TOTAL 8"));
    // Without the second grouping the payroll is not read at all, so its line must be missing and
    // the total stays at 100.
    EXPECT_FALSE(traced(" VALOR MLQ "));

    // Starts a new trace as well as new rows, so the lines checked below can come only from the
    // second run.
    reset();
    mlc("B1", 100, 8);
    mlq("B2", 30, 2);
    liquidate({{"LCV:Debug", "1"},
               {"LCV:AgrupCptAC", "G1"},
               {"LCV:TPBASE", "D"},
               {"LCV:AgrupCptBA", "GBA"}});
    EXPECT_TRUE(
        traced(" VALOR MLQ 30 HORAS MLQ 2 AGRUPACION GBA FECHA INICIAL 01.03.2024 FECHA "
               "FINAL 31.03.2024"));
    EXPECT_TRUE(traced(" VALOR TOTAL 130 HORAS TOTAL 10"));
}

// ---- value and result ----

TEST_P(Lcv01, FactorOperationAndStoredBase) {
    auto base = [this] { mlc("B1", 1000, 8); };
    // The preset carries no hours, so it shows only in the value and the row keeps the 8 hours of
    // the base.
    auto preset_and_base = [this] {
        mlc("B1", 1000, 8);
        preset(100, 0);
    };
    // The factor parameter carries four implied decimals: 250 is 0.025 and 85000 is 8.5. With "%"
    // or "P" it is also divided by 100, so 1,000 x 0.085 = 85, and "/" divides, 1,000 / 4 = 250. A
    // blank or negative factor counts as 1. The stored rate is the one applied, but stays at 0
    // when the operation is "X".
    run_cases({
        {"factor blank", on_grouping({}), base, Row{1000, 8, 1000, 1}},
        {"factor 250: 0.025", on_grouping({{"LCV:factor", "250"}}), base, Row{25, 8, 1000, 0.025}},
        {"factor -5: 1", on_grouping({{"LCV:factor", "-5"}}), base, Row{1000, 8, 1000, 1}},
        {"% with factor 8.5", on_grouping({{"LCV:factor", "85000"}, {"LCV:OPERACION", "%"}}), base,
         Row{85, 8, 1000, 0.085}},
        {"P with factor 8.5", on_grouping({{"LCV:factor", "85000"}, {"LCV:OPERACION", "P"}}), base,
         Row{85, 8, 1000, 0.085}},
        {"/ with factor 4", on_grouping({{"LCV:factor", "40000"}, {"LCV:OPERACION", "/"}}), base,
         Row{250, 8, 1000, 4}},
        {"X adds nothing, rate as the loop set it", on_grouping({{"LCV:OPERACION", "X"}}),
         preset_and_base, Row{100, 8, 1000, 0}},
        {"preset 100, % with factor 10",
         on_grouping({{"LCV:factor", "100000"}, {"LCV:OPERACION", "%"}}), preset_and_base,
         Row{200, 8, 1000, 0.1}},
        {"DIFERENCIA N: the base value alone",
         on_grouping({{"LCV:factor", "100000"}, {"LCV:OPERACION", "%"}, {"LCV:DIFERENCIA", "N"}}),
         preset_and_base, Row{1000, 8, 1000, 0.1}},
        {"not-billed concepts", on_grouping({{"LCV:AgrupCptNF", "GNF"}}),
         [this] {
             // Concepts not billed are taken from the payroll and join the base before the factor:
             // 1,000 + 50 = 1,050 and 8 + 5 = 13 hours.
             mlc("B1", 1000, 8);
             mlq("N1", 50, 5);
         },
         Row{1050, 13, 1050, 1}},
        {"not-billed grouping without movements", on_grouping({{"LCV:AgrupCptNF", "GNF"}}), base,
         Row{1000, 8, 1000, 1}},
    });
}

TEST_P(Lcv01, HourlyValueAndTheBaseStored) {
    auto with = [](const Params& more) {
        return on_grouping(merged({{"LCV:FteBASE", "H"}, {"LCV:VlrHora", "1250"}}, more));
    };
    // The movement has hours but no value, so any amount in the row must come from the hourly
    // value. 1250 carries two implied decimals, 12.5, and 96 x 12.5 = 1,200. When it is blank the
    // result is 0, and a zero row is not written.
    auto hours96 = [this] { mlc("B1", 0, 96); };
    run_cases({
        {"FteBASE H, DIFERENCIA C: the hourly value", with({{"LCV:DIFERENCIA", "C"}}), hours96,
         Row{1200, 96, 12.5, 1}},
        {"FteBASE H, DIFERENCIA M: the base value", with({{"LCV:DIFERENCIA", "M"}}), hours96,
         Row{1200, 96, 1200, 1}},
        {"FteBASE H, DIFERENCIA blank", with({}), hours96, Row{1200, 96, 1200, 1}},
        {"VlrHora blank", with({{"LCV:VlrHora", ""}}), hours96, std::nullopt},
        {"FteBASE E, DIFERENCIA C: the loop's base",
         {{"LCV:AgrupCptAC", "G1"},
          {"LCV:TPBASE", "C"},
          {"LCV:FteBASE", "E"},
          {"LCV:DIFERENCIA", "C"}},
         [this] {
             mlc("B1", 500, 8);
             // A marker for the base that the caller left behind. With "C" and this source the row
             // stores 77 and not the 500 that was billed, so the two cannot be confused.
             MODULE.BASELIQ = 77;
         },
         Row{500, 8, 77, 1}},
    });
}

// ---- caps ----

TEST_P(Lcv01, Caps) {
    // The outer lambda returns before the case runs, so the inner one must copy v; a reference to
    // it would dangle.
    auto base = [this](double v) { return [this, v] { mlc("B1", v, 8); }; };
    // An integral salary of 200 keeps 140 a month (70 %).
    auto integral = [this] {
        // The "TS" cap is compared with the monthly salary, 200 less 30 % = 140, and not with the
        // base of 1,000. A cap of 130 lets the base through and a cap of 140 stops it, so equality
        // counts as reached.
        mlc("B1", 1000, 8);
        HSL.SALARIO = 200;
        VSY.PORC_SAL_INT = 30;
        VSY.REL_SALIN = "INT";
        EMPV.REL_LABORAL = "INT";
    };
    run_cases({
        {"TS, cap 130 below the salary", on_grouping({{"LCV:TipoFact", "TS"}, {"LCV:Tope", "130"}}),
         integral, Row{1000, 8, 1000, 1}},
        {"TS, cap equal to the salary", on_grouping({{"LCV:TipoFact", "TS"}, {"LCV:Tope", "140"}}),
         integral, std::nullopt},
        {"TS, no cap", on_grouping({{"LCV:TipoFact", "TS"}, {"LCV:Tope", "0"}}), integral,
         Row{1000, 8, 1000, 1}},
        {"TS, payroll type without hours a day",
         on_grouping({{"LCV:TipoFact", "TS"}, {"LCV:Tope", "1"}}),
         [&] {
             integral();
             // Set after integral(), leaving the salary intact. Without hours a day even a cap of
             // 1, far below 140, stops the base.
             TNM.HRS_DIA = 0;
         },
         std::nullopt},
        {"DV, cap equal to the base", on_grouping({{"LCV:TipoFact", "DV"}, {"LCV:Tope", "500"}}),
         base(500), std::nullopt},
        {"DV, cap just below", on_grouping({{"LCV:TipoFact", "DV"}, {"LCV:Tope", "499.99"}}),
         base(500), Row{500, 8, 500, 1}},
        {"ManejaTope, 99.99 under 100", on_grouping({{"LCV:ManejaTope", "S"}, {"LCV:Tope", "100"}}),
         base(99.99), std::nullopt},
        {"ManejaTope, value equal to the cap",
         on_grouping({{"LCV:ManejaTope", "s"}, {"LCV:Tope", "100"}}), base(100),
         Row{100, 8, 100, 1}},
        {"ManejaTope off", on_grouping({{"LCV:Tope", "100"}}), base(99.99),
         Row{99.99, 8, 99.99, 1}},
        {"FactPrest on an integral salary", on_grouping({{"LCV:FactPrest", "S"}}), integral,
         Row{700, 8, 700, 1}},
        {"FactPrest on another relation", on_grouping({{"LCV:FactPrest", "S"}}),
         [&] {
             integral();
             // Overrides the relation integral() has just set, so the order matters. The employee
             // no longer matches the integral relation in VSY, and the full 1,000 is billed and
             // not the 700 that 70 % would give.
             EMPV.REL_LABORAL = "ORD";
         },
         Row{1000, 8, 1000, 1}},
    });
}

TEST_P(Lcv01, DvCapZeroesTheBaseHours) {
    // The preset is written alone: the hours of the stopped base do not reach it.
    reset();
    mlc("B1", 500, 8);
    // The hours differ from the base's 8 on purpose: if the stopped base kept its hours, the row
    // would show 10 and not 2.
    preset(100, 2);
    expect_row(liquidate(on_grouping({{"LCV:TipoFact", "DV"}, {"LCV:Tope", "500"}})),
               Row{100, 2, 0, 0});
}

TEST_P(Lcv01, TraceOfTheCaps) {
    reset();
    mlc("B1", 500, 8);
    liquidate(on_grouping({{"LCV:Debug", "1"}, {"LCV:TipoFact", "DV"}, {"LCV:Tope", "500"}}));
    EXPECT_TRUE(traced(" TOPE_SALARIAL_AGR Lcv:TipoFact DV"));
    // The flag is traced before and after the comparison: it starts at 1 and drops to 0 because
    // the base of 500 has reached the cap of 500.
    EXPECT_TRUE(traced(" LCV:Tope 500 SalHoraMES$ 500 w_Vlr_Liq$ 500 CONTINUA# 1"));
    EXPECT_TRUE(traced(" CONTINUA# 0"));

    reset();
    mlc("B1", 99, 8);
    // Unlike the "DV" cap, this one works as a floor: a value under it becomes 0, and one equal to
    // it is kept. Here 99 is below 100, so nothing is billed.
    liquidate(on_grouping({{"LCV:Debug", "1"}, {"LCV:ManejaTope", "S"}, {"LCV:Tope", "100"}}));
    EXPECT_TRUE(traced(" EN MANEJATOPE_ Valor  99 Tbc:Tope 100"));
    EXPECT_TRUE(traced(" MANEJATOPE_  despues del tope Valor 0 Tbc:Tope 100"));
}

// ---- minimum contribution ----

// Minimum 130 (the legal minimum), 30 days of 8 hours in a 240-hour month, 4 %.
Params minimum(const Params& more) {
    // The minimum is prorated by hours: 130 / 240 x 30 days x 8 hours = 130, so a full month owes
    // 4 % of 130 = 5.2. `more` is laid on last and can replace any of these settings.
    return merged(on_grouping({{"LCV:factor", "40000"},
                               {"LCV:OPERACION", "%"},
                               {"LCV:CtrolMin", "VSY"},
                               {"LCV:DiferMin", "S"},
                               {"LCV:DiasPrd", "C"},
                               {"LCV:DIFERENCIA", "C"}}),
                  more);
}

TEST_P(Lcv01, MinimumContribution) {
    // The minimum is set here because reset() clears VSY before each case. Against it, a base of
    // 100 pays 4 and falls 1.2 short, while a base of 150 pays 6 and needs nothing added.
    auto base = [this](double v) {
        return [this, v] {
            mlc("B1", v, 8);
            VSY.SAL_MIN_LEGA = 130;
        };
    };
    run_cases({
        // Owed 5.2 on the minimum, paid 4 on the base: 1.2 added, the base raised to 130.
        {"worked example", minimum({}), base(100), Row{5.2, 8, 130, 0.04}},
        {"above the minimum", minimum({}), base(150), Row{6, 8, 150, 0.04}},
        {"VAR minimum", minimum({{"LCV:CtrolMin", "VAR"}, {"LCV:VlrMinimo", "13000"}}), base(100),
         Row{5.2, 8, 130, 0.04}},
        {"too few days", minimum({{"LCV:TopeDiasMin", "10"}}),
         [&] {
             base(100)();
             EMPV.F_ANTIGUEDAD = d(2024, 3, 26);  // 26 to 30 March: 5 days
         },
         Row{4, 8, 100, 0.04}},
        {"DiferMin blank", minimum({{"LCV:DiferMin", ""}}), base(100), Row{4, 8, 130, 0.04}},
        {"control off", minimum({{"LCV:CtrolMin", ""}}), base(100), Row{4, 8, 100, 0.04}},
        // "M": the percentage of the salary plus the difference replaces the preset.
        {"DIFERENCIA M", minimum({{"LCV:DIFERENCIA", "M"}, {"LCV:OPERACION", "X"}}),
         [&] {
             // The operation "X" adds nothing by itself, so the 5.2 is 4 % of 100 plus the 1.2
             // difference. The preset of 100 would make it 105.2 if it were not replaced.
             base(100)();
             preset(100, 0);
         },
         Row{5.2, 8, 100, 0}},
        // "N" with "D": half a month (15 days) of minimum, 65; the base 50 is raised to it.
        {"DIFERENCIA N, days D", minimum({{"LCV:DIFERENCIA", "N"}, {"LCV:DiasPrd", "D"}}),
         [&] {
             // The prorated minimum is 130 / 240 x 15 x 8 = 65, and 4 % of it is 2.6. The stored
             // base is also 2.6 here: with "N" the row carries the result and not the 65.
             base(50)();
             TNM.DIAS_P = 15;
         },
         Row{2.6, 8, 2.6, 0.04}},
        // Any other control adds the percentage of the base once more.
        {"control XYZ", minimum({{"LCV:CtrolMin", "XYZ"}}), base(100), Row{8, 8, 100, 0.04}},
        {"other base negative: the base alone",
         minimum({{"LCV:OtraBASE", "S"}, {"LCV:AgrupOtrCptAC", "GOT"}}),
         [&] {
             base(100)();
             // A negative other base is left out of the salary. Adding it would give 80, which
             // pays 3.2 and falls 2 short, so the row would be 6 and not 5.2.
             mlq("O1", -20, 0);
         },
         Row{5.2, 8, 130, 0.04}},
        {"other base lifts the salary above the minimum",
         minimum({{"LCV:OtraBASE", "S"}, {"LCV:AgrupOtrCptAC", "GOT"}}),
         [&] {
             base(100)();
             // The salary compared is 100 + 40 = 140, above 130, so no difference is due and the
             // value stays at 4 % of 100. The stored base is still raised to 130.
             mlq("O1", 40, 0);
         },
         Row{4, 8, 130, 0.04}},
        {"payroll type without monthly hours: no minimum", minimum({}),
         [&] {
             base(100)();
             // The proration divides by the monthly hours. With none there is no minimum to apply,
             // and the row is the plain 4 % of 100 on its own base.
             TNM.HRS_MES = 0;
         },
         Row{4, 8, 100, 0.04}},
    });
}

TEST_P(Lcv01, TraceOfTheMinimumControl) {
    reset();
    mlc("B1", 100, 8);
    VSY.SAL_MIN_LEGA = 130;
    liquidate(minimum({{"LCV:Debug", "1"}}));
    // The difference is expected as 1.2000000000000002, the exact double of 5.2 - 4, because the
    // trace is compared as text and has no tolerance.
    const std::vector<std::string> want = {
        " ",
        " EN CTRLMIN TBC:TopeDiasMin 0 diasprd$ 0 LCV:OtraBASE  w_sal$ 100",
        " tbc:RevAntMesC ",
        " ",
        " EN DIAS_PRD EMPLEADO E1 LCV:DiasPrd C  TNM:DIAS_P 30 GLO:F_Final 31.03.2024 "
        "GLO:F_INICIAL 01/03/2024 diasprd$ 30",
        " ",
        " EN DIAS_PRD EMPLEADO E1 diasprd$ 30  TNM:DIAS_P 30 horasMes$ 240 TNM:Hrs_Dia 8 "
        "LCV:DiasPrd C GLO:F_Final 31.03.2024 LOC:FFIN 30/03/2024 GLO:F_INICIAL 01.03.2024",
        "     EMPLEADO E1 EMPV:ESTADO  EMPV:F_RETIRO 00.00.0000 LOC:F_INICIAL 01.03.2024 Año Mes "
        "retiro 000 Año Mes fecha Inicial 202403 LCV:DiasPrd C",
        " EN FIN DIAS_PRD FEC# 0 LOC:FINI 01.03.2024 LOC:FFIN 30.03.2024 diasprd$ 30 horasMes$ 240 "
        "TNM:Hrs_Dia 8 LCV:DiasPrd C",
        "      despues de DIAS_PRD 0 diasprd$ 30 LCV:OtraBASE  w_sal$ 100",
        "      LCV:CtrolMin VSY LCV:VlrMinimo 130 w_sal$ 100 LCV:DIASPRD C diasprd$ 30",
        "      w_sal$ 100 TBC:VLRMINIMO 130 SalarioOk$ 100 LCV:DIASPRD C",
        "      w_sal$ 100 TBC:VLRMINIMO 130 LCV:DIASPRD C",
        "      APORTE AL MINIMO 5.2 TBC:VLRMINIMOO 130 PORCENTAJE APLICAR 4 w_sal$ 100 Tbc:Factor "
        "4",
        "      APORTE PAGADO 4 w_sal$ 100 PORCENTAJE APLICAR 4",
        "      LCV:DiferMin S",
        " POR DIFERENCIA EN C glo:w_Vlr_Liq 0 LOC:DIFERENCIA 1.2000000000000002 w_sal$ 100 "
        "GLO:BASELIQ 130",
        " SUMANDO DIFERENCIA glo:w_Vlr_Liq 1.2000000000000002 LOC:DIFERENCIA 1.2000000000000002 "
        "w_Vlr_Liq$ 100 GLO:BASELIQ 130",
    };
    // The control's lines come right after the not-billed concepts' line.
    auto lines = policy_lines();
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind(" w_Vlr_Liq$ 100 LCV:AgrupCptAC", 0) == 0;
    });
    // Must stop the test here: the range below starts at first + 1, which is not valid when the
    // line was not found.
    ASSERT_NE(first, lines.end());
    // Cut to the lines that really follow, so a trace that is too short fails the comparison
    // rather than reading past its end.
    const auto n = std::min<std::ptrdiff_t>(want.size(), lines.end() - first - 1);
    EXPECT_EQ(std::vector<std::string>(first + 1, first + 1 + n), want);
}

// ---- period days ----

TEST_P(Lcv01, PeriodDaysProrateTheMinimum) {
    // A minimum of 300 for a full month; the base 10 is always below it, so the stored base is
    // the minimum prorated to the days counted.
    auto in = [this](int y, int m, int last, std::function<void()> more = {}) {
        // Everything is captured by value because the returned lambda runs later, from the case
        // table. period() comes first since mlc() takes its year and month from the globals.
        return [this, y, m, last, more] {
            period(y, m, last);
            GLO.PRD = "01";
            mlc("B1", 10, 8);
            VSY.SAL_MIN_LEGA = 300;
            // Runs last so that a case can override what period() set, such as the first day of
            // the period.
            if (more) more();
        };
    };
    auto retired = [](Date when) {
        return [when] {
            EMPV.ESTADO = "R";
            EMPV.F_RETIRO = when;
        };
    };
    const Params feb = minimum({{"LCV:ManejFeb", "S"}});
    auto row = [](double days) {
        // Each day is worth 300 / 240 x 8 = 10, so the stored base shows the days counted: 15 days
        // give 150. The value is the 0.4 paid on the base of 10 plus what is missing, for 15 days
        // 0.4 + (6 - 0.4) = 6.
        const double minimo = 300.0 / 240 * days * 8;
        return Row{0.4 + (0.04 * minimo - 0.4), 8, minimo, 0.04};
    };
    // Months are counted as 30 days: February is filled up only under LCV:ManejFeb, and not for
    // someone who retired before its last day. A retirement before the period starts does not
    // shorten it.
    run_cases({
        {"February 28 + 2", feb, in(2021, 2, 28), row(30)},
        {"leap February 29 + 1", feb, in(2024, 2, 29), row(30)},
        {"F rule, February 28 + 2", minimum({{"LCV:ManejFeb", "S"}, {"LCV:DiasPrd", "F"}}),
         in(2021, 2, 28), row(30)},
        {"February without ManejFeb", minimum({}), in(2021, 2, 28), row(28)},
        {"retired 15 February: 15 days", feb, in(2021, 2, 28, retired(d(2021, 2, 15))), row(15)},
        {"retired 28 February: 30 days", feb, in(2021, 2, 28, retired(d(2021, 2, 28))), row(30)},
        {"March: the 31st is not counted", minimum({}), in(2024, 3, 31), row(30)},
        {"seniority 11 March", minimum({}),
         in(2024, 3, 31, [] { EMPV.F_ANTIGUEDAD = d(2024, 3, 11); }), row(20)},
        {"retired 15 March", minimum({}), in(2024, 3, 31, retired(d(2024, 3, 15))), row(15)},
        {"retired in February, period March", minimum({}), in(2024, 3, 31, retired(d(2024, 2, 20))),
         row(30)},
        {"seniority with the month start moved back", minimum({{"LCV:RevAntMesC", "S"}}),
         in(2024, 3, 31,
            [] {
                // The period starts on the 16th, after the seniority date. Moving the start back
                // to the beginning of the month lets the count run from 10 to 30 March, 21 days;
                // counting from the 16th would give 15.
                GLO.F_INICIAL = d(2024, 3, 16);
                EMPV.F_ANTIGUEDAD = d(2024, 3, 10);
            }),
         row(21)},
    });
}

// ---- vacation search ----

TEST_P(Lcv01, VacationSearch) {
    const Params vac = {{"LCV:AgrupCptAC", "G1"}, {"LCV:TPBASE", "C"}, {"LCV:BuscaVac", "S"}};
    auto with = [this](double valor, double horas, Date regreso) {
        return [this, valor, horas, regreso] {
            mlc("B1", valor, horas);
            // Leaving ten days before the return makes a ten-day vacation, or 80 hours at 8 hours
            // a day.
            vacation(1, "1", regreso - 10, regreso);
        };
    };
    // The value follows the hours: 1,000 x 200 / 240 when the vacation runs past the period, 800 x
    // 240 / 160 = 1,200 when it ends inside. A base of 0 is scaled as 1, giving 240 / 160 = 1.5.
    // Without base hours there is no proportion, so 80 vacation hours are valued at 4, or at 10
    // with the employee's salary.
    run_cases({
        // Last vacation day 5 April, 5 days past the period: 40 hours off, value in proportion.
        {"past the period", vac, with(1000, 240, d(2024, 4, 6)),
         Row{1000.0 * 200 / 240, 200, 1000, 1}},
        // Last vacation day 10 March: 80 hours added.
        {"inside the period", vac, with(800, 160, d(2024, 3, 11)), Row{1200, 240, 800, 1}},
        {"ended on the first day", vac, with(800, 160, d(2024, 3, 2)), Row{800, 160, 800, 1}},
        {"BuscaVac n",
         {vac[0], vac[1], {"LCV:BuscaVac", "n"}},
         with(1000, 240, d(2024, 4, 6)),
         Row{1000, 240, 1000, 1}},
        {"state 4 ignored", vac,
         [this] {
             mlc("B1", 800, 160);
             vacation(1, "2", d(2023, 5, 1), d(2023, 5, 16));
             // This later vacation runs past the period and would take hours off if its state were
             // accepted. The one before it ended in 2023 and changes nothing, so the row stays at
             // 800 and 160.
             vacation(2, "4", d(2024, 3, 20), d(2024, 4, 10));
         },
         Row{800, 160, 800, 1}},
        // A value of 0 rescales as 1.
        {"value 0", vac, with(0, 160, d(2024, 3, 11)), Row{1.5, 240, 0, 1}},
        // No hours of its own: the vacation hours at the hourly salary (960 / 240).
        {"no hours", vac, with(500, 0, d(2024, 3, 11)), Row{320, 80, 500, 1}},
        {"no hours, employee's salary",
         {vac[0], vac[1], vac[2], {"LCV:TpHslSalario", "E"}},
         with(500, 0, d(2024, 3, 11)),
         Row{800, 80, 500, 1}},
        // Reported: the calculation does not run, the reported value is replaced.
        {"reported", vac,
         [this] {
             // The vacation hours join the reported ones, 4 + 80 = 84, but the value is only the
             // vacation's, 80 x 4 = 320. The base value and rate stay at 0 because no base was
             // read.
             report(50, 4);
             vacation(1, "1", d(2024, 3, 1), d(2024, 3, 11));
         },
         Row{320, 84, 0, 0}},
        {"reported, past the period: negative, not written", vac,
         [this] {
             // Five days past the period take 40 hours off the 4 reported, leaving -36, and the
             // value becomes -40 x 4 = -160. The next case has the same figures and differs only
             // in LCV:LiqNeg, which lets the negative row be written.
             report(50, 4);
             vacation(1, "1", d(2024, 3, 25), d(2024, 4, 6));
         },
         std::nullopt},
        {"reported, past the period, LiqNeg S",
         {vac[2], {"LCV:LiqNeg", "S"}},
         [this] {
             report(50, 4);
             vacation(1, "1", d(2024, 3, 25), d(2024, 4, 6));
         },
         Row{-160, -36, 0, 0}},
    });
}

TEST_P(Lcv01, TraceOfTheVacationSearch) {
    reset();
    mlc("B1", 800, 160);
    vacation(1, "1", d(2024, 3, 1), d(2024, 3, 11));
    liquidate(on_grouping({{"LCV:Debug", "1"}, {"LCV:BuscaVac", "S"}}));
    auto lines = policy_lines();
    // Guards the end() - 3 below, which would be invalid on a shorter trace. The search is traced
    // last, after the calculation has finished.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{
                  " Buscar VAC  FchFnlVac$ 10.03.2024 GLO:F_Inicial 01.03.2024 GLO:F_Final "
                  "31.03.2024",
                  " Buscar VAC NewhrsLiq$  240 NewVlrLiq$ 1200 hrsvac$ 80 FchFnlVac$ 10.03.2024 "
                  "GLO:F_Inicial 01.03.2024 GLO:F_Final 31.03.2024 locwHRSliq$ 160 caso# 2 "
                  "ValorLiqudado$ 800 LCV:TpHslSalario  HslsSalalrio$ 0",
                  " Buscar VAC glo:w_Vlr_Liq  1200 loc:w_HRS_liq 240"}));
}

TEST_P(Lcv01, RefusedVacationStatementStops) {
    reset();
    // With a reported value there is a row to write, so finding none at the end shows that the
    // stop came before the write.
    report(50, 4);
    param("LCV:BuscaVac", "S");
    // Dropped only after reset(), which deletes from this table itself. From here on the vacation
    // query is refused by the database.
    db::exec("DROP TABLE VAC");
    try {
        liquidate({});
        // Reached only when no exception was thrown, so a run that carries on past the refused
        // query fails the test.
        ADD_FAILURE() << "the run went on";
    } catch (const FatalStop& e) {
        EXPECT_NE(std::string(e.what()).find(" VAC  "), std::string::npos) << e.what();
    }
    // The host must receive the refused statement exactly once, with its full text. The size is
    // asserted first because the next check reads the first element.
    ASSERT_EQ(host_.copied.size(), 1u);
    EXPECT_EQ(host_.copied[0],
              "SELECT * FROM VAC  WHERE  VAC.EMPLEADO = 'E1' ORDER BY VAC.ANO,VAC.CNS,VAC.F_SAL_R");
    EXPECT_EQ(mlc_rows(), 0);
}

// A TEST_P body does not run until its suite is instantiated, so a new fixture class in this file
// would need a line like this of its own.
LIQCNV_ON_BOTH_BACKENDS(Lcv01);

}  // namespace

// The payroll library on a real database: each function's contract, the run cache of concept
// parameters and system variables, and the interpretation of parameter texts.
#include "liqcnv/payroll.hpp"

#include <cmath>

#include "liqcnv/params.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

// Shared base for tests that write rows through the seed helpers and then call the library
// functions directly. The library keeps its state in globals (GLO, EMPV, the record buffers and
// the run cache), so a test has to set the fields a function reads before calling it.
class Payroll : public test::DbTest {
  protected:
    // The run cache lives in memory and not in the database, so it must go before the base
    // teardown. Left loaded, it would answer the next test's lookups with this test's rows.
    void TearDown() override {
        payroll::drop_run_cache();
        test::DbTest::TearDown();
    }

    // Writes straight to the table. A run cache that is already loaded doesn't notice the new row,
    // so call this before load_run_cache when the cached answer should include it.
    void param(const char* cnv, const char* cpt, const char* name, const char* value) {
        seed::varcptv(cnv, cpt, name, value);
    }
    void var(const char* name, const char* value) { seed::vsv(name, value); }
    void exec(const std::string& text) { db::exec(text); }

    // The current concept of the convenio, as the concept loop leaves it.
    void current(const char* cnv, const char* cpt) {
        // The param:: readers take only a parameter name. They find the convenio and the concept
        // in these two globals, so both must be set before any of them is called.
        GLO.CONVENIO = cnv;
        GLO.TAB_C.cur.CONCEPTO = cpt;
    }
};

// The whole list of lookups runs twice, once against the tables and once with the run cache
// loaded, so that both paths must apply the same matching rules.
TEST_P(Payroll, ConceptParametersBelongToTheirConvenioAndMatchAnyLetterCase) {
    param("C1", "0100", "LCV:Debug", "1");
    param("C1", "0100", "LCV:TIPOLIQ", "P");
    param("C2", "0100", "LCV:TIPOLIQ", "M");
    param("C1", "0200", "LCV:TIPOLIQ", "X");
    param("c1", "0100", "LCV:TIPOLIQ", "L");  // another convenio, for all the letter case
    // One name stored in two spellings, and one whose exact spelling is blank.
    param("C1", "0300", "LCV:Tope", "10");
    param("C1", "0300", "LCV:TOPE", "20");
    param("C1", "0300", "LCV:ValorPag", "");
    param("C1", "0300", "LCV:VALORPAG", "7");
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "from the database");
        GLO.CONVENIO = "C1";
        // The cache is filled for the convenio in GLO.CONVENIO, here "C1". In this pass the "C2",
        // "C3" and "c1" lookups therefore check that a loaded cache neither hides nor mixes in
        // other convenios.
        if (cached) payroll::load_run_cache();
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "LCV:TIPOLIQ"), "P");
        EXPECT_EQ(VARCPTVGEN("C2", "0100", "LCV:TIPOLIQ"), "M");
        EXPECT_EQ(VARCPTVGEN("C1", "0200", "LCV:TIPOLIQ", 1), "X");
        EXPECT_EQ(VARCPTVGEN("C3", "0100", "LCV:TIPOLIQ"), "");
        EXPECT_EQ(VARCPTVGEN("c1", "0100", "LCV:TIPOLIQ"), "L");
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "LCV:Debug"), "1");
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "LCV:DEBUG"), "1");
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "lcv:tipoliq"), "P");
        EXPECT_EQ(VARCPTVGEN("C1", "0300", "LCV:TIPOLIQ"), "");
        // The spelling asked for wins; another spelling takes the first in byte order.
        EXPECT_EQ(VARCPTVGEN("C1", "0300", "LCV:Tope"), "10");
        EXPECT_EQ(VARCPTVGEN("C1", "0300", "LCV:TOPE"), "20");
        // Neither stored spelling equals "lcv:tope", so byte order decides: "LCV:TOPE" sorts
        // before "LCV:Tope" because capital O (0x4F) comes before small o (0x6F), and the answer
        // is 20.
        EXPECT_EQ(VARCPTVGEN("C1", "0300", "lcv:tope"), "20");
        // An exact spelling with a blank value doesn't win. The search goes on to "LCV:VALORPAG"
        // and returns its 7.
        EXPECT_EQ(VARCPTVGEN("C1", "0300", "LCV:ValorPag"), "7");
        payroll::drop_run_cache();
    }
    // The stored names keep their spelling.
    EXPECT_EQ(column("SELECT NOMBRE FROM VARCPTV WHERE CPTCNV = '0300' ORDER BY VALOR"),
              (std::vector<std::string>{"LCV:ValorPag", "LCV:Tope", "LCV:TOPE", "LCV:VALORPAG"}));
}

TEST_P(Payroll, RunCacheAnswersWithoutTheDatabase) {
    param("C1", "0100", "Origen", "S");
    param("C2", "0100", "Origen", "T");
    var("LCV:LiqAdm", "S");
    // Must be set before load_run_cache, which uses it to choose whose parameters to keep.
    GLO.CONVENIO = "C1";
    payroll::load_run_cache();
    ASSERT_TRUE(payroll::run_cache_loaded());
    // Later changes to the tables are not seen: the answers come from memory.
    exec("UPDATE VARCPTV SET VALOR = 'N' WHERE CONVENIO = 'C1'");
    // "LCV:Npag" did not exist at load time. Its absence has to be answered from memory as well,
    // otherwise the lookup would go to the table and find this "S".
    exec(
        "INSERT INTO VARCPTV (CONVENIO, CPTCNV, NOMBRE, VALOR) VALUES "
        "('C1','0100','LCV:Npag','S')");
    exec("UPDATE VSV SET VALOR = 'N'");
    exec("INSERT INTO VSV (NOMBRE, VALOR) VALUES ('LCV:CPTADM', '0900')");
    // Repeats the lookups as successive employees of one run would, so that an answer that changes
    // after its first use is caught.
    for (int employee = 0; employee < 3; ++employee) {
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "Origen"), "S");
        EXPECT_EQ(VARCPTVGEN("C1", "0100", "LCV:Npag"), "");
        // The default "N" is also the value now in the table. An "S" can therefore only be the
        // value kept at load time.
        EXPECT_EQ(LEERVSV("LCV:LiqAdm", 0, "Liquida administracion ", "Alfanumerica", "N"), "S");
        EXPECT_EQ(LEERVSV("LCV:CPTADM", 0, "Concepto administracion ", "Alfanumerica", ""), "");
    }
    // Another convenio is not cached: it is read from the table as it stands.
    exec("UPDATE VARCPTV SET VALOR = 'U' WHERE CONVENIO = 'C2'");
    EXPECT_EQ(VARCPTVGEN("C2", "0100", "Origen"), "U");

    // With the cache gone, the same calls must show the updates and the inserted rows made above.
    payroll::drop_run_cache();
    EXPECT_FALSE(payroll::run_cache_loaded());
    EXPECT_EQ(VARCPTVGEN("C1", "0100", "Origen"), "N");
    EXPECT_EQ(VARCPTVGEN("C1", "0100", "LCV:Npag"), "S");
    // The default "X" differs from the stored "N", which tells a value that was read from a
    // fallback.
    EXPECT_EQ(LEERVSV("LCV:LiqAdm", 0, "", "Alfanumerica", "X"), "N");
    EXPECT_EQ(LEERVSV("LCV:CPTADM", 0, "", "Alfanumerica", ""), "0900");
}

// A factor is kept from its first use in a run until the next load_run_cache, and this covers both
// a row that was found and a workday that has none.
TEST_P(Payroll, WorkdayFactorsAreReadOncePerRun) {
    JOR.clear();
    JOR.JORNADA = "MED";
    JOR.FACTOR = 0.5;
    put(JOR);
    GLO.CONVENIO = "C1";
    payroll::load_run_cache();
    // The generation number identifies the current run. It is compared further down to show that a
    // second load starts a new run even though the convenio is the same.
    const uint64_t run = payroll::run_generation();
    EXPECT_EQ(O_FACTOR("MED"), 0.5);
    // No row gives factor 1. This answer is remembered too: the "NONE" row inserted below with
    // factor 2 stays unseen until the next run.
    EXPECT_EQ(O_FACTOR("NONE"), 1);
    exec("UPDATE JOR SET FACTOR = 0.75");
    exec("INSERT INTO JOR (JORNADA, FACTOR) VALUES ('NONE', 2)");
    // Empties the buffer so that the 0.5 checked in JOR.FACTOR below must have been put back by
    // O_FACTOR and can't be left over from the first call.
    JOR.clear();
    EXPECT_EQ(O_FACTOR("MED"), 0.5);
    EXPECT_EQ(JOR.FACTOR, 0.5);  // the buffer holds the kept row
    EXPECT_EQ(O_FACTOR("NONE"), 1);
    // The next run reads the table as it stands.
    payroll::load_run_cache();
    EXPECT_NE(payroll::run_generation(), run);
    EXPECT_EQ(O_FACTOR("MED"), 0.75);
    EXPECT_EQ(O_FACTOR("NONE"), 2);
}

TEST_P(Payroll, SystemVariablesFallBackToTheDefault) {
    var("LCV:limiteRetiro", "45");
    var("LCV:LIQESP", "");
    // Two spellings of one name with different values. "LCV:Debug" gets its own 1, while
    // "lcv:debug" matches neither exactly and takes "LCV:DEBUG" with 2, the first in byte order.
    var("LCV:DEBUG", "2");
    var("LCV:Debug", "1");
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "from the database");
        if (cached) payroll::load_run_cache();
        EXPECT_EQ(LEERVSV("LCV:limiteRetiro", 0, "Dias", "Numerica", "30"), "45");
        EXPECT_EQ(LEERVSV("LCV:LIMITERETIRO", 0, "Dias", "Numerica", "30"), "45");
        EXPECT_EQ(LEERVSV("LCV:Debug", 0, "Debug", "Numerica", "0"), "1");
        EXPECT_EQ(LEERVSV("lcv:debug", 0, "Debug", "Numerica", "0"), "2");
        EXPECT_EQ(LEERVSV("LCV:Cpto_Bas", 0, "Concepto Base", "Alfanumerica", "0001"), "0001");
        EXPECT_EQ(LEERVSV("LCV:LIQESP", 0, "Especie", "Alfanumerica", "S"), "S");  // blank
    }
    // Nothing is recorded for a variable that was missing.
    EXPECT_EQ(column("SELECT COUNT(*) FROM VSV"), std::vector<std::string>{"4"});
}

// Each reader turns the same kind of stored text into a number, a whole number, an option or a
// fixed-width text, and the result must not depend on whether the text came from the cache or the
// table.
TEST_P(Payroll, ParameterTextsAreInterpretedAlike) {
    current("C1", "0100");
    param("C1", "0100", "LCV:factor", "12345");
    param("C1", "0100", "LCV:VlrHora", "1050");
    param("C1", "0100", "LCV:Tope", "abc");
    param("C1", "0100", "LCV:ValorPag", " -12.75 ");
    param("C1", "0100", "LCV:N_Con_Per", "3.9");
    param("C1", "0100", "LCV:TpHslSalario", "e   ");
    param("C1", "0100", "LCV:AgrupCptAC", "GRUPO01");
    param("C1", "0100", "LCV:Npag", "s");
    param("C2", "0100", "LCV:Tope", "500");
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "from the database");
        if (cached) payroll::load_run_cache();
        // The second argument is the number of implied decimals for digits stored without a point:
        // 12345 with 4 gives 1.2345, and 1050 with 2 gives 10.5 in the next check.
        EXPECT_EQ(param::number("LCV:factor", 4), 1.2345);
        EXPECT_EQ(param::number("LCV:VlrHora", 2), 10.5);
        EXPECT_EQ(param::number("LCV:Tope"), 0);  // a word; C2's "500" does not apply
        // Surrounding blanks are ignored, and the sign and the written decimal point are kept.
        EXPECT_EQ(param::number("LCV:ValorPag"), -12.75);
        EXPECT_EQ(param::number("LCV:Missing"), 0);
        // Whole numbers drop the fraction and don't round: "3.9" gives 3.
        EXPECT_EQ(param::whole("LCV:N_Con_Per"), 3);
        EXPECT_EQ(param::byte("LCV:N_Con_Per"), 3);
        // Options are compared as upper-case codes, so "e" followed by blanks becomes "E". A
        // missing option is an empty text unless option_or supplies a default.
        EXPECT_EQ(param::option("LCV:TpHslSalario"), "E");
        EXPECT_EQ(param::option("LCV:Npag"), "S");
        EXPECT_EQ(param::option("LCV:Missing"), "");
        EXPECT_EQ(param::option_or("LCV:TpCalendario", "C"), "C");
        EXPECT_EQ(param::option_or("LCV:Npag", "N"), "S");
        Text<4> grp;
        // The target's width limits what is kept: "GRUPO01" in a Text<4> becomes "GRUP".
        param::text(grp, "LCV:AgrupCptAC", 1);
        EXPECT_EQ(grp, "GRUP");
        Text<1> npag;
        param::text(npag, "LCV:Npag");
        EXPECT_EQ(npag, "s");  // kept as stored
        payroll::drop_run_cache();
    }
}

TEST_P(Payroll, DebugSwitchIsOnForAnyNumberButZero) {
    current("C1", "0100");
    struct Case {
        const char* text;
        bool on;
    };
    // The text is read as a number and cut to a whole one before the test against zero, so "0.5"
    // is off and "si", which is no number, is off too. "256" guards against wrapping: stored in
    // eight bits without a limit it would become 0 and switch debug off. "-1" must likewise stay
    // different from zero.
    const Case cases[] = {{"2", true},   {"1", true},  {"0", false},  {"", false},
                          {"si", false}, {"-1", true}, {"256", true}, {"0.5", false},
                          {"00", false}, {" 7 ", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Leaves one row per case. No run cache is loaded here, so the reader sees the new text at
        // once.
        exec("DELETE FROM VARCPTV");
        param("C1", "0100", "LCV:Debug", c.text);
        EXPECT_EQ(param::byte("LCV:Debug") != 0, c.on);
        EXPECT_EQ(param::whole("LCV:Debug") != 0, c.on);
    }
    // Values beyond the range stop at its upper end and don't wrap: 300 gives 255 as a byte, and
    // the next line gives the largest 32-bit whole number.
    EXPECT_EQ(param::as_byte("300"), 255);
    EXPECT_EQ(param::as_whole("99999999999"), 2147483647);
    EXPECT_EQ(param::as_number(std::string(400, '9')), 0);  // beyond a double
}

TEST_P(Payroll, LegalValuesFactorsAndVariables) {
    seed::esso("2024", "SALARIOS", 1300000);
    seed::esso("2023", "SALARIOS", 1160000);
    EXPECT_EQ(LEERESSO_P("2024", "SALARIOS", 1), 1300000);
    EXPECT_EQ(LEERESSO_P("2023", "SALARIOS", 1), 1160000);
    EXPECT_EQ(LEERESSO_P("2025", "SALARIOS", 1), 0);
    // Starts as true so that the check below proves the function writes the flag on a miss. The
    // flag is what separates a missing legal value from one stored as 0, since both return 0.
    bool found = true;
    EXPECT_EQ(LEERESSO_P("2025", "SALARIOS", 1, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(LEERESSO_P("2023", "SALARIOS", 1, &found), 1160000);
    EXPECT_TRUE(found);

    JOR.clear();
    JOR.JORNADA = "MED";
    JOR.FACTOR = 0.5;
    put(JOR);
    EXPECT_EQ(O_FACTOR("MED"), 0.5);
    // A workday without a row counts in full, with factor 1, and so does a blank one.
    EXPECT_EQ(O_FACTOR("COMP"), 1);
    EXPECT_EQ(O_FACTOR(""), 1);

    VEM.clear();
    VEM.EMPLEADO = "E1";
    VEM.VARIABLE = "KM";
    VEM.VALOR = "12.5";
    put(VEM);
    EXPECT_EQ(O_VAREMP("E1", "KM"), "12.5");
    EXPECT_EQ(O_VAREMP("E2", "KM"), "");
    // Employee variables are matched in their exact letter case, unlike concept parameters and
    // system variables.
    EXPECT_EQ(O_VAREMP("E1", "km"), "");

    VTR.clear();
    VTR.EMPLEADO = "E1";
    VTR.NUMERO = 7;
    VTR.VALOR = 42.25;
    put(VTR);
    // LEERVRBTRB takes just the number and reads the employee from EMPV. With "E2" set below, the
    // same number 7 finds nothing and gives 0.
    EMPV.EMPLEADO = "E1";
    EXPECT_EQ(LEERVRBTRB(7), 42.25);
    EXPECT_EQ(LEERVRBTRB(8), 0);
    EMPV.EMPLEADO = "E2";
    EXPECT_EQ(LEERVRBTRB(7), 0);

    EXPECT_EQ(O_LASTDAY(make_date(2024, 2, 10)), 29);
    EXPECT_EQ(O_LASTDAY(make_date(2023, 2, 1)), 28);
    EXPECT_EQ(O_LASTDAY(make_date(2024, 4, 30)), 30);
    EXPECT_EQ(O_VACACI(GLOQVAC), 0);
    EXPECT_EQ(FNSQLFMT("O'Brien"), "'O''Brien'");
}

// O_TABIMP looks for the row of a table whose DESDE..HASTA range holds the number and leaves it in
// the TIM buffer, where the caller reads the value.
TEST_P(Payroll, TaxTableRowHoldingTheCount) {
    auto row = [&](const char* t, double d, double h, double v) {
        TIM.clear();
        TIM.TABLA = t;
        TIM.DESDE = d;
        TIM.HASTA = h;
        TIM.VALOR = v;
        put(TIM);
    };
    row("T1", 1, 10, 100);
    row("T1", 11, 20, 200);
    row("T2", 1, 100, 900);
    struct Case {
        const char* tabla;
        double n;
        int found;
        double valor;
    };
    // Both ends of a range belong to it: in T1, 10 gives 100 and 11 gives 200. The number 10.5
    // lies between the two ranges and finds nothing. T2 at 20 gives 900, which shows that the
    // ranges of another table are not mixed in.
    const Case cases[] = {{"T1", 1, 1, 100},  {"T1", 10, 1, 100}, {"T1", 10.5, 0, 0},
                          {"T1", 11, 1, 200}, {"T1", 20, 1, 200}, {"T1", 21, 0, 0},
                          {"T1", 0, 0, 0},    {"T2", 20, 1, 900}, {"T3", 5, 0, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.tabla) + " " + num(c.n));
        int r = O_TABIMP(c.tabla, c.n);
        EXPECT_EQ(r > 0, c.found == 1);
        // Checked on a miss as well. The expected 0 means the buffer holds no value from an
        // earlier case, so a caller that ignores the result doesn't pick up an old amount.
        EXPECT_EQ(TIM.VALOR, c.valor);
    }
    // NaN is neither above nor below any limit, so it must fall in no range.
    EXPECT_EQ(O_TABIMP("T1", std::nan("")), 0);
}

TEST_P(Payroll, ConvenioVariablesAndGroupingsAreLoaded) {
    CVR.clear();
    CVR.CONVENIO = "C1";
    CVR.VARIABLE = "B";
    CVR.VALOR = "2";
    put(CVR);
    // The buffer is reused and just these two fields change. "B" was written before "A", so the
    // order checked below comes from the load and not from the inserts.
    CVR.VARIABLE = "A";
    CVR.VALOR = "1";
    put(CVR);
    CVR.CONVENIO = "C2";
    CVR.VARIABLE = "Z";
    put(CVR);
    seed::cad("G2", "0200", "-", 50);
    seed::cad("G1", "0100", "+", 100);
    seed::cad("G1", "", "+", 100);  // no concept: not a member
    GLO.CONVENIO = "C1";
    // A leftover entry from an earlier load. O_CARGARCVRV must replace the list: appending would
    // give three records, not two.
    GLO.QCVR.cur.VARIABLE = "OLD";
    GLO.QCVR.add();
    O_CARGARCVRV();
    ASSERT_EQ(GLO.QCVR.records(), 2u);
    EXPECT_EQ(GLO.QCVR.rows[0].VARIABLE, "A");
    EXPECT_EQ(GLO.QCVR.rows[1].VALOR, "2");
    O_CARGARCAD();
    ASSERT_EQ(GLO.QCAD.records(), 2u);
    EXPECT_EQ(GLO.QCAD.rows[0].AGRUPACION, "G1");
    EXPECT_EQ(GLO.QCAD.rows[1].CONCEPTO, "0200");
    EXPECT_EQ(GLO.QCAD.rows[1].SIGNO, "-");
    EXPECT_EQ(GLO.QCAD.rows[1].PORCENTAJE, 50);
}

// O_CNSHSL takes the employee from EMPV and the cut-off from GLO.F_FINAL, and leaves in HSL the
// latest salary dated on or before it.
TEST_P(Payroll, SalaryInForceAtTheEndOfThePeriod) {
    seed::hsl("E1", make_date(2023, 6, 1), 1000);
    seed::hsl("E1", make_date(2024, 1, 31), 1200);
    seed::hsl("E1", make_date(2024, 2, 1), 1500);
    seed::hsl("E2", make_date(2020, 1, 1), 900);
    EMPV.EMPLEADO = "E1";
    // A change dated on the last day of the period counts, giving 1200. With the cut-off one day
    // earlier, below, the salary is still 1000.
    GLO.F_FINAL = make_date(2024, 1, 31);
    ASSERT_EQ(O_CNSHSL(), 0);
    EXPECT_EQ(HSL.SALARIO, 1200);
    EXPECT_EQ(HSL.FECHA, make_date(2024, 1, 31));
    GLO.F_FINAL = make_date(2024, 1, 30);
    ASSERT_EQ(O_CNSHSL(), 0);
    EXPECT_EQ(HSL.SALARIO, 1000);
    // The day before the first salary row. The result is not zero and HSL is cleared, so the 1000
    // found just before can't be taken for this period.
    GLO.F_FINAL = make_date(2023, 5, 31);
    EXPECT_NE(O_CNSHSL(), 0);
    EXPECT_EQ(HSL.SALARIO, 0);
    EXPECT_TRUE(HSL.EMPLEADO.blank());
    EMPV.EMPLEADO = "E3";
    GLO.F_FINAL = make_date(2024, 1, 31);
    EXPECT_NE(O_CNSHSL(), 0);
}

// O_NOVREP goes through the loaded novelties of one concept and keeps two pairs of totals: presets
// (operation "P") in W_VLR_P and W_HRS_P, the other operations in W_VLR and W_HRS. It returns how
// many entries were not presets.
TEST_P(Payroll, NoveltiesArePresetsOrReports) {
    auto nov = [](const char* c, double h, double v, const char* op) {
        GLO.TAB_N.cur = TAB_N_t{};
        GLO.TAB_N.cur.CONCEPTO = c;
        GLO.TAB_N.cur.HORAS = h;
        GLO.TAB_N.cur.VALOR = v;
        GLO.TAB_N.cur.OPERACION = op;
        GLO.TAB_N.add();
    };
    // For "0100" the presets add up to 100 + 5 = 105 in value and 8 + 1 = 9 in hours, the small
    // "p" included. The reports add up to 50 + 20 = 70 and 4 + 2 = 6. The "0200" entry stays out.
    nov("0100", 8, 100, "P");
    nov("0100", 4, 50, "");
    nov("0100", 1, 5, "p");
    nov("0100", 2, 20, "+");
    nov("0200", 3, 30, "");
    // Old totals that must be reset and not added to. The "0300" call below shows that they are
    // zeroed even when the concept has no novelties.
    GLO.W_VLR = GLO.W_HRS = GLO.W_VLR_P = GLO.W_HRS_P = 99;
    EXPECT_EQ(O_NOVREP("0100"), 2);
    EXPECT_EQ(GLO.W_VLR_P, 105);
    EXPECT_EQ(GLO.W_HRS_P, 9);
    EXPECT_EQ(GLO.W_VLR, 70);
    EXPECT_EQ(GLO.W_HRS, 6);
    EXPECT_EQ(GLO.TAB_N.cur.VALOR, 20);  // the concept's last entry

    EXPECT_EQ(O_NOVREP("0300"), 0);
    EXPECT_EQ(GLO.W_VLR_P + GLO.W_HRS_P + GLO.W_VLR + GLO.W_HRS, 0);

    GLO.TAB_N.free();
    nov("0400", 0, 10, "P");
    EXPECT_EQ(O_NOVREP("0400"), 0);  // a preset alone reports nothing
    EXPECT_EQ(GLO.W_VLR_P, 10);
    for (int i = 0; i < 300; ++i) nov("0500", 1, 1, "");
    // The count stops at 255 and doesn't wrap (300 would become 44 in eight bits), while the value
    // still sums all 300 entries.
    EXPECT_EQ(O_NOVREP("0500"), 255);
    EXPECT_EQ(GLO.W_VLR, 300);
}

// Payroll movements of employee E1 (monthly payroll "MEN"/"1") and E2 (two half-month periods
// "QUI"/"1"), with groupings G1 (+0100 at 100 %, -0200 at 50 %) and G2 (0300).
class PayrollBase : public Payroll {
  protected:
    void SetUp() override {
        Payroll::SetUp();
        // A skip in the base SetUp returns from that function alone, so it must be tested here
        // before any row is written.
        if (IsSkipped()) return;
        empv("E1", "MEN");
        empv("E2", "QUI");
        cpr("MEN", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
        cpr("MEN", "2024", "02", "01", make_date(2024, 2, 1), make_date(2024, 2, 29));
        cpr("QUI", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 15));
        cpr("QUI", "2024", "01", "02", make_date(2024, 1, 16), make_date(2024, 1, 31));
        seed::cad("G1", "0100", "+", 100);
        seed::cad("G1", "0200", "-", 50);
        // Were this second row for "0100" applied, it would take 10 % of 1000 off the January base
        // and give 700 where the tests expect 800.
        seed::cad("G1", "0100", "-", 10);  // a concept counts once
        seed::cad("G2", "0300", "+", 100);
        mlq("E1", "", "2024", "01", "01", "0100", 10, 1000);
        mlq("E1", "", "2024", "01", "01", "0200", 4, 400);
        mlq("E1", "2", "2024", "01", "01", "0100", 1, 70);  // in kind
        // The 5000 is large enough to show at once in any total if a movement in state "X" were
        // counted.
        mlq("E1", "X", "2024", "01", "01", "0100", 1, 5000);
        mlq("E1", "", "2024", "01", "01", "0300", 2, 30);
        mlq("E1", "", "2024", "02", "01", "0100", 20, 2000);
        mlq("E2", "", "2024", "01", "01", "0100", 5, 500);
        mlq("E2", "", "2024", "01", "02", "0100", 6, 600);
        // Makes E1 the current employee, whom O_BASEMLQCNV uses when it is called without one.
        EMPV.clear();
        EMPV.EMPLEADO = "E1";
        GLO.CONVENIO = "C1";
    }
    void empv(const char* e, const char* tipo) { seed::empv("C1", e, tipo, "1"); }
    void cpr(const char* t, const char* a, const char* m, const char* p, Date i, Date f) {
        seed::cpr(t, "1", a, m, p, i, f);
    }
    void mlq(const char* e, const char* st, const char* a, const char* m, const char* p,
             const char* c, double h, double v) {
        seed::mlq(e, a, m, p, c, h, v, st);
    }
};

// A span selects the payroll periods the run's movement loading would take for it, by the
// run's liquidation form: by default the periods that hold the whole span, with "M" those that
// overlap it, with "P" the run's own period whatever the span.
TEST_P(PayrollBase, SpanTakesThePeriodsOfTheRunsForm) {
    const Date jan1 = make_date(2024, 1, 1), jan10 = make_date(2024, 1, 10),
               jan15 = make_date(2024, 1, 15), jan16 = make_date(2024, 1, 16),
               jan31 = make_date(2024, 1, 31), feb29 = make_date(2024, 2, 29);
    // The run's own period, 2024/01/02, is what form "P" looks for. E2 has it, with 600; E1's
    // monthly calendar has no period "02", so its base is 0.
    GLO.ANO = "2024";
    GLO.MES = "01";
    GLO.PRD = "02";
    struct Case {
        const char* what;
        const char* form;  // the system variable "LCV:TIPOLIQ"
        const char* emp;
        const char* grp;
        Date a, b;
        // Chooses what is added up: 0 the values, 1 the hours.
        uint8_t sel;
        double want;
    };
    // For E1 in January, G1 gives 1000 at 100 % less 400 at 50 %, which is 800. A span inside the
    // month gives the same 800: a chosen period counts whole and is not split by days. With "M"
    // from 31 January to 29 February just the 2000 of February counts, since a period that ends on
    // the span's first day is left out.
    const Case cases[] = {
        {"month, sign and percentage", "", "E1", "G1", jan1, jan31, 0, 1000 - 400 * 0.5},
        {"hours", "", "E1", "G1", jan1, jan31, 1, 10 - 4 * 0.5},
        {"a span inside a monthly period", "", "E1", "G1", jan1, jan15, 0, 800},
        {"the second half of it", "", "E1", "G1", jan16, jan31, 0, 800},
        {"two months: no period holds them", "", "E1", "G1", jan1, feb29, 0, 0},
        {"half-month periods: none holds the month", "", "E2", "G1", jan1, jan31, 0, 0},
        {"a span inside the first half", "", "E2", "G1", jan1, jan10, 0, 500},
        {"other grouping", "", "E1", "G2", jan1, jan31, 0, 30},
        {"M: two months", "M", "E1", "G1", jan1, feb29, 0, 800 + 2000},
        {"M: both halves of the month", "m", "E2", "G1", jan1, jan31, 0, 1100},
        {"M: a period ending on the span's first day", "M", "E1", "G1", jan31, feb29, 0, 2000},
        {"P: the run's period whatever the span", "P", "E2", "G1", jan1, jan15, 0, 600},
        {"P: the employee has no such period", "P", "E1", "G1", jan1, jan31, 0, 0},
        {"grouping without concepts", "", "E1", "G9", jan1, jan31, 0, 0},
        {"blank grouping", "", "E1", "", jan1, jan31, 0, 0},
        {"reversed span", "M", "E1", "G1", jan31, jan1, 0, 0},
        {"no date", "M", "E1", "G1", 0, jan31, 0, 0},
        {"not in the convenio", "", "E9", "G1", jan1, jan31, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the form of the case before. Cases with a blank form then run with no
        // "LCV:TIPOLIQ" row and use the default rule.
        exec("DELETE FROM VSV");
        if (*c.form) var("LCV:TIPOLIQ", c.form);
        EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", c.grp, c.a, c.b, c.sel, c.emp), c.want);
    }
    exec("DELETE FROM VSV");
    // The employee defaults to the current one; another convenio has no EMPV row for E1.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan31, 0), 800);
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C2", "G1", jan1, jan31, 0, "E1"), 0);
    // The base concept's form wins over the system variable, as in the run.
    var("LCV:TIPOLIQ", "P");
    // With this "M" both months overlap the span and give 800 + 2000 = 2800. Under the system
    // variable's "P", E1 would get 0.
    param("C1", "0001", "LCV:TIPOLIQ", "M");
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, feb29, 0, "E1"), 2800);
    exec("DELETE FROM VARCPTV");
    // Movements in kind count when the run loads them.
    exec("DELETE FROM VSV");
    var("LCV:LIQESP", "s");
    // The state "2" movement adds its 70 at 100 % to the 800. The one in state "X" still stays
    // out.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan31, 0, "E1"), 870);
}

// The convenio's criteria narrow every span as they narrow the run's own: a movement in
// another client's area is not this convenio's.
TEST_P(PayrollBase, SpanKeepsToTheConveniosCriteria) {
    const Date jan1 = make_date(2024, 1, 1), jan15 = make_date(2024, 1, 15);
    // Replaces the fixture's movements with three in known areas and departments, so that each
    // total shows which of them passed the criteria.
    exec("DELETE FROM MLQ");
    auto mov = [&](const char* area, const char* dpto, double v) {
        seed::fill_mlq("E1", "2024", "01", "01", "0100", 1, v);
        MLQ.AREA = area;
        MLQ.DPTO = dpto;
        put(MLQ);
    };
    mov("A1", "", 1000);
    mov("A2", "", 9000);
    mov("A3", "D1", 50);
    // All three count: 1000 + 9000 + 50.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 10050);  // no criteria
    seed::ccov("C1", "Area", "A1");
    seed::ccov("C2", "Area", "A2");  // another convenio's criterion
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 1000);
    seed::ccov("C1", "Producto", "X");  // filters nothing
    seed::ccov("C1", "DEPTO", "D1");    // kinds compare without regard to case; criteria OR
    // Area "A1" lets in the 1000 and department "D1" the 50 of area "A3". If the criteria had to
    // hold together, no movement would match.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 1050);
    // Within a run the criteria are read once: later rows are not seen.
    payroll::load_run_cache();
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 1050);
    // If this row were seen, the 9000 of area "A2" would join in and give 10050. That is what the
    // last check gets once the cache is dropped.
    seed::ccov("C1", "Area", "A2");
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 1050);
    payroll::drop_run_cache();
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan15, 0, "E1"), 10050);
}

TEST_P(PayrollBase, GroupingInMemoryReplacesTheTable) {
    const Date jan1 = make_date(2024, 1, 1), jan31 = make_date(2024, 1, 31);
    // Loads the groupings into GLO.QCAD before the table is emptied, so the 800 below can come
    // from memory alone. The grouping is asked for as "g1" to show that letter case doesn't
    // matter.
    O_CARGARCAD();
    exec("DELETE FROM CAD");
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "g1", jan1, jan31, 0, "E1"), 800);
    // Puts a list with the single grouping "G5" in place of the loaded one.
    GLO.QCAD.free();
    GLO.QCAD.cur = QCAD_t{};
    GLO.QCAD.cur.AGRUPACION = "G5";
    GLO.QCAD.cur.CONCEPTO = "0300";
    GLO.QCAD.cur.SIGNO = "+";
    GLO.QCAD.cur.PORCENTAJE = 100;
    GLO.QCAD.add();
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G5", jan1, jan31, 0, "E1"), 30);
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", jan1, jan31, 0, "E1"), 0);  // not in the list
}

// When the span is exactly the run's own and the employee is the current one, a loaded run takes
// the base from the movements already in GLO.QMLQ and not from the database.
TEST_P(PayrollBase, RunsOwnSpanComesFromTheLoadedMovements) {
    GLO.F_INICIAL = make_date(2024, 1, 1);
    GLO.F_FINAL = make_date(2024, 1, 31);
    auto qmlq = [](const char* c, double h, double v) {
        GLO.QMLQ.cur = QMLQ_t{};
        GLO.QMLQ.cur.CONCEPTO = c;
        GLO.QMLQ.cur.HORAS = h;
        GLO.QMLQ.cur.VALOR = v;
        GLO.QMLQ.add();
    };
    // These amounts differ from the stored ones on purpose, so the total tells its source: memory
    // gives 300 - 100 * 0.5 = 250, the database 800. Concept "0900" is in no grouping and adds
    // nothing.
    qmlq("0100", 3, 300);
    qmlq("0200", 2, 100);
    qmlq("0900", 1, 999);
    // Outside a run the movements are read from the database.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", GLO.F_INICIAL, GLO.F_FINAL, 0, "E1"), 800);
    payroll::load_run_cache();
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", GLO.F_INICIAL, GLO.F_FINAL, 0, "E1"), 250);
    // The hours from memory: 3 - 2 * 0.5 = 2. No employee is passed, so the current one is used.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", GLO.F_INICIAL, GLO.F_FINAL, 1), 2);
    // Another span or another employee is read from the database.
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", GLO.F_INICIAL, make_date(2024, 1, 20), 0, "E1"), 800);
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", make_date(2024, 1, 16), GLO.F_FINAL, 0, "E2"), 600);
    // The calendar the run keeps is the one used once it is loaded.
    GLO.QCPR.free();
    // Marks the calendar as already read while its list is empty. The CPR rows still exist, but no
    // period can be chosen from the list, so the base is 0 where the same span gave 800 above.
    GLO.BOTON[201] = 'C';
    EXPECT_DOUBLE_EQ(O_BASEMLQCNV("C1", "G1", GLO.F_INICIAL, make_date(2024, 1, 20), 0, "E1"), 0);
}

}  // namespace

// Each fixture is a separate suite and needs its own line. PayrollBase inherits the helpers of
// Payroll but not its tests.
LIQCNV_ON_BOTH_BACKENDS(Payroll);
LIQCNV_ON_BOTH_BACKENDS(PayrollBase);

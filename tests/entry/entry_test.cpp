// Run entry on both backends: the host's loading of the run globals, the earlier-row check
// and its two questions, the deletion, the run variables and their fallbacks, and the one
// transaction that a fatal stop rolls back.
#include <algorithm>
#include <functional>
#include <thread>

#include "platform/run_setup.hpp"
#include "run/run.hpp"
#include "seed.hpp"
#include "testdb.hpp"

namespace liqcnv::test {
namespace {

// A host that records, at every redisplay, what an operator would see and what the run state
// holds, and lets a test act in the middle of the run.
class WatchingHost : public ScriptedHost {
  public:
    struct Seen {
        std::string nmbemp, dsccpt;
        int64_t mlc = 0;
        bool in_run = false;
        decltype(run::RunState::LOC) loc;
    };
    std::vector<Seen> seen;
    std::function<void(const Seen&)> hook;
    std::function<void()> while_asking;  // runs while a question is open
    bool count_rows = true;  // off while MLC is missing: a refused count would spoil the run

    bool ask(const std::string& caption, const std::string& text) override {
        if (while_asking) while_asking();
        return ScriptedHost::ask(caption, text);
    }

    void redisplay() override {
        ScriptedHost::redisplay();
        Seen s;
        s.nmbemp = GLO.NMBEMP.str();
        s.dsccpt = GLO.DSCCPT.str();
        s.mlc = count_rows ? db::records(MLC) : -1;
        s.in_run = run::RUN != nullptr;
        if (run::RUN) s.loc = run::RUN->LOC;
        seen.push_back(s);
        if (hook) hook(seen.back());
    }
};

class Entry : public DbTest {
  protected:
    WatchingHost host;

    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        set_host(&host);
        seed::cnv("C1", "800111", "900123-4");
        seed::cpv("C1", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    }

    void mlc(const std::string& cns, const std::string& emp, const std::string& prd = "01",
             const std::string& conv = "C1") {
        seed::mlc(cns, conv, emp, "2024", "01", prd, "0100", 10);
    }
    void var(const std::string& name, const std::string& value) { seed::vsv(name, value); }
    void param(const std::string& cpt, const std::string& name, const std::string& value) {
        seed::varcptv("C1", cpt, name, value);
    }
    void setup(const std::string& employee = "") {
        std::string why;
        ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", employee}, &why), RUN_SETUP_OK)
            << why;
    }
    std::vector<std::string> employees() {
        return column("SELECT EMPLEADO FROM MLC ORDER BY EMPLEADO, PERIODO, CONVENIO");
    }
    // Runs a statement as a second run of the period would: on a connection of its own (another
    // thread), in a transaction that takes the period's run lock, with a short wait for any
    // lock. Returns the error, or "" when it went through.
    std::string second_writer(const std::string& sql) {
        std::string err;
        std::thread t([&] {
            try {
                db::open(url());
                db::exec(pg() ? "SET lock_timeout = '1s'" : "PRAGMA busy_timeout = 300");
                db::begin();
                db::lock_run("liqcnv run C1 20240101");
                db::exec(sql);
                db::commit();
            } catch (const std::exception& e) {
                err = e.what();
            }
            db::close();
        });
        t.join();
        return err;
    }
    // The run state as the last redisplay inside the run saw it.
    decltype(run::RunState::LOC) last_loc() {
        for (auto it = host.seen.rbegin(); it != host.seen.rend(); ++it)
            if (it->in_run) return it->loc;
        ADD_FAILURE() << "no redisplay inside the run";
        return {};
    }
};

TEST_P(Entry, LoadRunGlobalsFillsWhatTheHostSets) {
    seed::cpt("0100", "1");
    // Inserted out of order: ORDEN, then the convenio concept code, rules.
    struct Row {
        const char *concepto, *cptcnv, *pol;
        int orden;
    } rows[] = {
        {"0300", "B03", "LCV05", 2}, {"0100", "A01", "LCV01", 2}, {"0200", "Z02", "LCV04", 1}};
    for (auto& r : rows)
        seed::cptv("C1", r.cptcnv, r.concepto, std::string("Desc ") + r.cptcnv, r.orden, r.pol);
    seed::cptv("C2", "X", "0100");  // another convenio's concept stays out
    VSY.clear();
    VSY.PORC_SAL_INT = 30;
    VSY.REL_SALIN = "INT";
    put(VSY);

    setup();
    EXPECT_EQ(GLO.CONVENIO, "C1");
    EXPECT_EQ(GLO.ANO, "2024");
    EXPECT_EQ(GLO.MES, "01");
    EXPECT_EQ(GLO.PRD, "01");
    EXPECT_EQ(GLO.F_INICIAL, make_date(2024, 1, 1));
    EXPECT_EQ(GLO.F_FINAL, make_date(2024, 1, 31));
    EXPECT_EQ(GLO.NIT, "900123-4");
    EXPECT_EQ(GLO.DRIVERPEGAR, "||");
    EXPECT_EQ(GLO.TIPPRC, "L");
    EXPECT_TRUE(GLO.E_D.blank());
    EXPECT_EQ(CNV.NIT, "800111");
    EXPECT_EQ(CPV.F_FIN, make_date(2024, 1, 31));
    EXPECT_EQ(VSY.REL_SALIN, "INT");
    ASSERT_EQ(GLO.TAB_C.records(), 3u);
    const char* order[] = {"Z02", "A01", "B03"};
    for (std::size_t i = 1; i <= 3; ++i) {
        GLO.TAB_C.get(i);
        EXPECT_EQ(GLO.TAB_C.cur.CONCEPTO, order[i - 1]) << i;
    }
    GLO.TAB_C.get(2);
    EXPECT_EQ(GLO.TAB_C.cur.TIPO, "1");
    EXPECT_EQ(GLO.TAB_C.cur.NUMERO, 2);
    EXPECT_EQ(GLO.TAB_C.cur.DESCRIPCION, "Desc A01");
    EXPECT_EQ(GLO.TAB_C.cur.POLITICA, "LCV01");
    EXPECT_EQ(GLO.TAB_C.cur.FACTOR, 0);
    GLO.TAB_C.get(1);
    EXPECT_TRUE(GLO.TAB_C.cur.TIPO.blank()) << "no CPT row: no kind";

    setup("E7");
    EXPECT_EQ(GLO.TIPPRC, "P");
    EXPECT_EQ(GLO.E_D, "E7");
}

TEST_P(Entry, LoadRunGlobalsReportsMissingRows) {
    struct Case {
        RunRequest r;
        const char* says;
    } cases[] = {
        {{"C9", "2024", "01", "01", ""}, "convenio C9 does not exist"},
        {{"C1", "2024", "02", "01", ""}, "has no period 2024/02/01"},
        {{"C1234567890123", "2024", "01", "01", ""}, "1 to 12 characters"},
    };
    for (auto& c : cases) {
        std::string why;
        EXPECT_EQ(load_run_globals(c.r, &why), RUN_SETUP_MISSING) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST_P(Entry, FullRunOkDeletesThePeriodBeforeAnyEmployee) {
    // One employee that the loop reaches (its concept writes nothing).
    seed::empv("C1", "E3", "Q");
    seed::emp("E3", "Perez", "Ana");
    seed::tnm("Q", 0, 0, 0);
    seed::hsl("E3", make_date(2023, 1, 1), 0);
    mlc("A", "E1");
    mlc("B", "E2");
    mlc("C", "E1", "02");        // another period
    mlc("D", "E1", "01", "C2");  // another convenio
    setup();
    host.answers = {true};
    ZUNTAR();
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0],
              "Liquidacion de Convenios|Existe Mvto liquidado - Borrar y Continuar ?");
    EXPECT_EQ(employees(), (std::vector<std::string>{"E1", "E1"}));
    EXPECT_EQ(GLO.NMBEMP, "Fin Liquidacion");
    EXPECT_TRUE(GLO.DSCCPT.blank());
    EXPECT_EQ(run::RUN, nullptr);
    EXPECT_FALSE(db::in_transaction());
    // What the operator saw: the start, the deletion with the first row's concept, and by the
    // time anything else is shown the old rows are gone.
    ASSERT_GE(host.seen.size(), 3u);
    EXPECT_EQ(host.seen[0].nmbemp, "Inicio Liquidacion");
    EXPECT_EQ(host.seen[0].mlc, 4);
    EXPECT_EQ(host.seen[1].nmbemp, "Borrando Novedades 0100");
    bool employee_seen = false;
    for (std::size_t i = 2; i < host.seen.size(); ++i) {
        EXPECT_EQ(host.seen[i].mlc, 2) << i;
        employee_seen |= host.seen[i].nmbemp == "Perez Ana";
    }
    EXPECT_TRUE(employee_seen);
    EXPECT_EQ(last_loc().PREVIO, 2);
    EXPECT_EQ(host.seen.back().nmbemp, "Fin Liquidacion");
}

TEST_P(Entry, FullRunNoLeavesTheTableUntouched) {
    mlc("A", "E1");
    setup();
    host.answers = {false};
    ZUNTAR();
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(employees(), (std::vector<std::string>{"E1"}));
    EXPECT_EQ(GLO.DSCCPT, "Proceso no Continuado");
    EXPECT_EQ(host.seen.back().dsccpt, "Proceso no Continuado");
    EXPECT_NE(GLO.NMBEMP, "Fin Liquidacion") << "nothing after the abort point runs";
    EXPECT_EQ(run::RUN, nullptr);
    EXPECT_FALSE(db::in_transaction());
    EXPECT_FALSE(payroll::run_cache_loaded());
}

TEST_P(Entry, FullRunWithoutRowsAsksNothing) {
    mlc("A", "E1", "02");
    setup();
    ZUNTAR();
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(mlc_rows(), 1);
    EXPECT_EQ(last_loc().PREVIO, 0);
    EXPECT_EQ(GLO.NMBEMP, "Fin Liquidacion");
}

TEST_P(Entry, PartialRunQuestions) {
    mlc("A", "E1");
    mlc("B", "E9");
    // An employee with rows: nothing asked. E1 is no employee of the convenio any longer, so
    // its rows go, as a full run would not write them; another employee's stay.
    setup("E1");
    ZUNTAR();
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(last_loc().PREVIO, 1);
    EXPECT_EQ(last_loc().EXISTEMLC, 1);
    EXPECT_EQ(employees(), (std::vector<std::string>{"E9"}));

    // An employee without rows: asked; No stops, OK continues.
    for (bool answer : {false, true}) {
        host.asked.clear();
        host.seen.clear();
        host.answers = {answer};
        GLO.DSCCPT = "";
        setup("E2");
        ZUNTAR();
        ASSERT_EQ(host.asked.size(), 1u);
        EXPECT_EQ(host.asked[0],
                  "Debe hacer Una Liquidacion Completa|No Existe Mvto liquidado - Continua?");
        EXPECT_EQ(GLO.DSCCPT == "Proceso no Continuado", !answer);
        EXPECT_EQ(GLO.NMBEMP == "Fin Liquidacion", answer);
        EXPECT_EQ(employees(), (std::vector<std::string>{"E9"}));
    }
}

// A partial run liquidates its employee only. With rows of its own nothing is asked, and they
// go (with those under the client's tax identifier) when the employee is reached, before its
// concepts write; without rows the question is asked and OK goes on.
TEST_P(Entry, PartialRunLiquidatesOnlyItsEmployee) {
    seed::tnm("Q", 30, 8, 240);
    seed::cpt("P100", "1");
    seed::cptv("C1", "FIJO", "P100", "Fijo", 1, "LCV05");
    param("FIJO", "Redondeo", "N");
    for (const char* e : {"E1", "E2", "E3"}) {
        seed::empv("C1", e, "Q");
        seed::emp(e, "Apellido", e);
        seed::hsl(e, make_date(2023, 1, 1), 1000000);
        seed::nvnv(std::string("N-") + e, "C1", "2024", "01", "01", e, "FIJO", 100, 0, "P",
                   make_date(2024, 1, 10));
    }
    mlc("A", "E1");
    mlc("B", "E2");
    mlc("C", "900123-4");
    mlc("D", "900123");
    mlc("H", "E1", "02");
    auto old_rows = [&] {
        return column(
            "SELECT MLCCNS FROM MLC WHERE MLCCNS IN ('A','B','C','D','H') "
            "ORDER BY MLCCNS");
    };

    setup("E1");
    ZUNTAR();
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(old_rows(), (std::vector<std::string>{"B", "H"}));
    EXPECT_EQ(column("SELECT EMPLEADO FROM MLC WHERE CPTCNV = 'FIJO'"),
              (std::vector<std::string>{"E1"}));
    EXPECT_EQ(host.seen.front().mlc, 5);
    auto reached = std::find_if(host.seen.begin(), host.seen.end(),
                                [](auto& s) { return s.nmbemp == "Apellido E1"; });
    ASSERT_NE(reached, host.seen.end());
    EXPECT_EQ(reached->mlc, 2) << "deleted when the employee is reached";

    host.answers = {true};
    setup("E3");
    ZUNTAR();
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0],
              "Debe hacer Una Liquidacion Completa|No Existe Mvto liquidado - Continua?");
    EXPECT_EQ(old_rows(), (std::vector<std::string>{"B", "H"}));
    EXPECT_EQ(column("SELECT EMPLEADO FROM MLC WHERE CPTCNV = 'FIJO' ORDER BY EMPLEADO"),
              (std::vector<std::string>{"E1", "E3"}));
}

// BORRAMLC in a partial run, as the employee loop calls it: the employee's rows and those
// recorded under the client's tax identifier and under the convenio's third party identifier
// (the closing rows), each with and without check digit.
TEST_P(Entry, PartialDeletionTakesTheClientRowsToo) {
    struct Case {
        const char* nit;
        const char* nitsindv;
        const char* cnv_nit;
        std::vector<std::string> left;  // MLCCNS
    } cases[] = {
        {"900123-4", "900123", "800111", {"B", "E", "F", "G", "H", "I", "K"}},
        {"900123", "900123", "800111", {"B", "C", "E", "F", "G", "H", "I", "K"}},
        {"900-12-3", "900", "800111", {"B", "C", "D", "E", "H", "I", "K"}},
        {"900123-4", "900123", "800111-5", {"B", "E", "F", "G", "H", "I"}},
    };
    for (auto& c : cases) {
        db::exec("DELETE FROM MLC");
        mlc("A", "E1");
        mlc("B", "E2");
        mlc("C", "900123-4");
        mlc("D", "900123");
        mlc("E", "9001234");
        mlc("F", "900-12-3");
        mlc("G", "900");
        mlc("H", "E1", "02");
        mlc("I", "E1", "01", "C2");
        mlc("J", "800111");
        mlc("K", "800111-5");
        setup("E1");
        GLO.NIT = c.nit;
        CNV.NIT = c.cnv_nit;
        run::RunState state;
        run::RUN = &state;
        run::BORRAMLC();
        run::RUN = nullptr;
        EXPECT_EQ(state.LOC.NITSINDV, c.nitsindv) << c.nit;
        EXPECT_TRUE(state.partial_deleted);
        auto left = column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS");
        EXPECT_EQ(left, c.left) << c.nit << " " << c.cnv_nit;
    }
}

TEST_P(Entry, RunVariablesAndTheirFallbacks) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> vars, params;
        const char* tipoliq;
    } cases[] = {
        {"nothing stored", {}, {}, "N"},
        {"only LCV:TIPOCargueMLQ", {{"LCV:TIPOCargueMLQ", "P"}}, {}, "P"},
        {"base concept's parameter", {{"LCV:TIPOLIQ", "M"}}, {{"0001", "P"}}, "P"},
        {"run variable when the parameter is blank", {{"LCV:TIPOLIQ", "M"}}, {}, "M"},
        {"run variable n goes on to LCV:TIPOCargueMLQ",
         {{"LCV:TIPOLIQ", "n"}, {"LCV:TIPOCargueMLQ", "M"}},
         {},
         "M"},
        {"parameter N goes on to LCV:TIPOCargueMLQ",
         {{"LCV:TIPOCargueMLQ", "P"}},
         {{"0001", "N"}},
         "P"},
        {"another base concept", {{"LCV:Cpto_Bas", "0002"}}, {{"0001", "P"}, {"0002", "M"}}, "M"},
    };
    for (auto& c : cases) {
        db::exec("DELETE FROM VSV");
        db::exec("DELETE FROM VARCPTV");
        for (auto& [n, v] : c.vars) var(n, v);
        for (auto& [cpt, v] : c.params) param(cpt, "LCV:TIPOLIQ", v);
        host.seen.clear();
        setup();
        ZUNTAR();
        EXPECT_EQ(last_loc().TIPOLIQ, c.tipoliq) << c.what;
    }

    // Defaults of the others.
    auto d = last_loc();
    EXPECT_EQ(d.CPTO_BAS, "0002");
    EXPECT_EQ(d.limiteRetiro, 30);
    EXPECT_EQ(d.DEBUG, 0);
    EXPECT_EQ(d.LIQUIDARET, "S");
    EXPECT_TRUE(d.LIQESP.blank());
    EXPECT_EQ(d.LIQADM, "N");
    EXPECT_TRUE(d.CPTADM.blank());
    EXPECT_EQ(d.CTROLRET, "X");
    EXPECT_EQ(d.Indpasaplz, 0);
    EXPECT_EQ(d.PASADA, "1");

    db::exec("DELETE FROM VSV");
    var("LCV:limiteRetiro", "45");
    var("LCV:LIQUIDARET", "N");
    var("LCV:LiqAdm", "S");
    var("LCV:CPTADM", "0900");
    var("Lqe:AgrSalenAplz", "AP01");
    host.seen.clear();
    setup();
    ZUNTAR();
    d = last_loc();
    EXPECT_EQ(d.limiteRetiro, 45);
    EXPECT_EQ(d.LIQUIDARET, "N");
    EXPECT_EQ(d.LIQADM, "S");
    EXPECT_EQ(d.CPTADM, "0900");
    EXPECT_EQ(d.AGRSALENAPLZ, "AP01");
    EXPECT_EQ(d.Indpasaplz, 1);

    // Another retired-employee control mode: the grouping is not even read.
    var("liq:CtrolRet", "y");
    host.seen.clear();
    setup();
    ZUNTAR();
    EXPECT_EQ(last_loc().Indpasaplz, 0);
    EXPECT_TRUE(last_loc().AGRSALENAPLZ.blank());
}

// A year without its legal minimum salary keeps the one the host loaded, and says so whatever
// the switches; a year with one sets it.
TEST_P(Entry, MinimumSalaryKeptWhenTheYearHasNone) {
    VSY.clear();
    VSY.SAL_MIN_LEGA = 1160000;
    put(VSY);
    setup();
    ZUNTAR();
    EXPECT_EQ(VSY.SAL_MIN_LEGA, 1160000);
    EXPECT_EQ(trace::warnings(), 1);
    EXPECT_EQ(trace_lines(),
              std::vector<std::string>{" ESSO sin SALARIOS GLO:ANO 2024 VSY:SAL_MIN_LEGA se "
                                       "conserva 1160000 Convenio C1"});

    seed::esso("2024", "SALARIOS", 1300000);
    setup();
    ZUNTAR();
    EXPECT_EQ(VSY.SAL_MIN_LEGA, 1300000);
    EXPECT_EQ(trace::warnings(), 1);
}

TEST_P(Entry, DebugTracesTheRunSettings) {
    seed::esso("2024", "SALARIOS", 1300000);
    setup();
    ZUNTAR();
    EXPECT_TRUE(trace_lines().empty()) << "LCV:DEBUG off: no run lines";

    var("LCV:DEBUG", "1");
    param("0001", "LCV:TIPOLIQ", "P");
    setup();
    ZUNTAR();
    EXPECT_EQ(VSY.SAL_MIN_LEGA, 1300000);
    auto lines = trace_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], " LOC:Cpto_Bas 0001 GLO:CONVENIO C1");
    EXPECT_EQ(lines[1], " VSY:SAL_MIN_LEGA 1300000 GLO:ANO 2024");
    EXPECT_EQ(lines[2], " LOC:Cpto_Bas 0001 GLO:CONVENIO C1 LOC:TIPOLIQ P TNLG:limiteRetiro 30");
    EXPECT_EQ(lines[3],
              " Antes de Buscar GLO:CONVENIO C1 Glo:TipPrc L LOC:TIPOLIQ P loc:Indpasaplz 0 "
              "LOC:CTROLRET X");
}

// No lock is held while a question is open: another writer of the period goes through at
// once. The run then looks again and decides on the rows as they are now, asking only if the new
// state calls for it.
TEST_P(Entry, QuestionOpenWhileAnotherWriterWorks) {
    struct Case {
        const char* what;
        const char* employee;
        bool rows_before;
        const char* meanwhile;
        int64_t previo;
        std::vector<std::string> left;  // MLCCNS after the run
    } cases[] = {
        {"partial run: rows of its employee appear",
         "E2",
         false,
         "INSERT INTO MLC (MLCCNS, CONVENIO, EMPLEADO, ANO, MES, PERIODO) VALUES "
         "('NEW', 'C1', 'E2', '2024', '01', '01')",
         1,
         {"K"}},
        {"full run: the rows to delete go",
         "",
         true,
         "DELETE FROM MLC WHERE CONVENIO = 'C1' AND MLCCNS <> 'K'",
         0,
         {"K"}},
        {"full run: more rows appear",
         "",
         true,
         "INSERT INTO MLC (MLCCNS, CONVENIO, EMPLEADO, ANO, MES, PERIODO) VALUES "
         "('NEW', 'C1', 'E7', '2024', '01', '01')",
         2,
         {"K"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::exec("DELETE FROM MLC");
        mlc("K", "E9", "02");  // another period: never touched
        if (c.rows_before) mlc("A", "E1");
        host.asked.clear();
        host.seen.clear();
        host.answers = {true};
        std::string err = "not asked";
        host.while_asking = [&] {
            EXPECT_FALSE(db::in_transaction());
            err = second_writer(c.meanwhile);
            host.while_asking = nullptr;  // a second question gets no second writer
        };
        setup(c.employee);
        ZUNTAR();
        EXPECT_EQ(err, "");
        EXPECT_EQ(host.asked.size(), 1u);
        EXPECT_EQ(last_loc().PREVIO, c.previo);
        EXPECT_EQ(GLO.NMBEMP, "Fin Liquidacion");
        EXPECT_EQ(column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS"), c.left);
    }
}

// A fatal stop after the deletion, with rows of the new liquidation already added: the old
// liquidation comes back whole and nothing of the new one stays.
TEST_P(Entry, FatalStopInTheMiddleRollsBackTheWholeRun) {
    mlc("A", "E1");
    mlc("B", "E2");
    setup();
    host.answers = {true};
    bool added = false;
    host.hook = [&](const WatchingHost::Seen& s) {
        if (added || s.mlc != 0 || !s.in_run) return;
        added = true;
        mlc("NEW1", "E1");  // the new liquidation under way
        // A statement the database refuses, as a routine of the run would meet it.
        if (db::run(MLC, Sql("SELECT * FROM NO_SUCH_TABLE")) != 0) stop_db("MLC 3 ");
    };
    try {
        ZUNTAR();
        FAIL() << "the stop did not reach the caller";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()).rfind("MLC 3 ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(added);
    EXPECT_EQ(run::RUN, nullptr);
    EXPECT_FALSE(db::in_transaction());
    EXPECT_FALSE(payroll::run_cache_loaded());
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS"),
              (std::vector<std::string>{"A", "B"}));

    // The connection is usable again, and the next run goes through.
    host.hook = nullptr;
    host.answers = {true};
    ZUNTAR();
    EXPECT_EQ(mlc_rows(), 0);
}

// The employee loop's selection refused after the deletion: the deletion is undone.
TEST_P(Entry, RefusedEmployeeSelectionRollsBackTheDeletion) {
    mlc("A", "E1");
    setup();
    host.answers = {true};
    db::exec("ALTER TABLE EMPV RENAME TO EMPV_GONE");
    EXPECT_THROW(ZUNTAR(), FatalStop);
    db::exec("ALTER TABLE EMPV_GONE RENAME TO EMPV");
    EXPECT_EQ(employees(), (std::vector<std::string>{"E1"}));
}

TEST_P(Entry, RefusedCheckAndDeletionStopWithTheirTags) {
    mlc("A", "E1");
    setup();
    // The deletion refused by a trigger.
    refuse_mlc_deletions();
    host.answers = {true};
    try {
        ZUNTAR();
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop& e) {
        std::string t = e.what();
        EXPECT_EQ(t.rfind("MLC 2 ", 0), 0u) << t;
        EXPECT_NE(t.find("kept"), std::string::npos) << t;
    }
    EXPECT_EQ(mlc_rows(), 1);
    EXPECT_FALSE(db::in_transaction());

    db::exec("ALTER TABLE MLC RENAME TO MLC_GONE");
    host.count_rows = false;
    try {
        ZUNTAR();
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()).rfind("MLC 1 ", 0), 0u) << e.what();
    }
    EXPECT_EQ(run::RUN, nullptr);
    db::exec("ALTER TABLE MLC_GONE RENAME TO MLC");
}

// A caller that manages its own transaction: the run joins it and leaves the decision to it.
TEST_P(Entry, JoinsTheCallersTransaction) {
    mlc("A", "E1");
    setup();
    db::begin();
    host.answers = {true};
    ZUNTAR();
    EXPECT_TRUE(db::in_transaction());
    EXPECT_EQ(mlc_rows(), 0);
    db::rollback();
    EXPECT_EQ(mlc_rows(), 1);
}

LIQCNV_ON_BOTH_BACKENDS(Entry);

}  // namespace
}  // namespace liqcnv::test

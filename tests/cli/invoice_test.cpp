// Invoiced periods through the binary, on both backends: a close refuses every kind of run of the
// period (full, partial, --all, --show-changes) before its question with nothing changed, lets a
// dry run through and says so, until a reopen with a reason; `status` tells invoiced from changed
// after invoicing (an edit of one MLC row by other means, a blank text made NULL); the checksum
// is the same on both backends and ignores the rows' keys; a close and a run started together
// never leave a closed period whose rows the run then changed; a role without the grants cannot
// close; `liqcnv init` adds the table to a database made before it.
#include "platform/invoice.hpp"

#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_fixture.hpp"
#include "forms/numbers.hpp"
#include "platform/run_log.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::test {
namespace {

using nlohmann::json;

class Invoicing : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        seed::cpt("0100", "1");
        seed::cptv("C1", "P01", "0100", "Pago fijo", 1, "LCV05");
        seed::tnm("MEN");
        for (const char* e : {"E1", "E2"}) {
            seed::empv("C1", e, "MEN", "NOR", 1000000);
            seed::hsl(e, make_date(2023, 1, 1), 1000000);
            seed::emp(e, "PEREZ", e);
        }
        novelty("N1", "E1", 100);
        novelty("N2", "E2", 200);
        // A second convenio of the period, which --all liquidates beside the invoiced one.
        seed::cnv("C2");
        seed::cpv("C2", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    }
    void novelty(const char* key, const char* emp, double valor) {
        seed::nvnv(key, "C1", "2024", "01", "01", emp, "P01", valor, 0, "", make_date(2024, 1, 31));
    }
    std::string db_args() { return "--db " + quote(url()) + " "; }
    std::string key_args() { return "--convenio C1 --year 2024 --month 01 --period 01"; }
    Result close(const std::string& more = "") {
        return liqcnv("close " + db_args() + key_args() + " " + more);
    }
    Result reopen(const std::string& more) {
        return liqcnv("reopen " + db_args() + key_args() + " " + more);
    }
    json document(const std::string& args, int* status = nullptr) {
        auto r = liqcnv(args);
        if (status) *status = r.status;
        try {
            return json::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << args << ": " << e.what() << "\n" << r.out << r.err;
            return json::object();
        }
    }
    json status_of(const std::string& convenio, int* exit = nullptr) {
        auto doc = document("status " + db_args() +
                                "--year 2024 --month 1 --period 1 --format json "
                                "--fail-unless-liquidated",
                            exit);
        for (const auto& c : doc.value("convenios", json::array()))
            if (c["convenio"] == convenio) return c;
        return json();
    }
    // Whether stderr is exactly the one line of the refusal of a run of the invoiced period: its
    // close, and the command that reopens it (this test's database, quoted as a shell needs it).
    bool refused_as_invoiced(const std::string& err, const std::string& invoice_words) {
        const std::string head = "liqcnv: convenio C1 period 2024/01/01 is invoiced (" +
                                 invoice_words + "): liqcnv reopen --db ";
        const std::string tail =
            " --convenio C1 --year 2024 --month 01 --period 01 --reason TEXT reopens it\n";
        return err.rfind(head, 0) == 0 && err.size() > head.size() + tail.size() &&
               err.compare(err.size() - tail.size(), tail.size(), tail) == 0 &&
               err.find('\n') == err.size() - 1;
    }
    std::string who() { return runlog::os_user(); }
};

TEST_P(Invoicing, ACloseRefusesEveryRunUntilReopened) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const auto rows = mlc_contents("C1");
    ASSERT_EQ(rows.size(), 2u);

    auto c = close("--invoice INV-123 --note 'enero, cliente aprobó'");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(has(c.out,
                    "convenio C1 period 2024/01/01 closed as invoiced (INV-123): 2 rows, "
                    "value 300.00, checksum "))
        << c.out;
    const json st = status_of("C1");
    EXPECT_EQ(st["state"], "invoiced") << st.dump(2);
    EXPECT_EQ(st["invoice"]["invoice"], "INV-123");
    EXPECT_EQ(st["invoice"]["note"], "enero, cliente aprobó");
    EXPECT_EQ(st["invoice"]["closed_by"], who());
    EXPECT_EQ(st["invoice"]["rows"], 2);
    EXPECT_EQ(st["invoice"]["changed"], false);
    EXPECT_EQ(st["invoice"]["database_user"], pg() ? "liqcnv" : "");
    const std::string when = cli::local_minutes_text(st["invoice"]["closed"]);
    const std::string words = "INV-123, closed by " + who() + " on " + when;

    // Each kind of run stops before its question (none is asked, nothing is written), exit 2.
    for (const std::string how :
         {"--yes", "", "--employee E1 --yes", "--employee E1", "--yes --show-changes"}) {
        auto r = liqcnv(run_args(how));
        EXPECT_EQ(r.status, 2) << how << r.out << r.err;
        EXPECT_TRUE(refused_as_invoiced(r.err, words)) << how << "\n" << r.err;
        EXPECT_EQ(mlc_contents("C1"), rows) << how;
    }
    // The status table stands on the close, not on the refused run that wrote nothing: its rows,
    // its value, and the close in the reader's words.
    auto shown = liqcnv("status " + db_args() + "--year 2024 --month 01 --period 01");
    EXPECT_TRUE(has(shown.out, "   2  300.00  invoiced (" + words + ")")) << shown.out;
    // --all skips it as invoiced and counts it as done.
    auto all =
        liqcnv("run " + db_args() + "--all --year 2024 --month 01 --period 01 --yes --trace " +
               quote(trace_path()));
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_TRUE(has(all.out, "convenio C1 period 2024/01/01: invoiced (INV-123, closed by"))
        << all.out;
    EXPECT_TRUE(has(all.out, "0 failed, 0 skipped, 1 invoiced (C1), ")) << all.out;
    EXPECT_TRUE(has(all.out, "2 convenios, 1 liquidated, ")) << all.out;
    EXPECT_EQ(mlc_contents("C1"), rows);
    // A dry run goes through, changes nothing and says the period is invoiced.
    db::exec("UPDATE NVNV SET VALOR = 150 WHERE NVNVCNS = 'N1'");
    auto dry = liqcnv(run_args("--dry-run --quiet"));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(has(dry.out, "0 added, 0 removed, 1 changed")) << dry.out;
    EXPECT_TRUE(
        has(dry.out, "The period is invoiced (" + words + "): this dry run changed nothing"))
        << dry.out;
    const json doc = document(run_args("--dry-run --format json"));
    EXPECT_EQ(doc["invoiced"]["invoice"], "INV-123") << doc.dump(2);
    EXPECT_EQ(mlc_contents("C1"), rows);
    EXPECT_EQ(status_of("C1")["state"], "invoiced");

    // Closed once only; a reopen needs its reason.
    auto again = close("--invoice INV-124");
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(has(again.err, "is invoiced already (INV-123, closed by")) << again.err;
    EXPECT_EQ(reopen("").status, 2);
    auto blank = reopen("--reason ' '");
    EXPECT_EQ(blank.status, 2);
    EXPECT_TRUE(has(blank.err, "--reason is required")) << blank.err;
    auto re = reopen("--reason 'nota crédito NC-7'");
    ASSERT_EQ(re.status, 0) << re.err;
    EXPECT_TRUE(has(re.out, "convenio C1 period 2024/01/01 reopened (INV-123, closed by"))
        << re.out;
    EXPECT_EQ(reopen("--reason twice").status, 2);

    // The run goes on again and replaces the rows.
    auto run = liqcnv(run_args("--yes"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(mlc_contents("C1"), rows);
    int exit = -1;
    EXPECT_EQ(status_of("C1", &exit)["state"], "liquidated");
    EXPECT_EQ(exit, 0);

    // History lists the close and the reopen among the runs, newest first.
    const json h = document("history " + db_args() + "--convenio C1 --format json");
    ASSERT_EQ(h["invoicing"].size(), 2u) << h.dump(2);
    EXPECT_EQ(h["invoicing"][0]["action"], "reopen");
    EXPECT_EQ(h["invoicing"][0]["note"], "nota crédito NC-7");
    EXPECT_EQ(h["invoicing"][0]["invoice"], "INV-123");
    EXPECT_EQ(h["invoicing"][1]["action"], "close");
    EXPECT_EQ(h["invoicing"][1]["rows"], 2);
    EXPECT_EQ(h["invoicing"][1]["value"], 300.0);
    EXPECT_EQ(h["runs"][0]["exit_status"], 0);
    auto table = liqcnv("history " + db_args() + "--convenio C1");
    const auto at_close = table.out.find(" close ");
    const auto at_reopen = table.out.find(" reopen ");
    EXPECT_NE(at_close, std::string::npos) << table.out;
    EXPECT_LT(at_reopen, at_close) << table.out;
    EXPECT_TRUE(has(table.out, "INV-123: enero, cliente aprobó")) << table.out;
}

TEST_P(Invoicing, AnEditAfterTheCloseIsChangedAfterInvoicing) {
    db::exec("DELETE FROM CPV WHERE CONVENIO = 'C2'");  // C1 alone decides the exit status
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    ASSERT_EQ(close().status, 0);
    int exit = -1;
    EXPECT_EQ(status_of("C1", &exit)["state"], "invoiced");
    EXPECT_EQ(exit, 0) << "invoiced counts as done";

    const std::string key = column("SELECT MIN(MLCCNS) FROM MLC").at(0);
    db::exec("UPDATE MLC SET VALOR = VALOR + 0.01 WHERE MLCCNS = '" + key + "'");
    json st = status_of("C1", &exit);
    EXPECT_EQ(st["state"], "changed_after_invoicing") << st.dump(2);
    EXPECT_EQ(exit, 4) << "changed after invoicing is not done";
    EXPECT_EQ(st["invoice"]["changed"], true);
    EXPECT_EQ(st["invoice"]["value"], 300.0);
    EXPECT_EQ(st["invoice"]["now"]["value"], 300.01);
    EXPECT_NE(st["invoice"]["now"]["checksum"], st["invoice"]["checksum"]);
    auto table = liqcnv("status " + db_args() + "--year 2024 --month 01 --period 01");
    EXPECT_TRUE(has(table.out, "changed after invoicing")) << table.out;
    EXPECT_TRUE(has(table.out, "0 invoiced, 1 changed after invoicing")) << table.out;

    // Put back, the rows match again; a blank text made NULL is a change as well.
    db::exec("UPDATE MLC SET VALOR = VALOR - 0.01 WHERE MLCCNS = '" + key + "'");
    EXPECT_EQ(status_of("C1")["state"], "invoiced");
    db::exec("UPDATE MLC SET CCOSTO = NULL WHERE MLCCNS = '" + key + "'");
    EXPECT_EQ(status_of("C1")["state"], "changed_after_invoicing");
    db::exec("UPDATE MLC SET CCOSTO = '' WHERE MLCCNS = '" + key + "'");
    EXPECT_EQ(status_of("C1")["state"], "invoiced");
    // A new key alone is no change: the checksum leaves the key out.
    db::exec("UPDATE MLC SET MLCCNS = 'K-renamed' WHERE MLCCNS = '" + key + "'");
    EXPECT_EQ(status_of("C1")["state"], "invoiced");
}

// The checksum of given rows, the same on both backends: the text of each value as documented.
TEST_P(Invoicing, TheChecksumIsTheSameOnBothBackends) {
    seed::fill_mlc("K1", "C1", "E1", "2024", "01", "01", "0100", 2.675, 0.1);
    MLC.CPTCNV = "P01";
    MLC.FECHA = make_date(2024, 1, 31);
    MLC.BASELIQ = 1e-7;
    MLC.MLQPRO_BASE = -1234567.125;
    put(MLC);
    seed::fill_mlc("K2", "C1", "E2", "2024", "01", "01", "0100", 1900000, 240);
    MLC.CPTCNV = "P01";
    MLC.CCOSTO = "CC10 ñ";
    put(MLC);
    db::exec("UPDATE MLC SET AREA = NULL WHERE MLCCNS = 'K2'");
    const invoice::Digest d = invoice::digest_of({"C1", "2024", "01", "01"});
    EXPECT_EQ(d.rows, 2);
    EXPECT_EQ(d.value, 190000268);  // 2.68 + 1,900,000.00, each row to the cent
    EXPECT_EQ(d.hours, 24010);
    EXPECT_EQ(d.checksum, "19977980fd4a6f0693bbd4003763f8c47385082d9fd1f534499d49236b5b05f9");
    // Rows of other periods or convenios are not the period's.
    seed::mlc("K3", "C1", "E1", "2024", "02", "01", "0100");
    seed::mlc("K4", "C2", "E1", "2024", "01", "01", "0100");
    EXPECT_EQ(invoice::digest_of({"C1", "2024", "01", "01"}).checksum, d.checksum);
}

// A close and a run started together, both waiting for the period's lock that the test holds
// (the write lock on SQLite, the period's session lock on PostgreSQL), then let go at once:
// whichever goes first, the close's checksum is of the rows that stay, and the run either went
// first or was refused.
TEST_P(Invoicing, ACloseAndARunStartedTogetherNeverLeaveAClosedPeriodChanged) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    int refused = 0, run_first = 0;
    for (int round = 0; round < 4; ++round) {
        // Each round the run has something to change.
        db::exec("UPDATE NVNV SET VALOR = " + std::to_string(100 + round + 1) +
                 " WHERE NVNVCNS = 'N1'");
        const int64_t key = runlog::period_lock_key("C1", "2024", "01", "01");
        if (pg())
            ASSERT_TRUE(db::lock_session(key, true));
        else
            db::begin();
        const std::string run_out = dir_ + "/race-run.out", close_out = dir_ + "/race-close.out";
        const pid_t run =
            start_liqcnv({"run", "--db", url(), "--convenio", "C1", "--year", "2024", "--month",
                          "01", "--period", "01", "--yes", "--trace", trace_path()},
                         run_out, run_out);
        const pid_t closing = start_liqcnv({"close", "--db", url(), "--convenio", "C1", "--year",
                                            "2024", "--month", "01", "--period", "01"},
                                           close_out, close_out);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (pg())
            db::unlock_session(key);
        else
            db::rollback();
        const Result r = finish_liqcnv(run, run_out, run_out);
        const Result c = finish_liqcnv(closing, close_out, close_out);
        ASSERT_EQ(c.status, 0) << c.out;
        ASSERT_TRUE(r.status == 0 || r.status == 2) << r.out;
        if (r.status == 2) {
            ++refused;
            EXPECT_TRUE(has(r.out, "is invoiced (closed by")) << r.out;
        } else {
            ++run_first;
        }
        EXPECT_EQ(status_of("C1")["state"], "invoiced") << "round " << round << "\n"
                                                        << r.out << c.out;
        ASSERT_EQ(reopen("--reason 'round " + std::to_string(round) + "'").status, 0);
    }
    EXPECT_EQ(refused + run_first, 4);
}

// The run's second look, under its lock: a close recorded while the run's question is open (after
// its first look, before its transaction) stops it there, nothing deleted.
TEST_P(Invoicing, ACloseMadeWhileTheQuestionIsOpenStopsTheRunUnderItsLock) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const auto rows = mlc_contents("C1");
    struct ClosingHost : ScriptedHost {
        bool ask(const std::string& caption, const std::string& text) override {
            LCVCIERRE.clear();
            LCVCIERRE.ID = 1;
            LCVCIERRE.CONVENIO = "C1";
            LCVCIERRE.ANO = "2024";
            LCVCIERRE.MES = "01";
            LCVCIERRE.PERIODO = "01";
            LCVCIERRE.ACCION = invoice::kClose;
            LCVCIERRE.USUARIO = "ana";
            LCVCIERRE.FACTURA = "INV-9";
            LCVCIERRE.FECHA = "2024-02-03T10:00:00.000Z";
            EXPECT_EQ(db::add(LCVCIERRE), 0) << db::error_text();
            return ScriptedHost::ask(caption, text);
        }
    } host;
    set_host(&host);
    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", ""}, &why), RUN_SETUP_OK) << why;
    try {
        ZUNTAR();
        ADD_FAILURE() << "the run went on";
    } catch (const PeriodInvoiced& e) {
        EXPECT_EQ(e.invoice, "INV-9");
        EXPECT_EQ(e.closed_by, "ana");
        EXPECT_EQ(e.closed_at, "2024-02-03T10:00:00.000Z");
        EXPECT_STREQ(e.what(),
                     "convenio C1 period 2024/01/01 is invoiced (INV-9, closed by ana on "
                     "2024-02-03T10:00:00.000Z)");
    }
    EXPECT_EQ(host.asked.size(), 1u) << "asked before the close was seen";
    EXPECT_FALSE(db::in_transaction());
    EXPECT_EQ(mlc_contents("C1"), rows);
    set_host(&host_);
}

// Who may close: a role granted what docs/deploy.md gives a run cannot close; one given the
// grants for close and reopen can (PostgreSQL, with roles the test makes).
TEST_P(Invoicing, ARoleWithoutTheGrantsCannotClose) {
    if (!pg()) GTEST_SKIP() << "roles are PostgreSQL's";
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const std::string schema = column("SELECT current_schema()").at(0);
    const std::string base = "t" + std::to_string(::getpid());
    struct Drop {
        std::vector<std::string> roles;
        ~Drop() {
            for (const auto& r : roles) {
                db::exec("DROP OWNED BY " + r);
                db::exec("DROP ROLE " + r);
            }
        }
    } drop;
    const auto role = [&](const std::string& name, const std::vector<std::string>& grants) {
        db::exec("CREATE ROLE " + name + " LOGIN");
        drop.roles.push_back(name);
        for (const std::string& g : grants) db::exec(g + " TO " + name);
        std::string u = url();
        u.replace(u.find("liqcnv@"), 6, name);
        return u;
    };
    const std::vector<std::string> runner = {
        "GRANT USAGE ON SCHEMA " + schema,
        "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema,
        "GRANT INSERT, DELETE ON MLC",
        "GRANT INSERT, UPDATE ON LCVRUN",
        "GRANT USAGE ON SEQUENCE MLCCNS_SEGUNDOS, LCVRUN_ID",
    };
    std::vector<std::string> supervisor = runner;
    supervisor.push_back("GRANT INSERT ON LCVCIERRE");
    supervisor.push_back("GRANT USAGE ON SEQUENCE LCVCIERRE_ID");

    const std::string as_runner = role(base + "_runner", runner);
    auto r = liqcnv("close --db " + quote(as_runner) + " " + key_args());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "the database user may not record closes of invoiced periods (42501 "))
        << r.err;
    EXPECT_TRUE(has(r.err, "docs/deploy.md gives the grants that close and reopen need")) << r.err;
    EXPECT_EQ(status_of("C1")["state"], "liquidated");

    const std::string as_supervisor = role(base + "_supervisor", supervisor);
    r = liqcnv("close --db " + quote(as_supervisor) + " " + key_args() + " --invoice F-1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(status_of("C1")["invoice"]["database_user"], base + "_supervisor");
    // The runner reads the close: its run is refused, as any other.
    r = liqcnv("run --db " + quote(as_runner) + " " + period_args() + " --yes");
    EXPECT_EQ(r.status, 2) << r.err;
    r = liqcnv("reopen --db " + quote(as_runner) + " " + key_args() + " --reason x");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "may not record reopens")) << r.err;
    r = liqcnv("reopen --db " + quote(as_supervisor) + " " + key_args() + " --reason x");
    EXPECT_EQ(r.status, 0) << r.err;
}

// A database made before the table of closes runs as before; close asks for `liqcnv init`, which
// adds the table.
TEST_P(Invoicing, InitAddsTheTableToAnOlderDatabase) {
    db::exec("DROP TABLE LCVCIERRE");
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    auto c = close();
    EXPECT_EQ(c.status, 2);
    EXPECT_TRUE(has(c.err, "has no table of closes (LCVCIERRE); liqcnv init --db")) << c.err;
    EXPECT_EQ(status_of("C1")["state"], "liquidated");
    auto init = liqcnv("init " + db_args());
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_TRUE(has(init.out, "LCVCIERRE\n")) << init.out;
    EXPECT_EQ(close().status, 0);
    EXPECT_EQ(liqcnv(run_args("--yes")).status, 2);
}

TEST_P(Invoicing, CloseChecksWhatItIsGiven) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"close " + db_args() + key_args(), 2, "the period has no rows in MLC"},
        {"close " + db_args() + "--convenio C9 --year 2024 --month 01 --period 01", 2,
         "the convenio or the period does not exist"},
        {"close " + db_args() + key_args() + " --invoice " + std::string(65, 'X'), 2,
         "--invoice holds at most 64 characters"},
        {"reopen " + db_args() + key_args() + " --reason x", 2, "is not invoiced"},
        {"close --db " + quote(dir_ + "/nothing.db") + " " + key_args(), 2, "no database file"},
    };
    for (const auto& c : cases) {
        auto r = liqcnv(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
    }
}

LIQCNV_ON_BOTH_BACKENDS(Invoicing);

}  // namespace
}  // namespace liqcnv::test

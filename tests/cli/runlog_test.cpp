// The run log through the binary, on both backends: every kind of run as `liqcnv status` and
// `liqcnv history` show it (done, failed, stopped, partial, preview, killed with SIGKILL in the
// middle, which leaves MLC as it was), a database without the log, a log that refuses its row,
// and a password that never reaches it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_fixture.hpp"
#include "liqcnv/version.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::test {
namespace {

using nlohmann::json;

class RunLog : public Cli {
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
        seed::nvnv("N1", "C1", "2024", "01", "01", "E1", "P01", 100, 0, "", make_date(2024, 1, 31));
        seed::nvnv("N2", "C1", "2024", "01", "01", "E2", "P01", 200, 0, "", make_date(2024, 1, 31));
        // A convenio of the period that nobody runs.
        seed::cnv("C2");
        seed::cpv("C2", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    }

    json document(const std::string& args, int* status = nullptr) {
        auto r = liqcnv(args);
        if (status) *status = r.status;
        if (r.status != 0 && r.status != 4) ADD_FAILURE() << args << "\n" << r.err;
        try {
            return json::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << args << ": " << e.what() << "\n" << r.out << r.err;
            return json::object();
        }
    }
    json status(int* exit = nullptr) {
        return document(
            "status --db " + quote(url()) + " --year 2024 --month 1 --period 1 --format json",
            exit);
    }
    json history(const std::string& more = "") {
        return document("history --db " + quote(url()) + " --convenio C1 --format json " + more);
    }
    static json convenio(const json& doc, const std::string& code) {
        for (const auto& c : doc.value("convenios", json::array()))
            if (c["convenio"] == code) return c;
        return json();
    }
    static std::string text(const json& j) { return j.is_string() ? j.get<std::string>() : ""; }

    // Waits, up to `seconds`, for C1 to show the state.
    bool reaches(const std::string& state, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (convenio(status(), "C1")["state"] == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

// Every kind of run, one after another, as status shows the convenio and history its newest run.
TEST_P(RunLog, EachRunAsStatusAndHistoryShowIt) {
    struct Step {
        const char* what;
        std::function<void()> before;
        std::string args;
        int exit;
        std::string state, detail;   // of C1 in status
        std::string kind, employee;  // of the newest run in history
        int64_t deleted, written;
        double value;
    };
    const std::vector<Step> steps = {
        {"first run", [] {}, "--yes", 0, "liquidated", "", "full", "", 0, 2, 300},
        {"answered No", [] {}, "--no", 3, "stopped", "Proceso no Continuado", "full", "", 0, 0, 0},
        {"re-run", [] {}, "--yes", 0, "liquidated", "", "full", "", 2, 2, 300},
        {"partial run", [] {}, "--yes --employee E1", 0, "liquidated", "", "partial", "E1", 1, 1,
         100},
        {"partial run refused", [this] { refuse_mlc_deletions(); }, "--yes --employee E2", 1,
         "failed", "partial run of employee E2: fatal stop: MLC 2 ", "partial", "E2", 0, 0, 0},
        {"preview", [this] { lift_refusal("DELETE", "MLC"); }, "--dry-run", 0, "failed", "kept",
         "preview", "", 2, 2, 300},
        {"partial run done", [] {}, "--yes --employee E2", 0, "liquidated", "", "partial", "E2", 1,
         1, 200},
        {"full run refused", [this] { refuse_mlc_deletions(); }, "--yes", 1, "failed",
         "fatal stop: MLC 2 ", "full", "", 0, 0, 0},
    };
    auto before = status();
    EXPECT_EQ(convenio(before, "C1")["state"], "never") << before.dump(1);
    EXPECT_TRUE(convenio(before, "C1")["last_run"].is_null());
    EXPECT_EQ(history()["runs"], json::array());

    int64_t last_id = 0;
    for (const auto& s : steps) {
        s.before();
        auto r = liqcnv(run_args(s.args));
        ASSERT_EQ(r.status, s.exit) << s.what << "\n" << r.err;
        const json st = status();
        const json c1 = convenio(st, "C1");
        EXPECT_EQ(c1["state"], s.state) << s.what << "\n" << st.dump(1);
        EXPECT_TRUE(has(text(c1["detail"]), s.detail)) << s.what << "\n" << c1.dump(1);
        EXPECT_EQ(convenio(st, "C2")["state"], "never") << s.what;

        const json runs = history()["runs"];
        ASSERT_FALSE(runs.empty()) << s.what;
        const json& run = runs[0];
        EXPECT_GT(run["id"].get<int64_t>(), last_id) << s.what;
        last_id = run["id"];
        EXPECT_EQ(run["kind"], s.kind) << s.what;
        EXPECT_EQ(run["employee"], s.employee) << s.what;
        EXPECT_EQ(run["exit_status"], s.exit) << s.what;
        EXPECT_EQ(run["rows_deleted"], s.deleted) << s.what;
        EXPECT_EQ(run["rows_written"], s.written) << s.what;
        EXPECT_EQ(run["value"], s.value) << s.what;
        EXPECT_EQ(run["employees"], s.exit == 0 ? s.written : 0) << s.what;
        EXPECT_FALSE(run["ended"].is_null()) << s.what;
        EXPECT_LE(text(run["started"]), text(run["ended"])) << s.what;
        EXPECT_FALSE(run["running"].get<bool>()) << s.what;
        EXPECT_EQ(has(text(run["message"]), "kept"), s.exit == 1) << s.what << run.dump(1);
        // The warnings the run's own summary points at (the employees have no payroll calendar).
        const auto w = r.out.find(" warning line(s)");
        if (s.exit == 0) {
            ASSERT_NE(w, std::string::npos) << r.out;
            EXPECT_EQ(run["warnings"], std::stoi(r.out.substr(r.out.rfind('\n', w) + 1))) << r.out;
        }
        // Status shows the newest run that counts: previews do not.
        if (s.kind != "preview") {
            EXPECT_EQ(c1["last_run"], run) << s.what;
        }
    }
    lift_refusal("DELETE", "MLC");

    // Who ran them, where and with what.
    const json runs = history()["runs"];
    ASSERT_EQ(runs.size(), steps.size());
    const json& first = runs.back();
    EXPECT_EQ(first["version"], program_version());
    EXPECT_EQ(first["user"].get<std::string>().empty(), false);
    EXPECT_EQ(first["host"].get<std::string>().empty(), false);
    EXPECT_GT(first["pid"].get<int64_t>(), 0);
    EXPECT_TRUE(first["round"].is_null());
    EXPECT_EQ(first["period"], "01");
    EXPECT_EQ(first["hours"], 0.0);
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_GT(runs[i - 1]["id"].get<int64_t>(), runs[i]["id"].get<int64_t>());

    // What --all reads of a convenio's period: its newest run, full run and liquidation.
    const runlog::Period period{"2024", "01", "01"};
    using W = runlog::Which;
    EXPECT_EQ(runlog::last_run("C1", period, W::Any)->id, runs[0]["id"]);
    EXPECT_EQ(runlog::last_run("C1", period, W::Full)->id, runs[0]["id"]);        // refused
    EXPECT_EQ(runlog::last_run("C1", period, W::Liquidated)->id, runs[5]["id"]);  // the re-run
    EXPECT_FALSE(runlog::last_run("C2", period, W::Any).has_value());

    auto limited = history("--limit 3 --year 2024 --month 01 --period 1")["runs"];
    ASSERT_EQ(limited.size(), 3u);
    EXPECT_EQ(limited[0], runs[0]);
    EXPECT_EQ(history("--year 2024 --month 02 --period 01")["runs"], json::array());

    auto table = liqcnv("status --db " + quote(url()) + " --year 2024 --month 01 --period 01");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(has(table.out,
                    "period 2024/01/01: 2 convenios, 1 never, 0 liquidated, 1 failed, 0 stopped, "
                    "0 running, 0 interrupted"))
        << table.out;
    auto csv = liqcnv("history --db " + quote(url()) + " --convenio C1 --format csv");
    EXPECT_EQ(csv.out.rfind("id,convenio,year,month,period,employee,kind,round,started,ended,", 0),
              0u)
        << csv.out;
    EXPECT_TRUE(has(csv.out, ",partial,,")) << csv.out;
    int exit = 0;
    auto summary = status(&exit);
    EXPECT_EQ(exit, 0);
    EXPECT_EQ(summary["summary"]["failed"], 1);
    EXPECT_EQ(summary["summary"]["convenios"], 2);
    document("status --db " + quote(url()) +
                 " --year 2024 --month 01 --period 01 --format json --fail-unless-liquidated",
             &exit);
    EXPECT_EQ(exit, 4);
}

// A run killed with SIGKILL in the middle of its transaction (the trace it writes to is a pipe
// nobody reads, so it stops there after deleting the earlier rows): status shows it running,
// then interrupted; MLC holds the old liquidation; the next run is not kept waiting.
TEST_P(RunLog, AKilledRunIsInterruptedAndLeavesTheOldRows) {
    seed::cptv("C1", "X9", "0009", "", 9, "LCV99");  // a warning line in the middle of the run
    mlc("OLD", "E1");
    const std::string fifo = dir_ + "/RRU.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir_ + "/killed.out";
    std::vector<std::string> args = {"run",    "--db",  url(),     "--convenio", "C1",
                                     "--year", "2024",  "--month", "01",         "--period",
                                     "01",     "--yes", "--trace", fifo};
    const pid_t child = start_liqcnv(args, out, out);
    ASSERT_GE(child, 0);
    const bool ran = reaches("running", 30);
    const json going = history()["runs"];
    // Long enough to be past the deletion and waiting on the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int st = 0;
    const bool alive = ::waitpid(child, &st, WNOHANG) == 0;
    ::kill(child, SIGKILL);
    ::waitpid(child, &st, 0);
    ::unlink(fifo.c_str());
    ASSERT_TRUE(ran) << slurp(out);
    ASSERT_TRUE(alive) << slurp(out);
    ASSERT_EQ(going.size(), 1u);
    EXPECT_TRUE(going[0]["running"].get<bool>());
    EXPECT_TRUE(going[0]["ended"].is_null());

    // The server notices the end of the connection a moment later.
    EXPECT_TRUE(reaches("interrupted", 20));
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC"), std::vector<std::string>{"OLD"});
    const json c1 = convenio(status(), "C1");
    EXPECT_TRUE(has(text(c1["detail"]), "never ended")) << c1.dump(1);
    const json run = history()["runs"][0];
    EXPECT_TRUE(run["exit_status"].is_null()) << run.dump(1);
    EXPECT_TRUE(run["ended"].is_null());
    EXPECT_FALSE(run["running"].get<bool>());
    auto shown = liqcnv("history --db " + quote(url()) + " --convenio C1");
    EXPECT_TRUE(has(shown.out, " interrupted ")) << shown.out;
    int exit = 0;
    document("status --db " + quote(url()) +
                 " --year 2024 --month 01 --period 01 --format json --fail-unless-liquidated",
             &exit);
    EXPECT_EQ(exit, 4);

    auto again = liqcnv(run_args("--yes --wait 10"));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(convenio(status(), "C1")["state"], "liquidated");
}

// A database made before the log runs as before, with one line saying how to add it.
TEST_P(RunLog, ADatabaseWithoutTheLogStillRuns) {
    db::exec("DROP TABLE LCVRUN");
    auto r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "2 rows written")) << r.out;
    EXPECT_EQ(r.err.find("liqcnv init adds the log"), r.err.rfind("liqcnv init adds the log"));
    EXPECT_TRUE(has(r.err, "warning: the database has no run log")) << r.err;
    EXPECT_EQ(mlc_rows(), 2);
    for (const std::string& args :
         {"status --db " + quote(url()) + " --year 2024 --month 01 --period 01",
          "history --db " + quote(url()) + " --convenio C1"}) {
        auto x = liqcnv(args);
        EXPECT_EQ(x.status, 2) << args;
        EXPECT_TRUE(has(x.err, "has no run log")) << x.err;
        EXPECT_TRUE(has(x.err, "liqcnv init --db")) << x.err;
    }
    ASSERT_EQ(liqcnv("init --db " + quote(url())).status, 0);
    EXPECT_EQ(liqcnv(run_args("--yes")).status, 0);
    EXPECT_EQ(convenio(status(), "C1")["state"], "liquidated");
}

// A log that refuses the row (a full disk, a read-only table) costs a warning, not the run; one
// that refuses the end leaves a row that never ended.
TEST_P(RunLog, ARefusedLogRowIsAWarning) {
    refuse("INSERT", "LCVRUN");
    auto r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "warning: the run log could not record this run (")) << r.err;
    EXPECT_TRUE(has(r.err, "kept")) << r.err;
    EXPECT_EQ(mlc_rows(), 2);
    lift_refusal("INSERT", "LCVRUN");
    EXPECT_EQ(history()["runs"], json::array());

    refuse("UPDATE", "LCVRUN");
    r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "could not record the end of this run")) << r.err;
    EXPECT_EQ(mlc_rows(), 2);
    EXPECT_EQ(convenio(status(), "C1")["state"], "interrupted");
}

// A lock another program holds past --wait keeps the run's row out of the log, and would keep
// the run out next: the run stops there, within its wait, with nothing written or logged. A lock
// let go within the wait only delays the run. (On a server the lock is one that keeps the log's
// rows out.)
TEST_P(RunLog, AHeldLockStopsTheRunAtItsStartWithinItsWait) {
    using Clock = std::chrono::steady_clock;
    const auto take = [this] {
        db::begin();
        if (pg()) db::exec("LOCK TABLE LCVRUN IN EXCLUSIVE MODE");
    };
    mlc("OLD", "E1");
    {
        HeldLock lock(url(), take);
        const auto t0 = Clock::now();
        auto r = liqcnv(run_args("--yes --wait 5"));
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        lock.release();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_GE(secs, 4.5) << r.err;
        EXPECT_LT(secs, 6.5) << r.err;
        EXPECT_TRUE(has(r.err, "fatal stop: LCVRUN " + std::string(pg() ? "55P03 " : "5 ")))
            << r.err;
        EXPECT_TRUE(has(r.err,
                        "convenio C1 period 2024/01/01: the run did not start; MLC is as "
                        "it was before"))
            << r.err;
        EXPECT_FALSE(has(r.err, "unrecorded")) << r.err;
    }
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC"), std::vector<std::string>{"OLD"});
    EXPECT_EQ(history()["runs"], json::array());

    {
        HeldLock brief(url(), take, std::chrono::milliseconds(1500));
        auto r = liqcnv(run_args("--yes --wait 5"));
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(mlc_rows(), 2);
    EXPECT_EQ(convenio(status(), "C1")["state"], "liquidated");
}

// On a server the run's session can end after its commit, as the run completes its row (the
// server restarted, an administrator ended it). The row was completed with the commit, so the
// convenio is liquidated, not interrupted; a run rolled back completes its row on a new
// connection; a log that refuses the end says the rows were committed.
TEST_P(RunLog, ARunWhoseSessionEndsAfterItsTransactionIsStillRecorded) {
    if (!pg()) GTEST_SKIP() << "no server ends a SQLite connection";
    const std::string lose = "LIQCNV_TEST_END_SESSION=1";
    auto r = liqcnv(run_args("--yes"), lose);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.err, "warning")) << r.err;
    json run = history()["runs"][0];
    EXPECT_EQ(run["exit_status"], 0) << run.dump(1);
    EXPECT_EQ(run["rows_written"], 2) << run.dump(1);
    EXPECT_EQ(run["value"], 300.0) << run.dump(1);
    EXPECT_EQ(convenio(status(), "C1")["state"], "liquidated");

    refuse_mlc_deletions();
    r = liqcnv(run_args("--yes"), lose);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(has(r.err, "warning")) << r.err;
    run = history()["runs"][0];
    EXPECT_EQ(run["exit_status"], 1) << run.dump(1);
    EXPECT_TRUE(has(text(run["message"]), "fatal stop: MLC 2 ")) << run.dump(1);
    EXPECT_EQ(convenio(status(), "C1")["state"], "failed");
    lift_refusal("DELETE", "MLC");

    refuse("UPDATE", "LCVRUN");
    r = liqcnv(run_args("--yes"), lose);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "warning: the run log could not record the end of this run (")) << r.err;
    EXPECT_TRUE(has(r.err, "the run's rows were committed, but its row stays without an end"))
        << r.err;
    EXPECT_EQ(mlc_rows(), 2);
}

// On a server a run holds its period from its start: a second one says whom it waits for. (A
// convenio of its own: the test programs that run beside this one liquidate C1 in the same
// database.)
TEST_P(RunLog, ASecondRunSaysWhichRunHoldsThePeriod) {
    if (!pg()) GTEST_SKIP() << "SQLite's runs take turns at its write lock";
    seed::cnv("CWAIT");
    seed::cpv("CWAIT", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    runlog::Run first = full_run("CWAIT");
    ASSERT_EQ(runlog::start(&first), "");
    bool waited = false;
    runlog::hold_period(first, [&](const auto&) { waited = true; });
    ASSERT_FALSE(waited);
    auto r = liqcnv("run --db " + quote(url()) +
                    " --convenio CWAIT --year 2024 --month 01 --period 01 --yes --wait 1 "
                    "--trace " +
                    quote(trace_path()));
    runlog::release_period(first);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "convenio CWAIT period 2024/01/01: waiting for run " +
                               std::to_string(first.id) + " of the period, started " +
                               first.started))
        << r.err;
    EXPECT_TRUE(has(r.err, "fatal stop: LOCK 55P03 ")) << r.err;
    EXPECT_FALSE(has(r.err, "WARNING")) << r.err;  // no lock it never held is released
    EXPECT_EQ(convenio(status(), "CWAIT")["state"], "failed");
}

// The fatal text the log keeps is the one the operator read: the password masked.
TEST_P(RunLog, ThePasswordIsMaskedInTheLoggedFatalText) {
    if (!pg()) GTEST_SKIP() << "a SQLite database has no password";
    std::string secret_url = url();
    const auto at = secret_url.find("liqcnv@");
    ASSERT_NE(at, std::string::npos) << secret_url;
    secret_url.replace(at, 7, "liqcnv:S3cr3t-pw@");
    mlc("OLD", "E1");
    refuse_mlc_deletions();
    auto r = liqcnv("run --db " + quote(secret_url) + " " + period_args() + " --yes");
    EXPECT_EQ(r.status, 1) << r.err;
    const json run = history()["runs"][0];
    const std::string message = text(run["message"]);
    EXPECT_TRUE(has(message, "fatal stop: MLC 2 ")) << message;
    EXPECT_TRUE(has(message, "liqcnv:***@")) << message;
    EXPECT_FALSE(has(message, "S3cr3t")) << message;
    EXPECT_FALSE(has(r.err, "S3cr3t")) << r.err;
}

LIQCNV_ON_BOTH_BACKENDS(RunLog);

}  // namespace
}  // namespace liqcnv::test

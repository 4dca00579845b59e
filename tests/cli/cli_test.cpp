// The liqcnv command through the real binary, on both backends: exit statuses, the answers to
// the run's question, the messages an operator reads (also when the database, its locks or the
// trace's disk fail), codes in any script, and two runs of one period kept apart.
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "cli_fixture.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"

namespace liqcnv::test {
namespace {

TEST_P(Cli, DoneAnswersOkAndSummarises) {
    mlc("A", "E1");
    // The database from the environment, and a month typed as 1.
    auto r = liqcnv("run " + period_args("1") + " --yes", "LIQCNV_DB=" + quote(url()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mlc_rows(), 0);
    EXPECT_TRUE(has(r.err, "Existe Mvto liquidado - Borrar y Continuar ? -> OK (--yes)")) << r.err;
    EXPECT_TRUE(has(r.err, "progress: Inicio Liquidacion")) << r.err;
    EXPECT_TRUE(has(r.out,
                    "convenio C1 period 2024/01/01: 0 rows written, 0 employees "
                    "liquidated"))
        << r.out;

    // Quiet: nothing but the result.
    r = liqcnv(run_args("--yes --quiet"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// An employee without payroll calendar and a concept whose policy does not exist: the run is
// done, and the summary points at the trace file that holds the unconditional lines.
TEST_P(Cli, SummaryCountsEmployeesAndWarnings) {
    seed::empv("C1", "E1", "Q");
    seed::emp("E1", "Perez", "Ana");
    seed::tnm("Q", 0, 0, 0);
    seed::hsl("E1", make_date(2023, 1, 1), 1000000);
    seed::cptv("C1", "A01", "0100", "", 0, "LCV99");

    auto r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0 rows written, 1 employees liquidated")) << r.out;
    EXPECT_TRUE(has(r.out, " warning line(s) in the trace file " + trace_path())) << r.out;
    bool unknown_policy = false;
    for (auto& l : trace_lines()) unknown_policy |= has(l, "LCV99  No encontrada");
    EXPECT_TRUE(unknown_policy);
}

TEST_P(Cli, AnswerNoStopsWithStatus3AndKeepsTheRows) {
    mlc("A", "E1");
    for (const char* how : {"--no", ""}) {
        auto r = liqcnv(run_args(how));
        EXPECT_EQ(r.status, 3) << how << r.err;
        EXPECT_TRUE(has(r.err, "Proceso no Continuado")) << r.err;
        EXPECT_EQ(mlc_rows(), 1);
        if (*how == 0) {
            EXPECT_TRUE(has(r.err, "no terminal to ask")) << r.err;
        }
    }
    // A partial run for an employee without rows is asked too.
    auto r = liqcnv(run_args("--no --employee E2"));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "No Existe Mvto liquidado - Continua? -> No")) << r.err;
}

TEST_P(Cli, FatalStopExitsWith1AndRollsBack) {
    mlc("A", "E1");
    refuse_mlc_deletions();
    auto r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "fatal stop: MLC 2 ")) << r.err;
    EXPECT_TRUE(has(r.err, "kept")) << r.err;
    EXPECT_TRUE(has(r.err, "rolled back")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(mlc_rows(), 1);
}

TEST_P(Cli, UsageAndMissingRowsExitWith2) {
    struct Case {
        std::string args, says;
    } cases[] = {
        {"run --db " + quote(url()) + " --convenio C9 --year 2024 --month 01 --period 01",
         "convenio C9 does not exist"},
        {run_args("", "02"), "has no period 2024/02/01"},
        {run_args("", "13"), "--month must be 01 to 12"},
        {"run --db " + quote(url()) + " --convenio C1 --year 24 --month 01 --period 01",
         "--year must be 4 digits"},
        {"run --db " + quote(url()) + " --convenio C1 --year 2024 --month 01 --period 123",
         "--period must be 2 characters"},
        {run_args("--yes --no"), "excludes"},
        // Warnings must have somewhere to go.
        {"run --db " + quote(url()) +
             " --convenio C1 --year 2024 --month 01 --period 01 --trace /no/such/dir/RRU.txt",
         "cannot write the trace file"},
        {"run --db " + quote(url()) + " --convenio C1 --year 2024 --month 01 --period 01 --trace " +
             quote(dir_),
         "cannot write the trace file"},
        {"run --convenio C1 --year 2024 --month 01 --period 01", "--db is required"},
        {"frobnicate", "subcommand"},
    };
    for (auto& c : cases) {
        auto r = liqcnv(c.args, "env -u LIQCNV_DB");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
    }

    // A database without the tables: told to run init.
    db::exec("DROP TABLE VAC");
    auto r = liqcnv(run_args("--yes"));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "VAC")) << r.err;
    EXPECT_TRUE(has(r.err, "liqcnv init --db")) << r.err;
    // init creates what is missing and leaves the rest.
    mlc("A", "E1");
    r = liqcnv("init --db " + quote(url()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "VAC\n"));
    EXPECT_TRUE(db::table_exists("VAC"));
    EXPECT_EQ(mlc_rows(), 1);
}

// Two employees billed 10 and 20 under concept T100 ("LCV:TipoLiqTer" as given): "E" records
// both rows under the client (GLO:NIT 900123-4).
void two_employees_billed(const char* tipoliqter) {
    seed::tnm("QUI", 30, 8, 240);
    seed::cpr("QUI", "N", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    seed::cpt("T100", "1");
    seed::cptv("C1", "T100", "T100", "Cuota por cliente", 1, "LCV05");
    seed::varcptv("C1", "T100", "LCV:TipoLiqTer", tipoliqter);
    int n = 0;
    for (const char* e : {"E1", "E2"}) {
        seed::empv("C1", e, "QUI", "N", 2000000);
        seed::emp(e, "Apellido", e);
        seed::hsl(e, make_date(2023, 1, 1), 2000000);
        ++n;
        seed::nvnv("N" + std::to_string(n), "C1", "2024", "01", "01", e, "T100", 10.0 * n, 0, "P",
                   make_date(2024, 1, 10));
    }
}

// The period's billed values, by owner and value.
const char* const kBilled =
    "SELECT MLC.EMPLEADO || ' ' || CAST(MLC.VALOR AS INTEGER) FROM MLC ORDER BY MLC.VALOR";

// A partial run of a convenio with a concept billed under the client would drop the other
// employees' rows of it: refused before its question, exit 2, nothing changed.
TEST_P(Cli, APartialRunOfAConvenioBillingUnderTheClientIsRefused) {
    two_employees_billed("E");
    auto r = liqcnv(run_args("--yes --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> both = {"900123-4 10", "900123-4 20"};
    ASSERT_EQ(column(kBilled), both);
    for (const char* how : {"--yes", "--dry-run", "--show-changes --yes", "--no"}) {
        r = liqcnv(run_args(std::string(how) + " --employee E1"));
        EXPECT_EQ(r.status, 2) << how << r.err;
        EXPECT_EQ(r.err,
                  "liqcnv: convenio C1 period 2024/01/01 employee E1: concept T100 bills its rows "
                  "under the client (LCV:TipoLiqTer E): a partial run cannot replace them; "
                  "liquidate the whole convenio; nothing was deleted or written\n")
            << how;
        EXPECT_EQ(r.out, "") << how;
        EXPECT_EQ(column(kBilled), both) << how;
    }
    db::exec("UPDATE NVNV SET VALOR = 25 WHERE NVNVCNS = 'N2'");
    r = liqcnv(run_args("--yes --quiet"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(column(kBilled), (std::vector<std::string>{"900123-4 10", "900123-4 25"}));
}

// Other programs of the suite add columns to MLC: runs, partial runs and reports go on (on
// PostgreSQL the rows travel by COPY), and the added columns take their defaults.
TEST_P(Cli, ColumnsAddedToTheMovementsTakeTheirDefaults) {
    two_employees_billed("");
    db::exec(std::string("ALTER TABLE MLC ADD COLUMN ORIGEN_X ") + (pg() ? "VARCHAR(10)" : "TEXT") +
             " DEFAULT 'suite'");
    db::exec("ALTER TABLE MLC ADD COLUMN LOTE_X INTEGER NOT NULL DEFAULT 7");
    for (const std::string& args :
         {run_args("--yes --quiet"), run_args("--yes --quiet"),
          run_args("--yes --quiet --employee E2"), run_args("--yes --show-changes --employee E1"),
          "report --db " + quote(url()) +
              " --convenio C1 --year 2024 --month 01 --period 01 --format csv"}) {
        auto r = liqcnv(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    }
    EXPECT_EQ(column(kBilled), (std::vector<std::string>{"E1 10", "E2 20"}));
    EXPECT_EQ(column("SELECT ORIGEN_X || ' ' || LOTE_X FROM MLC"),
              (std::vector<std::string>{"suite 7", "suite 7"}));
}

// A mistyped path: the commands that read a database create nothing and say what to do.
TEST_P(Cli, AMissingDatabaseFileIsNotCreated) {
    if (pg()) GTEST_SKIP() << "a server database is never created";
    const std::string file = dir_ + "/lqi.db";
    std::filesystem::remove(file);
    for (const std::string& db : {file, "sqlite:" + file}) {
        for (const std::string& args :
             {"run --db " + quote(db) + " " + period_args() + " --yes",
              "run --db " + quote(db) + " " + period_args() + " --employee E1 --dry-run",
              "run --db " + quote(db) + " --all --year 2024 --month 01 --period 01 --yes",
              "report --db " + quote(db) + " --convenio C1 --year 2024 --month 01 --period 01"}) {
            auto r = liqcnv(args);
            EXPECT_EQ(r.status, 2) << args << r.err;
            EXPECT_EQ(r.err, "liqcnv: no database file " + file + " (liqcnv init creates one)\n")
                << args;
            EXPECT_FALSE(std::filesystem::exists(file)) << args;
        }
    }
    auto r = liqcnv("init --db " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(file));
    r = liqcnv("run --db " + quote(file) + " " + period_args() + " --yes");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "convenio C1 does not exist")) << r.err;
}

TEST_P(Cli, HelpAndNoPasswordShown) {
    auto r = liqcnv("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "liqcnv run --db")) << r.out;
    r = liqcnv("run --help");
    EXPECT_EQ(r.status, 0);
    for (const char* o : {"--db", "--convenio", "--year", "--month", "--period", "--employee",
                          "--yes", "--no", "--trace", "--quiet", "LIQCNV_DB", "Example"})
        EXPECT_TRUE(has(r.out, o)) << o;

    r = liqcnv("run --db 'postgresql://liq:s3cr3t@127.0.0.1:1/x' " + period_args());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(has(r.err, "s3cr3t")) << r.err;
    EXPECT_TRUE(has(r.err, "cannot open the database")) << r.err;

    // A password with an "@": the client library takes its tail for the host and quotes it.
    r = liqcnv("run --db 'postgresql://u:pw@secret@127.0.0.1:1/x' " + period_args());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "cannot open the database postgresql://u:***@127.0.0.1:1/x: ")) << r.err;
    EXPECT_FALSE(has(r.err, "secret")) << r.err;
    EXPECT_FALSE(has(r.err, "pw@")) << r.err;
}

// Codes are counted and cut in characters: a convenio of 12 accented letters, employees of 20
// characters that share their first 19 (two bytes each) or are all four-byte characters, through
// a full run and a partial run of the command.
TEST_P(Cli, CodesOfAccentedAndFourByteCharacters) {
    const std::string conv = "ÑANDÚ-ÁÉÍÓÚÜ", enie = "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ";
    const std::string emps[] = {enie + "1", enie + "2", "𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼𝔼"};
    seed::cnv(conv, "900777", "800123-4");
    seed::cpv(conv, "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
    seed::tnm("Q");
    seed::cpr("Q", "N", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
    seed::cptv(conv, "FIJO", "P100", "Fijo", 1, "LCV05");
    seed::cpt("P100", "1");
    seed::varcptv(conv, "FIJO", "Redondeo", "N");
    int n = 0;
    for (const auto& e : emps) {
        ++n;
        seed::empv(conv, e, "Q", "N", 1000000);
        seed::emp(e, "Núñez", "José");
        seed::hsl(e, make_date(2023, 1, 1), 1000000);
        seed::nvnv("N" + std::to_string(n), conv, "2024", "03", "01", e, "FIJO", 100.0 * n, 1, "P",
                   make_date(2024, 3, 10));
    }
    auto rows = [&] {
        std::map<std::string, double> r;
        EXPECT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
        while (db::next(MLC) == 0) {
            EXPECT_EQ(MLC.CONVENIO, conv);
            r[MLC.EMPLEADO.str()] = MLC.VALOR;
        }
        return r;
    };
    const std::string args = "run --db " + quote(url()) + " --convenio " + quote(conv) +
                             " --year 2024 --month 03 --period 01 --yes --trace " +
                             quote(trace_path());
    auto r = liqcnv(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "3 rows written, 3 employees liquidated")) << r.out;
    EXPECT_EQ(rows(),
              (std::map<std::string, double>{{emps[0], 100}, {emps[1], 200}, {emps[2], 300}}));

    db::exec("UPDATE NVNV SET VALOR = 350 WHERE NVNVCNS = 'N3'");
    r = liqcnv(args + " --employee " + quote(emps[2]));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(),
              (std::map<std::string, double>{{emps[0], 100}, {emps[1], 200}, {emps[2], 350}}));

    // One character more is too long.
    r = liqcnv(args + " --employee " + quote(emps[2] + "𝔼"));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "--employee must have at most 20 characters")) << r.err;
}

// A database that cannot be used ends in one line that names it and the cause, with status 1:
// a file that is no database, a lock held longer than the wait (on SQLite an exclusive lock
// fails the table check, a write lock the run's row in the log; on PostgreSQL another run of
// the period holds the run lock). Nothing escapes as an abort.
TEST_P(Cli, DatabaseFailuresAreOneLineWithTheirCause) {
    const std::string notes = dir_ + "/notes.txt";
    std::ofstream(notes) << "not a database\n";
    for (const std::string& cmd : {"run --db " + quote(notes) + " " + period_args() + " --yes",
                                   "init --db " + quote(notes)}) {
        auto r = liqcnv(cmd);
        EXPECT_EQ(r.status, 1) << cmd << r.err;
        EXPECT_EQ(r.err.find("cannot "), std::string("liqcnv: ").size()) << r.err;
        EXPECT_TRUE(has(r.err, notes + ": file is not a database\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    mlc("A", "E1");
    auto locked = [&](std::initializer_list<std::string> says) {
        auto r = liqcnv(run_args("--yes --quiet --wait 1"));
        EXPECT_EQ(r.status, 1) << r.err;
        for (const auto& piece : says) EXPECT_TRUE(has(r.err, piece)) << r.err;
        EXPECT_FALSE(has(r.err, "terminate")) << r.err;
    };
    if (!pg()) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(url().substr(7).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        locked({"liqcnv: cannot open the database " + url() + ": database is locked\n"});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        locked({"liqcnv: fatal stop: LCVRUN 5 database is locked (database " + url() + ")\n",
                "the run did not start; MLC is as it was before\n"});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(mlc_rows(), 1);
        return;
    }
    // Another session holds the run lock of the period (db:: connections are per thread).
    std::promise<void> held, release;
    std::thread other([&] {
        db::open(url());
        db::begin();
        db::lock_run("liqcnv run C1 20240101");
        held.set_value();
        release.get_future().wait();
        db::close();
    });
    held.get_future().wait();
    locked({"liqcnv: fatal stop: LOCK 55P03 ",
            "canceling statement due to lock timeout (database " + db::redact(url()) + ")\n"});
    release.set_value();
    other.join();
    EXPECT_EQ(mlc_rows(), 1);
}

// A trace file that cannot be written (a full file system) stops the run, rolled back, naming
// the file and the error: the warnings would be lost while the run ends as done.
TEST_P(Cli, ATraceOnAFullFileSystemStopsTheRun) {
    const std::string mnt = dir_ + "/full";
    std::filesystem::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs on " << mnt << " (" << std::strerror(errno)
                     << "): the full file system needs root";
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{mnt};
    {
        std::ofstream filler(mnt + "/filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }
    mlc("A", "E1");
    seed::vsv("LCV:DEBUG", "1");
    const std::string trace = mnt + "/RRU.txt";
    auto r =
        liqcnv("run --db " + quote(url()) +
               " --convenio C1 --year 2024 --month 01 --period 01 --yes --trace " + quote(trace));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(
        r.err, "fatal stop: cannot write the trace file " + trace + ": No space left on device"))
        << r.err;
    EXPECT_TRUE(has(r.err, "the run was rolled back")) << r.err;
    EXPECT_FALSE(has(r.out, "warning line(s)")) << r.out;
    EXPECT_EQ(mlc_rows(), 1);
}

// A second run of the same convenio and period, started while the first one is inside its
// transaction, waits for it instead of working beside it.
TEST_P(Cli, RunsOfOnePeriodDoNotInterleave) {
    struct Pausing : ScriptedHost {
        std::function<void()> at_end;
        bool done = false;
        void redisplay() override {
            if (GLO.NMBEMP == "Fin Liquidacion" && !done) {
                done = true;
                at_end();
            }
        }
    } host;
    set_host(&host);
    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", ""}, &why), RUN_SETUP_OK) << why;
    pid_t child = -1;
    bool waited_while_first_ran = false;
    std::string err = dir_ + "/second.err";
    host.at_end = [&] {
        child = ::fork();
        if (child == 0) {
            std::string c = command(run_args("--yes")) + " >/dev/null 2>" + quote(err);
            ::execl("/bin/sh", "sh", "-c", c.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Without the run lock the second run would be done long before this.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        int st = 0;
        waited_while_first_ran = ::waitpid(child, &st, WNOHANG) == 0;
    };
    ZUNTAR();
    set_host(&host_);
    ASSERT_GT(child, 0);
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_TRUE(waited_while_first_ran);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(err);
}

LIQCNV_ON_BOTH_BACKENDS(Cli);

}  // namespace
}  // namespace liqcnv::test

// The liqcnv command through the real binary, on both backends: exit statuses, the answers to
// the run's question, the messages an operator reads, and two runs of one period kept apart.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

namespace liqcnv::test {
namespace {

std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Result {
    int status = -1;
    std::string out, err;
};

class Cli : public DbTest {
  protected:
    std::string dir_;

    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        dir_ = std::filesystem::path(trace_path()).parent_path().string();
        seed::cnv("C1", "", "900123-4");
        seed::cpv("C1", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
        seed::esso("2024", "SALARIOS", 1300000);  // no warning for a missing minimum salary
    }

    static std::string bin() {
        const char* b = std::getenv("LIQCNV_BIN");
        return b ? b : "liqcnv";
    }
    std::string command(const std::string& args, const std::string& env = "") {
        return env + " " + quote(bin()) + " " + args + " </dev/null";
    }
    // Runs the command with stdin, stdout and stderr away from any terminal.
    Result liqcnv(const std::string& args, const std::string& env = "") {
        Result r;
        std::string out = dir_ + "/cli.out", err = dir_ + "/cli.err";
        int st = std::system((command(args, env) + " >" + quote(out) + " 2>" + quote(err)).c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    std::string period_args(const std::string& month = "01") {
        return "--convenio C1 --year 2024 --month " + month + " --period 01 --trace " +
               quote(trace_path());
    }
    std::string run_args(const std::string& more = "", const std::string& month = "01") {
        return "run --db " + quote(url()) + " " + period_args(month) + " " + more;
    }
    void mlc(const std::string& cns, const std::string& emp) {
        seed::mlc(cns, "C1", emp, "2024", "01", "01", "0100");
    }
    bool has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }
};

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

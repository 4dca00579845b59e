// Scale through the binary, on both backends: the statements a run sends do not grow with its
// employees, every convenio of a period in one command with one of them failing, and the debug
// trace (whose run reads each employee's rows on their own) changing no row.
#include <map>
#include <regex>
#include <set>

#include "cli_fixture.hpp"
#include "generate/generate.hpp"
#include "platform/run_log.hpp"
#include "round/round.hpp"

namespace liqcnv::test {
namespace {

class Scale : public Cli {
  protected:
    // The command's --stats: statements besides the inserts, and the rows added.
    static std::pair<long, long> stats(const Result& r) {
        std::smatch m;
        static const std::regex re("statements ([0-9]+), round trips [0-9]+, rows added ([0-9]+)");
        if (!std::regex_search(r.out, m, re)) return {-1, -1};
        return {std::stol(m[1]), std::stol(m[2])};
    }
    Result run_convenio(const std::string& convenio, const std::string& more = "") {
        return liqcnv("run --db " + quote(url()) + " --convenio " + convenio +
                      " --year 2024 --month 01 --period 01 --yes --stats --trace " +
                      quote(trace_path()) + " " + more);
    }
};

TEST_P(Scale, StatementsDoNotGrowWithTheEmployees) {
    const int concepts = 6;
    db::begin();
    bench::generate_shared(concepts);
    bench::generate_convenio("S10", 10, concepts, 0);
    bench::generate_convenio("S1000", 1000, concepts, 10);
    db::commit();
    auto small = run_convenio("S10");
    auto large = run_convenio("S1000");
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    const auto [s10, rows10] = stats(small);
    const auto [s1000, rows1000] = stats(large);
    ASSERT_EQ(rows10, 10 * concepts) << small.out;
    ASSERT_EQ(rows1000, 1000 * concepts) << large.out;
    // The employees' own rows come a batch of employees per statement and table; the rest once.
    const double each = static_cast<double>(s1000 - s10) / 990;
    EXPECT_LT(each, 0.25) << s10 << " statements for 10 employees, " << s1000 << " for 1000";
    EXPECT_LT(static_cast<double>(s1000) / 1000, 3);
}

TEST_P(Scale, TheDebugTraceChangesNoRow) {
    db::begin();
    bench::generate_shared(4);
    bench::generate_convenio("D1", 300, 4, 0);  // more than one batch of employees
    db::commit();
    ASSERT_EQ(run_convenio("D1").status, 0);
    const auto quiet = mlc_contents("D1");
    ASSERT_EQ(quiet.size(), 1200u);
    seed::vsv("LCV:DEBUG", "1");
    auto r = run_convenio("D1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mlc_contents("D1"), quiet);
    EXPECT_GT(stats(r).first, 300) << "the debug run reads each employee on its own";
}

TEST_P(Scale, AllConveniosOfThePeriodOneFailing) {
    db::begin();
    bench::generate_shared(3);
    bench::generate_convenio("A1", 20, 3, 0);
    bench::generate_convenio("A2", 20, 3, 100);
    bench::generate_convenio("A3", 20, 3, 200);
    // A concept of an unknown policy leaves a warning in A3's trace.
    seed::cptv("A3", "X9", "0009", "", 9, "LCV99");
    // A period without its convenio: nothing to liquidate.
    seed::cpv("ZZ", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
    db::commit();
    // A2 cannot delete the rows of its earlier run: its run stops and rolls back alone.
    seed::mlc("OLD", "A2", "E0000100", "2024", "01", "01", "0001", 1, 0);
    const std::string when = "OLD.CONVENIO = 'A2'";
    if (pg()) {
        db::exec(
            "CREATE FUNCTION no_delete() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'kept'; END$$");
        db::exec("CREATE TRIGGER keep_mlc BEFORE DELETE ON MLC FOR EACH ROW WHEN (" + when +
                 ") EXECUTE FUNCTION no_delete()");
    } else {
        db::exec("CREATE TRIGGER keep_mlc BEFORE DELETE ON MLC WHEN " + when +
                 " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
    const std::string base = dir_ + "/all.txt";
    auto r =
        liqcnv("run --db " + quote(url()) +
               " --all --year 2024 --month 1 --period 1 --yes --jobs 3 --trace " + quote(base));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // A server's summary counts the convenios other workers of the round took too.
    EXPECT_TRUE(has(r.out, std::string("period 2024/01/01: 5 convenios, 3 liquidated, ") +
                               (pg() ? "0 taken by other workers, " : "") +
                               "1 failed (A2), 1 skipped (ZZ)"))
        << r.out;
    EXPECT_TRUE(has(r.out, "] convenio A1 period 2024/01/01: 60 rows written, 20 employees"))
        << r.out;
    EXPECT_TRUE(has(r.out, "] convenio A2 period 2024/01/01: failed (exit 1)")) << r.out;
    EXPECT_TRUE(has(r.out, "] convenio ZZ period 2024/01/01: skipped: convenio ZZ does not exist"))
        << r.out;
    EXPECT_TRUE(has(r.err, "kept")) << r.err;
    EXPECT_EQ(has(r.out, "one at a time"), !pg()) << r.out;
    EXPECT_EQ(mlc_contents("A1").size(), 60u);
    EXPECT_EQ(mlc_contents("A3").size(), 60u);
    EXPECT_EQ(mlc_contents("A2").size(), 1u);  // as it was
    const std::string a3 = slurp(dir_ + "/all-A3.txt");
    EXPECT_TRUE(has(a3, "LCV99")) << a3;
    EXPECT_TRUE(has(r.out, "warning line(s) in the trace file " + dir_ + "/all-A3.txt")) << r.out;

    // The run log keeps one row per convenio, each of this invocation, as the summary counted.
    std::map<std::string, int> exits;
    std::set<std::string> rounds;
    for (const auto& run : runlog::runs_of_period({"2024", "01", "01"})) {
        exits[run.convenio] = run.exit_status.value_or(-1);
        rounds.insert(run.round);
        EXPECT_EQ(run.kind, "full");
    }
    EXPECT_EQ(exits,
              (std::map<std::string, int>{{"A1", 0}, {"A2", 1}, {"A3", 0}, {"C1", 0}, {"ZZ", 2}}));
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_FALSE(rounds.begin()->empty());
    EXPECT_EQ(runlog::runs_of_round(*rounds.begin()).size(), 5u);
    std::map<std::string, std::string> states;
    for (const auto& c : runlog::period_status({"2024", "01", "01"}).convenios)
        states[c.convenio] = runlog::state_name(c.state);
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"A1", "liquidated"},
                                                          {"A2", "failed"},
                                                          {"A3", "liquidated"},
                                                          {"C1", "liquidated"},
                                                          {"ZZ", "stopped"}}));

    // The period of no convenio, and what --all cannot go with.
    struct Case {
        std::string args, says;
        int status;
    } cases[] = {
        {"--all --year 2024 --month 02 --period 01 --yes", "no convenio has the period 2024/02/01",
         2},
        {"--all --year 2024 --month 01 --period 01", "with --yes (or --no)", 2},
        {"--all --convenio A1 --year 2024 --month 01 --period 01 --yes", "leave out --convenio", 2},
        {"--all --year 2024 --month 01 --period 01 --yes --employee E1", "for one convenio", 2},
        {"--year 2024 --month 01 --period 01 --yes", "--convenio is required", 2},
    };
    for (const auto& c : cases) {
        auto x = liqcnv("run --db " + quote(url()) + " " + c.args + " --trace " + quote(base));
        EXPECT_EQ(x.status, c.status) << c.args << "\n" << x.err;
        EXPECT_TRUE(has(x.err, c.says)) << c.args << "\n" << x.err;
    }
}

TEST(ConvenioTrace, EachConvenioBesideTheBaseNameWithASafeName) {
    EXPECT_EQ(cli::convenio_trace("RRU.txt", "C1"), "RRU-C1.txt");
    EXPECT_EQ(cli::convenio_trace("/tmp/x/run.log", "A B/../C"), "/tmp/x/run-A_B____C.log");
    EXPECT_EQ(cli::convenio_trace("trace", "C1"), "trace-C1");
}

LIQCNV_ON_BOTH_BACKENDS(Scale);

}  // namespace
}  // namespace liqcnv::test

// Several `liqcnv run --all` invocations sharing a period through one PostgreSQL server, as
// workers on several hosts do: started together they liquidate each convenio once, with the rows
// of a lone invocation; one killed by SIGKILL in the middle of a run leaves that convenio to a
// survivor; a convenio claimed elsewhere is come back to, and counted as the other worker left
// it. SQLite's runs take turns at its write lock and have no claims (scale_test.cpp).
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "cli_fixture.hpp"
#include "generate/generate.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::test {
namespace {

class Claims : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        if (!pg()) GTEST_SKIP() << "SQLite's runs take turns at its write lock: no claims";
        // The period holds only this test's convenios. Their codes are the test's own: the
        // lock key does not name the schema, and other test programs share the server.
        db::exec("DELETE FROM CPV WHERE CONVENIO = 'C1'");
    }

    // `count` convenios prefix01... of `employees` employees and 4 concepts each.
    std::vector<std::string> convenios(const std::string& prefix, int count, int employees) {
        std::vector<std::string> codes;
        db::begin();
        bench::generate_shared(4);
        for (int k = 0; k < count; ++k) {
            codes.push_back(fmt::format("{}{:02}", prefix, k + 1));
            bench::generate_convenio(codes.back(), employees, 4, k * employees);
        }
        db::commit();
        return codes;
    }

    std::vector<std::string> all_args(int jobs, const std::string& name) {
        std::filesystem::create_directories(dir_ + "/" + name);
        return {"run",
                "--db",
                url(),
                "--all",
                "--year",
                "2024",
                "--month",
                "01",
                "--period",
                "01",
                "--yes",
                "--jobs",
                std::to_string(jobs),
                "--trace",
                dir_ + "/" + name + "/RRU.txt"};
    }

    struct Invocation {
        pid_t pid = -1;
        std::string out, err;
    };
    Invocation begin_all(int jobs, const std::string& name,
                         const std::vector<std::string>& env = {}) {
        Invocation i;
        i.out = dir_ + "/" + name + ".out";
        i.err = dir_ + "/" + name + ".err";
        i.pid = start_liqcnv(all_args(jobs, name), i.out, i.err, env);
        return i;
    }
    Result end_all(const Invocation& i) { return finish_liqcnv(i.pid, i.out, i.err); }

    // The runs of the invocation with this process id (its round names it).
    static std::vector<runlog::Run> runs_of(pid_t pid) {
        std::vector<runlog::Run> r;
        for (auto& run : runlog::runs_of_period({"2024", "01", "01"}))
            if (run.round.find(":" + std::to_string(pid) + ":") != std::string::npos)
                r.push_back(std::move(run));
        return r;
    }
    static int ended_with(const std::vector<runlog::Run>& runs, int status) {
        int n = 0;
        for (const auto& r : runs) n += r.exit_status == status;
        return n;
    }

    // Waits up to `seconds` for `done`.
    static bool until(int seconds, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The summary's counts: liquidated and taken by other workers; -1 when there is none.
    static std::pair<int, int> summary(const Result& r, int convenios) {
        std::smatch m;
        const std::regex re(
            fmt::format("period 2024/01/01: {} convenios, ([0-9]+) liquidated, "
                        "([0-9]+) taken by other workers, 0 failed, 0 skipped",
                        convenios));
        if (!std::regex_search(r.out, m, re)) return {-1, -1};
        return {std::stoi(m[1]), std::stoi(m[2])};
    }
    static int lines_with(const std::string& text, const std::string& piece) {
        int n = 0;
        for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }

    // Every convenio's rows, as a lone invocation leaves them.
    std::map<std::string, std::vector<std::string>> rows_of(const std::vector<std::string>& cs) {
        std::map<std::string, std::vector<std::string>> r;
        for (const auto& c : cs) r[c] = mlc_contents(c);
        return r;
    }

    // Checks the outputs of the invocations from `first` on against each other and the log:
    // each exits 0 and counts every convenio, those it ran and those others did (a line each);
    // all of them together ran each convenio once. Returns the runs of all the invocations that
    // ended with 0, by convenio.
    std::map<std::string, int> check_round(const std::vector<Invocation>& inv,
                                           const std::vector<Result>& results, int convenios,
                                           std::size_t first = 0) {
        int liquidated = 0;
        for (std::size_t k = first; k < inv.size(); ++k) {
            const Result& r = results[k];
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const auto [ran, others] = summary(r, convenios);
            EXPECT_EQ(ran + others, convenios) << r.out;
            EXPECT_EQ(lines_with(r.out, " taken by another worker ("), others) << r.out;
            EXPECT_FALSE(has(r.err, "liqcnv: ")) << r.err;
            liquidated += ran;
        }
        if (first == 0) {
            EXPECT_EQ(liquidated, convenios);
        }
        std::map<std::string, int> done;
        for (const auto& i : inv)
            for (const auto& run : runs_of(i.pid))
                if (run.exit_status == 0) ++done[run.convenio];
        return done;
    }
};

// Three invocations of two workers each started together, twice: each round liquidates every
// convenio exactly once, as the log and the summaries tell, with a lone invocation's rows; a
// worker never logs a run for a convenio it left to another.
TEST_P(Claims, ThreeInvocationsLiquidateEachConvenioOnceARound) {
    const auto codes = convenios("ONCE", 24, 200);
    auto lone = liqcnv("run --db " + quote(url()) +
                       " --all --year 2024 --month 01 --period 01 --yes --jobs 2 --trace " +
                       quote(dir_ + "/lone.txt"));
    ASSERT_EQ(lone.status, 0) << lone.out << lone.err;
    EXPECT_EQ(summary(lone, 24), std::make_pair(24, 0)) << lone.out;
    const auto expected = rows_of(codes);
    ASSERT_EQ(expected.at("ONCE07").size(), 800u);

    for (int round = 0; round < 2; ++round) {
        std::vector<Invocation> inv;
        for (const char* name : {"a", "b", "c"}) inv.push_back(begin_all(2, name));
        std::vector<Result> results;
        for (const auto& i : inv) results.push_back(end_all(i));
        const auto done = check_round(inv, results, 24);
        for (const auto& c : codes) EXPECT_EQ(done.count(c) ? done.at(c) : 0, 1) << c;
        for (const auto& i : inv)
            EXPECT_EQ(ended_with(runs_of(i.pid), 0), static_cast<int>(runs_of(i.pid).size()));
        EXPECT_EQ(rows_of(codes), expected) << "round " << round;
    }
}

// One of three invocations killed by SIGKILL, with its runs, while a run of it is held in the
// middle of its transaction (its inserts into MLC wait on a flag once it has liquidated two
// convenios): the server rolls that run back and frees its claim, and a survivor liquidates the
// convenio. Every convenio ends liquidated exactly once, with a lone invocation's rows. Then the
// same with only the held worker killed: its invocation goes on and counts that convenio failed,
// while a survivor liquidates it.
TEST_P(Claims, AKilledWorkersConvenioIsRedoneByASurvivor) {
    const auto codes = convenios("KILL", 24, 200);
    ASSERT_EQ(liqcnv("run --db " + quote(url()) +
                     " --all --year 2024 --month 01 --period 01 --yes --jobs 2 --trace " +
                     quote(dir_ + "/lone.txt"))
                  .status,
              0);
    const auto expected = rows_of(codes);
    const std::string victim = "victim" + std::to_string(::getpid());
    db::exec("CREATE TABLE HOLD_VICTIM (X INTEGER)");
    db::exec(
        "CREATE FUNCTION hold_victim() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE n integer "
        ":= 0; BEGIN WHILE current_setting('application_name') = '" +
        victim +
        "' AND EXISTS (SELECT 1 FROM HOLD_VICTIM) AND n < 600 LOOP PERFORM pg_sleep(0.05); n := "
        "n + 1; END LOOP; RETURN NULL; END $$");
    db::exec(
        "CREATE TRIGGER hold_victim BEFORE INSERT ON MLC FOR EACH STATEMENT EXECUTE FUNCTION "
        "hold_victim()");
    const std::string held_worker =
        "SELECT r.PROCESO FROM pg_stat_activity a JOIN LCVRUN r ON r.SESION = a.pid AND r.FIN = "
        "'' WHERE a.application_name = '" +
        victim + "' AND a.wait_event = 'PgSleep'";

    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the invocation killed" : "a worker killed");
        std::vector<Invocation> inv;
        inv.push_back(begin_all(2, "victim", {"PGAPPNAME=" + victim}));
        inv.push_back(begin_all(2, "b"));
        inv.push_back(begin_all(2, "c"));
        const bool first = until(60, [&] { return ended_with(runs_of(inv[0].pid), 0) >= 2; });
        db::exec("INSERT INTO HOLD_VICTIM VALUES (1)");
        std::vector<std::string> worker;
        const bool held = until(60, [&] { return !(worker = column(held_worker)).empty(); });
        if (held) ::kill(whole ? -inv[0].pid : std::stoi(worker.front()), SIGKILL);
        if (whole) end_all(inv[0]);
        db::exec("DELETE FROM HOLD_VICTIM");
        std::vector<Result> results;
        for (const auto& i : inv) results.push_back(end_all(i));
        ASSERT_TRUE(first) << results[0].out << results[0].err;
        ASSERT_TRUE(held) << results[0].out << results[0].err;
        EXPECT_EQ(results[0].status, whole ? -1 : 1) << results[0].out << results[0].err;
        if (!whole) {
            EXPECT_TRUE(has(results[0].out, "failed (killed by signal 9)")) << results[0].out;
            EXPECT_TRUE(has(results[0].out, ", 1 failed (")) << results[0].out;
        }

        const auto done = check_round(inv, results, 24, 1);
        for (const auto& c : codes) EXPECT_EQ(done.count(c) ? done.at(c) : 0, 1) << c;
        // The killed runs never ended; a survivor found the lone run's rows still there (the
        // kill rolled back the deletion) and replaced them.
        std::vector<std::string> killed;
        for (const auto& run : runs_of(inv[0].pid))
            if (!run.has_ended()) killed.push_back(run.convenio);
        ASSERT_FALSE(killed.empty());
        if (!whole) {
            EXPECT_EQ(killed.size(), 1u);
        }
        for (const auto& c : killed) {
            int redone = 0;
            for (std::size_t k = 1; k < inv.size(); ++k)
                for (const auto& run : runs_of(inv[k].pid))
                    if (run.convenio == c && run.exit_status == 0) {
                        ++redone;
                        EXPECT_EQ(run.rows_deleted, 800) << c;
                    }
            EXPECT_EQ(redone, 1) << c;
        }
        EXPECT_EQ(rows_of(codes), expected);
        for (const auto& c : runlog::period_status({"2024", "01", "01"}).convenios)
            EXPECT_STREQ(runlog::state_name(c.state), "liquidated") << c.convenio;
    }
}

// A convenio whose claim another session holds is not waited for: the invocation liquidates the
// others and comes back to it. When the holder's full run of the round ends, the invocation
// counts it as that run left it (taken, or failed with its message, never retried); when the
// claim is freed without such a run, the invocation liquidates the convenio itself.
TEST_P(Claims, AConvenioClaimedElsewhereIsComeBackTo) {
    const auto codes = convenios("HOLD", 3, 5);
    struct Case {
        std::optional<int> other;  // how the holder's run ends; none: no run, the claim freed
        std::string line, summary;
        int status;
    } cases[] = {
        {0, "] convenio HOLD02 taken by another worker (", "2 liquidated, 1 taken", 0},
        {1, "] convenio HOLD02 failed by another worker (", "2 liquidated, 0 taken", 1},
        {std::nullopt, "] convenio HOLD02 period 2024/01/01: 20 rows written",
         "3 liquidated, 0 taken", 0},
    };
    for (const auto& c : cases) {
        runlog::Run holder = full_run("HOLD02");
        ASSERT_TRUE(runlog::claim_period(holder));
        const Invocation inv = begin_all(2, "held");
        const bool others = until(60, [&] {
            const auto runs = runs_of(inv.pid);
            return ended_with(runs, 0) == 2;
        });
        int st = 0;
        const bool waiting = ::waitpid(inv.pid, &st, WNOHANG) == 0;
        if (c.other) {
            ASSERT_EQ(runlog::start(&holder), "");
            runlog::set_outcome(&holder, *c.other, *c.other ? "fatal stop: MLC 2 boom" : "", {});
            ASSERT_EQ(runlog::finish(&holder), "");
        }
        runlog::release_period(holder);
        const Result r = end_all(inv);
        ASSERT_TRUE(others) << r.out << r.err;
        EXPECT_TRUE(waiting) << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
        EXPECT_TRUE(has(r.out, c.summary)) << r.out;
        if (c.other) {
            EXPECT_TRUE(has(r.out, "(" + holder.host + ", pid " + std::to_string(::getpid()) + ")"))
                << r.out;
            EXPECT_EQ(runs_of(inv.pid).size(), 2u) << "HOLD02 was never run by the invocation";
        }
        if (c.other == 1) {
            EXPECT_TRUE(has(r.out, "1 failed (HOLD02)")) << r.out;
            EXPECT_TRUE(has(r.err, "convenio HOLD02 period 2024/01/01 failed by another worker"))
                << r.err;
            EXPECT_TRUE(has(r.err, "boom")) << r.err;
        }
    }
}

// A worker's role needs no more than docs/deploy.md grants it: reading the tables, inserting and
// deleting in MLC, inserting and completing the log's rows, and the two sequences.
TEST_P(Claims, ARoleWithTheDocumentedPrivilegesRuns) {
    convenios("PRIV", 2, 5);
    const std::string role = "t" + std::to_string(::getpid()) + "_worker";
    const std::string schema = column("SELECT current_schema()").at(0);
    db::exec("CREATE ROLE " + role + " LOGIN");
    struct Drop {
        std::string role;
        ~Drop() {
            db::exec("DROP OWNED BY " + role);
            db::exec("DROP ROLE " + role);
        }
    } drop{role};
    for (const std::string& grant : {
             "GRANT USAGE ON SCHEMA " + schema + " TO " + role,
             "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role,
             "GRANT INSERT, DELETE ON MLC TO " + role,
             "GRANT INSERT, UPDATE ON LCVRUN TO " + role,
             "GRANT USAGE ON SEQUENCE MLCCNS_SEGUNDOS, LCVRUN_ID TO " + role,
         })
        db::exec(grant);
    std::string as_role = url();
    const auto at = as_role.find("liqcnv@");
    ASSERT_NE(at, std::string::npos) << as_role;
    as_role.replace(at, 6, role);
    // Twice: the second run deletes the first one's rows.
    for (int i = 0; i < 2; ++i) {
        auto r = liqcnv("run --db " + quote(as_role) +
                        " --all --year 2024 --month 01 --period 01 --yes --jobs 2 --trace " +
                        quote(dir_ + "/role.txt"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "2 convenios, 2 liquidated, 0 taken")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(mlc_rows(), 40);
    auto st = liqcnv("status --db " + quote(as_role) +
                     " --year 2024 --month 01 --period 01 --fail-unless-liquidated");
    EXPECT_EQ(st.status, 0) << st.out << st.err;
}

LIQCNV_ON_BOTH_BACKENDS(Claims);

}  // namespace
}  // namespace liqcnv::test

// The run log's judgement of a convenio's runs, its lock key, and the session locks that tell a
// run still going from a killed one, on both backends.
#include "platform/run_log.hpp"

#include <unistd.h>

#include <set>
#include <thread>

#include "testdb.hpp"

using namespace liqcnv;

namespace {

using LoggedRun = runlog::Run;
using runlog::State;

// A run of C1 2024/01/01: its id, kind, exit status (-1: not ended) and employee.
LoggedRun run(int64_t id, const char* kind, int exit, const char* employee = "") {
    LoggedRun r;
    r.id = id;
    r.convenio = "C1";
    r.year = "2024";
    r.month = "01";
    r.period = "01";
    r.kind = kind;
    r.employee = employee;
    if (exit >= 0) {
        r.exit_status = exit;
        r.ended = "2024-02-01T10:00:00.000Z";
        r.message = exit == 0 ? "" : "why " + std::to_string(id);
    }
    return r;
}

TEST(RunLogVerdict, StateOfAConvenioFromItsRuns) {
    const char *F = runlog::kFull, *P = runlog::kPartial, *V = runlog::kPreview;
    struct Case {
        const char* what;
        std::vector<LoggedRun> runs;
        State state;
        int64_t decisive;  // 0: none
        std::string detail;
    } cases[] = {
        {"no run", {}, State::Never, 0, ""},
        {"a preview alone", {run(1, V, 0)}, State::Never, 0, ""},
        {"partial runs alone", {run(1, P, 0, "E1")}, State::Never, 0, "only partial runs"},
        {"full", {run(1, F, 0)}, State::Liquidated, 1, ""},
        {"full failed", {run(1, F, 1)}, State::Failed, 1, "why 1"},
        {"answered No", {run(1, F, 3)}, State::Stopped, 1, "why 1"},
        {"no convenio or period", {run(1, F, 2)}, State::Stopped, 1, "why 1"},
        {"going on", {run(1, F, -1)}, State::Running, 1, "run 1 on"},
        {"killed", {run(7, F, -1)}, State::Interrupted, 7, "never ended"},
        {"a re-run failed", {run(1, F, 0), run(2, F, 1)}, State::Failed, 2, "why 2"},
        {"a re-run answered No", {run(1, F, 0), run(2, F, 3)}, State::Stopped, 2, "why 2"},
        {"failed, then done", {run(1, F, 1), run(2, F, 0)}, State::Liquidated, 2, ""},
        {"a preview does not count", {run(1, F, 0), run(2, V, 1)}, State::Liquidated, 1, ""},
        {"a partial run failed after it",
         {run(1, F, 0), run(2, P, 1, "E1")},
         State::Failed,
         2,
         "partial run of employee E1: why 2"},
        {"its employee then done",
         {run(1, F, 0), run(2, P, 1, "E1"), run(3, P, 0, "E1")},
         State::Liquidated,
         1,
         ""},
        {"another employee done",
         {run(1, F, 0), run(2, P, 1, "E1"), run(3, P, 0, "E2")},
         State::Failed,
         2,
         "employee E1"},
        {"a partial run answered No changes nothing",
         {run(1, F, 0), run(2, P, 3, "E1")},
         State::Liquidated,
         1,
         ""},
        {"nor after a failure",
         {run(1, F, 0), run(2, P, 1, "E1"), run(3, P, 3, "E1")},
         State::Failed,
         2,
         "why 2"},
        {"a partial run killed", {run(1, F, 0), run(2, P, -1, "E1")}, State::Interrupted, 2, ""},
        {"a full run killed before a partial one",
         {run(1, F, 0), run(4, F, -1), run(5, P, 0, "E1")},
         State::Interrupted,
         4,
         ""},
        {"a partial run after a failed full one",
         {run(1, F, 1), run(2, P, 0, "E1")},
         State::Failed,
         1,
         "why 1"},
        {"the full run before a partial one done",
         {run(1, F, 0), run(2, P, 0, "E1")},
         State::Liquidated,
         1,
         ""},
    };
    const std::set<int64_t> alive = {1};  // the run with id 1 that has not ended still goes on
    for (const auto& c : cases) {
        std::vector<const LoggedRun*> runs;
        for (const auto& r : c.runs) runs.push_back(&r);
        const auto v =
            runlog::verdict(runs, [&](const LoggedRun& r) { return alive.count(r.id) > 0; });
        EXPECT_EQ(runlog::state_name(v.state), std::string(runlog::state_name(c.state))) << c.what;
        EXPECT_EQ(v.decisive ? v.decisive->id : 0, c.decisive) << c.what;
        EXPECT_NE(v.detail.find(c.detail), std::string::npos) << c.what << ": " << v.detail;
        // The last run shown is the newest that counts.
        const LoggedRun* last = nullptr;
        for (const auto& r : c.runs)
            if (r.kind != runlog::kPreview) last = &r;
        EXPECT_EQ(v.last, last) << c.what;
    }
}

// Processes on other hosts, of other versions, must agree on the key: it never changes.
TEST(RunLogKey, OneFixedKeyPerConvenioAndPeriod) {
    EXPECT_EQ(runlog::period_lock_key("C1", "2024", "01", "01"), 8786558264201589987);
    EXPECT_EQ(runlog::period_lock_key("C1  ", "2024", "01", "01"),
              runlog::period_lock_key("C1", "2024", "01", "01"));
    EXPECT_EQ(runlog::period_lock_key("ÑANDÚ", "2024", "12", "02"), 2798414892852848248);
    EXPECT_NE(runlog::period_lock_key("C1", "2024", "01", "02"),
              runlog::period_lock_key("C1", "2024", "01", "01"));
    EXPECT_NE(runlog::period_lock_key("C11", "2024", "01", "01"),
              runlog::period_lock_key("C1", "1202", "40", "10"));
}

class SessionLocks : public test::DbTest {};

// What status reads of the server's locks is the key a run took, negative keys too, and a
// lock held elsewhere is not taken without waiting.
TEST_P(SessionLocks, HeldUntilReleasedAndSeenWithTheirSession) {
    const int64_t keys[] = {-1234567890123456789, 42};
    for (int64_t k : keys) ASSERT_TRUE(db::lock_session(k, true));
    std::set<std::pair<int64_t, int64_t>> seen;
    for (const auto& l : db::session_locks())
        if (l.granted) seen.insert({l.key, l.session});
    for (int64_t k : keys) EXPECT_EQ(seen.count({k, db::session_id()}), pg() ? 1u : 0u) << k;

    bool other_took = true;
    std::thread([&] {
        db::open(url());
        other_took = db::lock_session(keys[0], false);
        db::close();
    }).join();
    EXPECT_EQ(other_took, !pg());

    for (int64_t k : keys) db::unlock_session(k);
    for (const auto& l : db::session_locks())
        EXPECT_NE(l.session, db::session_id()) << "still held: " << l.key;
}

LIQCNV_ON_BOTH_BACKENDS(SessionLocks);

class Rounds : public test::DbTest {};

// A round starts when its process did, on the database's clock: before anything the process
// did on the database (so before any run another invocation started after this one), and named
// with that time.
TEST_P(Rounds, StartWhenTheirProcessDid) {
    const std::string before = runlog::now();
    const runlog::Round r = runlog::new_round();
    const std::string after = runlog::now();
    EXPECT_LT(r.started, before);
    ASSERT_EQ(r.started.size(), before.size()) << r.started;
    EXPECT_EQ(r.started.substr(0, 2), before.substr(0, 2));
    EXPECT_EQ(r.started.back(), 'Z');
    EXPECT_LE(before, after);
    const std::string tail = ":" + std::to_string(::getpid()) + ":" + r.started;
    EXPECT_EQ(r.name.substr(r.name.size() - tail.size()), tail) << r.name;
}

LIQCNV_ON_BOTH_BACKENDS(Rounds);

}  // namespace

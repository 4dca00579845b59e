// The run log: one LCVRUN row per `liqcnv run`, and what the rows tell of a period's convenios.
//
// At the end of a payroll period operators must see which convenios are billed, which failed and
// why, and which were never run; auditors ask who liquidated a convenio and when. The command
// adds a run's row as the run starts, in a transaction of its own, and completes it in the
// transaction that commits the run's rows (a run rolled back, in one of its own after it), so
// committed rows always have their run's record, a run rolled back is logged too and a killed
// one leaves a row that never ended.
// While a run goes on its connection holds the period's session lock (PostgreSQL), which is how
// another process tells a run still going from one that was killed; on SQLite the logged host
// and process id tell it.
//
// Reading stays apart from rendering: the functions below return plain data, which `liqcnv
// status` and `liqcnv history` print as a table, CSV or JSON, and which `run --all` counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/invoice.hpp"
#include "platform/messages.hpp"

namespace liqcnv::runlog {

struct Period {
    std::string year, month, period;  // "2024", "01", "01"
};

// Kinds of run, as the log keeps them (a table shows their translation).
inline constexpr const char* kFull = N_("full");
inline constexpr const char* kPartial = N_("partial");  // one employee
inline constexpr const char* kPreview = N_("preview");  // --dry-run: rolled back whatever it did

// A run as its row keeps it.
struct Run {
    int64_t id = 0;  // 0: not logged
    std::string convenio, year, month, period;
    std::string employee;        // "" for a full run
    std::string kind;            // kFull, kPartial or kPreview
    std::string round;           // the `run --all` invocation, "" for a run of its own
    std::string started, ended;  // UTC, ISO 8601 (the database's clock); ended "" until it ends
    std::string host;
    int64_t pid = 0;
    std::string user, version;
    std::optional<int> exit_status;  // none until it ends
    std::string message;             // the fatal text, or why the run stopped; passwords masked
    int64_t rows_deleted = 0, rows_written = 0, employees = 0, warnings = 0;
    int64_t value = 0, hours = 0;  // of the rows written, in hundredths
    int64_t session = 0;           // the server process of the run's connection; 0 on SQLite

    bool has_ended() const { return exit_status.has_value(); }
};

// The key of the session lock a run holds for its convenio and period on PostgreSQL
// (pg_advisory_lock of one bigint): the 64-bit FNV-1a hash of the UTF-8 text
// "liqcnv period " + convenio (without trailing blanks) + " " + year + month + period, taken as
// a signed 64-bit integer. Every process that coordinates through the server derives the same
// key, whatever its host or version: it must never change.
int64_t period_lock_key(std::string_view convenio, std::string_view year, std::string_view month,
                        std::string_view period);

// This host's name, and the operating system user this process runs as: where a row of the log
// (or of the closes) says a run was made, and by whom.
std::string this_host();
std::string os_user();

// Whether the open database has the log (`liqcnv init` adds it to a database made before it).
bool present();

// The database's clock: UTC, ISO 8601 with milliseconds ("2024-01-31T10:15:00.123Z"), the
// clock every row's times come from, so runs of several hosts compare.
std::string now();

// A `run --all` invocation: its name, which the rows of its runs carry ("host:4242:" and the
// time it started: "host:4242:2024-01-31T10:15:00.123Z"), and that time on the database's clock:
// now() less the time since the system started this process (to the clock tick), so that a run
// that another invocation started together with this one started after it. The database is open.
struct Round {
    std::string name, started;
};
Round new_round();

// ---- Writing (the command, around one run) ----

// Adds the row of a run that starts, in a transaction of its own, from run->convenio, year,
// month, period, employee, kind and round; fills run->id, started, host, pid, user, version and
// session. Returns "" or a warning for the operator: the database has no log, or the insert was
// refused (run->id stays 0 and the run goes on unrecorded). A lock that another connection held
// past the wait is the run's fatal stop "LCVRUN " + code + " " + text instead: the run would
// wait for it again, and must not go on unseen. No transaction may be open.
std::string start(Run* run);

// Takes the period's session lock for the run (PostgreSQL; nothing on SQLite). While another
// run of the convenio and period holds it, `waiting` is told which (the holder's logged run,
// when the log has it) and the run waits, up to the connection's wait for locks. A wait that
// runs out is the run's fatal stop "LOCK " + code + " " + text.
void hold_period(const Run& run, const std::function<void(const std::optional<Run>&)>& waiting);
// Releases it, when it was taken (the end of the connection releases it too).
void release_period(const Run& run);

// A `run --all` worker's claim (PostgreSQL): takes the period's session lock for the run without
// waiting. True when this connection now holds it (hold_period() then has nothing left to do),
// false when another session holds it. Throws std::runtime_error with the database's text.
bool claim_period(const Run& run);
// Whether a session holds the period's lock: a worker's claim, or a run of the period going on
// (PostgreSQL; never on SQLite). Throws std::runtime_error with the database's text.
bool period_held(const std::string& convenio, const Period& p);

// What this process has done to MLC so far (MODULE's counts); a run's figures are the
// difference of two.
struct Counts {
    int64_t rows_deleted = 0, rows_written = 0, value = 0, hours = 0;
};
Counts counts();

// The outcome of a run that ended with `status`: the message, the trace's unconditional lines
// and, for status 0, what it did since `before` and the employees liquidated (GLO.VALORES). A
// run that did not end with 0 was rolled back: it leaves nothing in MLC, so its figures are 0.
// Reads MODULE, GLO.VALORES and the trace's warning count.
void set_outcome(Run* run, int status, const std::string& message, const Counts& before);

// Completes the row of a logged run (run->id not 0) inside the transaction that commits the
// run's rows, just before its commit (db::before_commit), so the rows and the record of the run
// that wrote them are kept together: the end time (into run->ended), exit status, message and
// figures, as set_outcome() left them. False when there is no row or the update was refused
// (under a savepoint: the run's transaction goes on); finish() then records the end.
bool finish_within(Run* run);

// Completes the row of a logged run (run->id not 0) in a transaction of its own, as
// finish_within() does, with at least a second's wait for locks whatever the run's waits left.
// When the connection was lost (the server ended it), once more on a new connection to the same
// database, where the period's lock (hold_period) is no longer held. Returns "" or a warning when
// the update was refused or could not be made; the row then stays without an end, and for a run
// whose rows were committed the warning says so. No transaction may be open.
std::string finish(Run* run);

// ---- Reading (the database is open and has the log; a refused statement throws
// std::runtime_error with the database's text) ----

// Every run of the period, of every convenio, oldest first.
std::vector<Run> runs_of_period(const Period& p);
// The convenio's runs, newest first: of one period when p is given; at most `limit` (0: all).
std::vector<Run> runs_of_convenio(const std::string& convenio, const Period* p, int limit);
// The newest run of the convenio and period: of any kind, only full runs, or only full runs that
// ended with status 0 (its last liquidation).
enum class Which { Any, Full, Liquidated };
std::optional<Run> last_run(const std::string& convenio, const Period& p, Which which = Which::Any);
// The runs of one `run --all` invocation, oldest first.
std::vector<Run> runs_of_round(const std::string& round);
// The newest full run of the convenio and period that started at or after `since` (a time as
// now() gives it) and has ended: what a worker of a round that started then finds done.
std::optional<Run> ended_since(const std::string& convenio, const Period& p,
                               const std::string& since);

// ---- Whether a run that has not ended still goes on ----

// A snapshot of the runs that go on: on PostgreSQL the sessions that hold or wait for a period
// lock (one statement), on SQLite this host's name.
struct Liveness {
    bool server = false;
    std::string host;
    std::set<std::pair<int64_t, int64_t>> sessions;  // (lock key, session)
};
Liveness probe();
// True for a run that has not ended and still runs: on PostgreSQL its session holds or waits for
// the lock of its convenio and period; on SQLite it ran on this host and its process is alive
// and no younger than the run (a process id used again by a later process is not the run).
bool running(const Run& run, const Liveness& l);
// Whether each of the runs still goes on: one probe, and none when every run has ended.
std::vector<bool> still_running(const std::vector<Run>& runs);

// ---- The state of a convenio for a period ----

// Invoiced: the period is closed (liqcnv close) and its rows match the close's checksum;
// ChangedAfterInvoicing: closed, and its rows no longer match (edited by other means).
enum class State {
    Never,
    Liquidated,
    Failed,
    Stopped,
    Running,
    Interrupted,
    Invoiced,
    ChangedAfterInvoicing
};
inline constexpr std::array<State, 8> kStates = {
    State::Never,   State::Liquidated,  State::Failed,   State::Stopped,
    State::Running, State::Interrupted, State::Invoiced, State::ChangedAfterInvoicing};
// "never", "liquidated", "failed", "stopped", "running", "interrupted", "invoiced",
// "changed_after_invoicing": the names CSV and JSON give (and the pages' ids and classes).
const char* state_name(State s);
// The state in words for a person, to translate: the name, but "changed after invoicing".
const char* state_words(State s);
// Whether a convenio in the state is billed as it should be: liquidated or invoiced (what
// `status --fail-unless-liquidated` asks).
bool billed(State s);

// What the detail of a state tells: nothing (liquidated, never), the decisive run's message, that
// it still runs, that it never ended, or that the convenio has only partial runs.
enum class Why { Nothing, Message, Running, NeverEnded, OnlyPartial };

struct Verdict {
    State state = State::Never;
    const Run* last = nullptr;      // the newest run that counts (previews do not)
    const Run* decisive = nullptr;  // the run the state comes from
    Why why = Why::Nothing;
    std::string detail;  // detail_text(why, decisive, false)
};

// The detail of a state in words: English for programs (person false), the catalog's language
// for a person. Of Why::Message, the message as the run logged it, in the run's language.
std::string detail_text(Why why, const Run* decisive, bool person);

// The state of one convenio and period from its runs (oldest first; previews left out):
// - never: no full run (partial runs alone do not liquidate a convenio);
// - running / interrupted: the newest run has not ended, and `alive` says whether it still runs;
// - failed / stopped: the newest full run ended with 1 (or no status of the command's) / with
//   2 or 3 (a missing convenio or period, the answer No); interrupted or running when it never
//   ended;
// - otherwise the newest full run ended with 0: liquidated, unless the newest partial run of an
//   employee after it failed or never ended (failed, interrupted or running, by that run); a
//   partial run answered No changed nothing and leaves the convenio liquidated.
Verdict verdict(const std::vector<const Run*>& runs, const std::function<bool(const Run&)>& alive);

struct ConvenioStatus {
    std::string convenio, description;
    State state = State::Never;
    // The period's close when it is invoiced (Invoiced, ChangedAfterInvoicing), with its rows now.
    std::optional<invoice::Invoiced> invoiced;
    std::optional<Run> last_run;  // the newest run that counts
    bool running = false;         // that run has not ended and still goes on
    Why why = Why::Nothing;
    std::optional<Run> decisive;  // the run the state comes from
    std::string detail;           // in English
};

// detail_text of the convenio's state.
std::string detail_text(const ConvenioStatus& c, bool person);

struct PeriodStatus {
    Period period;
    std::vector<ConvenioStatus> convenios;  // every convenio with the period in CPV, in code order
    std::array<int, kStates.size()> count{};  // per state, in kStates order
};

// The state of every convenio with the period in CPV. Reads CPV, CNV (descriptions) and the log;
// on PostgreSQL the sessions' locks when a run has not ended. A convenio whose period is closed
// (LCVCIERRE) is invoiced, or changed after invoicing when its MLC rows no longer give the close's
// checksum (its rows are read for that), whatever its runs say.
PeriodStatus period_status(const Period& p);

}  // namespace liqcnv::runlog

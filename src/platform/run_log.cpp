// The run log: writing a run's row around the run, reading the rows back, and the state of a
// period's convenios from them.
#include "platform/run_log.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "liqcnv/version.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::runlog {

namespace {

[[noreturn]] void refused() {
    throw std::runtime_error(db::error_code() + " " + db::error_text());
}

// A figure that fits its LONG column; a larger one (never met) is kept at the column's limit.
int32_t long_of(int64_t v) {
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v > hi ? hi : v < -hi ? -hi : v);
}

Run run_of(const LCVRUN_t& b) {
    Run r;
    r.id = b.ID;
    r.convenio = b.CONVENIO.str();
    r.year = b.ANO.str();
    r.month = b.MES.str();
    r.period = b.PERIODO.str();
    r.employee = b.EMPLEADO.str();
    r.kind = b.TIPO.str();
    r.round = b.RONDA.str();
    r.started = b.INICIO.str();
    r.ended = b.FIN.str();
    r.host = b.EQUIPO.str();
    r.pid = b.PROCESO;
    r.user = b.USUARIO.str();
    r.version = b.VERSION.str();
    if (!r.ended.empty()) r.exit_status = b.SALIDA;
    r.message = b.MENSAJE.str();
    r.rows_deleted = b.FILAS_BORRADAS;
    r.rows_written = b.FILAS_ESCRITAS;
    r.employees = b.EMPLEADOS;
    r.warnings = b.AVISOS;
    // Stored as the cent amount's nearest double: it reads back as the same hundredths.
    hundredths(b.VALOR, &r.value);
    hundredths(b.HORAS, &r.hours);
    r.session = b.SESION;
    return r;
}

std::vector<Run> read(const Sql& s) {
    std::vector<Run> out;
    if (db::run(LCVRUN, s) != 0) refused();
    while (db::next(LCVRUN) == 0) out.push_back(run_of(LCVRUN));
    if (db::error() != 0) refused();
    return out;
}

void period_condition(Sql& s, const Period& p) {
    s << " LCVRUN.ANO = " << lit(p.year) << " AND LCVRUN.MES = " << lit(p.month)
      << " AND LCVRUN.PERIODO = " << lit(p.period);
}

// A lock another connection held past the wait kept the log's statement out.
struct Locked : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A transaction of the log's own, rolled back when anything in it fails; a lock that outlasted
// the wait is thrown as Locked, with the database's code and text.
template <class F>
void in_own_transaction(F f) {
    try {
        db::begin();
        f();
        db::commit();
    } catch (...) {
        const bool locked = db::lock_refused();
        const std::string what = db::error_code() + " " + db::error_text();
        db::rollback_open();
        if (locked) throw Locked(what);
        throw;
    }
}

// The next id where the database has no sequence (SQLite, whose writers take turns).
int64_t next_id_by_max() {
    if (db::run(WDUM, Sql("SELECT COALESCE(MAX(LCVRUN.ID), 0) + 1 FROM LCVRUN")) != 0) refused();
    int64_t id = 0;
    if (db::next(WDUM) == 0) read_integer(WDUM.C1.str(), &id);
    while (db::next(WDUM) == 0) {
    }
    if (db::error() != 0) refused();
    return id;
}

// Seconds since 1970 of an ISO 8601 UTC time as now() gives it; -1 when it is not one. With
// `ms`, its milliseconds too.
int64_t epoch_of(const std::string& iso, int* ms = nullptr) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
    const int n =
        std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &s, &frac);
    if (n < 6) return -1;
    if (ms) *ms = n == 7 ? frac : 0;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(::timegm(&tm));
}

// The fields of /proc/PID/stat after the process's name (its state first); none without /proc.
std::vector<std::string> stat_of(int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return {};
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    return f;
}

// The process's start in clock ticks after boot (the 22nd field, the 20th after the name); -1
// when unknown.
int64_t start_ticks(const std::vector<std::string>& f) {
    int64_t ticks = -1;
    if (f.size() < 20 || !read_integer(f[19], &ticks)) return -1;
    return ticks;
}

// Whether process `pid` of this host is alive and started no later than `started` (ISO UTC):
// a process id the system gave again to a later process is not the run's.
bool process_alive(int64_t pid, const std::string& started) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    const auto f = stat_of(pid);
    if (f.empty()) return true;                    // no /proc: the signal tells all
    if (f[0] == "Z" || f[0] == "X") return false;  // ended, not yet waited for
    const int64_t ticks = start_ticks(f);
    if (ticks < 0) return true;
    int64_t boot = -1;
    std::ifstream sys("/proc/stat");
    for (std::string l; std::getline(sys, l);)
        if (l.rfind("btime ", 0) == 0) read_integer(std::string_view(l).substr(6), &boot);
    const int64_t run_start = epoch_of(started);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || run_start < 0 || hz <= 0) return true;
    // A second of slack each side: boot time and the clock are whole seconds.
    return boot + ticks / hz <= run_start + 2;
}

// How long this process has run, since the kernel started it (before it reached the
// database); 0 when unknown.
int64_t age_ms() {
    const int64_t ticks = start_ticks(stat_of(::getpid()));
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec ts{};
    if (ticks < 0 || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
    const int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return std::max<int64_t>(0, now - ticks * 1000 / hz);
}

bool is_full(const Run& r) {
    return r.kind == kFull;
}

// Stopped: no convenio or period, or the answer No. Every other status is a failure.
bool stopped_status(int s) {
    return s == 2 || s == 3;
}

}  // namespace

std::string this_host() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string os_user() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return std::to_string(::geteuid());
}

int64_t period_lock_key(std::string_view convenio, std::string_view year, std::string_view month,
                        std::string_view period) {
    const std::string text = "liqcnv period " + std::string(clip(convenio)) + " " +
                             std::string(year) + std::string(month) + std::string(period);
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return static_cast<int64_t>(h);
}

bool present() {
    return db::table_exists("LCVRUN");
}

std::string now() {
    Sql s(db::dialect() == Dialect::PostgreSQL
              ? "SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', "
                "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"
              : "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
    if (db::run(WDUM, s) != 0) refused();
    std::string t;
    if (db::next(WDUM) == 0) t = WDUM.C1.str();
    while (db::next(WDUM) == 0) {
    }
    if (db::error() != 0) refused();
    return t;
}

Round new_round() {
    Round r;
    r.started = now();
    int ms = 0;
    const int64_t secs = epoch_of(r.started, &ms);
    const int64_t elapsed = age_ms();
    if (secs >= 0 && elapsed > 0) {
        const int64_t at = secs * 1000 + ms - elapsed;
        const std::time_t t = static_cast<std::time_t>(at / 1000);
        std::tm tm{};
        if (::gmtime_r(&t, &tm))
            r.started =
                fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900,
                            tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, at % 1000);
    }
    r.name = fmt::format("{}:{}:{}", this_host(), ::getpid(), r.started);
    return r;
}

std::string start(Run* run) {
    run->id = 0;
    try {
        // A lock that keeps the row out would keep the run out next: it stops here, unrecorded
        // but with nothing done, rather than wait again and run unseen.
        bool has_log = false;
        try {
            has_log = present();
        } catch (const std::exception&) {
            if (db::lock_refused()) throw Locked(db::error_code() + " " + db::error_text());
            throw;
        }
        if (!has_log)
            return _(
                "the database has no run log (table LCVRUN), so this run is not recorded: "
                "liqcnv init adds the log");
        run->host = this_host();
        run->pid = ::getpid();
        run->user = os_user();
        run->version = program_version();
        run->session = db::session_id();
        int64_t id = 0;
        in_own_transaction([&] {
            id = db::sequence_next(db::kRunIds);
            if (id < 0 && db::error() != 0) refused();
            if (id < 0) id = next_id_by_max();
            if (id <= 0 || id > std::numeric_limits<int32_t>::max())
                throw std::runtime_error(_("no id left for the run's row"));
            run->started = now();
            LCVRUN.clear();
            LCVRUN.ID = static_cast<int32_t>(id);
            LCVRUN.CONVENIO = run->convenio;
            LCVRUN.ANO = run->year;
            LCVRUN.MES = run->month;
            LCVRUN.PERIODO = run->period;
            LCVRUN.EMPLEADO = run->employee;
            LCVRUN.TIPO = run->kind;
            LCVRUN.RONDA = run->round;
            LCVRUN.INICIO = run->started;
            LCVRUN.EQUIPO = run->host;
            LCVRUN.PROCESO = long_of(run->pid);
            LCVRUN.USUARIO = run->user;
            LCVRUN.VERSION = run->version;
            LCVRUN.SALIDA = -1;
            LCVRUN.SESION = long_of(run->session);
            if (db::add(LCVRUN) != 0) refused();
        });
        run->id = id;
        return "";
    } catch (const Locked& e) {
        run->id = 0;
        STOP(std::string("LCVRUN ") + e.what());
    } catch (const std::exception& e) {
        run->id = 0;
        return _f("the run log could not record this run ({}); the run goes on unrecorded",
                  e.what());
    }
}

namespace {

// The period locks this thread's connection holds: releasing one it does not hold would have the
// server warn on the terminal.
thread_local std::set<int64_t> g_held;

// The logged run whose session holds the lock `key`, if the log knows it.
std::optional<Run> holder_of(int64_t key, const Run& run) {
    try {
        int64_t session = 0;
        for (const auto& l : db::session_locks())
            if (l.key == key && l.granted) session = l.session;
        if (session == 0 || !present()) return std::nullopt;
        Sql s;
        s << "SELECT * FROM LCVRUN WHERE LCVRUN.CONVENIO = " << lit(run.convenio) << " AND";
        period_condition(s, {run.year, run.month, run.period});
        s << " AND LCVRUN.SESION = " << lit(std::to_string(session))
          << " AND LCVRUN.FIN = " << lit("") << " ORDER BY LCVRUN.ID DESC LIMIT " << lit("1");
        auto runs = read(s);
        if (!runs.empty()) return runs.front();
    } catch (const std::exception&) {
        // Who holds it is a courtesy to the operator: the wait itself tells the rest.
    }
    return std::nullopt;
}

}  // namespace

void hold_period(const Run& run, const std::function<void(const std::optional<Run>&)>& waiting) {
    const int64_t key = period_lock_key(run.convenio, run.year, run.month, run.period);
    // Claimed already: a second lock of the key would need a second release.
    if (g_held.count(key)) return;
    try {
        if (!db::lock_session(key, false)) {
            waiting(holder_of(key, run));
            db::lock_session(key, true);
        }
        g_held.insert(key);
    } catch (const std::exception&) {
        STOP("LOCK " + db::error_code() + " " + db::error_text());
    }
}

void release_period(const Run& run) {
    const int64_t key = period_lock_key(run.convenio, run.year, run.month, run.period);
    if (g_held.erase(key) == 0) return;
    try {
        db::unlock_session(key);
    } catch (const std::exception&) {
        // The connection's end releases it.
    }
}

bool claim_period(const Run& run) {
    const int64_t key = period_lock_key(run.convenio, run.year, run.month, run.period);
    if (g_held.count(key)) return true;
    if (!db::lock_session(key, false)) return false;
    g_held.insert(key);
    return true;
}

bool period_held(const std::string& convenio, const Period& p) {
    const int64_t key = period_lock_key(convenio, p.year, p.month, p.period);
    for (const auto& l : db::session_locks())
        if (l.key == key && l.granted) return true;
    return false;
}

Counts counts() {
    return {MODULE.rows_deleted, MODULE.rows_added, MODULE.value_added, MODULE.hours_added};
}

void set_outcome(Run* run, int status, const std::string& message, const Counts& before) {
    run->exit_status = status;
    run->message = message;
    run->warnings = trace::warnings();
    const Counts now = counts();
    const bool kept = status == 0;
    run->rows_deleted = kept ? now.rows_deleted - before.rows_deleted : 0;
    run->rows_written = kept ? now.rows_written - before.rows_written : 0;
    run->value = kept ? now.value - before.value : 0;
    run->hours = kept ? now.hours - before.hours : 0;
    run->employees = kept ? static_cast<int64_t>(GLO.VALORES) : 0;
}

namespace {

// The UPDATE that completes the row of a logged run; throws on a refusal or a row gone.
void record_end(Run* run) {
    run->ended = now();
    // Cut to its column as the buffer cuts texts.
    LCVRUN.MENSAJE = run->message;
    Sql s;
    s << "UPDATE LCVRUN SET FIN = " << lit(run->ended)
      << ", SALIDA = " << lit(std::to_string(run->exit_status.value_or(1)))
      << ", MENSAJE = " << lit(LCVRUN.MENSAJE.str())
      << ", FILAS_BORRADAS = " << lit(std::to_string(long_of(run->rows_deleted)))
      << ", FILAS_ESCRITAS = " << lit(std::to_string(long_of(run->rows_written)))
      << ", EMPLEADOS = " << lit(std::to_string(long_of(run->employees)))
      << ", AVISOS = " << lit(std::to_string(long_of(run->warnings)))
      << ", VALOR = " << lit(num(static_cast<double>(run->value) / 100.0))
      << ", HORAS = " << lit(num(static_cast<double>(run->hours) / 100.0))
      << " WHERE LCVRUN.ID = " << lit(std::to_string(run->id));
    if (db::run(LCVRUN, s) != 0) refused();
    if (db::changes() != 1) throw std::runtime_error(_("its row is gone"));
}

}  // namespace

bool finish_within(Run* run) {
    if (run->id == 0) return false;
    const int refusal = db::tolerated([&] {
        try {
            record_end(run);
            return 0;
        } catch (const std::exception&) {
            return 1;
        }
    });
    if (refusal != 0) run->ended.clear();
    return refusal == 0;
}

std::string finish(Run* run) {
    if (run->id == 0) return "";
    // However long the run waited for locks, its end has a moment of its own to be recorded.
    db::spare_lock_wait(1000);
    std::string why;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            in_own_transaction([&] { record_end(run); });
            return "";
        } catch (const std::exception& e) {
            run->ended.clear();
            why = e.what();
        }
        // A connection the server ended (after the commit as much as before it) takes nothing
        // more: the row is completed once more on a new one, where the period's lock is not held.
        if (attempt > 0 || !db::connection_lost()) break;
        try {
            g_held.clear();
            db::reopen();
        } catch (const std::exception& e) {
            why += "; " + std::string(e.what());
            break;
        }
    }
    if (run->exit_status == 0 && run->kind != kPreview)
        return _f(
            "the run log could not record the end of this run ({}): the run's rows were "
            "committed, but its row stays without an end",
            why);
    return _f("the run log could not record the end of this run ({}): its row stays without an end",
              why);
}

std::vector<Run> runs_of_period(const Period& p) {
    Sql s("SELECT * FROM LCVRUN WHERE");
    period_condition(s, p);
    s << " ORDER BY LCVRUN.ID";
    return read(s);
}

std::vector<Run> runs_of_convenio(const std::string& convenio, const Period* p, int limit) {
    Sql s;
    s << "SELECT * FROM LCVRUN WHERE LCVRUN.CONVENIO = " << lit(convenio);
    if (p) {
        s << " AND";
        period_condition(s, *p);
    }
    s << " ORDER BY LCVRUN.ID DESC";
    if (limit > 0) s << " LIMIT " << lit(std::to_string(limit));
    return read(s);
}

std::optional<Run> last_run(const std::string& convenio, const Period& p, Which which) {
    Sql s;
    s << "SELECT * FROM LCVRUN WHERE LCVRUN.CONVENIO = " << lit(convenio) << " AND";
    period_condition(s, p);
    if (which != Which::Any) s << " AND LCVRUN.TIPO = " << lit(kFull);
    if (which == Which::Liquidated)
        s << " AND LCVRUN.FIN <> " << lit("") << " AND LCVRUN.SALIDA = " << lit("0");
    s << " ORDER BY LCVRUN.ID DESC LIMIT " << lit("1");
    auto runs = read(s);
    if (runs.empty()) return std::nullopt;
    return runs.front();
}

std::vector<Run> runs_of_round(const std::string& round) {
    Sql s;
    s << "SELECT * FROM LCVRUN WHERE LCVRUN.RONDA = " << lit(round) << " ORDER BY LCVRUN.ID";
    return read(s);
}

std::optional<Run> ended_since(const std::string& convenio, const Period& p,
                               const std::string& since) {
    Sql s;
    s << "SELECT * FROM LCVRUN WHERE LCVRUN.CONVENIO = " << lit(convenio) << " AND";
    period_condition(s, p);
    s << " AND LCVRUN.TIPO = " << lit(kFull) << " AND LCVRUN.FIN <> " << lit("")
      << " ORDER BY LCVRUN.ID DESC";
    // Compared here, as bytes: a server's collation need not order these texts so.
    for (auto& r : read(s))
        if (r.started >= since) return std::move(r);
    return std::nullopt;
}

Liveness probe() {
    Liveness l;
    l.server = db::dialect() == Dialect::PostgreSQL;
    l.host = this_host();
    if (l.server)
        for (const auto& lock : db::session_locks()) l.sessions.insert({lock.key, lock.session});
    return l;
}

bool running(const Run& run, const Liveness& l) {
    if (run.has_ended()) return false;
    if (l.server)
        return run.session != 0 &&
               l.sessions.count(
                   {period_lock_key(run.convenio, run.year, run.month, run.period), run.session});
    return !run.host.empty() && run.host == l.host && process_alive(run.pid, run.started);
}

std::vector<bool> still_running(const std::vector<Run>& runs) {
    bool unended = false;
    for (const Run& r : runs) unended |= !r.has_ended();
    const Liveness l = unended ? probe() : Liveness{};
    std::vector<bool> out;
    for (const Run& r : runs) out.push_back(unended && running(r, l));
    return out;
}

const char* state_name(State s) {
    switch (s) {
        case State::Never:
            return N_("never");
        case State::Liquidated:
            return N_("liquidated");
        case State::Failed:
            return N_("failed");
        case State::Stopped:
            return N_("stopped");
        case State::Running:
            return N_("running");
        case State::Interrupted:
            return N_("interrupted");
        case State::Invoiced:
            return N_("invoiced");
        case State::ChangedAfterInvoicing:
            return "changed_after_invoicing";
    }
    return "";
}

const char* state_words(State s) {
    return s == State::ChangedAfterInvoicing ? N_("changed after invoicing") : state_name(s);
}

bool billed(State s) {
    return s == State::Liquidated || s == State::Invoiced;
}

std::string detail_text(Why why, const Run* r, bool person) {
    if (why == Why::OnlyPartial)
        return _f_for(person, "only partial runs: a full run liquidates the convenio");
    if (why == Why::Nothing || !r) return "";
    const std::string who =
        r->kind == kPartial ? _f_for(person, "partial run of employee {}: ", r->employee) : "";
    if (why == Why::Running)
        return who +
               _f_for(person, "run {} on {} (pid {}) since {}", r->id, r->host, r->pid, r->started);
    if (why == Why::NeverEnded)
        return who + _f_for(person, "run {} started {} on {} (pid {}) and never ended", r->id,
                            r->started, r->host, r->pid);
    return who + r->message;
}

std::string detail_text(const ConvenioStatus& c, bool person) {
    if (c.invoiced) {
        const invoice::Event& e = c.invoiced->close;
        const std::string ref = e.invoice.empty() ? "" : e.invoice + ", ";
        const auto amount = [](int64_t cents) {
            const int64_t m = cents < 0 ? -cents : cents;
            return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", m / 100, m % 100);
        };
        if (!c.invoiced->changed())
            return _f_for(person, "invoiced ({}closed by {} on {}): {} rows, value {}", ref, e.user,
                          e.at, e.digest.rows, amount(e.digest.value));
        const invoice::Digest& now = c.invoiced->now;
        return _f_for(person,
                      "the rows no longer match the close ({}closed by {} on {}): {} rows, value "
                      "{} then; {} rows, value {} now",
                      ref, e.user, e.at, e.digest.rows, amount(e.digest.value), now.rows,
                      amount(now.value));
    }
    return detail_text(c.why, c.decisive ? &*c.decisive : nullptr, person);
}

Verdict verdict(const std::vector<const Run*>& runs, const std::function<bool(const Run&)>& alive) {
    Verdict v;
    std::vector<const Run*> counted;
    for (const Run* r : runs)
        if (r->kind != kPreview) counted.push_back(r);
    if (counted.empty()) return v;
    v.last = counted.back();

    // The state a run that decides gives, and why.
    auto decide = [&](const Run* r) {
        v.decisive = r;
        if (!r->has_ended()) {
            v.state = alive(*r) ? State::Running : State::Interrupted;
            v.why = v.state == State::Running ? Why::Running : Why::NeverEnded;
        } else {
            v.state = stopped_status(*r->exit_status) ? State::Stopped : State::Failed;
            v.why = Why::Message;
        }
        v.detail = detail_text(v.why, r, false);
    };

    if (!v.last->has_ended()) {
        decide(v.last);
        return v;
    }
    std::size_t full = counted.size();
    for (std::size_t i = counted.size(); i-- > 0;)
        if (is_full(*counted[i])) {
            full = i;
            break;
        }
    if (full == counted.size()) {
        v.why = Why::OnlyPartial;
        v.detail = detail_text(v.why, nullptr, false);
        return v;
    }
    const Run* f = counted[full];
    if (!f->has_ended() || *f->exit_status != 0) {
        decide(f);
        return v;
    }
    // The newest partial run of each employee after the full run (one answered No changed
    // nothing), and of those the newest that left the employee's correction undone.
    std::map<std::string, const Run*> newest;
    for (std::size_t i = full + 1; i < counted.size(); ++i) {
        const Run* r = counted[i];
        if (!r->has_ended() || !stopped_status(*r->exit_status)) newest[r->employee] = r;
    }
    const Run* trouble = nullptr;
    for (const auto& [employee, r] : newest)
        if ((!r->has_ended() || *r->exit_status != 0) && (!trouble || r->id > trouble->id))
            trouble = r;
    if (trouble) {
        decide(trouble);
        return v;
    }
    v.state = State::Liquidated;
    v.decisive = f;
    return v;
}

PeriodStatus period_status(const Period& p) {
    PeriodStatus st;
    st.period = p;
    const auto convenios = convenios_of_period(p.year, p.month, p.period);

    std::map<std::string, std::string> descriptions;
    Sql s;
    s << "SELECT * FROM CNV WHERE CNV.CONVENIO IN (SELECT CPV.CONVENIO FROM CPV WHERE CPV.ANO = "
      << lit(p.year) << " AND CPV.MES = " << lit(p.month) << " AND CPV.PERIODO = " << lit(p.period)
      << ")";
    if (db::run(CNV, s) != 0) refused();
    while (db::next(CNV) == 0) descriptions[CNV.CONVENIO.str()] = CNV.DESCRIPCION.str();
    if (db::error() != 0) refused();

    const std::vector<Run> runs = runs_of_period(p);
    std::map<std::string, std::vector<const Run*>> by_convenio;
    for (const Run& r : runs) by_convenio[r.convenio].push_back(&r);
    // One look at the server's locks for the whole period, and only when a run may still go on.
    const std::vector<bool> going = still_running(runs);
    const auto alive = [&](const Run& r) {
        return going[static_cast<std::size_t>(&r - runs.data())];
    };

    for (const auto& c : convenios) {
        ConvenioStatus cs;
        cs.convenio = c;
        cs.description = descriptions[c];
        const Verdict v = verdict(by_convenio[c], alive);
        cs.state = v.state;
        if (v.last) cs.last_run = *v.last;
        // A run that has not ended decides when it is the newest.
        cs.running = v.state == State::Running && v.decisive == v.last;
        cs.why = v.why;
        if (v.decisive) cs.decisive = *v.decisive;
        cs.detail = v.detail;
        st.convenios.push_back(std::move(cs));
    }
    // The close decides: no run of an invoiced period is let through, and its rows tell whether
    // another program changed them since.
    const auto closes = invoice::closes_of_period(p.year, p.month, p.period);
    for (auto& cs : st.convenios) {
        if (auto it = closes.find(cs.convenio); it != closes.end()) {
            invoice::Invoiced inv{it->second, invoice::digest_of(it->second.period)};
            cs.state = inv.changed() ? State::ChangedAfterInvoicing : State::Invoiced;
            cs.invoiced = std::move(inv);
            cs.detail = detail_text(cs, false);
        }
        ++st.count[static_cast<std::size_t>(cs.state)];
    }
    return st;
}

}  // namespace liqcnv::runlog

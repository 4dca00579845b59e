// `liqcnv run --all`: the convenios of a period, each run by this program again in a child
// process. A child per convenio keeps every run as it is alone (its own module state, globals,
// transaction and exit status), so a failing convenio rolls back only itself, and on a server
// several can run at once without waiting on each other.
//
// On a server several invocations, on any number of hosts, share a period with no coordinator
// but the database: each worker claims its convenio (the period's session lock) before it runs,
// a convenio claimed elsewhere is come back to after the others, and one whose full run of the
// round has ended (the run log) is counted as that worker left it, never run again.
#include "round/round.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "platform/invoice.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"
#include "platform/run_setup.hpp"
#include "program/language.hpp"
#include "program/program.hpp"

namespace liqcnv::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How soon a convenio claimed elsewhere is looked at again, when nothing else is left to start.
constexpr auto kRetry = std::chrono::milliseconds(250);

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) r.push_back(l);
    return r;
}

// The convenios with the period, in code order, this invocation's round, and whether the
// database has the run log; false with the message shown and *status set. On a server the
// connection stays open for the round (the claims and the log are read on it); SQLite's is
// closed, as its runs want the file to themselves.
bool convenios_of(const AllOptions& o, std::vector<std::string>* out, bool* server,
                  runlog::Round* round, bool* logged, std::map<std::string, invoice::Event>* closed,
                  int* status) {
    try {
        db::open(o.db);
        *server = db::dialect() == Dialect::PostgreSQL;
        *out = convenios_of_period(o.year, o.month, o.period);
        *round = runlog::new_round();
        *logged = runlog::present();
        *closed = invoice::closes_of_period(o.year, o.month, o.period);
        if (!*server) db::close();
        return true;
    } catch (const db::NoDatabaseFile& e) {
        complain(no_database_message(e));
        *status = EXIT_USAGE;
        return false;
    } catch (const std::exception& e) {
        complain(_f("cannot read the convenios of the period from {}: {}", db::redact(o.db),
                    db::redact(e.what(), o.db)));
        db::close();
        *status = EXIT_FATAL;
        return false;
    }
}

struct Child {
    std::string convenio;
    fs::path out, err;
};

// Taken: liquidated by another worker of the round. Invoiced: closed (liqcnv close), not run.
enum class Outcome { Liquidated, Taken, Failed, Skipped, Invoiced };

// Starts `liqcnv run` for one convenio; -1 when no process could be made. A worker on a server
// claims its period (--claim-since the round's start).
pid_t start(const AllOptions& o, const Child& c, const std::string& trace,
            const runlog::Round& round, bool claims) {
    // The runs speak the language of this one, whatever chose it.
    std::vector<std::string> args = {"liqcnv",
                                     std::string("--lang=") + language_code(),
                                     "run",
                                     "--convenio=" + c.convenio,
                                     "--year=" + o.year,
                                     "--month=" + o.month,
                                     "--period=" + o.period,
                                     o.answer,
                                     "--trace=" + trace,
                                     "--round=" + round.name};
    if (claims) args.push_back("--claim-since=" + round.started);
    if (o.wait >= 0) args.push_back("--wait=" + std::to_string(o.wait));
    if (o.stats) args.push_back("--stats");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The URL goes by the environment: a password in it would show in any process list.
    if (::setenv("LIQCNV_DB", o.db.c_str(), 1) != 0) _exit(127);
    if (!std::freopen(c.out.c_str(), "w", stdout) || !std::freopen(c.err.c_str(), "w", stderr) ||
        !std::freopen("/dev/null", "r", stdin))
        _exit(127);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    complain(_f("cannot run this program again: {}", std::strerror(errno)));
    _exit(127);
}

// 0 done, 2 nothing to run (no CNV row, a code the run refuses), 3 answered No: the run's own
// exit statuses. Anything else (1, a signal) is a failure.
Outcome outcome_of(int status) {
    if (!WIFEXITED(status)) return Outcome::Failed;
    switch (WEXITSTATUS(status)) {
        case 0:
            return Outcome::Liquidated;
        case 2:
        case 3:
            return Outcome::Skipped;
        default:
            return Outcome::Failed;
    }
}

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return _f("killed by signal {}", WTERMSIG(status));
    return _f("exit {}", WEXITSTATUS(status));
}

std::string joined(const std::vector<std::string>& names) {
    std::string r;
    for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
    return r;
}

// A logged run as the summary counts it: one killed before it ended failed.
Outcome outcome_of(const runlog::Run& r) {
    if (!r.has_ended()) return Outcome::Failed;
    if (*r.exit_status == 0) return Outcome::Liquidated;
    return *r.exit_status == 2 || *r.exit_status == 3 ? Outcome::Skipped : Outcome::Failed;
}

// The outcomes of this invocation's runs as the run log has them (the newest row of each
// convenio in this round), in place of their exit statuses; the runs it has no row of keep
// theirs, and a warning names them. Outcomes settled from another worker's run (`ours` false)
// are left alone. A run skipped because its period was closed meanwhile (its refusal is a
// status 2) counts as invoiced. The connection is open on a server (`server`); SQLite's is
// opened here.
void outcomes_from_log(const AllOptions& o, const std::string& round, bool server,
                       const std::vector<Child>& children, const std::vector<bool>& ours,
                       std::vector<std::pair<std::size_t, Outcome>>* ended) {
    std::map<std::string, runlog::Run> logged;
    try {
        if (!server) db::open(o.db);
        const auto closed = invoice::closes_of_period(o.year, o.month, o.period);
        for (auto& [i, how] : *ended)
            if (ours[i] && how == Outcome::Skipped && closed.count(children[i].convenio))
                how = Outcome::Invoiced;
        if (!runlog::present()) {
            db::close();
            complain(warning_text(
                _("the database has no run log (table LCVRUN), so these runs are not recorded: "
                  "liqcnv init adds the log")));
            return;
        }
        for (auto& r : runlog::runs_of_round(round)) logged[r.convenio] = std::move(r);
        db::close();
    } catch (const std::exception& e) {
        db::close();
        complain(warning_text(
            _f("cannot read the run log of {}: {}; the summary counts the runs' exit statuses",
               db::redact(o.db), db::redact(e.what(), o.db))));
        return;
    }
    std::vector<std::string> unlogged;
    for (auto& [i, how] : *ended) {
        if (!ours[i] || how == Outcome::Invoiced) continue;
        auto it = logged.find(children[i].convenio);
        if (it == logged.end())
            unlogged.push_back(children[i].convenio);
        else
            how = outcome_of(it->second);
    }
    if (!unlogged.empty())
        complain(warning_text(_f("the run log has no row of the run of {}", joined(unlogged))));
}

// A convenio as another worker of the round left it, for its line: "taken by another worker
// (host, pid 4242)", and the outcome that counts.
struct Elsewhere {
    Outcome how = Outcome::Taken;
    std::string line, message;
};
Elsewhere elsewhere(const std::string& convenio, const std::string& period, const runlog::Run& r) {
    Elsewhere e;
    e.how = outcome_of(r);
    const std::string who = _f("another worker ({}, pid {})", r.host, r.pid);
    switch (e.how) {
        case Outcome::Liquidated:
            e.how = Outcome::Taken;
            e.line = _f("convenio {} taken by {}", convenio, who);
            break;
        case Outcome::Skipped:
            e.line = _f("convenio {} skipped by {}: {}", convenio, who, r.message);
            break;
        default:
            e.line = _f("convenio {} failed by {}", convenio, who);
            e.message = _f("convenio {} period {} failed by {}, run {}: {}", convenio, period, who,
                           r.id, r.message);
    }
    return e;
}

}  // namespace

std::string convenio_trace(const std::string& base, const std::string& convenio) {
    std::string safe;
    for (char ch : convenio) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                           (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        safe += plain ? ch : '_';
    }
    const fs::path p(base);
    fs::path name = p.stem();
    name += "-" + safe;
    name += p.extension();
    return (p.parent_path() / name).string();
}

int command_run_all(const AllOptions& o) {
    std::vector<std::string> convenios;
    bool server = false, logged = false;
    runlog::Round round;
    std::map<std::string, invoice::Event> closed;
    int status = EXIT_FATAL;
    if (!convenios_of(o, &convenios, &server, &round, &logged, &closed, &status)) return status;
    const std::string period = fmt::format("{}/{}/{}", o.year, o.month, o.period);
    if (convenios.empty()) {
        db::close();
        complain(_f("no convenio has the period {} in CPV", period));
        return 2;
    }
    int jobs = o.jobs < 1 ? 1 : o.jobs;
    if (!server && jobs > 1) {
        if (!o.quiet)
            print(_f("SQLite has one writer: the convenios run one at a time (--jobs {})\n", jobs));
        jobs = 1;
    }
    // SQLite's runs take turns at its write lock: they need no claims.
    const bool claims = server;
    const runlog::Period p{o.year, o.month, o.period};

    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / "liqcnv-all-XXXXXX";
    std::string tmpl = dir.string();
    if (!::mkdtemp(tmpl.data())) {
        db::close();
        complain(_f("cannot make a folder for the runs' output: {}", std::strerror(errno)));
        return 1;
    }
    dir = tmpl;

    // Two convenios whose codes give one file name keep apart by their place in the list.
    std::vector<std::string> traces;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < convenios.size(); ++i) {
        std::string t = convenio_trace(o.trace, convenios[i]);
        if (!taken.insert(t).second) {
            t = convenio_trace(o.trace, convenios[i] + "-" + std::to_string(i + 1));
            taken.insert(t);
        }
        traces.push_back(t);
    }

    const auto started = Clock::now();
    std::map<pid_t, std::size_t> running;
    std::vector<Child> children(convenios.size());
    for (std::size_t i = 0; i < convenios.size(); ++i) {
        children[i].convenio = convenios[i];
        children[i].out = dir / fmt::format("{}.out", i);
        children[i].err = dir / fmt::format("{}.err", i);
    }
    std::vector<bool> ours(convenios.size(), false);        // run by this invocation
    std::vector<std::pair<std::size_t, Outcome>> finished;  // in the order the convenios settled
    // The convenios still to run, in code order; one claimed elsewhere goes to the back, due again
    // a moment later.
    struct Pending {
        std::size_t index;
        Clock::time_point due;
    };
    std::deque<Pending> pending;
    for (std::size_t i = 0; i < convenios.size(); ++i) pending.push_back({i, {}});
    const auto later = [&](std::size_t i) { pending.push_back({i, Clock::now() + kRetry}); };
    const auto tag = [&] { return fmt::format("[{}/{}]", finished.size(), convenios.size()); };

    // A convenio that another worker of the round ran to its end is settled as it left it; false
    // when none did. Throws on a refused read of the log.
    const auto left_elsewhere = [&](std::size_t i) {
        if (!logged) return false;
        const auto r = runlog::ended_since(convenios[i], p, round.started);
        if (!r || r->round == round.name) return false;
        const Elsewhere e = elsewhere(convenios[i], period, *r);
        finished.push_back({i, e.how});
        if (!o.quiet) std::printf("%s %s\n", tag().c_str(), e.line.c_str());
        if (!e.message.empty()) complain(e.message);
        std::fflush(stdout);
        return true;
    };

    while (finished.size() < convenios.size()) {
        // Start runs while there is room, taking the convenios that are due in their order.
        while (running.size() < static_cast<std::size_t>(jobs)) {
            const auto now = Clock::now();
            auto due = std::find_if(pending.begin(), pending.end(),
                                    [&](const Pending& e) { return e.due <= now; });
            if (due == pending.end()) break;
            const std::size_t i = due->index;
            pending.erase(due);
            // An invoiced convenio is not run: its run would be refused.
            if (auto c = closed.find(convenios[i]); c != closed.end()) {
                finished.push_back({i, Outcome::Invoiced});
                const invoice::Event& e = c->second;
                if (!o.quiet)
                    print(tag() + " " +
                          _f("convenio {} period {}: invoiced ({}): skipped", convenios[i], period,
                             close_words(e.invoice, e.user, e.at)) +
                          "\n");
                continue;
            }
            // The server's word first, on this invocation's connection: the worker decides again
            // under its claim, so a failed look only costs it a start.
            if (claims) {
                try {
                    if (left_elsewhere(i)) continue;
                    if (runlog::period_held(convenios[i], p)) {
                        later(i);
                        continue;
                    }
                } catch (const std::exception&) {
                }
            }
            const pid_t pid = start(o, children[i], traces[i], round, claims);
            if (pid < 0) {
                ours[i] = true;
                finished.push_back({i, Outcome::Failed});
                complain(_f("convenio {} period {}: cannot start its run: {}", convenios[i], period,
                            std::strerror(errno)));
            } else {
                running[pid] = i;
            }
        }
        if (finished.size() == convenios.size()) break;

        // Wait for a run to end; with room left and a convenio to come back to, only until it
        // is due.
        const bool coming_back =
            !pending.empty() && running.size() < static_cast<std::size_t>(jobs);
        int status = 0;
        pid_t pid = 0;
        if (!running.empty()) pid = ::waitpid(-1, &status, coming_back ? WNOHANG : 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            complain(_f("lost the runs of the convenios: {}", std::strerror(errno)));
            break;
        }
        if (pid == 0) {
            if (pending.empty()) break;  // never: a convenio is running, pending or settled
            auto next = pending.front().due;
            for (const auto& e : pending) next = std::min(next, e.due);
            const auto wait =
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20));
            std::this_thread::sleep_for(
                std::max<Clock::duration>(wait, std::chrono::milliseconds(1)));
            continue;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        const std::size_t i = it->second;
        const Child& c = children[i];
        running.erase(it);
        const auto out = lines_of(slurp(c.out));
        const auto err = lines_of(slurp(c.err));
        fs::remove(c.out, ec);
        fs::remove(c.err, ec);
        const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (claims && exit == EXIT_CLAIM_HELD) {
            later(i);
            continue;
        }
        if (claims && exit == EXIT_CLAIM_SETTLED) {
            std::string why = _("the run log has no row of the run it found");
            try {
                if (left_elsewhere(i)) continue;
            } catch (const std::exception& e) {
                why = db::redact(e.what(), o.db);
            }
            finished.push_back({i, Outcome::Failed});
            if (!o.quiet)
                print(tag() + " " +
                      _f("convenio {} period {}: failed (another worker ran it)", c.convenio,
                         period) +
                      "\n");
            complain(
                _f("convenio {} period {}: another worker ran it, and its run cannot be read: {}",
                   c.convenio, period, why));
            continue;
        }
        const Outcome how = outcome_of(status);
        ours[i] = true;
        finished.push_back({i, how});
        // What the child said, shortened to one line: its own "liqcnv: " is ours too. Its
        // warnings about the run log are the summary's to give, once.
        std::string said;
        for (const auto& l : err) {
            std::string_view v = l;
            if (v.rfind("liqcnv: ", 0) == 0) v.remove_prefix(8);
            if (is_warning(v)) continue;
            said += (said.empty() ? "" : "; ") + std::string(v);
        }
        if (how == Outcome::Liquidated) {
            if (!o.quiet)
                for (const auto& l : out) std::printf("%s %s\n", tag().c_str(), l.c_str());
        } else if (how == Outcome::Skipped) {
            if (!o.quiet)
                print(tag() + " " +
                      _f("convenio {} period {}: skipped: {}", c.convenio, period, said) + "\n");
        } else {
            if (!o.quiet)
                print(tag() + " " +
                      _f("convenio {} period {}: failed ({})", c.convenio, period,
                         how_it_ended(status)) +
                      "\n");
            for (const auto& l : err) std::fprintf(stderr, "%s\n", l.c_str());
        }
        std::fflush(stdout);
    }
    // Left only when waiting itself failed: the runs still going end on their own.
    fs::remove_all(dir, ec);

    outcomes_from_log(o, round.name, server, children, ours, &finished);
    std::vector<std::string> liquidated, others, failed, skipped, invoiced;
    for (const auto& [i, how] : finished)
        (how == Outcome::Liquidated ? liquidated
         : how == Outcome::Taken    ? others
         : how == Outcome::Skipped  ? skipped
         : how == Outcome::Invoiced ? invoiced
                                    : failed)
            .push_back(children[i].convenio);

    if (!o.quiet) {
        const double secs = std::chrono::duration<double>(Clock::now() - started).count();
        auto names = [](const std::vector<std::string>& list) {
            return list.empty() ? std::string() : " (" + joined(list) + ")";
        };
        const std::string by_others =
            claims ? _f(", {} taken by other workers", others.size()) : "";
        print(
            _f("period {}: {} convenios, {} liquidated{}, {} failed{}, {} skipped{}, {} "
               "invoiced{}, {} s\n",
               period, convenios.size(), liquidated.size(), by_others, failed.size(), names(failed),
               skipped.size(), names(skipped), invoiced.size(), names(invoiced),
               decimal_text(secs, 2)));
    }
    return failed.empty() && finished.size() == convenios.size() ? 0 : 1;
}

}  // namespace liqcnv::cli

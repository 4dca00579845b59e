// `liqcnv run --all`: the convenios of a period, each run by this program again in a child
// process. A child per convenio keeps every run as it is alone (its own module state, globals,
// transaction and exit status), so a failing convenio rolls back only itself, and on a server
// several can run at once without waiting on each other.
#include "cli/all.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "cli/command.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "platform/run_log.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::cli {

namespace {

namespace fs = std::filesystem;

void fail(const std::string& text) {
    std::fprintf(stderr, "liqcnv: %s\n", text.c_str());
}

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

// The convenios with the period, in code order, and the name of this invocation in the run log;
// false with the message shown and *status set.
bool convenios_of(const AllOptions& o, std::vector<std::string>* out, bool* server,
                  std::string* round, int* status) {
    try {
        db::open(o.db);
        *server = db::dialect() == Dialect::PostgreSQL;
        *out = convenios_of_period(o.year, o.month, o.period);
        *round = runlog::new_round();
        db::close();
        return true;
    } catch (const db::NoDatabaseFile& e) {
        fail(no_database_message(e));
        *status = EXIT_USAGE;
        return false;
    } catch (const std::exception& e) {
        fail(fmt::format("cannot read the convenios of the period from {}: {}", db::redact(o.db),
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

enum class Outcome { Liquidated, Failed, Skipped };

// Starts `liqcnv run` for one convenio; -1 when no process could be made.
pid_t start(const AllOptions& o, const Child& c, const std::string& trace,
            const std::string& round) {
    std::vector<std::string> args = {"liqcnv",
                                     "run",
                                     "--convenio=" + c.convenio,
                                     "--year=" + o.year,
                                     "--month=" + o.month,
                                     "--period=" + o.period,
                                     o.answer,
                                     "--trace=" + trace,
                                     "--round=" + round};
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
    std::fprintf(stderr, "liqcnv: cannot run this program again: %s\n", std::strerror(errno));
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
    if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
    return fmt::format("exit {}", WEXITSTATUS(status));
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

// The outcomes of the runs as the run log has them (the newest row of each convenio in this
// round), in place of their exit statuses; the runs it has no row of keep theirs, and a warning
// names them.
void outcomes_from_log(const AllOptions& o, const std::string& round,
                       const std::vector<Child>& children,
                       std::vector<std::pair<std::size_t, Outcome>>* ended) {
    std::map<std::string, runlog::Run> logged;
    try {
        db::open(o.db);
        if (!runlog::present()) {
            db::close();
            fail(
                "warning: the database has no run log (table LCVRUN), so these runs are not "
                "recorded: liqcnv init adds the log");
            return;
        }
        for (auto& r : runlog::runs_of_round(round)) logged[r.convenio] = std::move(r);
        db::close();
    } catch (const std::exception& e) {
        db::close();
        fail(
            fmt::format("warning: cannot read the run log of {}: {}; the summary counts the runs' "
                        "exit statuses",
                        db::redact(o.db), db::redact(e.what(), o.db)));
        return;
    }
    std::vector<std::string> unlogged;
    for (auto& [i, how] : *ended) {
        auto it = logged.find(children[i].convenio);
        if (it == logged.end())
            unlogged.push_back(children[i].convenio);
        else
            how = outcome_of(it->second);
    }
    if (!unlogged.empty())
        fail(fmt::format("warning: the run log has no row of the run of {}", joined(unlogged)));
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
    bool server = false;
    std::string round;
    int status = EXIT_FATAL;
    if (!convenios_of(o, &convenios, &server, &round, &status)) return status;
    const std::string period = fmt::format("{}/{}/{}", o.year, o.month, o.period);
    if (convenios.empty()) {
        fail(fmt::format("no convenio has the period {} in CPV", period));
        return 2;
    }
    int jobs = o.jobs < 1 ? 1 : o.jobs;
    if (!server && jobs > 1) {
        if (!o.quiet)
            std::printf("SQLite has one writer: the convenios run one at a time (--jobs %d)\n",
                        jobs);
        jobs = 1;
    }

    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / "liqcnv-all-XXXXXX";
    std::string tmpl = dir.string();
    if (!::mkdtemp(tmpl.data())) {
        fail(fmt::format("cannot make a folder for the runs' output: {}", std::strerror(errno)));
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

    const auto started = std::chrono::steady_clock::now();
    std::map<pid_t, std::size_t> running;
    std::vector<Child> children(convenios.size());
    std::vector<std::pair<std::size_t, Outcome>> finished;  // in the order the runs ended
    std::size_t next = 0, ended = 0;
    while (ended < convenios.size()) {
        while (running.size() < static_cast<std::size_t>(jobs) && next < convenios.size()) {
            Child& c = children[next];
            c.convenio = convenios[next];
            c.out = dir / fmt::format("{}.out", next);
            c.err = dir / fmt::format("{}.err", next);
            const pid_t pid = start(o, c, traces[next], round);
            if (pid < 0) {
                fail(fmt::format("convenio {} period {}: cannot start its run: {}", c.convenio,
                                 period, std::strerror(errno)));
                finished.push_back({next, Outcome::Failed});
                ++ended;
            } else {
                running[pid] = next;
            }
            ++next;
        }
        if (running.empty()) continue;
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            fail(fmt::format("lost the runs of the convenios: {}", std::strerror(errno)));
            break;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        const Child& c = children[it->second];
        const Outcome how = outcome_of(status);
        finished.push_back({it->second, how});
        running.erase(it);
        ++ended;
        const std::string tag = fmt::format("[{}/{}]", ended, convenios.size());
        const auto out = lines_of(slurp(c.out));
        const auto err = lines_of(slurp(c.err));
        fs::remove(c.out, ec);
        fs::remove(c.err, ec);
        // What the child said, shortened to one line: its own "liqcnv: " is ours too. Its
        // warnings about the run log are the summary's to give, once.
        std::string said;
        for (const auto& l : err) {
            std::string_view v = l;
            if (v.rfind("liqcnv: ", 0) == 0) v.remove_prefix(8);
            if (v.rfind("warning: ", 0) == 0) continue;
            said += (said.empty() ? "" : "; ") + std::string(v);
        }
        if (how == Outcome::Liquidated) {
            if (!o.quiet)
                for (const auto& l : out) std::printf("%s %s\n", tag.c_str(), l.c_str());
        } else if (how == Outcome::Skipped) {
            if (!o.quiet)
                std::printf("%s convenio %s period %s: skipped: %s\n", tag.c_str(),
                            c.convenio.c_str(), period.c_str(), said.c_str());
        } else {
            if (!o.quiet)
                std::printf("%s convenio %s period %s: failed (%s)\n", tag.c_str(),
                            c.convenio.c_str(), period.c_str(), how_it_ended(status).c_str());
            for (const auto& l : err) std::fprintf(stderr, "%s\n", l.c_str());
        }
        std::fflush(stdout);
    }
    // Left only when waiting itself failed: the runs still going end on their own.
    fs::remove_all(dir, ec);

    outcomes_from_log(o, round, children, &finished);
    std::vector<std::string> liquidated, failed, skipped;
    for (const auto& [i, how] : finished)
        (how == Outcome::Liquidated ? liquidated
         : how == Outcome::Skipped  ? skipped
                                    : failed)
            .push_back(children[i].convenio);

    if (!o.quiet) {
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        auto part = [](std::size_t n, const char* what, const std::vector<std::string>& names) {
            return names.empty() ? fmt::format("{} {}", n, what)
                                 : fmt::format("{} {} ({})", n, what, joined(names));
        };
        std::printf("period %s: %zu convenios, %zu liquidated, %s, %s, %.2f s\n", period.c_str(),
                    convenios.size(), liquidated.size(),
                    part(failed.size(), "failed", failed).c_str(),
                    part(skipped.size(), "skipped", skipped).c_str(), secs);
    }
    return failed.empty() && ended == convenios.size() ? 0 : 1;
}

}  // namespace liqcnv::cli

// `liqcnv init` and `liqcnv run`: the command as the suite's host window, for one convenio and
// one period.
//
// `liqcnv run` loads the run globals from the database, answers the run's questions (terminal,
// --yes or --no), shows its progress and calls ZUNTAR (--dry-run and --show-changes compare the
// period's rows, review/changes.cpp); `liqcnv run --all` runs every convenio of a period, each in a
// process of its own (round/round.cpp). The exit status tells a script how the run ended: 0 done,
// 1 fatal stop (rolled back), 2 usage error, missing database, convenio or period, or a partial
// run the convenio does not allow, 3 stopped by the answer No.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/terminal.hpp"
#include "forms/changes_format.hpp"
#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"
#include "platform/run_setup.hpp"
#include "platform/what_if.hpp"
#include "review/changes.hpp"
#include "round/round.hpp"

namespace liqcnv::cli {

namespace {

// Opens the url in Create mode, creates the tables and lists their names on standard output, one a
// line. The names are printed only after create_schema has returned, so a failure there prints
// none.
int command_init(const std::string& url) {
    int status = EXIT_DONE;
    try {
        db::open(url, db::OpenMode::Create);
        db::create_schema();
        std::size_t n = 0;
        // all_tables returns the list and puts its length in n, which bounds the loop.
        auto t = all_tables(&n);
        for (std::size_t i = 0; i < n; ++i) std::printf("%s\n", t[i]->name);
        db::close();
    } catch (const std::exception& e) {
        // The url and the exception text both pass through db::redact before they are printed, the
        // text with the url beside it.
        complain(
            _f("cannot create the tables in {}: {}", db::redact(url), db::redact(e.what(), url)));
        db::close();
        status = EXIT_FATAL;
    }
    return status;
}

// `liqcnv run --all`: the same checks as one run's, then each convenio a run of its own.
int command_all(const RunOptions& o) {
    // Tested ahead of --dry-run, so `--all --dry-run --set ...` is answered with the message about
    // --set rather than the general one.
    if (!o.sets.empty()) {
        complain(
            _("--all liquidates whole convenios and keeps their rows: --set is for a dry run "
              "of one convenio"));
        return EXIT_USAGE;
    }
    if (!o.employee.empty() || o.dry_run || o.show_changes) {
        complain(
            _("--all liquidates whole convenios: --employee, --dry-run and --show-changes are "
              "for one convenio"));
        return EXIT_USAGE;
    }
    if (!o.yes && !o.no) {
        complain(
            _("--all asks nothing on the terminal: answer the runs' questions with --yes (or "
              "--no)"));
        return EXIT_USAGE;
    }
    // Every convenio's trace goes beside this name: a folder that takes none would fail them all.
    const std::string probe = convenio_trace(o.trace, "X");
    // "X" takes the place of a convenio code: RRU.txt is tried as RRU-X.txt. One test here stops
    // the command before any convenio is started.
    if (!trace_writable(probe)) {
        complain(_f("cannot write the trace files beside '{}' (--trace)", o.trace));
        return EXIT_USAGE;
    }
    // The runs learn only what is copied here, so a switch meant to reach them has to be added to
    // this list. --employee, --dry-run, --show-changes and --set are absent because they were
    // refused above.
    AllOptions a;
    a.db = o.db;
    a.year = o.year;
    a.month = o.month;
    a.period = o.period;
    // The parser refuses --yes together with --no, and the test above refuses neither, so exactly
    // one of them is set.
    a.answer = o.yes ? "--yes" : "--no";
    a.trace = o.trace;
    a.jobs = o.jobs;
    a.wait = o.wait;
    a.quiet = o.quiet;
    a.stats = o.stats;
    return command_run_all(a);
}

// A `run --all` worker's claim of its convenio and period on a server, before its row in the
// log: -1 when its connection holds the period and no full run of the round has ended, and the
// run goes on; otherwise the status to leave with, unlogged (EXIT_CLAIM_HELD: another session
// holds it; EXIT_CLAIM_SETTLED: another worker ran it since the round started).
int claim(const RunOptions& o, const runlog::Run& run) {
    try {
        // The claim comes before the look at the log. In the other order, another worker could end
        // its run between the two steps and the convenio would be liquidated twice.
        if (!runlog::claim_period(run)) return EXIT_CLAIM_HELD;
        if (runlog::present() &&
            runlog::ended_since(run.convenio, {run.year, run.month, run.period}, o.claim_since)) {
            // The claim was obtained but will not be used, so it is given back before leaving.
            runlog::release_period(run);
            return EXIT_CLAIM_SETTLED;
        }
        // The caller leaves with any value of 0 or more, so going on has to be a negative number.
        return -1;
    } catch (const std::exception& e) {
        complain(_f("convenio {} period {}/{}/{}: cannot claim the period: {}", run.convenio,
                    run.year, run.month, run.period, db::redact(e.what(), o.db)));
        return EXIT_FATAL;
    }
}

// A test's way to lose the run's connection where a server could end it, after the run's
// transaction and before its row is completed: LIQCNV_TEST_END_SESSION set (PostgreSQL).
void lose_connection_for_test() {
    // Only the presence of the variable counts, not its value; on a database other than PostgreSQL
    // the call does nothing.
    if (!std::getenv("LIQCNV_TEST_END_SESSION") || db::dialect() != Dialect::PostgreSQL) return;
    try {
        // The session ends itself, so the statement is expected to fail and the exception below is
        // ignored. The loss shows at the next use of the connection.
        db::exec("SELECT pg_terminate_backend(pg_backend_pid())");
    } catch (const std::exception&) {
        // The server ends the session as it answers.
    }
}

}  // namespace

// Checks the options, opens the database, logs and claims the run, calls ZUNTAR, then completes
// the log and prints the results. Option errors return before the database is opened. Once the
// log's row is started, the outcomes handled below set status and message instead of returning, so
// that the cleanup and the end of the row are reached.
int command_run(RunOptions o) {
    std::string why;
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    // Leaves before this process opens the database or writes a log row; each convenio's own run
    // does that for itself.
    if (o.all) return command_all(o);
    if (!o.sets.empty() && !o.dry_run) {
        complain(
            _("--set is for a dry run (--dry-run): a run that keeps its rows reads the parameters "
              "as they are stored"));
        return EXIT_USAGE;
    }
    if (o.format == "json" && !o.dry_run && !o.show_changes) {
        complain(_("--format json prints the changes of --dry-run or --show-changes"));
        return EXIT_USAGE;
    }
    std::vector<whatif::Setting> settings;
    // Only the form of the --set values can be judged here, with no database open. whatif::resolve
    // matches them to the convenio later, once the run globals are loaded.
    if (!whatif::parse_all(o.sets, &settings, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    const bool json = o.format == "json";
    // Tested before the database is opened, so a bad --trace leaves no row in the log.
    if (!trace_writable(o.trace)) {
        complain(_f("cannot write the trace file '{}' (--trace)", o.trace));
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    // --wait is the whole run's: the log's row and the run's transaction wait for the same lock.
    db::share_lock_wait();
    trace::set_path(o.trace);

    // The run's row in the log, before anything else, so that a run that fails or is killed is
    // still seen; a log that cannot take it costs a warning, never the run.
    runlog::Run logged;
    logged.convenio = o.convenio;
    logged.year = o.year;
    logged.month = o.month;
    logged.period = o.period;
    logged.employee = o.employee;
    // The dry run is tested first, so a dry run of one employee is logged as a preview and not as
    // a partial run.
    logged.kind = o.dry_run            ? runlog::kPreview
                  : o.employee.empty() ? runlog::kFull
                                       : runlog::kPartial;
    logged.round = o.round;
    // --claim-since is what marks a worker of --all. An ordinary run, or any run on SQLite, skips
    // the claim.
    if (!o.claim_since.empty() && db::dialect() == Dialect::PostgreSQL) {
        // Happens before runlog::start, so a worker that finds its convenio held or settled leaves
        // no row behind.
        if (const int left = claim(o, logged); left >= 0) {
            db::close();
            return left;
        }
    }
    const std::string what =
        o.employee.empty()
            ? _f("convenio {} period {}/{}/{}", o.convenio, o.year, o.month, o.period)
            : _f("convenio {} period {}/{}/{} employee {}", o.convenio, o.year, o.month, o.period,
                 o.employee);
    std::string unlogged;
    try {
        // There are two ways to fail. A returned text is only a warning, printed below, and the
        // run goes on; a FatalStop ends the command here, before ZUNTAR has been called, so MLC is
        // untouched.
        unlogged = runlog::start(&logged);
    } catch (const FatalStop& e) {
        complain(_f("fatal stop: {} (database {})", db::redact(e.what(), o.db), db::redact(o.db)));
        complain(_f("{}: the run did not start; MLC is as it was before", what));
        db::close();
        return EXIT_FATAL;
    }
    if (!unlogged.empty()) complain(warning_text(db::redact(unlogged, o.db)));
    // The starting point that set_outcome is given, both in the hook below and after the run.
    const runlog::Counts counts_before = runlog::counts();
    std::string message;  // what the log keeps of how the run ended
    // A run that commits records its end with its rows.
    bool ended_within = false;
    // A dry run is rolled back and has no commit to attach its end to, so its row is completed
    // after the run instead. The hook holds references to logged and ended_within, and must be
    // removed before they go out of scope.
    if (!o.dry_run)
        db::before_commit([&] {
            runlog::set_outcome(&logged, EXIT_DONE, "", counts_before);
            ended_within = runlog::finish_within(&logged);
        });

    // A document on stdout shows no progress there either.
    TerminalHost terminal(o.dry_run ? Answer::DryRun
                          : o.yes   ? Answer::Ok
                          : o.no    ? Answer::No
                                    : Answer::Ask,
                          o.quiet || json);
    // Stays empty for a plain run, which is how the printing below knows there are no changes to
    // show.
    std::optional<RunComparison> comparison;
    // terminal is a local object, so the host it replaces is kept and put back before this
    // function returns.
    Host* previous = set_host(&terminal);
    const auto started = std::chrono::steady_clock::now();
    // rows_added is a running total, so the run's own figure is a difference: 120 before and 500
    // after mean 380 rows.
    const int64_t rows_before = MODULE.rows_added;
    const db::Counters counters_before = db::counters();
    // Makes trace::warnings() below count this run's lines only.
    trace::reset_counts();
    try {
        // Told only of a run this database's log has: a session of another schema of the
        // server may hold the same key for a convenio of the same code.
        runlog::hold_period(logged, [&](const std::optional<runlog::Run>& other) {
            // Without a logged run to name there is nothing to report, and --quiet drops the
            // notice; neither changes the wait itself.
            if (o.quiet || !other) return;
            terminal.end_progress();
            complain(_f("{}: waiting for run {} of the period, started {} on {} (pid {}) by {}",
                        what, other->id, other->started, other->host, other->pid, other->user));
        });
        RunRequest r{o.convenio, o.year, o.month, o.period, o.employee};
        std::vector<ParameterValue> values;
        // The globals are loaded first, then the --set values are resolved, and only then does the
        // run start. A failure in either step is a usage error found before ZUNTAR is called, and
        // its reason is kept for the log.
        if (load_run_globals(r, &why) != RUN_SETUP_OK) {
            complain(why);
            message = why;
            status = EXIT_USAGE;
        } else if (!whatif::resolve(o.convenio, settings, &values, &why)) {
            complain(why);
            message = why;
            status = EXIT_USAGE;
        } else {
            // These values stay in force until they are replaced, which is why an empty list is
            // set once the run is over.
            set_parameter_values(std::move(values));
            // Both switches need the period's rows compared, and the flag tells run_comparing
            // whether this is a dry run. A plain run calls ZUNTAR directly and does without the
            // comparison.
            if (o.dry_run || o.show_changes)
                comparison = run_comparing({o.convenio, o.year, o.month, o.period}, o.dry_run);
            else
                ZUNTAR();
            terminal.end_progress();
            // The answer No raises no exception: the call returns normally and leaves this text in
            // GLO.DSCCPT. The text is therefore a signal and has to match exactly; if it were
            // changed on one side only, a refused run would end with status 0.
            if (GLO.DSCCPT == "Proceso no Continuado") {
                message = _f("{}: {} (answered No): nothing was deleted or written", what,
                             "Proceso no Continuado");
                complain(message);
                status = EXIT_REFUSED;
            }
        }
    } catch (const PeriodInvoiced& e) {
        // The first matching handler is taken, so the specific ones stand ahead of std::exception.
        // An invoiced period counts as a usage error, status 2.
        terminal.end_progress();
        message = invoiced_message(o.db, o.convenio, o.year, o.month, o.period, e.invoice,
                                   e.closed_by, e.closed_at);
        complain(message);
        status = EXIT_USAGE;
    } catch (const RunRefused& e) {
        // The run itself refused to go on before changing any rows, so this is status 2 and the
        // message speaks of no rollback.
        terminal.end_progress();
        message = _f("{}: {}; nothing was deleted or written", what, e.what());
        complain(message);
        status = EXIT_USAGE;
    } catch (const FatalStop& e) {
        terminal.end_progress();
        // The same redacted text goes to the terminal and into the log. The two lines that follow
        // it, the statement and the state of MLC, are only printed.
        message = _f("fatal stop: {} (database {})", db::redact(e.what(), o.db), db::redact(o.db));
        complain(message);
        if (!terminal.clipboard_text().empty())
            complain(_f("statement: {}", terminal.clipboard_text()));
        complain(_f("{}: the run was rolled back; MLC is as it was before", what));
        status = EXIT_FATAL;
    } catch (const std::exception& e) {
        terminal.end_progress();
        // Any other exception is reported with the run's name, since its text alone may not say
        // which convenio it concerns.
        message = _f("{}: {}; the run was rolled back", what, db::redact(e.what(), o.db));
        complain(message);
        status = EXIT_FATAL;
    }
    // Removed before the log is written below: a later commit would otherwise call the hook again,
    // and after the return its references would point at dead locals.
    db::before_commit(nullptr);
    // Drops the --set values, so that parameters read from here on are the stored ones.
    set_parameter_values({});
    trace::flush();
    // Nothing may call the terminal host after this function returns, because it is destroyed with
    // it.
    set_host(previous);
    // Taken before the log's row is completed and the period released, so --stats leaves those
    // statements out.
    const db::Counters counters_after = db::counters();
    // The log says which values a what-if read.
    if (!settings.empty())
        message = (message.empty() ? "" : message + "; ") + "--set " + whatif::described(settings);
    lose_connection_for_test();
    // The row needs completing here in two cases: the hook did not record the end, as in a dry
    // run, or the run failed. ended_within alone is not enough, because a transaction that fails
    // after the hook takes the recorded end back with it.
    if (!ended_within || status != EXIT_DONE) {
        // Replaces the EXIT_DONE outcome that the hook may have set with the real status and
        // message.
        runlog::set_outcome(&logged, status, message, counts_before);
        const std::string unfinished = runlog::finish(&logged);
        // A log that cannot be completed gives a warning and leaves the exit status alone: the
        // rows are already committed or rolled back.
        if (!unfinished.empty()) complain(warning_text(db::redact(unfinished, o.db)));
    }
    // Released only after the row is complete. A worker that gets the claim next looks in the log
    // for an ended run, and would repeat this one if its end were not there yet.
    runlog::release_period(logged);

    const auto rows = static_cast<unsigned long>(MODULE.rows_added - rows_before);
    // The figure shown as the number of employees is the one the run leaves in GLO.VALORES.
    const auto employees = static_cast<unsigned long>(GLO.VALORES);
    // The document has to be alone on standard output, so this branch returns before the summary,
    // the table of changes and --stats.
    if (status == EXIT_DONE && json && comparison && comparison->done) {
        RunFigures f;
        f.period = {o.convenio, o.year, o.month, o.period};
        f.description = CNV.DESCRIPCION.str();
        // Each setting is given back as it was received, not as it was resolved.
        for (const auto& g : settings) f.set.push_back(g.given);
        f.rows_written = static_cast<int64_t>(rows);
        f.employees = static_cast<int64_t>(employees);
        f.warnings = trace::warnings();
        print(comparison_json(*comparison, o.dry_run, f));
        // Goes through complain rather than print, to keep the JSON on standard output parseable.
        if (trace::warnings() > 0) {
            // Passed twice below: once to choose the singular or plural text and once to fill its
            // first placeholder.
            const auto n = static_cast<unsigned long>(trace::warnings());
            complain(_nf("{} warning line(s) in the trace file {}: check them",
                         "{} warning line(s) in the trace file {}: check them", n, n,
                         trace::path()));
        }
        db::close();
        return status;
    }
    if (status == EXIT_DONE && !o.quiet) {
        // The steady clock is not moved by changes to the system time. The interval starts before
        // the wait for the period, so time spent on locks is included.
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        print(run_summary(what, static_cast<int64_t>(rows), static_cast<int64_t>(employees), secs,
                          o.dry_run));
    }
    // Not subject to --quiet: whoever asked for the changes gets them even when the progress and
    // the summary are off.
    if (status == EXIT_DONE && comparison && comparison->done) {
        if (!settings.empty())
            print(_f("What-if: --set {} (read as if stored; nothing was stored)\n",
                     whatif::described(settings)));
        print_comparison(*comparison, o.dry_run);
        // Only a dry run gets this far on an invoiced period, so the operator is told that a run
        // which keeps its rows would be refused, and which command reopens the period.
        if (comparison->invoiced) {
            const invoice::Event& e = *comparison->invoiced;
            print(
                _f("The period is invoiced ({}): this dry run changed nothing; a run of it is "
                   "refused until {} reopens it\n",
                   close_words(e.invoice, e.user, e.at),
                   reopen_command_line(o.db, o.convenio, o.year, o.month, o.period)));
        }
    }
    // The counters run on for as long as the process does, so each figure is the difference
    // between the values before and after the run.
    if (status == EXIT_DONE && o.stats) {
        const db::Counters& c = counters_after;
        print(_f("statements {}, round trips {}, rows added {}\n",
                 c.statements - counters_before.statements,
                 c.round_trips - counters_before.round_trips, c.inserts - counters_before.inserts));
    }
    // Lines written whatever the switches are problems an operator must look at.
    if (status == EXIT_DONE && trace::warnings() > 0) {
        const auto n = static_cast<unsigned long>(trace::warnings());
        print(_nf("{} warning line(s) in the trace file {}: check them\n",
                  "{} warning line(s) in the trace file {}: check them\n", n, n, trace::path()));
    }
    db::close();
    return status;
}

// The url lives in a shared string, since the parser fills it and the callbacks read it after this
// function has returned.
Command add_init_command(CLI::App& app) {
    auto init_db = std::make_shared<std::string>();
    std::string& db = *init_db;
    auto* init = app.add_subcommand("init", _("create the tables of a database (idempotent)"));
    init->add_option("--db", db, db_help())->envname("LIQCNV_DB")->required();
    init->footer(_("Example:\n  liqcnv init --db postgresql://liq@dbhost/payroll"));

    return {init, [init_db] { return command_init(*init_db); }, [init_db] { return *init_db; }};
}

// Binds the switches to one shared RunOptions. Conflicts that depend only on which switches are
// present are left to the parser; those that need --all or a value are tested in command_run and
// command_all.
Command add_run_command(CLI::App& app) {
    auto opts = std::make_shared<RunOptions>();
    RunOptions& o = *opts;
    auto* run = app.add_subcommand(
        "run", _("liquidate one convenio for one period: earlier rows of the period are deleted "
                 "(after the question is answered OK) and the movements written to MLC, in one "
                 "transaction"));
    run->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    // Not marked required(): the parser would then refuse `run --all`, which names no convenio,
    // before command_run could see it.
    run->add_option("--convenio", o.convenio,
                    _("convenio code (CNV.CONVENIO, up to 12 characters); required unless --all"));
    run->add_flag("--all", o.all,
                  _("liquidate every convenio with the period in CPV, each in its own process and "
                    "transaction (needs --yes or --no); one line per convenio as it ends, then a "
                    "summary; exit status 1 when any failed, the others staying committed. On "
                    "PostgreSQL any number of --all invocations, on any hosts, share the period: "
                    "each convenio is claimed by one run, and one liquidated elsewhere in the "
                    "round is counted as taken by another worker, not run again"));
    // The parser itself refuses 0 or 65, so --jobs reaches command_all already within its range.
    run->add_option("--jobs", o.jobs,
                    _("with --all, convenios liquidated at a time on PostgreSQL, 1 to 64 (SQLite, "
                      "which has one writer, runs one at a time)"))
        ->check(whole_range(1, 64))
        ->capture_default_str();
    add_period_options(*run, o);
    run->add_option("--employee", o.employee,
                    _("liquidate only this employee (partial run; refused, exit 2, for a convenio "
                      "with a concept billed under the client, \"LCV:TipoLiqTer\" E); without it "
                      "every employee of the convenio"));
    auto* yes = run->add_flag("--yes", o.yes, _("answer OK to the run's questions"));
    auto* no = run->add_flag("--no", o.no,
                             _("answer No to the run's questions (without --yes or --no they are "
                               "asked on the terminal, or answered No when there is none)"));
    // Refused while parsing, so the code that turns the two flags into one answer never meets
    // both.
    yes->excludes(no);
    run->add_option(
           "--trace", o.trace,
           _("trace file, appended to; holds the debug lines and the warnings (with --all, "
             "each convenio's beside it: RRU.txt gives RRU-C1.txt)"))
        ->capture_default_str();
    run->add_flag("--quiet", o.quiet, _("no progress and no summary"));
    run->add_flag("--stats", o.stats,
                  _("after the run, the statements it ran, its exchanges with the database server "
                    "and the rows it added"));
    // Excludes --no but not --yes. With --yes the dry run still prevails, because command_run
    // tests it first when it chooses the host's answer.
    run->add_flag("--dry-run", o.dry_run,
                  _("run the whole liquidation, then roll it back: nothing is written and no "
                    "question is asked; prints the rows the run would store and how they differ "
                    "from the rows stored now"))
        ->excludes(no);
    run->add_flag("--show-changes", o.show_changes,
                  _("after the run, print how its rows differ from the rows it replaced"));
    // The option fills a vector, and CLI11 would otherwise let one --set take several of the
    // arguments after it. With extra arguments off, each --set takes one value and is repeated for
    // more.
    run->add_option(
           "--set", o.sets,
           _("with --dry-run, read a concept parameter as if it were stored so: "
             "CONCEPT:PARAMETER=VALUE, CONCEPT a CPTV code of the convenio or * for the "
             "convenio's own parameters (repeatable); the changes show what it would bill"))
        ->allow_extra_args(false);
    run->add_option("--format", o.format,
                    _("how --dry-run and --show-changes print the changes: table (for a person) "
                      "or json (one document, nothing else on standard output)"))
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
    // The empty group name keeps the option out of the help while still accepting it, since it is
    // meant for the processes that --all starts.
    run->add_option("--round", o.round,
                    _("the `run --all` invocation the run belongs to, for the run log (set by "
                      "--all)"))
        ->group("");
    // Hidden like --round. When it is not empty, command_run claims the period on PostgreSQL
    // before it logs the run.
    run->add_option("--claim-since", o.claim_since,
                    _("a `run --all` worker on a server: when its round started (set by --all)"))
        ->group("");
    run->add_option("--wait", o.wait,
                    _("seconds (0 to 86400) that the run waits in all for locks that another "
                      "program holds on the database before it stops (default: 60 on SQLite, no "
                      "limit on PostgreSQL)"))
        ->check(whole_range(0, 86400));
    run->footer(
        _("Examples:\n"
          "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
          "  LIQCNV_DB=postgresql://liq@dbhost/payroll liqcnv run --convenio C1 --year 2024 \\\n"
          "      --month 1 --period 2 --employee 1032456789 --yes --trace C1-2024-01.txt\n"
          "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --dry-run\n"
          "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --dry-run \\\n"
          "      --set 0900:LCV:factor=120000\n"
          "  liqcnv run --db postgresql://liq@dbhost/payroll --all --year 2024 --month 01 \\\n"
          "      --period 01 --yes --jobs 4\n"
          "Exit status: 0 done, 1 fatal stop (its text on stderr; the run is rolled back),\n"
          "2 usage error, no database file, missing convenio or period, a partial run\n"
          "refused (a concept bills under the client), a period invoiced (liqcnv close; a\n"
          "dry run of it is allowed), an unknown --set, 3 stopped by the answer No.\n"
          "With --all: 0 when no convenio failed (invoiced ones are skipped and count as\n"
          "done), 1 when one did, 2 when none has the period."));

    // command_run takes its options by value, so normalise works on a copy and the last callback
    // still returns the url as it was parsed.
    return {run, [opts] { return command_run(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

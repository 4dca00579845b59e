// The liqcnv command: the host application of the convenio liquidation on a terminal.
//
// `liqcnv init` creates the tables of a database; `liqcnv run` does what the suite's host
// window does for one convenio and one period: it loads the run globals from the database,
// answers the run's questions (terminal, --yes or --no), shows its progress and calls ZUNTAR
// (--dry-run and --show-changes compare the period's rows, changes.cpp); `liqcnv run --all`
// runs every convenio of a period, each in a process of its own (all.cpp). `liqcnv report` prints
// a period's rows (report.cpp); `liqcnv demo` builds, runs and reports a demo (demo.cpp).
// The exit status tells a script how the run ended: 0 done, 1 fatal stop (rolled back),
// 2 usage error or missing convenio or period, 3 stopped by the answer No.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/all.hpp"
#include "cli/changes.hpp"
#include "cli/demo.hpp"
#include "cli/report.hpp"
#include "cli/terminal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::cli {

namespace {

// Turns the command line into option structs, picks one command function and returns its result as
// the process's exit status. A run goes through fixed stages: check the options, test the trace
// file, open the database, install the terminal host, load the globals, liquidate, restore the
// host, print the results, close. The order matters because the stages share process-wide state:
// the connection, the host pointer, GLO, MODULE and the trace counters. The demo chains a build, a
// run and a report in one process, so the run has to leave the connection closed and the earlier
// host back in place.
enum : int { EXIT_DONE = 0, EXIT_FATAL = 1, EXIT_USAGE = 2, EXIT_REFUSED = 3 };

const char* const kDbHelp =
    "database: a file path or sqlite:PATH (SQLite), or a postgresql:// URI "
    "(default: the environment variable LIQCNV_DB)";

// One struct serves three callers: the run options fill it from the command line, the report uses
// the period fields and the database, and the demo sets its fields by hand. A caller that leaves a
// field alone gets the default given here, so a new field needs a default that suits the report
// and the demo too.
struct RunOptions {
    std::string db, convenio, year, month, period, employee, trace = "RRU.txt";
    bool yes = false, no = false, quiet = false, dry_run = false, show_changes = false;
    bool stats = false, all = false;
    // The report has no option for this, so it keeps -1 and open_database leaves the lock wait as
    // the database sets it.
    int wait = -1;  // seconds; -1: the database's default
    int jobs = 1;   // --all: convenios at a time
};

// Messages go to stderr so that stdout carries results alone and can be redirected, for example a
// CSV report sent to a file.
void fail(const std::string& text) {
    std::fprintf(stderr, "liqcnv: %s\n", text.c_str());
}

// An empty string is not a number here, so a missing value fails the caller's test instead of
// passing as zero digits. Signs, blanks and decimal points fail too.
bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Checks the request and pads a one-digit month or period ("1" is "01"), as operators type
// them; a two-character period that is not a number is kept as given.
bool normalise(RunOptions& o, std::string* why) {
    // Each refusal uses the comma operator: the text is stored in *why, then false is returned.
    // The first broken rule ends the check, so the user sees one message at a time, and fields
    // after it may still be unpadded.
    if (o.all && !o.convenio.empty())
        return *why = "--all runs every convenio of the period: leave out --convenio", false;
    if (!o.all && o.convenio.empty())
        return *why = "--convenio is required (or --all for every convenio of the period)", false;
    // clip is used as a test, not as a repair: a code that gets shorter when clipped had trailing
    // blanks and is refused rather than silently changed.
    if (!o.all && (chars(o.convenio) > 12 || clip(o.convenio).size() != o.convenio.size()))
        return *why = "--convenio must have 1 to 12 characters, without trailing blanks", false;
    if (o.year.size() != 4 || !digits(o.year)) return *why = "--year must be 4 digits", false;
    // Padding comes before the range test because that test compares strings. Unpadded, "9" would
    // sort after "12" and be refused; as "09" it lies between "01" and "12". A lone letter becomes
    // "0x" and then fails the digits test, and "00" and "13" fall outside the range.
    if (o.month.size() == 1) o.month = "0" + o.month;
    if (o.month.size() != 2 || !digits(o.month) || o.month < "01" || o.month > "12")
        return *why = "--month must be 01 to 12", false;
    // Only a digit is padded here, so "2" becomes "02" while a single letter keeps its length of
    // one and is refused by the next test.
    if (o.period.size() == 1 && digits(o.period)) o.period = "0" + o.period;
    // The length is tested first, so period[0] is read only when the string has characters. Blanks
    // at either end are refused: " 1" by its first character, "1 " by clip.
    if (chars(o.period) != 2 || clip(o.period).size() != o.period.size() || o.period[0] == ' ')
        return *why = "--period must be 2 characters (01, 02 ...)", false;
    // An empty employee passes, and means the whole convenio rather than one person.
    if (chars(o.employee) > 20 || clip(o.employee).size() != o.employee.size())
        return *why = "--employee must have at most 20 characters, without trailing blanks", false;
    return true;
}

// The trace file receives the warnings that the summary points at: one that cannot be written
// would lose them while the summary still counts them.
bool trace_writable(const std::string& path) {
    namespace fs = std::filesystem;
    // The test opens and creates nothing, so a request refused later leaves no empty trace file
    // behind.
    if (path.empty()) return false;
    std::error_code ec;
    // The overloads that take an error_code report trouble through it instead of throwing, so an
    // unreadable path ends as a plain false.
    if (fs::exists(path, ec))
        return !fs::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
    // A file that does not exist yet has to be created, which needs write and search permission on
    // its folder. A bare name such as RRU.txt has an empty parent path, which stands for the
    // current folder.
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Opens the database and checks that its tables exist; false with the message shown. A file
// that is no database, or one locked longer than the wait, fails here with the database's text.
bool open_database(const std::string& url, int wait, int* status) {
    // Declared outside the try block because the list is examined after it, once the opening has
    // succeeded.
    std::vector<std::string> missing;
    try {
        db::open(url);
        // The wait is set before the tables are looked up, so that lookup already obeys it.
        // Seconds become milliseconds; the option's upper limit of 86400 gives 86400000, which
        // fits an int. Zero is a real setting and is passed on; a negative value is not.
        if (wait >= 0) db::wait_for_locks(wait * 1000);
        missing = db::missing_tables();
    } catch (const std::exception& e) {
        fail(fmt::format("cannot open the database {}: {}", db::redact(url),
                         db::redact(e.what(), url)));
        db::close();
        *status = EXIT_FATAL;
        return false;
    }
    // Missing tables count as a usage error, not a fatal stop: the database answered, and the user
    // can put it right with the command in the message.
    if (!missing.empty()) {
        std::string names;
        // At most five names are listed to keep the message readable. With seven missing, it shows
        // five names followed by "and 2 more".
        for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
            names += (i ? ", " : "") + missing[i];
        if (missing.size() > 5) names += fmt::format(" and {} more", missing.size() - 5);
        fail(fmt::format(
            "the database {} lacks the tables {}; create them with: liqcnv init --db {}",
            db::redact(url), names, db::redact(url)));
        *status = EXIT_USAGE;
        return false;
    }
    return true;
}

// Prints the program's whole table list, not just the tables this call created, so running it a
// second time on the same database prints the same names.
int command_init(const std::string& url) {
    int status = EXIT_DONE;
    try {
        db::open(url);
        db::create_schema();
        std::size_t n = 0;
        // all_tables returns the start of an array of table pointers and gives its length through
        // n.
        auto t = all_tables(&n);
        for (std::size_t i = 0; i < n; ++i) std::printf("%s\n", t[i]->name);
        db::close();
    } catch (const std::exception& e) {
        fail(fmt::format("cannot create the tables in {}: {}", db::redact(url),
                         db::redact(e.what(), url)));
        db::close();
        status = EXIT_FATAL;
    }
    return status;
}

// `liqcnv run --all`: the same checks as one run's, then each convenio a run of its own.
int command_all(const RunOptions& o) {
    // Reached from command_run after normalise, so the period is already padded and convenio is
    // known to be empty. These refusals come before anything is started.
    if (!o.employee.empty() || o.dry_run || o.show_changes) {
        fail(
            "--all liquidates whole convenios: --employee, --dry-run and --show-changes are for "
            "one convenio");
        return EXIT_USAGE;
    }
    // Both flags cannot be set together, because the parser excludes the pair; this catches the
    // case where neither was given.
    if (!o.yes && !o.no) {
        fail("--all asks nothing on the terminal: answer the runs' questions with --yes (or --no)");
        return EXIT_USAGE;
    }
    // Every convenio's trace goes beside this name: a folder that takes none would fail them all.
    const std::string probe = convenio_trace(o.trace, "X");
    // The code "X" merely yields a name of the right form. What matters is whether the folder
    // accepts a new file.
    if (!trace_writable(probe)) {
        fail("cannot write the trace files beside '" + o.trace + "' (--trace)");
        return EXIT_USAGE;
    }
    // The options are copied field by field, and the answer travels as the text of the switch. No
    // database is opened in this function.
    AllOptions a;
    a.db = o.db;
    a.year = o.year;
    a.month = o.month;
    a.period = o.period;
    a.answer = o.yes ? "--yes" : "--no";
    a.trace = o.trace;
    a.jobs = o.jobs;
    a.wait = o.wait;
    a.quiet = o.quiet;
    a.stats = o.stats;
    return command_run_all(a);
}

// Takes its options by value because normalise pads the month and period in place, and the
// caller's copy stays as typed. The demo depends on being able to pass the same options on to the
// report afterwards.
int command_run(RunOptions o) {
    std::string why;
    if (!normalise(o, &why)) {
        fail(why);
        return EXIT_USAGE;
    }
    // Branches off before the single trace file is tested, since these runs write to names derived
    // from it, which command_all tests for itself.
    if (o.all) return command_all(o);
    // Tested before the database is opened, so a mistyped trace path is refused without touching
    // any data.
    if (!trace_writable(o.trace)) {
        fail("cannot write the trace file '" + o.trace + "' (--trace)");
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    trace::set_path(o.trace);

    // The order of the conditions is the order of precedence. The parser allows --dry-run together
    // with --yes, and the dry run then wins; with no switch at all the host asks.
    TerminalHost terminal(o.dry_run ? Answer::DryRun
                          : o.yes   ? Answer::Ok
                          : o.no    ? Answer::No
                                    : Answer::Ask,
                          o.quiet);
    // Stays empty for an ordinary run, which is how the printing step further down knows there is
    // nothing to compare.
    std::optional<RunComparison> comparison;
    // The terminal host is a local object, so the earlier pointer has to be put back before this
    // function returns or the global host would point at a dead object. Both handlers below fall
    // through to that step instead of returning.
    Host* previous = set_host(&terminal);
    const std::string what =
        fmt::format("convenio {} period {}/{}/{}{}", o.convenio, o.year, o.month, o.period,
                    o.employee.empty() ? "" : " employee " + o.employee);
    // The counters of the database and of MODULE keep counting for the life of the process, so
    // their values are noted here and subtracted later. The trace counts are set back to zero
    // instead.
    const auto started = std::chrono::steady_clock::now();
    const int64_t rows_before = MODULE.rows_added;
    const db::Counters counters_before = db::counters();
    trace::reset_counts();
    try {
        RunRequest r{o.convenio, o.year, o.month, o.period, o.employee};
        // ZUNTAR takes no arguments and works from the globals, so they have to be loaded first.
        // When loading fails, for example on an unknown period, the liquidation is not started and
        // the reason goes out as a usage error.
        if (load_run_globals(r, &why) != RUN_SETUP_OK) {
            fail(why);
            status = EXIT_USAGE;
        } else {
            // A comparison wraps the liquidation, so run_comparing takes the place of the direct
            // call. Its last argument tells it whether this is a dry run.
            if (o.dry_run || o.show_changes)
                comparison = run_comparing({o.convenio, o.year, o.month, o.period}, o.dry_run);
            else
                ZUNTAR();
            // Progress is ended before any message is printed, here and in both handlers, so that
            // the message does not land in the middle of the progress display.
            terminal.end_progress();
            // A No is not an exception: the call returns normally and leaves this exact text in
            // GLO.DSCCPT. The comparison depends on the spelling, so changing the text on one side
            // alone would report a refused run as done.
            if (GLO.DSCCPT == "Proceso no Continuado") {
                fail(
                    fmt::format("{}: Proceso no Continuado (answered No): nothing was deleted "
                                "or written",
                                what));
                status = EXIT_REFUSED;
            }
        }
    } catch (const FatalStop& e) {
        terminal.end_progress();
        fail(fmt::format("fatal stop: {} (database {})", db::redact(e.what(), o.db),
                         db::redact(o.db)));
        // The statement is shown only when the host was handed a text; a stop without one prints
        // no empty line.
        if (!terminal.clipboard_text().empty())
            fail(fmt::format("statement: {}", terminal.clipboard_text()));
        fail(fmt::format("{}: the run was rolled back; MLC is as it was before", what));
        status = EXIT_FATAL;
    } catch (const std::exception& e) {
        terminal.end_progress();
        fail(fmt::format("{}: {}; the run was rolled back", what, db::redact(e.what(), o.db)));
        status = EXIT_FATAL;
    }
    // Flushed after failures as well, and before the message that sends the operator to the trace
    // file.
    trace::flush();
    set_host(previous);

    // The time covers loading the globals, the liquidation and any comparison, but not opening the
    // database, which came before the clock started.
    if (status == EXIT_DONE && !o.quiet) {
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: %lld rows %s, %lld employees liquidated, %.2f s\n", what.c_str(),
                    static_cast<long long>(MODULE.rows_added - rows_before),
                    o.dry_run ? "would be written (dry run: rolled back)" : "written",
                    static_cast<long long>(GLO.VALORES), secs);
    }
    // Printed even with --quiet, since the user asked for it by a switch of its own. The done flag
    // guards against a comparison that was begun but has no result.
    if (status == EXIT_DONE && comparison && comparison->done)
        print_comparison(*comparison, o.dry_run);
    if (status == EXIT_DONE && o.stats) {
        // Taken before the connection is closed. The difference leaves out the table check made
        // while opening and includes the statements that loaded the globals.
        const db::Counters c = db::counters();
        std::printf("statements %zu, round trips %zu, rows added %zu\n",
                    c.statements - counters_before.statements,
                    c.round_trips - counters_before.round_trips,
                    c.inserts - counters_before.inserts);
    }
    // Lines written whatever the switches are problems an operator must look at.
    if (status == EXIT_DONE && trace::warnings() > 0)
        std::printf("%lld warning line(s) in the trace file %s: check them\n",
                    static_cast<long long>(trace::warnings()), trace::path().c_str());
    // Closed last, after the counters have been read. The demo opens the same database again for
    // its report right after this.
    db::close();
    return status;
}

// `liqcnv report`: the period checked as for a run, then its rows.
int command_report_of(RunOptions o, Format format, By by) {
    std::string why;
    // The report never sets the flag for all convenios, so the check requires a convenio here, and
    // an empty employee passes.
    if (!normalise(o, &why)) {
        fail(why);
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    // command_report turns its own exceptions into a status, so the close below is reached after a
    // failed report too.
    status = command_report({o.convenio, o.year, o.month, o.period}, format, by);
    db::close();
    return status;
}

// `liqcnv demo`: a new demo database, its period run as `liqcnv run --yes` runs it, its report.
int command_demo(const std::string& file, bool force) {
    // build_demo fills in the paths of the database and the trace file, which are then used for
    // both the run and the report.
    DemoFiles files;
    int status = build_demo(file, force, &files);
    if (status != EXIT_DONE) return status;
    const PeriodRef d = demo_period();
    RunOptions o;
    o.db = files.db;
    o.convenio = d.convenio;
    o.year = d.ano;
    o.month = d.mes;
    o.period = d.prd;
    // The demo answers OK in advance so that it can run without a terminal.
    o.yes = true;
    o.trace = files.trace;
    status = command_run(o);
    if (status != EXIT_DONE) return status;
    // Separates the run's summary from the report. The flush sends the summary out at once, so an
    // error on stderr cannot show up ahead of it when stdout is a pipe.
    std::printf("\n");
    std::fflush(stdout);
    return command_report_of(o, Format::Table, By::Employee);
}

}  // namespace

// An ordinary function despite its name: being inside the namespace, it is not the program's entry
// point. The global function at the end of the file calls it.
int main(int argc, char** argv) {
    CLI::App app{"liqcnv: liquidation of the convenios (client agreements) of a payroll"};
    // Exactly one subcommand is accepted, which is why the dispatch below can treat whatever is
    // not init, report or demo as a run.
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  liqcnv init --db liq.db\n"
        "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --yes\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  liqcnv demo\n"
        "`liqcnv run --help` explains every option of a run.\n"
        "Exit status of run: 0 done, 1 fatal stop (rolled back), 2 usage error or missing\n"
        "convenio or period, 3 stopped by the answer No.");

    std::string init_db;
    auto* init = app.add_subcommand("init", "create the tables of a database (idempotent)");
    // The environment variable satisfies the requirement when the option is absent; an option
    // given on the command line takes precedence.
    init->add_option("--db", init_db, kDbHelp)->envname("LIQCNV_DB")->required();
    init->footer("Example:\n  liqcnv init --db postgresql://liq@dbhost/payroll");

    // The parser keeps references to these fields and writes to them during parse, so the struct
    // has to stay alive until then. Options the user leaves out keep the struct's defaults.
    RunOptions o;
    auto* run = app.add_subcommand(
        "run",
        "liquidate one convenio for one period: earlier rows of the period are deleted "
        "(after the question is answered OK) and the movements written to MLC, in one "
        "transaction");
    run->add_option("--db", o.db, kDbHelp)->envname("LIQCNV_DB")->required();
    // Not marked as required for the parser, because --all may replace it. normalise checks that
    // exactly one of the two is given.
    run->add_option("--convenio", o.convenio,
                    "convenio code (CNV.CONVENIO, up to 12 characters); required unless --all");
    run->add_flag("--all", o.all,
                  "liquidate every convenio with the period in CPV, each in its own process and "
                  "transaction (needs --yes or --no); one line per convenio as it ends, then a "
                  "summary; exit status 1 when any failed, the others staying committed");
    run->add_option("--jobs", o.jobs,
                    "with --all, convenios liquidated at a time on PostgreSQL (SQLite, which has "
                    "one writer, runs one at a time)")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    run->add_option("--year", o.year, "year of the period, 4 digits")->required();
    run->add_option("--month", o.month, "month of the period, 01 to 12 (1 is taken as 01)")
        ->required();
    run->add_option("--period", o.period, "period number, 2 characters (1 is taken as 01)")
        ->required();
    run->add_option("--employee", o.employee,
                    "liquidate only this employee (partial run); without it every employee of "
                    "the convenio");
    // The two pointers are kept so that the flags can exclude each other and so that --dry-run can
    // exclude --no.
    auto* yes = run->add_flag("--yes", o.yes, "answer OK to the run's questions");
    auto* no = run->add_flag("--no", o.no,
                             "answer No to the run's questions (without --yes or --no they are "
                             "asked on the terminal, or answered No when there is none)");
    yes->excludes(no);
    run->add_option("--trace", o.trace,
                    "trace file, appended to; holds the debug lines and the warnings (with --all, "
                    "each convenio's beside it: RRU.txt gives RRU-C1.txt)")
        ->capture_default_str();
    run->add_flag("--quiet", o.quiet, "no progress and no summary");
    run->add_flag("--stats", o.stats,
                  "after the run, the statements it ran, its exchanges with the database server "
                  "and the rows it added");
    // A dry run supplies its own answer to the questions, so a No beside it would contradict it;
    // --yes is harmless and stays allowed.
    run->add_flag("--dry-run", o.dry_run,
                  "run the whole liquidation, then roll it back: nothing is written and no "
                  "question is asked; prints the rows the run would store and how they differ "
                  "from the rows stored now")
        ->excludes(no);
    run->add_flag("--show-changes", o.show_changes,
                  "after the run, print how its rows differ from the rows it replaced");
    // The range starts at 0, so the internal -1 cannot be typed and appears only when the option
    // is left out.
    run->add_option("--wait", o.wait,
                    "seconds to wait for a lock that another program holds on the database "
                    "before the run stops (default: 60 on SQLite, no limit on PostgreSQL)")
        ->check(CLI::Range(0, 86400));
    run->footer(
        "Examples:\n"
        "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  LIQCNV_DB=postgresql://liq@dbhost/payroll liqcnv run --convenio C1 --year 2024 \\\n"
        "      --month 1 --period 2 --employee 1032456789 --yes --trace C1-2024-01.txt\n"
        "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --dry-run\n"
        "  liqcnv run --db postgresql://liq@dbhost/payroll --all --year 2024 --month 01 \\\n"
        "      --period 01 --yes --jobs 4\n"
        "Exit status: 0 done, 1 fatal stop (its text on stderr; the run is rolled back),\n"
        "2 usage error or missing convenio or period, 3 stopped by the answer No.\n"
        "With --all: 0 when no convenio failed, 1 when one did, 2 when none has the period.");

    // Kept apart from the run's options because both subcommands are registered with the parser
    // before it is known which one was typed.
    RunOptions ro;
    std::string format = "table", by = "employee";
    auto* report = app.add_subcommand(
        "report",
        "print a period's MLC rows with employee names and concept descriptions, the totals "
        "per concept and per employee and the grand total");
    report->add_option("--db", ro.db, kDbHelp)->envname("LIQCNV_DB")->required();
    report->add_option("--convenio", ro.convenio, "convenio code (CNV.CONVENIO)")->required();
    report->add_option("--year", ro.year, "year of the period, 4 digits")->required();
    report->add_option("--month", ro.month, "month of the period, 01 to 12")->required();
    report->add_option("--period", ro.period, "period number, 2 characters")->required();
    report
        ->add_option("--format", format,
                     "table (aligned for a terminal), csv (RFC 4180) or json (one document)")
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->capture_default_str();
    report->add_option("--by", by, "group the rows by employee or by concept")
        ->check(CLI::IsMember({"employee", "concept"}))
        ->capture_default_str();
    report->footer(
        "Amounts are the stored values rounded once to the cent; totals are sums of those cents.\n"
        "Examples:\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 1 --period 1 \\\n"
        "      --format csv --by concept > C1-2024-01.csv\n"
        "Exit status: 0 done, 1 unknown convenio, period without rows or database error,\n"
        "2 usage error.");

    // This option reads no environment variable, so the demo does not pick up the database that
    // LIQCNV_DB names for the other commands.
    std::string demo_db = "demo.db";
    bool demo_force = false;
    auto* demo = app.add_subcommand(
        "demo",
        "build a demo SQLite database (a convenio of 40 employees and concepts of every "
        "policy), liquidate it and print its report");
    demo->add_option("--db", demo_db, "the demo database file to create")->capture_default_str();
    demo->add_flag("--force", demo_force, "replace the file when it exists");
    demo->footer("Example:\n  liqcnv demo --db /tmp/demo.db --force");

    try {
        // A request for help also arrives as a ParseError. app.exit prints the help or the error
        // text and returns 0 for help; the library's various error codes are folded into the
        // single usage status.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : liqcnv::cli::EXIT_USAGE;
    }
    // The commands report their own failures; anything else still ends as one line.
    try {
        if (init->parsed()) return liqcnv::cli::command_init(init_db);
        // The parser has limited both words to their lists, so the last branch of each choice
        // stands for the remaining word, table or employee.
        if (report->parsed())
            return command_report_of(ro,
                                     format == "csv"    ? Format::Csv
                                     : format == "json" ? Format::Json
                                                        : Format::Table,
                                     by == "concept" ? By::Concept : By::Employee);
        if (demo->parsed()) return command_demo(demo_db, demo_force);
        return liqcnv::cli::command_run(o);
    } catch (const std::exception& e) {
        // The message may quote the database in use, so the choice follows the parsed subcommand
        // to give redact the matching URL.
        fail(db::redact(e.what(), init->parsed()     ? init_db
                                  : report->parsed() ? ro.db
                                  : demo->parsed()   ? demo_db
                                                     : o.db));
    } catch (...) {
        fail("unexpected failure");
    }
    // Reached only from the two handlers above, since each branch of the dispatch returns.
    return EXIT_FATAL;
}

}  // namespace liqcnv::cli

int main(int argc, char** argv) {
    return liqcnv::cli::main(argc, argv);
}

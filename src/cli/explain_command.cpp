// `liqcnv explain`: where each number of an employee's billing comes from.
//
// When a client disputes a line of an invoice, the operator runs the employee's partial run
// in a transaction that is rolled back and reads, for every row it writes, the parameters, the
// source rows and the steps that made the value, hours and base, and why the other concepts
// write nothing (EXPLICA). Nothing is written and no question is asked.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cli/terminal.hpp"
#include "forms/explain_format.hpp"
#include "liqcnv/explain.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"
#include "platform/run_setup.hpp"
#include "platform/what_if.hpp"

namespace liqcnv::cli {

namespace {

// Filled by the command line parser through references to these fields, then copied into
// command_explain for the run.
struct ExplainOptions {
    RunOptions ro;
    std::string concept_code, format = "text", trace;
    std::vector<std::string> sets;  // --set: what-if values of concept parameters
};

// Checks the options, runs the employee's explanation under a temporary host and temporary
// parameter values, undoes both and then prints. Returns the exit status; errors go through
// complain, and standard output gets the explanation only.
int command_explain(ExplainOptions o) {
    RunOptions& ro = o.ro;
    std::string why;
    // Every check down to the trace file comes before the database is opened, so a usage error
    // returns with nothing to undo.
    if (!normalise(ro, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    if (ro.employee.empty()) {
        complain(_("--employee is required: the employee (or third party) whose rows to explain"));
        return EXIT_USAGE;
    }
    // An empty code passes both tests and is handed on as it is, since --concept is optional. A
    // code that clip would shorten is refused rather than quietly explained as another one.
    if (chars(o.concept_code) > 4 || clip(o.concept_code).size() != o.concept_code.size()) {
        complain(_("--concept must be a convenio concept code of 1 to 4 characters"));
        return EXIT_USAGE;
    }
    std::vector<whatif::Setting> settings;
    // Only the form of the --set texts is checked here. Whether they fit the convenio is for
    // whatif::resolve, which runs once the database is open.
    if (!whatif::parse_all(o.sets, &settings, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    if (!o.trace.empty() && !trace_writable(o.trace)) {
        complain(_f("cannot write the trace file '{}' (--trace)", o.trace));
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    // The last plain return before the end: nothing global has been set yet. From here on each
    // outcome has to reach the clean-up below the try.
    if (!open_database(ro.db, ro.wait, &status)) return status;
    db::share_lock_wait();  // --wait is the whole explanation's, as a run's
    // No trace unless asked for: the run is not kept, and the trace file is the runs' log.
    trace::set_path(o.trace);

    // Names the run in the messages below, so each of them says which convenio, period and
    // employee it is about.
    const std::string what = _f("convenio {} period {}/{}/{} employee {}", ro.convenio, ro.year,
                                ro.month, ro.period, ro.employee);
    // Asks nothing and shows no progress: it keeps a refused statement to show with a stop.
    TerminalHost terminal(Answer::DryRun, true);
    // The host is a pointer to a local object, so the previous one must be put back before this
    // function ends.
    Host* previous = set_host(&terminal);
    std::string out;
    try {
        RunRequest r{ro.convenio, ro.year, ro.month, ro.period, ro.employee};
        std::vector<ParameterValue> values;
        // The order matters: the run's globals are loaded first, then the --set values are
        // resolved and put in force, and only then does EXPLICA run, so that it reads the
        // parameters with those values in place.
        if (load_run_globals(r, &why) != RUN_SETUP_OK) {
            complain(why);
            status = EXIT_USAGE;
        } else if (!whatif::resolve(ro.convenio, settings, &values, &why)) {
            complain(why);
            status = EXIT_USAGE;
        } else {
            set_parameter_values(std::move(values));
            const explain::Explanation e = explain::EXPLICA(ro.employee, o.concept_code);
            // An unknown employee is a usage error with no output. A known one without rows is
            // found, and the explanation then says why nothing is written.
            if (!e.found) {
                complain(
                    _f("{}: the employee is not in the convenio (EMPV), and no third party "
                       "novelty or closing row of the period names it",
                       what));
                status = EXIT_USAGE;
            } else {
                // Rendered inside the try, so a failure while formatting is reported like one of
                // the run, and kept in out so that no half document is printed.
                out = o.format == "json" ? explain_json(e) : explain_text(e);
            }
        }
    } catch (const FatalStop& e) {
        // Both the error text and the database name pass through redact before they are shown, as
        // they may repeat the connection string.
        complain(
            _f("fatal stop: {} (database {})", db::redact(e.what(), ro.db), db::redact(ro.db)));
        // The terminal host keeps a refused statement as its clipboard text; it is shown only when
        // there is one.
        if (!terminal.clipboard_text().empty())
            complain(_f("statement: {}", terminal.clipboard_text()));
        complain(_f("{}: nothing was explained; MLC is as it was", what));
        status = EXIT_FATAL;
    } catch (const std::exception& e) {
        complain(_f("{}: {}; MLC is as it was", what, db::redact(e.what(), ro.db)));
        status = EXIT_FATAL;
    }
    // No branch of the try returns, so success, usage errors and caught stops all come through
    // here. The --set values are program-wide and would otherwise hold for whatever ran next in
    // this process.
    set_parameter_values({});
    trace::flush();
    set_host(previous);
    db::close();
    // Written by length once the database is closed. After an error out is empty and nothing is
    // printed.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}

}  // namespace

// Declares the subcommand and its options. The parser fills the fields by reference after this
// function has returned, so the options live in a shared pointer that the returned lambdas hold.
Command add_explain_command(CLI::App& app) {
    auto opts = std::make_shared<ExplainOptions>();
    ExplainOptions& o = *opts;
    RunOptions& ro = o.ro;
    auto* cmd = app.add_subcommand(
        "explain",
        _("explain an employee's billed values: every row a partial run of the employee would "
          "write now, with the parameters, source rows and steps that made its value, hours and "
          "base, and why the other concepts write no row; the run is rolled back"));
    // The requirement is also met by the environment variable.
    cmd->add_option("--db", ro.db, db_help())->envname("LIQCNV_DB")->required();
    cmd->add_option("--convenio", ro.convenio, _("convenio code (CNV.CONVENIO)"))->required();
    add_period_options(*cmd, ro);
    cmd->add_option("--employee", ro.employee,
                    _("the employee (EMPV.EMPLEADO); for closing rows the third party or the "
                      "identifier the report shows them under"))
        ->required();
    cmd->add_option("--concept", o.concept_code,
                    _("only the rows and concepts of this convenio concept code (MLC.CPTCNV)"));
    cmd->add_option("--format", o.format, _("text (a tree to read) or json (one document)"))
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    cmd->add_option("--trace", o.trace,
                    _("trace file for the debug lines of the rolled-back run (default: none)"));
    // May be given several times; the texts are collected in order and parsed together by
    // command_explain.
    cmd->add_option("--set", o.sets,
                    _("read a concept parameter as if it were stored so: CONCEPT:PARAMETER=VALUE, "
                      "CONCEPT a CPTV code of the convenio or * for the convenio's own parameters "
                      "(repeatable)"));
    cmd->add_option("--wait", ro.wait,
                    _("seconds (0 to 86400) to wait for a lock that another program holds on the "
                      "database (default: 60 on SQLite, no limit on PostgreSQL)"))
        ->check(whole_range(0, 86400));
    cmd->footer(
        _("Nothing is written and no question is asked: the run is rolled back.\n"
          "Examples:\n"
          "  liqcnv explain --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
          "      --employee 1010123456\n"
          "  liqcnv explain --db liq.db --convenio C1 --year 2024 --month 1 --period 1 \\\n"
          "      --employee 1010123456 --concept 0501 --format json\n"
          "  liqcnv explain --db liq.db --convenio C1 --year 2024 --month 1 --period 1 \\\n"
          "      --employee 1010123456 --concept 0900 --set 0900:LCV:factor=120000\n"
          "Exit status: 0 done, 1 fatal stop (rolled back), 2 usage error, missing convenio or\n"
          "period, or an employee the period does not know."));

    // The first lambda runs the command on a copy of the options. The second gives the database
    // name, read at the time of the call because it is still empty here.
    return {cmd, [opts] { return command_explain(*opts); }, [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

// `liqcnv status`: which convenios of a period are billed, from the run log.
//
// At the end of a period an operator has dozens or hundreds of convenios to liquidate and must
// know which are done, which failed and why, and which were never run. Every convenio with the
// period in CPV is listed with its state (run_log.hpp says how the runs give it), its last run's
// time, user, rows and value, and the count per state; --fail-unless-liquidated turns the check
// into an exit status for a script.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::cli {

namespace {

using runlog::PeriodStatus;

// What the parser fills in for one `status` call. The parts of the period are text, so that "1"
// and "01" can both be typed and brought to one form by command_status before use. The format is
// "table" unless the option replaces it.
struct StatusOptions {
    std::string db, year, month, period, format = "table";
    bool fail_unless_liquidated = false;
};

// Joins the parts as they stand, without padding: 2024, 01 and 01 give "2024/01/01".
std::string period_text(const runlog::Period& p) {
    return fmt::format("{}/{}/{}", p.year, p.month, p.period);
}

// One sentence with the total and then a count for each state, zeros included. The total picks the
// singular or plural wording, so 1 gives "1 convenio" and 3 gives "3 convenios".
std::string summary(const PeriodStatus& st) {
    const std::size_t n = st.convenios.size();
    std::string s =
        _nf("period {}: {} convenio", "period {}: {} convenios", n, period_text(st.period), n);
    // st.count runs parallel to runlog::kStates: position i in one belongs to position i in the
    // other, and the order of kStates is the order printed.
    for (std::size_t i = 0; i < runlog::kStates.size(); ++i)
        s += fmt::format(", {} {}", st.count[i], _(runlog::state_words(runlog::kStates[i])));
    return s;
}

// The cells of each row below must follow the order of these nine headings; a column added here
// needs its cell there as well.
std::string table(const PeriodStatus& st) {
    TextTable t({{_("Convenio")},
                 {_("Description"), false, 30},
                 {_("State")},
                 {_("Last run (UTC)")},
                 {_("Kind")},
                 {_("User"), false, 16},
                 {_("Rows"), true},
                 {_("Value"), true},
                 {_("Detail"), false, 70}});
    for (const auto& c : st.convenios) {
        const auto& r = c.last_run;
        const StatusLine l = status_line(c);
        // A convenio without a last run gets blank time, kind and user cells. An employee, when
        // the run has one, follows the translated kind after a space. Rows and value stay blank
        // unless status_line says there are figures, so a missing figure is not shown as 0.
        t.row({c.convenio, c.description, _(runlog::state_words(c.state)),
               r ? timestamp_text(r->started) : "",
               r ? _(r->kind.c_str()) + (r->employee.empty() ? "" : " " + r->employee) : "",
               r ? r->user : "", l.figures ? std::to_string(l.rows) : "",
               l.figures ? cents_text(l.value, true) : "", l.detail});
    }
    return _f("Convenios of period {}", period_text(st.period)) + "\n\n" + t.str() + "\n" +
           summary(st) + "\n";
}

// The last run's fields but those the convenio's own columns already give.
bool own_column(const std::string& name) {
    // Of these four names only "convenio" is a column of csv() in its own right; year, month and
    // period do not appear in its output.
    return name == "convenio" || name == "year" || name == "month" || name == "period";
}

// Builds a header and one line per convenio. Both pass the run's columns through own_column over
// the same run_names, which keeps values under their headings; run_csv_fields has to give its
// values in the order of run_csv_names.
std::string csv(const PeriodStatus& st) {
    std::vector<std::string> names = {"convenio", "description", "state", "detail"};
    const auto run_names = run_csv_names();
    for (const auto& n : run_names)
        if (!own_column(n)) names.push_back(n);
    std::string out = csv_line(csv_texts(names));
    for (const auto& c : st.convenios) {
        // The state is written by state_name and not passed through _(), unlike in the table, so
        // the language of the command does not translate it.
        std::vector<CsvField> f = {c.convenio, c.description, runlog::state_name(c.state),
                                   c.detail};
        // With no last run, one empty field per run column takes its place. The loop below can
        // then index run[i] for every name, and the line is as wide as the header.
        const auto run = c.last_run ? run_csv_fields(*c.last_run, c.running)
                                    : std::vector<CsvField>(run_names.size(), "");
        for (std::size_t i = 0; i < run_names.size(); ++i)
            if (!own_column(run_names[i])) f.push_back(run[i]);
        out += csv_line(f);
    }
    return out;
}

// Takes the options by value because normalising rewrites the period in them. It checks the
// period, reads the log, prints the listing and last works out the exit status.
int command_status(StatusOptions o) {
    std::string why;
    // Must come before `p` is built, so that the query and the messages use the normalised parts.
    // On failure `why` holds the text to show.
    if (!normalise_period(o.year, o.month, o.period, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    const runlog::Period p{o.year, o.month, o.period};
    PeriodStatus st;
    // A nonzero status from reading_log ends the command with that status; `st` is used only after
    // a 0.
    if (int s = reading_log(o.db, [&] { st = runlog::period_status(p); })) return s;
    // Without this test an empty list would pass --fail-unless-liquidated, since 0 billed equals 0
    // convenios, and a mistyped period would look done to a script.
    if (st.convenios.empty()) {
        complain(_f("no convenio has the period {} in CPV", period_text(p)));
        return EXIT_USAGE;
    }
    // Any format other than "csv" or "json" ends up as the table.
    print(o.format == "csv" ? csv(st) : o.format == "json" ? status_json(st) : table(st));
    // An invoiced convenio is done; one whose rows changed after invoicing is not.
    std::size_t billed = 0;
    for (const auto& c : st.convenios) billed += runlog::billed(c.state);
    // The listing is already printed, so a script gets it along with the status. With 3 convenios
    // and 2 billed the result is EXIT_NOT_LIQUIDATED if the flag is set and EXIT_DONE if not.
    return o.fail_unless_liquidated && billed != st.convenios.size() ? EXIT_NOT_LIQUIDATED
                                                                     : EXIT_DONE;
}

}  // namespace

Command add_status_command(CLI::App& app) {
    // Shared with the callbacks below, because the parser writes into these fields after this
    // function has returned.
    auto opts = std::make_shared<StatusOptions>();
    StatusOptions& o = *opts;
    auto* status = app.add_subcommand(
        "status",
        _("list every convenio with the period in CPV and whether it is billed, from the run log: "
          "never, liquidated, failed, stopped, running, interrupted, invoiced or changed after "
          "invoicing, with its last run"));
    status->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    status->add_option("--year", o.year, _("year of the period, 4 digits"))->required();
    status->add_option("--month", o.month, _("month of the period, 01 to 12 (1 is taken as 01)"))
        ->required();
    status->add_option("--period", o.period, _("period number, 2 characters (1 is taken as 01)"))
        ->required();
    add_format_option(status, &o.format);
    status->add_flag("--fail-unless-liquidated", o.fail_unless_liquidated,
                     _("exit with status 4 when any convenio of the period is neither liquidated "
                       "nor invoiced (changed after invoicing counts as not)"));
    status->footer(_(
        "States: never (no full run of the period), liquidated (the last full run ended with\n"
        "status 0 and no partial run failed after it), failed (exit 1, with its message),\n"
        "stopped (exit 2 or 3: no convenio or period, a partial run refused, the answer No),\n"
        "running (started, not ended, still going), interrupted (started, never ended, no\n"
        "longer running: killed), invoiced (closed by liqcnv close; its rows as they were),\n"
        "changed after invoicing (closed, and its rows no longer match the close's checksum).\n"
        "Dry runs (previews) do not count.\n"
        "Examples:\n"
        "  liqcnv status --db liq.db --year 2024 --month 01 --period 01\n"
        "  liqcnv status --db postgresql://liq@dbhost/payroll --year 2024 --month 1 --period 1 \\\n"
        "      --format json --fail-unless-liquidated\n"
        "Exit status: 0 done, 1 database error, 2 usage error, a database without the run log\n"
        "or a period no convenio has, 4 with --fail-unless-liquidated when a convenio is not\n"
        "liquidated."));
    // command_status receives a copy of the options, so its normalising leaves the parsed values
    // as they were typed.
    return {status, [opts] { return command_status(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

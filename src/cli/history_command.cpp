// `liqcnv history`: a convenio's runs from the run log, newest first.
//
// An auditor asks who liquidated a convenio and when, and what each run did: every run keeps its
// times, host, process, user, version, how it ended and why, and what it left in MLC.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <limits>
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

struct HistoryOptions {
    std::string db, convenio, year, month, period, format = "table";
    int limit = 20;
};

std::string table(const std::string& convenio, const std::vector<ShownRun>& runs) {
    TextTable t({{_("Id"), true},
                 {_("Started (UTC)")},
                 {_("Ended (UTC)")},
                 {_("Period")},
                 {_("Kind")},
                 {_("Employee")},
                 {_("End")},
                 {_("User"), false, 16},
                 {_("Host"), false, 24},
                 {_("Pid"), true},
                 {_("Deleted"), true},
                 {_("Written"), true},
                 {_("Value"), true},
                 {_("Message"), false, 60}});
    for (const auto& [r, running] : runs)
        t.row({std::to_string(r.id), timestamp_text(r.started), timestamp_text(r.ended),
               fmt::format("{}/{}/{}", r.year, r.month, r.period),
               std::string(_(r.kind.c_str())) + (r.round.empty() ? "" : " (--all)"), r.employee,
               run_end_text(r, running), r.user, r.host, std::to_string(r.pid),
               std::to_string(r.rows_deleted), std::to_string(r.rows_written),
               cents_text(r.value, true), r.message});
    return _f("Runs of convenio {}, newest first", convenio) + "\n\n" + t.str();
}

std::string csv(const std::vector<ShownRun>& runs) {
    std::string out = csv_line(csv_texts(run_csv_names()));
    for (const auto& [r, running] : runs) out += csv_line(run_csv_fields(r, running));
    return out;
}

int command_history(HistoryOptions o) {
    std::string why;
    const bool by_period = !o.year.empty() || !o.month.empty() || !o.period.empty();
    bool good = check_convenio(o.convenio, &why);
    if (good && by_period && (o.year.empty() || o.month.empty() || o.period.empty())) {
        why = _("--year, --month and --period go together");
        good = false;
    }
    if (good && by_period) good = normalise_period(o.year, o.month, o.period, &why);
    if (!good) {
        complain(why);
        return EXIT_USAGE;
    }
    const runlog::Period p{o.year, o.month, o.period};
    std::vector<ShownRun> shown;
    const int status = reading_log(o.db, [&] {
        auto runs = runlog::runs_of_convenio(o.convenio, by_period ? &p : nullptr, o.limit);
        const std::vector<bool> going = runlog::still_running(runs);
        for (std::size_t i = 0; i < runs.size(); ++i)
            shown.push_back({std::move(runs[i]), going[i]});
    });
    if (status != EXIT_DONE) return status;
    if (o.format == "csv")
        print(csv(shown));
    else if (o.format == "json")
        print(history_json(o.convenio, shown));
    else if (shown.empty())
        print((by_period ? _f("No runs of convenio {} for period {}/{}/{} in the run log",
                              o.convenio, p.year, p.month, p.period)
                         : _f("No runs of convenio {} in the run log", o.convenio)) +
              "\n");
    else
        print(table(o.convenio, shown));
    return EXIT_DONE;
}

}  // namespace

Command add_history_command(CLI::App& app) {
    auto opts = std::make_shared<HistoryOptions>();
    HistoryOptions& o = *opts;
    auto* history = app.add_subcommand(
        "history",
        _("list a convenio's runs from the run log, newest first: who ran each, when, where, how "
          "it ended and what it left in MLC"));
    history->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    history->add_option("--convenio", o.convenio, _("convenio code (CNV.CONVENIO)"))->required();
    history->add_option("--year", o.year, _("only the runs of this period: its year, 4 digits"));
    history->add_option("--month", o.month,
                        _("... its month, 01 to 12 (with --year and --period)"));
    history->add_option("--period", o.period,
                        _("... its number, 2 characters (with --year, --month)"));
    history
        ->add_option("--limit", o.limit, _("at most this many runs, the newest (0: all of them)"))
        ->check(whole_range(0, std::numeric_limits<int>::max()))
        ->capture_default_str();
    add_format_option(history, &o.format);
    history->footer(_(
        "A run that has not ended shows \"running\" while it goes on and \"interrupted\" once it\n"
        "no longer does (killed): its transaction was rolled back.\n"
        "Examples:\n"
        "  liqcnv history --db liq.db --convenio C1\n"
        "  liqcnv history --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --format json\n"
        "Exit status: 0 done, 1 database error, 2 usage error or a database without the run "
        "log."));
    return {history, [opts] { return command_history(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

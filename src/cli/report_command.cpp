// `liqcnv report`: a period's rows as an operator reads them (report.cpp renders them), or their
// review against an earlier period (--compare-to, compare.cpp).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/compare.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

// `liqcnv report`: the period checked as for a run, then its rows.
int command_report_of(RunOptions o, Format format, By by) {
    std::string why;
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    status = command_report({o.convenio, o.year, o.month, o.period}, format, by);
    db::close();
    return status;
}

Command add_report_command(CLI::App& app) {
    struct Options {
        RunOptions ro;
        std::string format = "table", by = "employee";
        CompareRequest compare;
        std::vector<CLI::Option*> review;  // what only goes with --compare-to
        CLI::Option* by_option = nullptr;
    };
    auto opts = std::make_shared<Options>();
    RunOptions& ro = opts->ro;
    std::string& format = opts->format;
    std::string& by = opts->by;
    auto* report = app.add_subcommand(
        "report",
        _("print a period's MLC rows with employee names and concept descriptions, the totals "
          "per concept and per employee and the grand total; or, with --compare-to, what moved "
          "since an earlier period"));
    report->add_option("--db", ro.db, db_help())->envname("LIQCNV_DB")->required();
    report->add_option("--convenio", ro.convenio, _("convenio code (CNV.CONVENIO)"))->required();
    report->add_option("--year", ro.year, _("year of the period, 4 digits"))->required();
    report->add_option("--month", ro.month, _("month of the period, 01 to 12"))->required();
    report->add_option("--period", ro.period, _("period number, 2 characters"))->required();
    report
        ->add_option("--format", format,
                     _("table (aligned for a terminal), csv (RFC 4180) or json (one document)"))
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->capture_default_str();
    opts->by_option = report->add_option("--by", by, _("group the rows by employee or by concept"))
                          ->check(CLI::IsMember({"employee", "concept"}))
                          ->capture_default_str();
    CompareRequest& cmp = opts->compare;
    report->add_option("--compare-to", cmp.to,
                       _("review the period against an earlier one: YEAR/MONTH/PERIOD, or previous "
                         "(the convenio's CPV period just before it)"));
    opts->review = {
        report
            ->add_option("--threshold", cmp.threshold,
                         _("with --compare-to: flag a value that moved by at least this percent"))
            ->capture_default_str(),
        report
            ->add_option("--min-amount", cmp.min_amount,
                         _("with --compare-to: and by at least this amount"))
            ->capture_default_str(),
        report->add_flag("--flagged-only", cmp.flagged_only,
                         _("with --compare-to: list only the flagged keys")),
        report->add_flag("--fail-on-flags", cmp.fail_on_flags,
                         _("with --compare-to: exit with status 4 when a key is flagged")),
    };
    report->footer(_(
        "Amounts are the stored values rounded once to the cent; totals are sums of those cents.\n"
        "Examples:\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 1 --period 1 \\\n"
        "      --format csv --by concept > C1-2024-01.csv\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --compare-to previous --threshold 15 --min-amount 100000 --fail-on-flags\n"
        "With --compare-to, rows are matched by employee (or third party) and concept; a key is\n"
        "flagged when it is new or gone, or its value moved by at least --threshold percent\n"
        "and by at least --min-amount.\n"
        "Exit status: 0 done, 1 unknown convenio, period without rows or database error,\n"
        "2 usage error or no earlier period, 4 keys flagged (--fail-on-flags)."));

    auto run = [opts] {
        const std::string& f = opts->format;
        const Format format = f == "csv" ? Format::Csv : f == "json" ? Format::Json : Format::Table;
        if (opts->compare.to.empty()) {
            for (const CLI::Option* o : opts->review)
                if (o->count()) {
                    complain(_f("{} goes with --compare-to", o->get_name()));
                    return static_cast<int>(EXIT_USAGE);
                }
            return command_report_of(opts->ro, format,
                                     opts->by == "concept" ? By::Concept : By::Employee);
        }
        if (opts->by_option->count()) {
            complain(
                _("--by does not go with --compare-to: the review lists keys by employee, "
                  "then concept, with the totals per concept"));
            return static_cast<int>(EXIT_USAGE);
        }
        return command_compare_of(opts->ro, opts->compare, format);
    };
    return {report, run, [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

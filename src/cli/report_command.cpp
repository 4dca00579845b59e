// `liqcnv report`: a period's rows as an operator reads them (report.cpp renders them).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "liqcnv/liqcnv.hpp"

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
    };
    auto opts = std::make_shared<Options>();
    RunOptions& ro = opts->ro;
    std::string& format = opts->format;
    std::string& by = opts->by;
    auto* report = app.add_subcommand(
        "report",
        "print a period's MLC rows with employee names and concept descriptions, the totals "
        "per concept and per employee and the grand total");
    report->add_option("--db", ro.db, kDbHelp)->envname("LIQCNV_DB")->required();
    report->add_option("--convenio", ro.convenio, "convenio code (CNV.CONVENIO)")->required();
    add_period_options(*report, ro);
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

    auto run = [opts] {
        const std::string& f = opts->format;
        return command_report_of(opts->ro,
                                 f == "csv"    ? Format::Csv
                                 : f == "json" ? Format::Json
                                               : Format::Table,
                                 opts->by == "concept" ? By::Concept : By::Employee);
    };
    return {report, run, [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

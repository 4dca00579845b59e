// `liqcnv report`: a period's rows as an operator reads them (report.cpp reads and renders
// them; report_html.cpp and report_xlsx.cpp give the page and the workbook).
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::cli {

namespace {

// Whether `output` is the SQLite file `url` names: writing the report there would replace the
// database it was read from.
bool is_the_database(const std::string& output, const std::string& url) {
    if (url.rfind("postgres", 0) == 0) return false;
    const std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    std::error_code ec;
    return std::filesystem::equivalent(output, path, ec);
}

}  // namespace

// `liqcnv report`: the period checked as for a run, then its rows.
int command_report_of(RunOptions o, By by, const std::vector<ReportOutput>& outputs) {
    std::string why;
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    for (const auto& out : outputs) {
        if (out.format == Format::Xlsx && out.file.empty()) {
            complain("--format xlsx writes a workbook: give it a file with --output FILE");
            return EXIT_USAGE;
        }
        if (!out.file.empty() && is_the_database(out.file, o.db)) {
            complain("--output " + out.file + " is the database itself: name another file");
            return EXIT_USAGE;
        }
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    status = command_report({o.convenio, o.year, o.month, o.period}, by, outputs);
    db::close();
    return status;
}

Command add_report_command(CLI::App& app) {
    struct Options {
        RunOptions ro;
        std::string format = "table", by = "employee", output;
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
    report->add_option("--year", ro.year, "year of the period, 4 digits")->required();
    report->add_option("--month", ro.month, "month of the period, 01 to 12")->required();
    report->add_option("--period", ro.period, "period number, 2 characters")->required();
    report
        ->add_option("--format", format,
                     "table (aligned for a terminal), csv (RFC 4180), json (one document), html "
                     "(a self-contained page with a chart, to open, mail or print) or xlsx (a "
                     "workbook; needs --output)")
        ->check(CLI::IsMember({"table", "csv", "json", "html", "xlsx"}))
        ->capture_default_str();
    report->add_option("--by", by, "group the rows by employee or by concept")
        ->check(CLI::IsMember({"employee", "concept"}))
        ->capture_default_str();
    report->add_option("--output", opts->output,
                       "write the report to FILE instead of standard output; an earlier FILE is "
                       "replaced only once the new one is complete");
    report->footer(
        "Amounts are the stored values rounded once to the cent; totals are sums of those cents.\n"
        "Examples:\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 1 --period 1 \\\n"
        "      --format csv --by concept > C1-2024-01.csv\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --format html --output C1-2024-01.html\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --format xlsx --output C1-2024-01.xlsx\n"
        "Exit status: 0 done, 1 unknown convenio, period without rows, database error or a\n"
        "file that cannot be written, 2 usage error.");

    auto run = [opts] {
        const std::string& f = opts->format;
        const Format format = f == "csv"    ? Format::Csv
                              : f == "json" ? Format::Json
                              : f == "html" ? Format::Html
                              : f == "xlsx" ? Format::Xlsx
                                            : Format::Table;
        return command_report_of(opts->ro, opts->by == "concept" ? By::Concept : By::Employee,
                                 {{format, opts->output}});
    };
    return {report, run, [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

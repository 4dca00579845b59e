// `liqcnv report`: a period's rows as an operator reads them (review/report.cpp reads them;
// forms/report_format.cpp, report_html.cpp and report_xlsx.cpp render them), or their review
// against an earlier period (--compare-to: review/compare.cpp, forms/compare_format.cpp).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/command.hpp"
#include "forms/report_format.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"
#include "review/compare.hpp"

namespace liqcnv::cli {

namespace {

// Whether `output` is the SQLite file `url` names: writing the report there would replace the
// database it was read from.
bool is_the_database(const std::string& output, const std::string& url) {
    if (url.rfind("postgres", 0) == 0) return false;
    // "sqlite:" is 7 characters, so "sqlite:liq.db" gives "liq.db". A url without the prefix is
    // taken as the path itself.
    const std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    std::error_code ec;
    // equivalent() asks the file system whether both names lead to one file, so "./liq.db" or a
    // link to the database is recognised where comparing text would miss it. With the error code,
    // an output that does not exist yet gives false instead of throwing.
    return std::filesystem::equivalent(output, path, ec);
}

// Where the forms go: a workbook needs a file, and no file may be the database.
bool outputs_usable(const std::string& db, const std::vector<ReportOutput>& outputs) {
    for (const auto& out : outputs) {
        if (out.format == Format::Xlsx && out.file.empty()) {
            complain(_("--format xlsx writes a workbook: give it a file with --output FILE"));
            return false;
        }
        // An empty file name means standard output, which cannot be the database, so only named
        // files are compared.
        if (!out.file.empty() && is_the_database(out.file, db)) {
            complain(_f("--output {} is the database itself: name another file", out.file));
            return false;
        }
    }
    return true;
}

// `liqcnv report`: read_report, then write_report. Returns 0 or 1.
int command_report(const PeriodRef& p, By by, const std::vector<ReportOutput>& outputs) {
    PeriodReport r;
    // A failed read returns before write_report is reached, so an earlier output file is left as
    // it was.
    if (!read_report(p, by, &r)) return 1;
    return write_report(r, outputs);
}

// A non-negative decimal with at most `decimals` decimals, as a whole number of its smallest
// unit ("12.5" with 4 decimals is 125000). False for anything else, or beyond 10^12 units.
bool fixed_decimal(const std::string& text, int decimals, int64_t* out) {
    // Digits are gathered as an integer and the point only starts the count of decimals, so no
    // floating-point rounding enters a threshold or an amount.
    int64_t v = 0;
    int fraction = -1;  // digits after the point; -1 before it
    bool any = false;
    for (char ch : text) {
        // Only the first point is taken here. A second one falls through to the digit test and is
        // refused, as "1.2.3" is.
        if (ch == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        // Before the point fraction is -1 and cannot equal decimals, so whole digits pass. After
        // it, one digit too many is refused even when it is a zero: "1.000" fails with 2 decimals.
        if (ch < '0' || ch > '9' || fraction == decimals) return false;
        v = v * 10 + (ch - '0');
        // Tested after each digit, so v is at most 10^12 when the next digit multiplies it by ten,
        // and the product stays well inside int64_t.
        if (v > 1000000000000) return false;
        any = true;
        if (fraction >= 0) ++fraction;
    }
    // Refuses "" and ".", which hold no digit; "5." and ".5" do hold one and pass.
    if (!any) return false;
    // Supplies the decimals that were not typed. With 4 decimals, "12.5" has left 125 and fraction
    // 1, so three more tens make 125000; "20" gets all four and becomes 200000.
    for (int k = fraction < 0 ? 0 : fraction; k < decimals; ++k) v *= 10;
    *out = v;
    return true;
}

}  // namespace

// `liqcnv report`: the period checked as for a run, then its rows.
int command_report_of(RunOptions o, By by, const std::vector<ReportOutput>& outputs) {
    std::string why;
    // o is this function's own copy, so normalise can rewrite its fields without changing the
    // options the caller parsed.
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    // Checked before the database is opened, so this return has no connection to close.
    if (!outputs_usable(o.db, outputs)) return EXIT_USAGE;
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    // The report is both read and written while the connection is open; its 0 or 1 becomes the
    // exit status.
    status = command_report({o.convenio, o.year, o.month, o.period}, by, outputs);
    db::close();
    return status;
}

// Checks every argument before opening the database, reads the whole review, closes the connection
// and only then writes. It does not check the outputs itself: the caller must have passed them
// through outputs_usable first.
int command_compare_of(RunOptions o, const CompareRequest& c,
                       const std::vector<ReportOutput>& outputs) {
    std::string why;
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    FlagRule rule;
    // The percentage is held in ten-thousandths: "12.5" becomes 125000.
    if (!fixed_decimal(c.threshold, 4, &rule.percent_e4)) {
        complain(
            _("--threshold takes a percentage of 0 or more, with at most 4 decimals (20, 12.5)"));
        return EXIT_USAGE;
    }
    // The amount is held in cents: "50000.00" becomes 5000000.
    if (!fixed_decimal(c.min_amount, 2, &rule.min_cents)) {
        complain(
            _("--min-amount takes an amount of 0 or more, with at most 2 decimals (50000.00)"));
        return EXIT_USAGE;
    }
    const bool previous = c.to == "previous";
    // Starts as a copy of the normalised options, so the convenio and the other fields are already
    // in place when normalise checks the earlier period.
    RunOptions to = o;
    if (!previous) {
        // When there is no first slash, b takes npos from a without a second search. For
        // "2023/12/01", a is 4 and b is 7.
        const auto a = c.to.find('/'), b = a == std::string::npos ? a : c.to.find('/', a + 1);
        // Exactly two slashes are accepted: "2023/12" stops at the first test and "2023/12/01/1"
        // at the second.
        if (b == std::string::npos || c.to.find('/', b + 1) != std::string::npos) {
            complain(_f("--compare-to takes YEAR/MONTH/PERIOD (2023/12/01) or previous, not '{}'",
                        c.to));
            return EXIT_USAGE;
        }
        // With a = 4 and b = 7 the pieces are the 4 characters from 0, the 2 from 5 and the rest
        // from 8: "2023", "12" and "01".
        to.year = c.to.substr(0, a);
        to.month = c.to.substr(a + 1, b - a - 1);
        to.period = c.to.substr(b + 1);
        if (!normalise(to, &why)) {
            complain(_f("--compare-to {}: {}", c.to, why));
            return EXIT_USAGE;
        }
        // Both sides have been through normalise by now, so the same period is compared in the
        // same form. The convenio needs no test, since `to` was copied from o.
        if (std::tie(to.year, to.month, to.period) == std::tie(o.year, o.month, o.period)) {
            complain(_("--compare-to names the period itself: give an earlier one, or previous"));
            return EXIT_USAGE;
        }
    }

    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    try {
        const PeriodRef p{o.convenio, o.year, o.month, o.period};
        std::optional<PeriodRef> earlier;
        // Left empty for "previous", which leaves read_review to find the earlier period.
        if (!previous) earlier = PeriodRef{o.convenio, to.year, to.month, to.period};
        // The page and the workbook show the full report beside the review, so one such output is
        // enough to have everything read; the other formats need only the comparison.
        const bool with_report =
            std::any_of(outputs.begin(), outputs.end(), [](const ReportOutput& out) {
                return out.format == Format::Html || out.format == Format::Xlsx;
            });
        Review review;
        status = read_review(
            p, earlier, rule, with_report ? ReviewReport::Whole : ReviewReport::None,
            [&o] {
                // read_review receives this as a way to open a connection to the same database
                // with the same lock wait. The wait is given in milliseconds, so 5 seconds become
                // 5000; a negative one leaves the connection's default.
                db::open(o.db);
                if (o.wait >= 0) db::wait_for_locks(o.wait * 1000);
            },
            &review, &why);
        // Closed before the status is examined, so a failed read and the writing below both go on
        // without a connection.
        db::close();
        if (status != EXIT_DONE) {
            complain(why);
            return status;
        }
        // Set after the read because it only narrows what is listed; the count of flagged keys
        // tested below stays the same.
        review.report.flagged_only = c.flagged_only;
        if (write_report(review.report, outputs) != EXIT_DONE) return EXIT_FATAL;
        // Status 4 is returned only after the report has been written, so a script that stops on
        // it still has the output to look at.
        return c.fail_on_flags && review.comparison.flagged > 0 ? EXIT_FLAGGED : EXIT_DONE;
    } catch (const std::exception& e) {
        complain(db::redact(e.what()));
        db::close();
        return EXIT_FATAL;
    }
}

// Declares the options and returns the subcommand with two callbacks. Parsing happens after this
// function returns, so conflicts between options are tested inside the callback, not here.
Command add_report_command(CLI::App& app) {
    struct Options {
        RunOptions ro;
        std::string format = "table", by = "employee", output;
        CompareRequest compare;
        std::vector<CLI::Option*> review;  // what only goes with --compare-to
        // Kept for its count(): `by` has a default, so its value cannot tell whether --by was
        // given.
        CLI::Option* by_option = nullptr;
    };
    // CLI11 writes into these fields by reference during parsing, after this function has ended.
    // The callbacks hold copies of the pointer and so keep the fields alive.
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
    add_period_options(*report, ro);
    report
        ->add_option("--format", format,
                     _("table (aligned for a terminal), csv (RFC 4180), json (one document), html "
                       "(a self-contained page with a chart, to open, mail or print) or xlsx (a "
                       "workbook; needs --output)"))
        ->check(CLI::IsMember({"table", "csv", "json", "html", "xlsx"}))
        ->capture_default_str();
    opts->by_option = report->add_option("--by", by, _("group the rows by employee or by concept"))
                          ->check(CLI::IsMember({"employee", "concept"}))
                          ->capture_default_str();
    report->add_option("--output", opts->output,
                       _("write the report to FILE instead of standard output; an earlier FILE is "
                         "replaced only once the new one is complete"));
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
                         _("with --compare-to: list only the flagged keys (table, csv, json)")),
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
        "      --format html --output C1-2024-01.html\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --format xlsx --output C1-2024-01.xlsx\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --compare-to previous --threshold 15 --min-amount 100000 --fail-on-flags\n"
        "With --compare-to, rows are matched by employee (or third party) and concept; a key is\n"
        "flagged when it is new or gone, or its value moved by at least --threshold percent\n"
        "and by at least --min-amount. The page and the workbook add the review to the report:\n"
        "before and after bars and the flagged keys marked (html), a Comparison sheet (xlsx).\n"
        "Exit status: 0 done, 1 unknown convenio, period without rows, database error or a\n"
        "file that cannot be written, 2 usage error or no earlier period, 4 keys flagged\n"
        "(--fail-on-flags)."));

    auto run = [opts] {
        const std::string& f = opts->format;
        // The IsMember check has already refused any other word, so the last branch can only be
        // "table".
        const Format format = f == "csv"    ? Format::Csv
                              : f == "json" ? Format::Json
                              : f == "html" ? Format::Html
                              : f == "xlsx" ? Format::Xlsx
                                            : Format::Table;
        const std::vector<ReportOutput> outputs{{format, opts->output}};
        if (opts->compare.to.empty()) {
            // count() is tested rather than the values, since --threshold and --min-amount have
            // defaults. The first one given is the one named in the message.
            for (const CLI::Option* o : opts->review)
                if (o->count()) {
                    complain(_f("{} goes with --compare-to", o->get_name()));
                    // The lambda's return type is deduced, so each return has to give the same
                    // type, int.
                    return static_cast<int>(EXIT_USAGE);
                }
            return command_report_of(opts->ro, opts->by == "concept" ? By::Concept : By::Employee,
                                     outputs);
        }
        if (opts->by_option->count()) {
            complain(
                _("--by does not go with --compare-to: the review lists keys by employee, "
                  "then concept, with the totals per concept"));
            return static_cast<int>(EXIT_USAGE);
        }
        if (opts->compare.flagged_only && (format == Format::Html || format == Format::Xlsx)) {
            complain(
                _("--flagged-only goes with table, csv or json: the page and the workbook show "
                  "every row, the flagged keys marked"));
            return static_cast<int>(EXIT_USAGE);
        }
        // The plain report makes this check inside command_report_of; the comparison relies on it
        // being made here.
        if (!outputs_usable(opts->ro.db, outputs)) return static_cast<int>(EXIT_USAGE);
        return command_compare_of(opts->ro, opts->compare, outputs);
    };
    // The last callback reads the url when it is called, since --db is still unparsed at this
    // point.
    return {report, run, [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

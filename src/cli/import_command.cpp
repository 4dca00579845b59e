// `liqcnv import`: a client's file (CSV or XLSX) into a table of the schema, checked before
// anything is written, all rows in one transaction or none (the import room, src/import/, does
// the reading, checking and writing); `--show-billing` runs the period's liquidation on the
// imported rows inside the same transaction and rolls both back, printing what the file would
// change in the billing as `run --show-changes` prints it; `--template` writes the file an
// operator fills in.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/terminal.hpp"
#include "forms/changes_format.hpp"
#include "forms/documents.hpp"
#include "forms/import_template.hpp"
#include "forms/output_file.hpp"
#include "forms/run_log_format.hpp"
#include "import/import.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "platform/run_setup.hpp"
#include "program/program.hpp"
#include "review/changes.hpp"

namespace liqcnv::cli {

namespace {

// Serves both the import and --template, so no field is required by itself; the two commands check
// what they need. wait stays at -1 unless --wait is given, whose range starts at 0, so the two
// cannot be confused. An empty format means none was chosen, which import and template treat
// differently.
struct ImportOptions {
    std::string db, table, file, sheet, delimiter, encoding = "utf-8", replace_by;
    std::string max_size = "1G", show_billing, convenio, trace = "RRU.txt", format;
    std::string template_table, output;
    bool replace = false, append = false, dry_run = false, quiet = false;
    int wait = -1;
};

// Reads --delimiter; an empty text gives 0, which stands for no choice made. Each return stores
// the result and then yields true by the comma operator. On false, out is left untouched.
bool delimiter_of(const std::string& s, char* out) {
    if (s.empty()) return *out = 0, true;
    if (s == "," || s == ";") return *out = s[0], true;
    // Takes the word, a real tab character, and a backslash followed by t, which is what arrives
    // when the shell does not turn the escape into a tab.
    if (s == "tab" || s == "\t" || s == "\\t") return *out = '\t', true;
    return false;
}

// Compares without regard to case and accepts the common spellings of each encoding. An unknown
// name returns false and leaves out unchanged.
bool encoding_of(const std::string& s, import::Encoding* out) {
    const std::string e = upper(s);
    if (e == "UTF-8" || e == "UTF8") return *out = import::Encoding::Utf8, true;
    if (e == "LATIN1" || e == "LATIN-1" || e == "ISO-8859-1")
        return *out = import::Encoding::Latin1, true;
    if (e == "WINDOWS-1252" || e == "CP1252") return *out = import::Encoding::Windows1252, true;
    return false;
}

// "1G", "500M", "64K" or bytes.
bool size_of(const std::string& s, uint64_t* out) {
    if (s.empty()) return false;
    // The length of the leading digits, or npos when the whole text is digits and so a plain
    // number of bytes. A text that begins with anything else is refused, signs and blanks
    // included.
    std::size_t digits = s.find_first_not_of("0123456789");
    if (digits == 0) return false;
    const std::string unit = digits == std::string::npos ? "" : upper(s.substr(digits));
    // The power of two of the unit, with -1 for an unknown one. The unit has been put in upper
    // case, so "1g" is read as "1G".
    int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
    if (shift < 0 || s.size() - (digits == std::string::npos ? s.size() : digits) > 1) return false;
    const uint64_t n = std::stoull(s.substr(0, digits));
    // The bound is tested before the shift, so the shift cannot overflow: the product is at most 2
    // to the power 50. "1G" has n = 1 and shift 30 and gives 1073741824; with G the largest n is
    // 1048576. Zero is refused, as it would let no byte through.
    if (n == 0 || n > (uint64_t{1} << (50 - shift))) return false;
    *out = n << shift;
    return true;
}

// Lists the problems that were kept, which can be fewer than were found; the document gives the
// full number as "error_count".
nlohmann::ordered_json problems_json(const import::Outcome& out) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const import::Problem& p : out.problems)
        list.push_back({{"row", p.row}, {"column", p.column}, {"message", p.message}});
    return list;
}

// These are the words of the JSON document, so they are not translated. The return after the
// switch serves only a value outside the enumeration.
const char* mode_name(import::Mode m) {
    switch (m) {
        case import::Mode::Insert:
            return "insert";
        case import::Mode::Replace:
            return "replace";
        case import::Mode::Append:
            return "append";
        case import::Mode::ReplaceBy:
            return "replace-by";
    }
    return "";
}

// Writes the empty file for --template. It works from the table's description in the program, so
// it needs no database and runs before --db is looked at.
int command_template(const ImportOptions& o) {
    const TableDesc* t = import::table_named(o.template_table);
    // The null test must come first, as importable takes the table itself. A table that exists but
    // takes no imports gets the same answer as an unknown name.
    if (!t || !import::importable(*t)) {
        complain(_f("--template: {} is not a table a file is imported into", o.template_table));
        return EXIT_USAGE;
    }
    if (o.output.empty()) {
        complain(_("--template needs --output FILE"));
        return EXIT_USAGE;
    }
    // An explicit --format decides; without one, an output name ending in .xlsx gives a workbook
    // and any other name gives CSV. "table" and "json" are formats of an import and end in the
    // error below.
    TemplateForm format = TemplateForm::Csv;
    if (o.format == "xlsx" ||
        (o.format.empty() && std::filesystem::path(o.output).extension() == ".xlsx"))
        format = TemplateForm::Xlsx;
    else if (!o.format.empty() && o.format != "csv") {
        complain(_("--format of a template is csv or xlsx"));
        return EXIT_USAGE;
    }
    // Stays 0 when no delimiter is given, and the template is then written with commas.
    char sep = 0;
    if (!delimiter_of(o.delimiter, &sep)) {
        complain(_("--delimiter is ',', ';' or tab"));
        return EXIT_USAGE;
    }
    try {
        // The template is written to the name that replace_file hands over, not to the output name
        // itself. Whatever either step throws ends in the message below.
        replace_file(o.output, [&](const std::string& tmp) {
            write_template(*t, format, tmp, sep ? sep : ',');
        });
    } catch (const std::exception& e) {
        complain(e.what());
        return EXIT_FATAL;
    }
    print(_f("{}: the template of {} ({} columns)\n", o.output, t->name, t->ncolumns));
    return EXIT_DONE;
}

// Checks the request, loads the file in one transaction, runs the billing inside it if asked,
// commits or rolls back, closes the database and only then reports. Exit statuses separate a wrong
// request from a file with errors or a failed database.
int command_import(ImportOptions o) {
    if (!o.template_table.empty()) return command_template(o);

    // The request, checked before any file or database is opened.
    import::Request req;
    const bool json = o.format == "json";
    if (!o.format.empty() && o.format != "table" && !json) {
        complain(_("--format of an import is table or json"));
        return EXIT_USAGE;
    }
    // Records whether the outcome is for a person to read or for a program, before the file is
    // loaded.
    req.person = !json;
    // Checked here and not by the parser, because --template works without a database.
    if (o.db.empty()) {
        complain(_("--db is required (or the environment variable LIQCNV_DB)"));
        return EXIT_USAGE;
    }
    if (o.table.empty() || o.file.empty()) {
        complain(_("an import needs --table T and the FILE to read"));
        return EXIT_USAGE;
    }
    // The rest of the function relies on this pointer being set: the column search, the JSON
    // document and the summaries all use it.
    req.table = import::table_named(o.table);
    if (!req.table) {
        complain(_f("{} is not a table of the schema (liqcnv init lists them)", o.table));
        return EXIT_USAGE;
    }
    req.file = o.file;
    req.sheet = o.sheet;
    // With no delimiter given the request holds 0, and the separator is then found from the header
    // line.
    if (!delimiter_of(o.delimiter, &req.delimiter)) {
        complain(_("--delimiter is ',', ';' or tab"));
        return EXIT_USAGE;
    }
    if (!encoding_of(o.encoding, &req.encoding)) {
        complain(_("--encoding is utf-8, latin1 or windows-1252"));
        return EXIT_USAGE;
    }
    if (!size_of(o.max_size, &req.max_size)) {
        complain(_("--max-size is a number of bytes, or of K, M or G (1G)"));
        return EXIT_USAGE;
    }
    // The parser lets at most one of the three options through, so the order of the tests does not
    // matter. With none of them the mode is Insert.
    req.mode = o.replace               ? import::Mode::Replace
               : !o.replace_by.empty() ? import::Mode::ReplaceBy
               : o.append              ? import::Mode::Append
                                       : import::Mode::Insert;
    req.replace_by = split_list(o.replace_by);
    std::string why;
    // Comes after every field above is filled, since it judges the request as a whole.
    if (!import::check_request(req, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    std::error_code ec;
    // The form with an error code does not throw. A path that cannot be examined counts as a
    // missing file.
    if (!std::filesystem::exists(o.file, ec)) {
        complain(_f("no file {}", o.file));
        return EXIT_USAGE;
    }
    // Holds a value only with --show-billing, and its presence is what later keeps the import from
    // being committed.
    std::optional<PeriodRef> billed;
    if (!o.show_billing.empty()) {
        std::string y, m, p;
        // For "2024/01/01" a is 4 and b is 7, which gives "2024", "01" and "01". Without any slash
        // a is npos, a + 1 wraps to 0 and the second search finds nothing either. The three texts
        // then stay empty and go to normalise_period like that.
        const auto a = o.show_billing.find('/'), b = o.show_billing.find('/', a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            y = o.show_billing.substr(0, a);
            m = o.show_billing.substr(a + 1, b - a - 1);
            p = o.show_billing.substr(b + 1);
        }
        if (!normalise_period(y, m, p, &why)) {
            complain(_f("--show-billing takes YEAR/MONTH/PERIOD (2024/01/01): {}", why));
            return EXIT_USAGE;
        }
        // An empty convenio is allowed at this point: it can be taken from the file's rows once
        // they are loaded.
        if (!o.convenio.empty() && !check_convenio(o.convenio, &why)) {
            complain(why);
            return EXIT_USAGE;
        }
        // Without a CONVENIO column the rows can never name a convenio, so the request is refused
        // now and not after reading a large file.
        bool has_convenio = false;
        for (std::size_t k = 0; k < req.table->ncolumns; ++k)
            has_convenio |= std::string_view(req.table->columns[k].name) == "CONVENIO";
        if (o.convenio.empty() && !has_convenio) {
            complain(_f("--show-billing needs --convenio: the rows of {} name no convenio",
                        req.table->name));
            return EXIT_USAGE;
        }
        // The trace file is needed only by the billing run, so a plain import does not test it.
        if (!trace_writable(o.trace)) {
            complain(_f("cannot write the trace file '{}' (--trace)", o.trace));
            return EXIT_USAGE;
        }
        billed = PeriodRef{o.convenio, y, m, p};
    } else if (!o.convenio.empty()) {
        // Refused rather than ignored: otherwise the option could be taken for a filter on the
        // rows imported.
        complain(_("--convenio chooses the convenio of --show-billing"));
        return EXIT_USAGE;
    }

    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;

    import::Outcome out;
    // Has three states that the reports below tell apart: no value when no billing was run, a
    // value with done false when the run stopped at its question, and a value with done true when
    // there are changes to show.
    std::optional<RunComparison> comparison;
    RunFigures figures;
    std::string run_line;
    bool written = false;
    try {
        // This transaction holds both the import and the trial run, so the run sees the imported
        // rows and one rollback removes everything.
        db::begin();
        out = import::load(req);
        // The billing is run only on a file without errors, since its figures would otherwise rest
        // on rows that would be refused.
        if (out.ok() && billed) {
            if (billed->convenio.empty()) {
                // With exactly one convenio in the file the choice is clear. With none or several
                // the reason goes into why, and status makes the steps below pass; the message is
                // printed after the rollback.
                if (out.convenios.size() == 1) {
                    billed->convenio = out.convenios[0];
                } else {
                    std::string names;
                    for (const auto& c : out.convenios) names += (names.empty() ? "" : ", ") + c;
                    why = out.convenios.empty()
                              ? _("the file names no convenio: choose one with --convenio")
                              : _f("the file holds the convenios {}: choose one with --convenio",
                                   names);
                    status = EXIT_USAGE;
                }
            }
            // Built after the convenio has been settled above. The last field is the employee,
            // left empty because the run is for the whole period.
            RunRequest run{billed->convenio, billed->ano, billed->mes, billed->prd, ""};
            // Skipped when the convenio could not be chosen, so that the first reason in why is
            // not overwritten.
            if (status == EXIT_DONE && load_run_globals(run, &why) != RUN_SETUP_OK)
                status = EXIT_USAGE;
            if (status == EXIT_DONE) {
                trace::set_path(o.trace);
                // Starts the warnings from zero, so that trace::warnings below counts those of
                // this run.
                trace::reset_counts();
                // Quiet for JSON as well as for --quiet. The host is local to this block and must
                // be taken out again on both ways out of it.
                TerminalHost terminal(Answer::DryRun, o.quiet || json);
                Host* previous = set_host(&terminal);
                // MODULE.rows_added is a running counter, so the run's rows are the difference:
                // 100 before and 340 after make 240.
                const int64_t rows_before = MODULE.rows_added;
                const auto started = std::chrono::steady_clock::now();
                try {
                    comparison = compare_within(*billed, true);
                } catch (...) {
                    // The same clean-up as after a normal end. It has to happen before the
                    // exception leaves this block, because the installed host is destroyed with
                    // it; the handlers further out then roll back.
                    terminal.end_progress();
                    set_host(previous);
                    trace::flush();
                    throw;
                }
                terminal.end_progress();
                set_host(previous);
                trace::flush();
                // Taken straight after the run, while the program-wide CNV, GLO and MODULE still
                // hold its values.
                figures.period = *billed;
                figures.description = CNV.DESCRIPCION.str();
                figures.rows_written = MODULE.rows_added - rows_before;
                figures.employees = static_cast<int64_t>(GLO.VALORES);
                figures.warnings = trace::warnings();
                // Composed now because the elapsed time ends here; it is printed further down,
                // after the import's own counts.
                run_line = run_summary(
                    _f("convenio {} period {}/{}/{}", billed->convenio, billed->ano, billed->mes,
                       billed->prd),
                    figures.rows_written, figures.employees,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count(),
                    true);
            }
        }
        // The single place that commits: the file has no errors, no billing was asked for and it
        // is not a dry run. Everything else rolls back, also when the convenio could not be
        // chosen.
        if (out.ok() && !billed && !o.dry_run) {
            db::commit();
            written = true;
        } else {
            db::rollback();
        }
    } catch (const FatalStop& e) {
        // An exception can come before, during or after the open transaction, so this path uses
        // rollback_open rather than rollback.
        db::rollback_open();
        complain(_f("{}: {}; nothing was written", o.file, db::redact(e.what(), o.db)));
        db::close();
        return EXIT_FATAL;
    } catch (const std::exception& e) {
        db::rollback_open();
        complain(_f("{}: {}; nothing was written", o.file, db::redact(e.what(), o.db)));
        db::close();
        return EXIT_FATAL;
    }
    // Closed before anything is reported, so slow output does not hold up other programs that need
    // the database.
    db::close();
    // Only the billing branch sets status after the database is open. Its reason has waited in why
    // until the transaction was undone.
    if (status != EXIT_DONE) {
        complain(why);
        return status;
    }

    // One document tells of success and of errors alike, and the exit status follows from the
    // errors. "billing" is left out when no billing was run, is null when the run stopped at its
    // question, and is an object otherwise.
    if (json) {
        nlohmann::ordered_json doc;
        doc["liqcnv_version"] = program_version();
        doc["file"] = o.file;
        doc["table"] = req.table->name;
        doc["mode"] = mode_name(req.mode);
        doc["replace_by"] = req.replace_by;
        // True with --show-billing too, as that also rolls the import back.
        doc["dry_run"] = o.dry_run || billed.has_value();
        doc["written"] = written;
        doc["rows_read"] = out.read;
        doc["inserted"] = out.inserted;
        doc["updated"] = out.updated;
        doc["deleted"] = out.deleted;
        doc["unchanged"] = out.unchanged;
        doc["error_count"] = out.problem_count;
        doc["errors"] = problems_json(out);
        // The billing as `run --dry-run --format json` gives it.
        if (comparison && comparison->done)
            doc["billing"] =
                nlohmann::ordered_json::parse(comparison_json(*comparison, true, figures));
        else if (comparison)
            doc["billing"] = nullptr;
        print(json_document(doc));
        return out.ok() ? EXIT_DONE : EXIT_FATAL;
    }

    // Errors go to standard error, so standard output carries only the result.
    for (const import::Problem& p : out.problems) {
        const std::string line = import::problem_line(o.file, p) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    // The outcome counts every problem but keeps only the first ones. With 250 found and 100 kept,
    // the line says 150 more errors.
    if (out.problem_count > static_cast<int64_t>(out.problems.size()))
        std::fputs((_f("{}: {} more errors (the first {} are shown)", o.file,
                       out.problem_count - static_cast<int64_t>(out.problems.size()),
                       out.problems.size()) +
                    "\n")
                       .c_str(),
                   stderr);
    // The plural forms are chosen by an unsigned long, so the count is converted once for all the
    // messages below.
    const auto read = static_cast<unsigned long>(out.read);
    if (!out.ok()) {
        const auto n = static_cast<unsigned long>(out.problem_count);
        complain(_f("{}: {}, {}: nothing was written", o.file,
                    _nf("{} row read", "{} rows read", read, read),
                    _nf("{} error", "{} errors", n, n)));
        return EXIT_FATAL;
    }
    // Shared by the two summaries, which differ only in whether the counted changes were kept.
    const std::string counts = _f("{} inserted, {} updated, {} deleted, {} unchanged", out.inserted,
                                  out.updated, out.deleted, out.unchanged);
    if (written)
        print(_f("{}: {} into {}: {}\n", o.file, _nf("{} row read", "{} rows read", read, read),
                 req.table->name, counts));
    else
        print(_f("{}: {} into {}, checked: {} (dry run: nothing was written)\n", o.file,
                 _nf("{} row read", "{} rows read", read, read), req.table->name, counts));
    // After the import's line comes the billing: the run's summary, the changes and, for an
    // invoiced period, the note that a real run would be refused.
    if (comparison) {
        if (!comparison->done)
            print(
                _f("convenio {} period {}/{}/{}: the run stopped at its question and changed "
                   "nothing\n",
                   billed->convenio, billed->ano, billed->mes, billed->prd));
        else {
            print(run_line);
            print_comparison(*comparison, false);
            if (comparison->invoiced) {
                // Here the optional holds the event that closed the period. Its reference, user
                // and time go into the message, together with the command that reopens it.
                const invoice::Event& e = *comparison->invoiced;
                print(
                    _f("The period is invoiced ({}): this dry run changed nothing; a run of it "
                       "is refused until {} reopens it\n",
                       close_words(e.invoice, e.user, e.at),
                       reopen_command_line(o.db, billed->convenio, billed->ano, billed->mes,
                                           billed->prd)));
            }
        }
    }
    return EXIT_DONE;
}

}  // namespace

// Declares the subcommand for both uses, the import and --template. What depends on the
// combination of options is left to command_import and command_template.
Command add_import_command(CLI::App& app) {
    auto opts = std::make_shared<ImportOptions>();
    ImportOptions& o = *opts;
    auto* cmd = app.add_subcommand(
        "import", _("read a client's file (CSV or XLSX) into a table: every cell, key and "
                    "reference checked first, then all rows written in one transaction, or none"));
    // Not marked as required, unlike in the other commands, because --template needs no database;
    // command_import asks for it.
    cmd->add_option("--db", o.db, db_help())->envname("LIQCNV_DB");
    cmd->add_option("--table", o.table,
                    _("the table the file's rows go to (NVNV, MLQ, EMP, EMPV, HSL, PRO, ...; not "
                      "MLC, LCVRUN or LCVCIERRE, which runs and closes write)"));
    // Given by position, without dashes. It too is optional to the parser, as a template has no
    // file to read.
    cmd->add_option("file", o.file, _("the file: CSV (.csv, any other name) or XLSX (a zip)"));
    cmd->add_option("--sheet", o.sheet, _("XLSX: the sheet to read (default: the first)"));
    cmd->add_option("--delimiter", o.delimiter,
                    _("CSV: the separator of the fields, ',', ';' or tab (default: the one of the "
                      "header line; with ';' numbers have a decimal comma)"));
    cmd->add_option("--encoding", o.encoding,
                    _("CSV: utf-8 (with or without its mark), latin1 or windows-1252"))
        ->capture_default_str();
    auto* replace = cmd->add_flag(
        "--replace", o.replace,
        _("a key already stored updates its row (a row equal to the file's is left as it is); "
          "without it a stored key is an error"));
    auto* append = cmd->add_flag("--append", o.append,
                                 _("add the rows (a table without a key needs this or "
                                   "--replace-by)"));
    auto* replace_by = cmd->add_option(
        "--replace-by", o.replace_by,
        _("COLUMNS (EMPLEADO,ANO,MES,PERIODO): the stored rows that match any row of the file on "
          "these text columns are deleted first, so a file imported twice is not doubled"));
    // An exclusion holds in both directions, so these three pairs cover every combination of the
    // three modes, and command_import never sees two of them set.
    replace->excludes(append)->excludes(replace_by);
    append->excludes(replace_by);
    cmd->add_flag("--dry-run", o.dry_run,
                  _("read and check the file, count what it would write, roll back: nothing is "
                    "written"));
    cmd->add_option("--max-size", o.max_size,
                    _("the most bytes read from a CSV file or inflated from a workbook (a zip "
                      "bomb stops there): bytes, or K, M, G"))
        ->capture_default_str();
    cmd->add_option("--show-billing", o.show_billing,
                    _("YEAR/MONTH/PERIOD: import, liquidate the convenio's period on the imported "
                      "rows and roll both back, printing what its billing would change as run "
                      "--show-changes prints it"));
    cmd->add_option("--convenio", o.convenio,
                    _("with --show-billing: the convenio (needed when the file holds several, or "
                      "its rows name none)"));
    cmd->add_option("--trace", o.trace, _("with --show-billing: the run's trace file"))
        ->capture_default_str();
    // The parser does not limit the words here, because the allowed ones depend on --template;
    // each command checks its own.
    cmd->add_option("--format", o.format,
                    _("table or json (the summary, the errors and the billing's changes); with "
                      "--template csv or xlsx (default: by the --output name)"));
    cmd->add_option("--template", o.template_table,
                    _("TABLE: write the table's empty file to fill in (--output), as CSV or as a "
                      "workbook with each column's type and width"));
    cmd->add_option("--output", o.output, _("with --template: the file to write"));
    cmd->add_flag("--quiet", o.quiet, _("with --show-billing: no progress of the run"));
    cmd->add_option("--wait", o.wait,
                    _("seconds (0 to 86400) to wait for a lock that another program holds on the "
                      "database (default: 60 on SQLite, no limit on PostgreSQL)"))
        ->check(whole_range(0, 86400));
    cmd->footer(_(
        "Examples:\n"
        "  liqcnv import --db liq.db --table NVNV novedades-2024-01.xlsx\n"
        "  liqcnv import --db liq.db --table NVNV novedades.csv --replace --dry-run\n"
        "  liqcnv import --db liq.db --table MLQ nomina.csv --replace-by EMPLEADO,ANO,MES,PERIODO\n"
        "  liqcnv import --db liq.db --table NVNV novedades.xlsx --show-billing 2024/01/01\n"
        "  liqcnv import --template NVNV --output novedades.xlsx\n"
        "Errors are one line each, FILE:ROW:COLUMN: message (the first 100, then a count).\n"
        "Exit status: 0 written (or checked: --dry-run, --show-billing), 1 errors found and\n"
        "nothing written, 2 usage error (a table of the run's output, a table without a key\n"
        "and no --append or --replace-by, no such file or database)."));

    // The lambdas keep the shared options alive for the parser, which fills them later. The import
    // itself works on a copy.
    return {cmd, [opts] { return command_import(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

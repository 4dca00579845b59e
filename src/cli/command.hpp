// What the subcommands of liqcnv share: the request of a run or a report and its checks, the
// reading of the run log, and the registration of a subcommand on the command line (the exit
// statuses, the streams and opening the database are the whole program's, program.hpp).
//
// Each subcommand lives in a file of its own and adds itself to the application with an
// add_*_command function that main() calls; so a new command is a new file and one line there.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/report_format.hpp"
#include "liqcnv/db.hpp"
#include "program/program.hpp"
#include "review/report.hpp"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace liqcnv::cli {

// The help of --db, in the language of the command.
std::string db_help();

// A check of a whole number from lo to hi whose help shows only the type: the option's help
// names the range, in the language of the command.
CLI::Validator whole_range(int lo, int hi);

// A subcommand: its parser, what runs it once parsed, and the database it names (to mask a
// password in an error that escapes it).
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
    std::function<std::string()> db;
};

Command add_init_command(CLI::App& app);
Command add_run_command(CLI::App& app);
Command add_report_command(CLI::App& app);
Command add_demo_command(CLI::App& app);
Command add_status_command(CLI::App& app);
Command add_history_command(CLI::App& app);
Command add_explain_command(CLI::App& app);
Command add_serve_command(CLI::App& app);
Command add_close_command(CLI::App& app);
Command add_reopen_command(CLI::App& app);
Command add_import_command(CLI::App& app);

// A run's or a report's request as the command line gives it.
struct RunOptions {
    std::string db, convenio, year, month, period, employee, trace = "RRU.txt";
    bool yes = false, no = false, quiet = false, dry_run = false, show_changes = false;
    bool stats = false, all = false;
    int wait = -1;      // seconds; -1: the database's default
    int jobs = 1;       // --all: convenios at a time
    std::string round;  // the `run --all` invocation this run belongs to (its log rows say so)
    // A `run --all` worker on a server: when its round started. The run claims its period without
    // waiting and leaves it to a full run that started since then and has ended.
    std::string claim_since;
    std::vector<std::string> sets;  // --set CONCEPT:PARAMETER=VALUE, what-if values of a dry run
    std::string format = "table";   // how a dry run or --show-changes prints the changes
};

// Adds the required --year, --month and --period options of a request.
void add_period_options(CLI::App& cmd, RunOptions& o);

// Checks the request and pads a one-digit month or period ("1" is "01"), as operators type
// them (check_convenio, normalise_period); a two-character period that is not a number is kept
// as given. False with *why set.
bool normalise(RunOptions& o, std::string* why);

// Whether the trace file can be written (created, or appended to).
bool trace_writable(const std::string& path);

// "liqcnv reopen --db URL --convenio C --year Y --month M --period P --reason TEXT": the command
// that reopens an invoiced period, for a message that says how (the password masked).
std::string reopen_command_line(const std::string& db, const std::string& convenio,
                                const std::string& year, const std::string& month,
                                const std::string& period);
// "convenio C period Y/M/P is invoiced (INV-123, closed by ana on 2024-02-03 10:00): liqcnv
// reopen ... --reason TEXT reopens it": why a run of an invoiced period is refused.
std::string invoiced_message(const std::string& db, const std::string& convenio,
                             const std::string& year, const std::string& month,
                             const std::string& period, const std::string& invoice,
                             const std::string& closed_by, const std::string& closed_at);

// `liqcnv close` (`reopen` false: with the invoice's reference and a note) and `liqcnv reopen`
// (`note` the reason) for the request's convenio and period: returns the exit status.
int command_invoicing(const RunOptions& request, const std::string& invoice,
                      const std::string& note, bool reopen);
// The options both take: --db, --convenio, --year, --month, --period, --wait.
void add_invoicing_options(CLI::App& cmd, RunOptions& o);

// `liqcnv run` for one convenio (or --all): returns the exit status.
int command_run(RunOptions o);
// `liqcnv report` for the request: checks it, opens the database, writes the report in each
// of the forms to its file or stdout.
int command_report_of(RunOptions o, By by, const std::vector<ReportOutput>& outputs);

// `liqcnv report --compare-to` as the command line gives it.
struct CompareRequest {
    std::string to;                // "previous" or YEAR/MONTH/PERIOD
    std::string threshold = "20";  // percent
    std::string min_amount = "0";  // amount
    bool flagged_only = false, fail_on_flags = false;
};

// Checks the request (periods as normalise() takes them, amounts, the format), opens the
// database, reads both periods' rows (one reading each, the earlier one at the same time on a
// connection of its own) and writes the review in each of the forms (write_report): the text
// forms print the review; the page and the workbook are the period's report with the review
// added (for them the period's report is made too: the client's PRO row, the totals).
// Returns 0; 4 with --fail-on-flags when a key is flagged; 1 for a convenio that does not exist,
// a period without rows, a refused statement or a file that cannot be written; 2 for a usage
// error or no earlier period.
int command_compare_of(RunOptions o, const CompareRequest& c,
                       const std::vector<ReportOutput>& outputs);

// Opens the database, checks that it has the run log, runs `read` and closes it. Returns 0, or
// the exit status with the message shown: 1 a database that cannot be opened or a reading
// refused (what `read` throws), 2 one without the tables or without the log.
int reading_log(const std::string& url, const std::function<void()>& read);

// The --format option of a command that prints table, csv or json.
void add_format_option(CLI::App* app, std::string* format);

}  // namespace liqcnv::cli

// What the subcommands of liqcnv share: the exit statuses, the request of a run or a report and
// its checks, opening the database, and the registration of a subcommand on the command line.
//
// Each subcommand lives in a file of its own and adds itself to the application with an
// add_*_command function that main() calls; so a new command is a new file and one line there.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report.hpp"
#include "liqcnv/db.hpp"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace liqcnv::cli {

// Exit statuses of the command: scripts rely on them. 4 is a check that found something to look
// at: EXIT_FLAGGED, `report --compare-to --fail-on-flags` found keys to review;
// EXIT_NOT_LIQUIDATED, `status --fail-unless-liquidated` found a convenio not liquidated.
enum : int {
    EXIT_DONE = 0,
    EXIT_FATAL = 1,
    EXIT_USAGE = 2,
    EXIT_REFUSED = 3,
    EXIT_FLAGGED = 4,
    EXIT_NOT_LIQUIDATED = 4,
    // Only between `run --all` and its workers on a server (the hidden --claim-since): another
    // session holds the convenio's claim; a full run of the round has ended already. Neither
    // run was logged.
    EXIT_CLAIM_HELD = 10,
    EXIT_CLAIM_SETTLED = 11
};

// The help of --db, in the language of the command.
std::string db_help();

// "warning: TEXT" in the language of the command, and whether a line of the command's (without
// its "liqcnv: ") is one: `run --all` leaves its runs' warnings to its summary.
std::string warning_text(const std::string& text);
bool is_warning(std::string_view line);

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
};

// Adds the required --year, --month and --period options of a request.
void add_period_options(CLI::App& cmd, RunOptions& o);

// Checks the request and pads a one-digit month or period ("1" is "01"), as operators type
// them; a two-character period that is not a number is kept as given. False with *why set.
bool normalise(RunOptions& o, std::string* why);
// The parts of it: a convenio code, and a period (year, month and period padded likewise).
bool check_convenio(const std::string& convenio, std::string* why);
bool normalise_period(std::string& year, std::string& month, std::string& period, std::string* why);

// Whether the trace file can be written (created, or appended to).
bool trace_writable(const std::string& path);

// Opens an existing database and checks that its tables exist; false with the message shown
// and *status set. A SQLite file that does not exist is not created: it fails with exit status
// 2 (no_database_message). A file that is no database, or one locked longer than the wait,
// fails here with the database's text.
bool open_database(const std::string& url, int wait, int* status);
// "no database file PATH (liqcnv init creates one)".
std::string no_database_message(const db::NoDatabaseFile& e);

// `liqcnv run` for one convenio (or --all): returns the exit status.
int command_run(RunOptions o);
// `liqcnv report` for the request: checks it, opens the database, writes the report in each
// of the forms to its file or stdout.
int command_report_of(RunOptions o, By by, const std::vector<ReportOutput>& outputs);

}  // namespace liqcnv::cli

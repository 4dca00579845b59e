// The checks and the reading of the run log that the subcommands of liqcnv share.
#include "cli/command.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <vector>

#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::cli {

std::string db_help() {
    return _(
        "database: a file path or sqlite:PATH (SQLite), or a postgresql:// URI "
        "(default: the environment variable LIQCNV_DB)");
}

// Both ends are accepted: whole_range(0, 86400) takes 0 and 86400 but refuses -1, so the -1
// default of RunOptions::wait stands for an option left out and cannot be typed.
CLI::Validator whole_range(int lo, int hi) {
    return CLI::Range(lo, hi).description("");
}

// The parser keeps references to these fields and fills them when it parses, so `o` must outlive
// the parse. They stay text here; normalise() checks and pads them afterwards.
void add_period_options(CLI::App& cmd, RunOptions& o) {
    cmd.add_option("--year", o.year, _("year of the period, 4 digits"))->required();
    cmd.add_option("--month", o.month, _("month of the period, 01 to 12 (1 is taken as 01)"))
        ->required();
    cmd.add_option("--period", o.period, _("period number, 2 characters (1 is taken as 01)"))
        ->required();
}

// Stops at the first failure, so *why holds one message; `why` must not be null.
bool normalise(RunOptions& o, std::string* why) {
    if (o.all && !o.convenio.empty())
        return *why = _("--all runs every convenio of the period: leave out --convenio"), false;
    if (!o.all && o.convenio.empty())
        return *why = _("--convenio is required (or --all for every convenio of the period)"),
               false;
    if (!o.all && !check_convenio(o.convenio, why)) return false;
    // Pads the fields of `o` in place ("1" becomes "01"), so callers must go on with this `o`, not
    // with the request they copied it from.
    if (!normalise_period(o.year, o.month, o.period, why)) return false;
    // A size that clip() changes reveals trailing blanks. An empty employee passes.
    if (chars(o.employee) > 20 || clip(o.employee).size() != o.employee.size())
        return *why = _("--employee must have at most 20 characters, without trailing blanks"),
               false;
    return true;
}

// The trace file receives the warnings that the summary points at: one that cannot be written
// would lose them while the summary still counts them.
bool trace_writable(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    // With an error code these calls report failure as false instead of throwing.
    std::error_code ec;
    if (fs::exists(path, ec))
        return !fs::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
    fs::path dir = fs::path(path).parent_path();
    // A bare name such as "RRU.txt" has no parent path; it would be created in the working
    // directory.
    if (dir.empty()) dir = ".";
    // Creating a file needs both write and search permission on its directory. Nothing is created
    // by the check itself.
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

namespace {

// A word as a shell takes it: as it is when it holds nothing the shell reads, else quoted.
std::string shell_word(const std::string& w) {
    // An empty word must be quoted too, or it would vanish and its option would take the next word
    // as its value.
    const bool plain = !w.empty() && w.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                                         "opqrstuvwxyz0123456789_./:@%+=,-") == std::string::npos;
    if (plain) return w;
    std::string q = "'";
    // A quote cannot appear inside single quotes, so each one closes the string, adds an escaped
    // quote and reopens it: O'Neil becomes 'O'\''Neil'.
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string reopen_command_line(const std::string& db, const std::string& convenio,
                                const std::string& year, const std::string& month,
                                const std::string& period) {
    // The period is quoted because it may be something other than a number. The URL is masked
    // before quoting, so whatever the mask contains is quoted as well.
    return fmt::format(
        "liqcnv reopen --db {} --convenio {} --year {} --month {} --period {} --reason TEXT",
        shell_word(db::redact(db)), shell_word(convenio), year, month, shell_word(period));
}

std::string invoiced_message(const std::string& db, const std::string& convenio,
                             const std::string& year, const std::string& month,
                             const std::string& period, const std::string& invoice,
                             const std::string& closed_by, const std::string& closed_at) {
    return _f("convenio {} period {}/{}/{} is invoiced ({}): {} reopens it", convenio, year, month,
              period, close_words(invoice, closed_by, closed_at),
              reopen_command_line(db, convenio, year, month, period));
}

int reading_log(const std::string& url, const std::function<void()>& read) {
    int status = EXIT_DONE;
    if (!open_database(url, -1, &status)) return status;
    // The check for the log is inside the try, so a failure of it is reported like a failure of
    // `read`.
    try {
        if (!runlog::present()) {
            complain(
                _f("the database {} has no run log (table LCVRUN), so no run of it is recorded; "
                   "liqcnv init --db {} adds the log",
                   db::redact(url), db::redact(url)));
            status = EXIT_USAGE;
        } else {
            read();
        }
    } catch (const std::exception& e) {
        complain(
            _f("cannot read the run log of {}: {}", db::redact(url), db::redact(e.what(), url)));
        status = EXIT_FATAL;
    }
    db::close();
    return status;
}

// The default shown in the help is the value *format has at this call, so set it first; the
// pointer must stay valid until parsing ends.
void add_format_option(CLI::App* app, std::string* format) {
    app->add_option("--format", *format,
                    _("table (aligned for a terminal), csv (RFC 4180) or json (one document)"))
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->capture_default_str();
}

}  // namespace liqcnv::cli

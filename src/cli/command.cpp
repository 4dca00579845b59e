// The checks and the database opening that every subcommand of liqcnv shares.
#include "cli/command.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <vector>

#include "liqcnv/liqcnv.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

std::string db_help() {
    return _(
        "database: a file path or sqlite:PATH (SQLite), or a postgresql:// URI "
        "(default: the environment variable LIQCNV_DB)");
}

std::string warning_text(const std::string& text) {
    return _("warning: ") + text;
}

bool is_warning(std::string_view line) {
    return line.rfind(_("warning: "), 0) == 0;
}

CLI::Validator whole_range(int lo, int hi) {
    return CLI::Range(lo, hi).description("");
}

namespace {

bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

void add_period_options(CLI::App& cmd, RunOptions& o) {
    cmd.add_option("--year", o.year, _("year of the period, 4 digits"))->required();
    cmd.add_option("--month", o.month, _("month of the period, 01 to 12 (1 is taken as 01)"))
        ->required();
    cmd.add_option("--period", o.period, _("period number, 2 characters (1 is taken as 01)"))
        ->required();
}

bool check_convenio(const std::string& convenio, std::string* why) {
    if (convenio.empty() || chars(convenio) > 12 || clip(convenio).size() != convenio.size())
        return *why = _("--convenio must have 1 to 12 characters, without trailing blanks"), false;
    return true;
}

bool normalise_period(std::string& year, std::string& month, std::string& period,
                      std::string* why) {
    if (year.size() != 4 || !digits(year)) return *why = _("--year must be 4 digits"), false;
    if (month.size() == 1) month = "0" + month;
    if (month.size() != 2 || !digits(month) || month < "01" || month > "12")
        return *why = _("--month must be 01 to 12"), false;
    if (period.size() == 1 && digits(period)) period = "0" + period;
    if (chars(period) != 2 || clip(period).size() != period.size() || period[0] == ' ')
        return *why = _("--period must be 2 characters (01, 02 ...)"), false;
    return true;
}

bool normalise(RunOptions& o, std::string* why) {
    if (o.all && !o.convenio.empty())
        return *why = _("--all runs every convenio of the period: leave out --convenio"), false;
    if (!o.all && o.convenio.empty())
        return *why = _("--convenio is required (or --all for every convenio of the period)"),
               false;
    if (!o.all && !check_convenio(o.convenio, why)) return false;
    if (!normalise_period(o.year, o.month, o.period, why)) return false;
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
    std::error_code ec;
    if (fs::exists(path, ec))
        return !fs::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

namespace {

// A word as a shell takes it: as it is when it holds nothing the shell reads, else quoted.
std::string shell_word(const std::string& w) {
    const bool plain = !w.empty() && w.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"
                                         "opqrstuvwxyz0123456789_./:@%+=,-") == std::string::npos;
    if (plain) return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string reopen_command_line(const std::string& db, const std::string& convenio,
                                const std::string& year, const std::string& month,
                                const std::string& period) {
    return fmt::format(
        "liqcnv reopen --db {} --convenio {} --year {} --month {} --period {} --reason TEXT",
        shell_word(db::redact(db)), shell_word(convenio), year, month, shell_word(period));
}

std::string close_words(const std::string& invoice, const std::string& closed_by,
                        const std::string& closed_at) {
    const std::string when = local_minutes_text(closed_at);
    return invoice.empty() ? _f("closed by {} on {}", closed_by, when)
                           : _f("{}, closed by {} on {}", invoice, closed_by, when);
}

std::string invoiced_message(const std::string& db, const std::string& convenio,
                             const std::string& year, const std::string& month,
                             const std::string& period, const std::string& invoice,
                             const std::string& closed_by, const std::string& closed_at) {
    return _f("convenio {} period {}/{}/{} is invoiced ({}): {} reopens it", convenio, year, month,
              period, close_words(invoice, closed_by, closed_at),
              reopen_command_line(db, convenio, year, month, period));
}

std::string no_database_message(const db::NoDatabaseFile& e) {
    return _f("no database file {} (liqcnv init creates one)", e.path);
}

bool open_database(const std::string& url, int wait, int* status) {
    std::vector<std::string> missing;
    try {
        db::open(url);
        if (wait >= 0) db::wait_for_locks(wait * 1000);
        missing = db::missing_tables();
    } catch (const db::NoDatabaseFile& e) {
        complain(no_database_message(e));
        *status = EXIT_USAGE;
        return false;
    } catch (const std::exception& e) {
        complain(_f("cannot open the database {}: {}", db::redact(url), db::redact(e.what(), url)));
        db::close();
        *status = EXIT_FATAL;
        return false;
    }
    if (!missing.empty()) {
        std::string names;
        for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
            names += (i ? ", " : "") + missing[i];
        if (missing.size() > 5) names += _f(" and {} more", missing.size() - 5);
        complain(_f("the database {} lacks the tables {}; create them with: liqcnv init --db {}",
                    db::redact(url), names, db::redact(url)));
        *status = EXIT_USAGE;
        return false;
    }
    return true;
}

}  // namespace liqcnv::cli

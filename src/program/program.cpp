// The program's exit statuses, streams, database opening and code checks.
#include "program/program.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// Accepts only a non-empty run of ASCII digits, so signs, blanks and decimal points fail; the
// callers test the length apart.
bool digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

void complain(const std::string& text) {
    std::fprintf(stderr, "liqcnv: %s\n", text.c_str());
}

// Written by length: nothing in the text is taken as a format and no newline is added.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string warning_text(const std::string& text) {
    return _("warning: ") + text;
}

// The prefix is looked up in the current catalog, so a line written in another language is not
// recognised.
bool is_warning(std::string_view line) {
    return line.rfind(_("warning: "), 0) == 0;
}

bool check_convenio(const std::string& convenio, std::string* why) {
    // The comma operator fills *why and then yields false; on success *why is left untouched.
    if (convenio.empty() || chars(convenio) > 12 || clip(convenio).size() != convenio.size())
        return *why = _("--convenio must have 1 to 12 characters, without trailing blanks"), false;
    return true;
}

bool normalise_period(std::string& year, std::string& month, std::string& period,
                      std::string* why) {
    if (year.size() != 4 || !digits(year)) return *why = _("--year must be 4 digits"), false;
    // Padded before the test because the range is compared as text: "9" becomes "09" and passes,
    // "0" becomes "00" and is refused.
    if (month.size() == 1) month = "0" + month;
    if (month.size() != 2 || !digits(month) || month < "01" || month > "12")
        return *why = _("--month must be 01 to 12"), false;
    // Only a digit is padded: "1" becomes "01", while a lone "A" stays one character and is
    // refused below.
    if (period.size() == 1 && digits(period)) period = "0" + period;
    if (chars(period) != 2 || clip(period).size() != period.size() || period[0] == ' ')
        return *why = _("--period must be 2 characters (01, 02 ...)"), false;
    return true;
}

std::string no_database_message(const db::NoDatabaseFile& e) {
    return _f("no database file {} (liqcnv init creates one)", e.path);
}

bool open_database(const std::string& url, int wait, int* status) {
    std::vector<std::string> missing;
    try {
        db::open(url);
        // A negative wait leaves the connection's lock setting alone.
        if (wait >= 0) db::wait_for_locks(wait * 1000);
        // Inside the try, so a failure while looking up the tables is also reported as a database
        // that cannot be opened.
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
        // Names at most five tables: with seven missing, five are listed, then " and 2 more".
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

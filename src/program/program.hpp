// What every room of the liqcnv program shares with its caller: the exit statuses scripts rely
// on, its two streams (an error on stderr, a text on stdout), the database it opens and checks,
// and the checks of the codes a request names (a convenio, a period).
//
// The room sits under all the command's others (review, forms, serve, demo, cli), so a reading,
// a page or the server says and ends what it says and ends as a subcommand would.
#pragma once

#include <string>
#include <string_view>

#include "liqcnv/db.hpp"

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

// Prints an error of the command on stderr ("liqcnv: ...").
void complain(const std::string& text);
// Writes a text to stdout as it is.
void print(const std::string& text);

// "warning: TEXT" in the language of the command, and whether a line of the command's (without
// its "liqcnv: ") is one: `run --all` leaves its runs' warnings to its summary.
std::string warning_text(const std::string& text);
bool is_warning(std::string_view line);

// The checks of a request's codes: a convenio code, and a period (a one-digit month or period
// padded, "1" is "01", as operators type them; a two-character period that is not a number is
// kept as given). False with *why set.
bool check_convenio(const std::string& convenio, std::string* why);
bool normalise_period(std::string& year, std::string& month, std::string& period, std::string* why);

// Opens an existing database and checks that its tables exist; false with the message shown
// and *status set. A SQLite file that does not exist is not created: it fails with exit status
// 2 (no_database_message). A file that is no database, or one locked longer than the wait,
// fails here with the database's text.
bool open_database(const std::string& url, int wait, int* status);
// "no database file PATH (liqcnv init creates one)".
std::string no_database_message(const db::NoDatabaseFile& e);

}  // namespace liqcnv::cli

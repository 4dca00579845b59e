// Invoiced periods: a convenio's period closed once it is invoiced (`liqcnv close`) and reopened
// (`liqcnv reopen`), each a row of LCVCIERRE, and the checksum of the period's MLC rows that
// tells whether they changed since.
//
// After the review the firm invoices the client from the period's rows. From then on a run of the
// period would replace the rows the invoice was made from, so ZUNTAR refuses it (refuse_if_
// invoiced, before its question and again under its lock) until the period is reopened, with a
// reason; and `liqcnv status` compares the rows with the checksum recorded at the close, so that
// an edit by another program is seen. A close and a reopen take the period's lock that a run
// takes, so a close never records rows that a run is about to replace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.hpp"

namespace liqcnv::invoice {

// A convenio's period.
struct Key {
    std::string convenio, year, month, period;
};

// What the period's MLC rows are: their count, the sums of their value and hours (each row's
// amount rounded once to the cent, in hundredths, as the report sums them) and their checksum:
// lower-case hexadecimal SHA-256 of the rows' own SHA-256 digests in ascending byte order, each
// row's digest of its text, every column of MLC but the key MLCCNS in the table's order, each
// value as db::scan() gives it, written as its length in bytes, ":" and the text, and a NULL as
// "-". So the checksum depends neither on the rows' keys nor on the order a database returns
// them in, and both backends give the same one of the same rows.
struct Digest {
    int64_t rows = 0, value = 0, hours = 0;
    std::string checksum;
};

// Actions, as LCVCIERRE.ACCION keeps them (a table shows their translation).
inline constexpr const char* kClose = N_("close");
inline constexpr const char* kReopen = N_("reopen");

// A row of LCVCIERRE: a close or a reopen.
struct Event {
    int64_t id = 0;
    Key period;
    std::string action;  // kClose or kReopen
    std::string at;      // the database's clock: UTC, ISO 8601 with milliseconds
    std::string database_user, user, host;
    int64_t pid = 0;
    std::string version;
    std::string invoice;  // the invoice's reference; a reopen's is its close's
    std::string note;     // the close's note, the reopen's reason
    Digest digest;        // the period's rows when it was recorded

    bool closes() const { return action == kClose; }
};

// ---- Reading (the database is open; a refused statement throws std::runtime_error with the
// database's text) ----

// Whether the open database has the table of closes (`liqcnv init` adds it).
bool present();

// The digest of the period's MLC rows as they are now. Streams the rows in a transaction that
// only reads when none is open.
Digest digest_of(const Key& k);

// The newest row of the period when it is a close (the period is invoiced); none otherwise, and
// none when the database has no table of closes.
std::optional<Event> current_close(const Key& k);
// The same for every convenio of a period: convenio -> its current close.
std::map<std::string, Event> closes_of_period(const std::string& year, const std::string& month,
                                              const std::string& period);
// A convenio's closes and reopens, newest first: of one period when `period` is given.
std::vector<Event> events_of_convenio(const std::string& convenio, const Key* period);

// The state of an invoiced period: its close, and whether its rows still match it.
struct Invoiced {
    Event close;
    Digest now;
    bool changed() const { return now.checksum != close.digest.checksum; }
};

// ---- The run (ZUNTAR) ----

// Throws PeriodInvoiced when the run's period (GLO.CONVENIO, GLO.ANO, GLO.MES, GLO.PRD) is
// invoiced, with "convenio C period Y/M/P is invoiced (INV-123, closed by ana on
// 2024-02-03T10:00:00.000Z)". A database without the table of closes has no invoiced period. A
// refused statement is the fatal stop "LCVCIERRE " + code + " " + text.
void refuse_if_invoiced();

// ---- Recording (`liqcnv close`, `liqcnv reopen`) ----

struct Request {
    Key period;
    std::string invoice;  // close: the reference (may be blank)
    std::string note;     // close: a note; reopen: the reason (required)
};

enum class Outcome {
    Done,
    NoTable,        // the database has no LCVCIERRE: `liqcnv init` adds it
    NoPeriod,       // no CNV row of the convenio, or no CPV row of the period
    NoRows,         // close: the period has no MLC rows (nothing was invoiced from it)
    AlreadyClosed,  // close: it is invoiced already (`existing`)
    NotClosed,      // reopen: it is not invoiced
    Unreadable,     // close: a stored amount that cannot be summed to the cent (`why`)
};

struct Recorded {
    Outcome outcome = Outcome::Done;
    Event event;                    // Done: the row recorded
    std::optional<Event> existing;  // AlreadyClosed: the close; reopen Done: the close reopened
    std::string why;
};

// A statement the database refused while recording: its code (PostgreSQL's SQLSTATE: "42501"
// for a privilege the role lacks) and text.
struct Refused : std::runtime_error {
    std::string code;
    Refused(std::string c, const std::string& text)
        : std::runtime_error(text), code(std::move(c)) {}
};

// Records a close (`reopen` false) or a reopen of the period, in a transaction of its own, under
// the period's lock that a run takes: on PostgreSQL the period's session lock (runlog::
// hold_period; `waiting` is told which run holds it, as a run's wait is) and the run's
// transaction lock (run_lock_key), on SQLite the database's write lock. The checks and the digest
// are made under the lock. A lock held longer than the wait is a FatalStop ("LOCK ..."); a
// refused statement throws Refused. No transaction may be open.
Recorded record(const Request& r, bool reopen,
                const std::function<void(const std::string& holder)>& waiting);

}  // namespace liqcnv::invoice

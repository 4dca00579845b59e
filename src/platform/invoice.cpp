// Invoiced periods: reading and recording the closes and reopens of LCVCIERRE, the checksum of a
// period's rows, and the refusal of a run of an invoiced period.
#include "platform/invoice.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::invoice {

namespace {

using Sha = std::array<unsigned char, 32>;

// Turns the database layer's current error into an exception, so it must run straight after the
// failing call, before another statement can replace that code and text. Reads use it; the id and
// the insert of a close throw Refused instead.
[[noreturn]] void refused() {
    throw std::runtime_error(db::error_code() + " " + db::error_text());
}

Sha sha256(std::string_view data) {
    Sha out{};
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 ||
        n != out.size())
        throw std::runtime_error("SHA-256 is not available");
    return out;
}

std::string hex(const Sha& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Starts with a space and adds neither WHERE nor a closing clause: the caller writes WHERE before
// it and may append ORDER BY after it.
void key_condition(Sql& s, const Key& k) {
    s << " LCVCIERRE.CONVENIO = " << lit(k.convenio) << " AND LCVCIERRE.ANO = " << lit(k.year)
      << " AND LCVCIERRE.MES = " << lit(k.month) << " AND LCVCIERRE.PERIODO = " << lit(k.period);
}

Event event_of(const LCVCIERRE_t& b) {
    Event e;
    e.id = b.ID;
    e.period = {b.CONVENIO.str(), b.ANO.str(), b.MES.str(), b.PERIODO.str()};
    e.action = b.ACCION.str();
    e.at = b.FECHA.str();
    e.database_user = b.USUARIO_BD.str();
    e.user = b.USUARIO.str();
    e.host = b.EQUIPO.str();
    e.pid = b.PROCESO;
    e.version = b.VERSION.str();
    e.invoice = b.FACTURA.str();
    e.note = b.NOTA.str();
    e.digest.rows = b.FILAS;
    // Stored as the cent amount's nearest double: it reads back as the same hundredths.
    hundredths(b.VALOR, &e.digest.value);
    hundredths(b.HORAS, &e.digest.hours);
    e.digest.checksum = b.SUMA.str();
    return e;
}

// Each row passes through the shared LCVCIERRE record and is copied out as an Event, so a call
// overwrites whatever that record held. A nonzero next() ends the loop both at the last row and on
// a failure; the error() check tells the two apart.
std::vector<Event> read(const Sql& s) {
    std::vector<Event> out;
    if (db::run(LCVCIERRE, s) != 0) refused();
    while (db::next(LCVCIERRE) == 0) out.push_back(event_of(LCVCIERRE));
    if (db::error() != 0) refused();
    return out;
}

// The newest row of the period, whatever it records.
std::optional<Event> newest(const Key& k) {
    // Newest means highest ID, not latest FECHA, so the ids must keep growing for the state of a
    // period to come out right.
    Sql s("SELECT * FROM LCVCIERRE WHERE");
    key_condition(s, k);
    s << " ORDER BY LCVCIERRE.ID DESC LIMIT " << lit("1");
    auto events = read(s);
    if (events.empty()) return std::nullopt;
    return events.front();
}

// The digest of the period's rows; false with *why when an amount cannot be summed.
bool digest(const Key& k, Digest* d, std::string* why) {
    // The column list comes from the table descriptor, without its key column, so the checksum
    // does not depend on a row's own id. A change to the descriptor's columns or their order
    // changes the checksum of unchanged data.
    const TableDesc& t = desc<MLC_t>();
    Sql s("SELECT ");
    int value = -1, hours = -1, n = 0;
    for (std::size_t i = 0; i < t.ncolumns; ++i) {
        const std::string name = t.columns[i].name;
        if (name == t.key) continue;
        // Positions count the selected columns, not the descriptor's, because the skipped key
        // shifts those after it. MLC must have both VALOR and HORAS: a position left at -1 would
        // become a huge index in the scan below.
        if (name == "VALOR") value = n;
        if (name == "HORAS") hours = n;
        s << (n++ ? ", " : "") << "MLC." << name;
    }
    s << " FROM MLC WHERE MLC.CONVENIO = " << lit(k.convenio) << " AND MLC.ANO = " << lit(k.year)
      << " AND MLC.MES = " << lit(k.month) << " AND MLC.PERIODO = " << lit(k.period);
    std::vector<Sha> rows;
    std::string text;
    *d = Digest{};
    bool good = true;
    // Adds an amount in hundredths, so the sums are exact integers. A NULL or unreadable amount is
    // left out of the sum; the first one sets *why, and the scan carries on so that the checksum
    // still covers every row.
    const auto cents = [&](const std::optional<std::string>& v, int64_t* sum) {
        double x = 0;
        int64_t c = 0;
        if (v && read_real(*v, &x) && hundredths(x, &c)) {
            *sum += c;
        } else if (good) {
            good = false;
            *why = _f("MLC holds {} as an amount of a row of the period, which is not one",
                      v ? "'" + *v + "'" : std::string("NULL"));
        }
    };
    // Joins the caller's transaction when there is one, as in record(), and must not end it.
    // Otherwise it opens a read transaction of its own and rolls it back, since nothing was
    // written.
    const bool own = !db::in_transaction();
    if (own) db::begin_read();
    try {
        const int rc = db::scan(t, s, [&](const db::StoredTexts& v) {
            // Each value is written as its length, a colon and its text, and NULL as a dash. So
            // "ab","c" gives 2:ab1:c while "a","bc" gives 1:a2:bc, and an empty text (0:) differs
            // from NULL.
            text.clear();
            for (const auto& x : v) {
                if (!x) {
                    text += '-';
                    continue;
                }
                text += std::to_string(x->size());
                text += ':';
                text += *x;
            }
            rows.push_back(sha256(text));
            cents(v[static_cast<std::size_t>(value)], &d->value);
            cents(v[static_cast<std::size_t>(hours)], &d->hours);
        });
        if (rc != 0) refused();
    } catch (...) {
        if (own) db::rollback_open();
        throw;
    }
    if (own) db::rollback();
    // The query has no ORDER BY, so the row hashes are sorted to make the checksum independent of
    // the order in which rows arrive. Equal rows stay as separate entries, so a duplicated row
    // changes the result.
    std::sort(rows.begin(), rows.end());
    std::string all;
    all.reserve(rows.size() * 32);
    for (const Sha& r : rows) all.append(reinterpret_cast<const char*>(r.data()), r.size());
    d->rows = static_cast<int64_t>(rows.size());
    d->checksum = hex(sha256(all));
    return good;
}

// Empty on a database other than PostgreSQL. The second loop reads the result to its end before
// error() is checked. It shares the WDUM record with next_id(), so the two must not be
// interleaved.
std::string database_user() {
    if (db::dialect() != Dialect::PostgreSQL) return "";
    if (db::run(WDUM, Sql("SELECT current_user")) != 0) refused();
    std::string u;
    if (db::next(WDUM) == 0) u = WDUM.C1.str();
    while (db::next(WDUM) == 0) {
    }
    if (db::error() != 0) refused();
    return u;
}

// A figure that fits its LONG column.
int32_t long_of(int64_t v) {
    // Clamps instead of wrapping: 3000000000 becomes 2147483647. The lower bound is -2147483647,
    // one above the type's minimum.
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v > hi ? hi : v < -hi ? -hi : v);
}

// The next id: the sequence on PostgreSQL, else the next after the largest (SQLite's writers
// take turns, and this one holds the write lock).
int64_t next_id() {
    // A negative result without an error means there is no sequence to use, and the id comes from
    // the table instead. An empty table gives 0 + 1 = 1. If no row comes back, id stays negative
    // and record() rejects it.
    int64_t id = db::sequence_next(db::kCloseIds);
    if (id < 0 && db::error() != 0) throw Refused(db::error_code(), db::error_text());
    if (id >= 0) return id;
    if (db::run(WDUM, Sql("SELECT COALESCE(MAX(LCVCIERRE.ID), 0) + 1 FROM LCVCIERRE")) != 0)
        throw Refused(db::error_code(), db::error_text());
    if (db::next(WDUM) == 0) read_integer(WDUM.C1.str(), &id);
    while (db::next(WDUM) == 0) {
    }
    return id;
}

// True when both the convenio's row and the period's row are found. Error code 35 from fetch
// counts as "no such row" and gives false; another code throws, so a database failure is not
// mistaken for a missing period.
bool period_exists(const Key& k) {
    CNV_t cnv;
    cnv.CONVENIO = k.convenio;
    if (db::fetch(cnv) != 0) {
        if (db::error_code() != "35") refused();
        return false;
    }
    CPV_t cpv;
    cpv.CONVENIO = k.convenio;
    cpv.ANO = k.year;
    cpv.MES = k.month;
    cpv.PERIODO = k.period;
    if (db::fetch(cpv) != 0) {
        if (db::error_code() != "35") refused();
        return false;
    }
    return true;
}

// What to tell an operator who waits for the period's lock: the logged run that holds it.
std::string holder_text(const std::optional<runlog::Run>& r) {
    if (!r) return "";
    return _f("run {} of the period, started {} on {} (pid {}) by {}", r->id, r->started, r->host,
              r->pid, r->user);
}

}  // namespace

// The table may be absent. Readers then report no closes or events, and record() answers NoTable.
bool present() {
    return db::table_exists("LCVCIERRE");
}

// Drops the reason for an unreadable amount: the sums then lack that amount, while the row count
// and checksum still cover all rows.
Digest digest_of(const Key& k) {
    Digest d;
    std::string why;
    digest(k, &d, &why);
    return d;
}

// A period is invoiced while its newest row is a close; a later reopen row ends that without
// touching the older one.
std::optional<Event> current_close(const Key& k) {
    if (!present()) return std::nullopt;
    auto e = newest(k);
    if (e && e->closes()) return e;
    return std::nullopt;
}

std::map<std::string, Event> closes_of_period(const std::string& year, const std::string& month,
                                              const std::string& period) {
    std::map<std::string, Event> out;
    if (!present()) return out;
    Sql s;
    s << "SELECT * FROM LCVCIERRE WHERE LCVCIERRE.ANO = " << lit(year)
      << " AND LCVCIERRE.MES = " << lit(month) << " AND LCVCIERRE.PERIODO = " << lit(period)
      << " ORDER BY LCVCIERRE.ID";
    // Replays the rows oldest first, so each convenio ends in its latest state: close 4, reopen 7,
    // close 9 leaves event 9, while close 4, reopen 7 leaves no entry. Reversing the ORDER BY
    // would break this.
    for (auto& e : read(s)) {
        const std::string c = e.period.convenio;
        if (e.closes())
            out[c] = std::move(e);
        else
            out.erase(c);
    }
    return out;
}

// Newest first. With a period given, its year, month and number are used, but the convenio is
// always the first argument, not the one inside the key.
std::vector<Event> events_of_convenio(const std::string& convenio, const Key* period) {
    if (!present()) return {};
    Sql s;
    if (period) {
        s << "SELECT * FROM LCVCIERRE WHERE";
        key_condition(s, {convenio, period->year, period->month, period->period});
    } else {
        s << "SELECT * FROM LCVCIERRE WHERE LCVCIERRE.CONVENIO = " << lit(convenio);
    }
    s << " ORDER BY LCVCIERRE.ID DESC";
    return read(s);
}

// Checks the period held in GLO and returns quietly if it is open. A failed read goes to stop_db
// and is not taken as "not invoiced".
void refuse_if_invoiced() {
    const Key k{GLO.CONVENIO.str(), GLO.ANO.str(), GLO.MES.str(), GLO.PRD.str()};
    std::optional<Event> close;
    try {
        close = current_close(k);
    } catch (const std::exception&) {
        stop_db("LCVCIERRE ");
    }
    if (!close) return;
    // With invoice F-12 the message reads "(F-12, closed by ...)"; without one, "(closed by ...)".
    const std::string ref = close->invoice.empty() ? "" : close->invoice + ", ";
    throw PeriodInvoiced(_f("convenio {} period {}/{}/{} is invoiced ({}closed by {} on {})",
                            k.convenio, k.year, k.month, k.period, ref, close->user, close->at),
                         close->invoice, close->user, close->at);
}

// Appends a close or reopen row; existing rows are not changed. Expected refusals come back as an
// Outcome, database failures as exceptions. The order is fixed: session lock, transaction,
// transaction lock, checks, digest, id, insert, commit.
Recorded record(const Request& r, bool reopen,
                const std::function<void(const std::string& holder)>& waiting) {
    Recorded out;
    if (!present()) {
        out.outcome = Outcome::NoTable;
        return out;
    }
    const Key& k = r.period;
    runlog::Run as_run;  // the period's session lock is keyed as a run of it
    as_run.convenio = k.convenio;
    as_run.year = k.year;
    as_run.month = k.month;
    as_run.period = k.period;
    // Taken before the transaction begins, so a wait here does not keep one open. The callback
    // passes on an empty text when the holding run is not known.
    runlog::hold_period(
        as_run, [&](const std::optional<runlog::Run>& other) { waiting(holder_text(other)); });
    // Releases the session lock on every way out, including exceptions, and after the transaction
    // has been committed or rolled back. It keeps a reference to as_run, which must therefore be
    // declared before it.
    struct Release {
        const runlog::Run& run;
        ~Release() { runlog::release_period(run); }
    } release{as_run};

    try {
        db::begin();
    } catch (const std::exception& e) {
        STOP("BEGIN " + db::error_code() + " " + e.what());
    }
    try {
        try {
            // Comes before the checks so that newest() and digest() read the period once the lock
            // is granted, not while another holder may still be changing it.
            db::lock_run(run_lock_key(k.convenio, k.year, k.month, k.period));
        } catch (const std::exception& e) {
            STOP("LOCK " + db::error_code() + " " + e.what());
        }
        // Ends the transaction and returns a fresh Recorded, so a refusal carries nothing of a
        // partly filled out.
        const auto fail = [](Outcome o) {
            db::rollback();
            Recorded x;
            x.outcome = o;
            return x;
        };
        if (!period_exists(k)) return fail(Outcome::NoPeriod);
        const std::optional<Event> last = newest(k);
        const bool closed = last && last->closes();
        if (!reopen && closed) {
            Recorded x = fail(Outcome::AlreadyClosed);
            x.existing = last;
            return x;
        }
        if (reopen && !closed) return fail(Outcome::NotClosed);
        Digest d;
        std::string why;
        // digest() must stay on the left: a reopen needs its figures too, and the other order
        // would skip the call. An unreadable amount stops a close, but a reopen goes on with the
        // sums of the readable ones.
        if (!digest(k, &d, &why) && !reopen) {
            Recorded x = fail(Outcome::Unreadable);
            x.why = why;
            return x;
        }
        if (!reopen && d.rows == 0) return fail(Outcome::NoRows);

        Event& e = out.event;
        e.period = k;
        e.action = reopen ? kReopen : kClose;
        e.database_user = database_user();
        e.user = runlog::os_user();
        e.host = runlog::this_host();
        e.pid = ::getpid();
        e.version = program_version();
        // A reopen repeats the invoice of the close it undoes and ignores the one in the request.
        // last is set here, because a reopen of a period that is not closed has already returned.
        e.invoice = reopen ? last->invoice : r.invoice;
        e.note = r.note;
        e.digest = d;
        e.id = next_id();
        // The id is checked, not clamped like the figures below: a clamped id would no longer be
        // unique.
        if (e.id <= 0 || e.id > std::numeric_limits<int32_t>::max())
            throw std::runtime_error(_("no id left for the row of the close"));
        e.at = runlog::now();
        // newest() left the last row it read in this record, so it is emptied before the new
        // values go in.
        LCVCIERRE.clear();
        LCVCIERRE.ID = static_cast<int32_t>(e.id);
        LCVCIERRE.CONVENIO = k.convenio;
        LCVCIERRE.ANO = k.year;
        LCVCIERRE.MES = k.month;
        LCVCIERRE.PERIODO = k.period;
        LCVCIERRE.ACCION = e.action;
        LCVCIERRE.FECHA = e.at;
        LCVCIERRE.USUARIO_BD = e.database_user;
        LCVCIERRE.USUARIO = e.user;
        LCVCIERRE.EQUIPO = e.host;
        LCVCIERRE.PROCESO = long_of(e.pid);
        LCVCIERRE.VERSION = e.version;
        LCVCIERRE.FACTURA = e.invoice;
        LCVCIERRE.NOTA = e.note;
        LCVCIERRE.FILAS = long_of(d.rows);
        // Hundredths back to units: 12345 is stored as 123.45, which event_of() reads as 12345
        // again.
        LCVCIERRE.VALOR = static_cast<double>(d.value) / 100.0;
        LCVCIERRE.HORAS = static_cast<double>(d.hours) / 100.0;
        LCVCIERRE.SUMA = d.checksum;
        if (db::add(LCVCIERRE) != 0) throw Refused(db::error_code(), db::error_text());
        // What the row keeps of the texts (cut to their columns).
        e.invoice = LCVCIERRE.FACTURA.str();
        e.note = LCVCIERRE.NOTA.str();
        try {
            db::commit();
        } catch (const std::exception& x) {
            throw Refused(db::error_code(), x.what());
        }
        // For a reopen, hands back the close that was undone.
        if (reopen) out.existing = last;
        return out;
    } catch (...) {
        // Covers the exits by exception, a failed commit included; the refusals above have already
        // rolled back in fail().
        db::rollback_open();
        throw;
    }
}

}  // namespace liqcnv::invoice

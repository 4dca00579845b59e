// Data access: one interface over the SQLite and PostgreSQL backends.
//
// The host runtime's operations on a table's record buffer: run a statement whose rows arrive
// in the buffer (columns matched by name; by position for the generic result tables WDUM and
// WQBS), read the next row, fetch by key, add the buffer as a row, count rows. Every operation
// sets the error code and text of the last operation; a caller that must stop calls stop_db()
// with its tag. The connection is per thread, like the buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv::db {

// What open() does with a SQLite file that does not exist: Existing refuses it with
// NoDatabaseFile, so a mistyped path leaves no empty database behind; Create makes it (for the
// commands that build a database). A PostgreSQL database is never created. ReadOnly opens an
// existing database for reading only: the database refuses every write of the connection
// (SQLite opens the file read-only; on PostgreSQL every transaction is read-only), for a
// program that must change nothing whatever it is asked.
enum class OpenMode { Existing, Create, ReadOnly };

// The SQLite file open() was given does not exist (OpenMode::Existing); nothing was created.
struct NoDatabaseFile : std::runtime_error {
    explicit NoDatabaseFile(const std::string& file)
        : std::runtime_error("no database file " + file), path(file) {}
    std::string path;
};

// Opens the database: a file path, "sqlite:PATH" or a "postgresql://" URI.
// Throws NoDatabaseFile for a SQLite file that does not exist (unless mode is Create), else
// std::runtime_error with a message that never shows a password.
// Every failure of this layer that is thrown rather than returned as an error code is a
// std::runtime_error carrying the database's text (the fatal stop of a bad value is FatalStop).
void open(const std::string& url, OpenMode mode = OpenMode::Existing);
void close();
bool is_open();
// Whether the server ended the open connection or can no longer be reached (PostgreSQL; never
// on SQLite): nothing more can be done on it.
bool connection_lost();
// Opens the database again as open() last did, with the same mode and wait for locks, after its
// connection was lost: whatever the old one held (its transaction, session locks) went with
// it. Throws as open() does.
void reopen();

// A connection as a role that refused it (open_as): `password_checked` when the server asked
// for the password and turned it down (a wrong password, or no such role: the server does not
// say which); otherwise the server could not be reached, refused the role for another reason,
// or let it in without asking its password. The message never holds the password.
struct RoleRefused : std::runtime_error {
    RoleRefused(const std::string& message, bool checked)
        : std::runtime_error(message), password_checked(checked) {}
    bool password_checked;
};
// Opens the PostgreSQL database of `url` as `role` with `password`: the URL's host, port,
// database and other parameters, with its own user and password (if any) replaced. Each value
// reaches libpq on its own (keyword arrays), never pasted into a connection string, so nothing
// in the role or the password can add a parameter. The connection counts only when the server
// checked the password: one that pg_hba.conf lets in without asking (trust, peer) is refused
// too, since the password would then prove nothing. Once connected, libpq's copy of the password
// is cleared, so the connection cannot open another (no reading aside); the caller clears its
// own. Throws RoleRefused; std::runtime_error for a URL that is not PostgreSQL's.
void open_as(const std::string& url, const std::string& role, const std::string& password,
             OpenMode mode = OpenMode::ReadOnly);

// A connection taken from the thread that has it, to be made some thread's again later, one
// thread at a time: a server keeps one per signed-in reader and serves each page on whichever
// worker is free. Destroying it closes the connection (an open transaction is rolled back).
struct Held;
struct HeldClose {
    void operator()(Held* h) const noexcept;
};
using Connection = std::unique_ptr<Held, HeldClose>;
// This thread's open connection, with its prepared statements; the thread has none open after.
// Null when none is open. An open transaction is rolled back first.
Connection take();
// Makes `c` this thread's open connection (the one open before is closed); null closes it.
void give(Connection c);
Dialect dialect();
// How long a statement waits for a lock that another connection holds before it fails as
// locked. By default SQLite waits 60 s and PostgreSQL without limit.
void wait_for_locks(int milliseconds);
// Makes that wait the connection's in all: from now on its statements together wait for locks
// no longer than one of them may, so a run that waits at its start has only the rest of its
// wait left for what follows. SQLite counts every wait; on PostgreSQL, whose server waits, the
// waits for session locks are counted and each statement after one may wait only what is left.
// Where the wait has no limit, nothing changes.
void share_lock_wait();
// Leaves at least `milliseconds` of the shared wait for what follows, when less is left: for the
// run log's record of how a run ended, which the waits before it must not cost.
void spare_lock_wait(int milliseconds) noexcept;
// Whether the last operation failed because a lock that another connection holds outlasted the
// wait (SQLite: the database is busy or locked; PostgreSQL: lock_not_available).
bool lock_refused();
// The URL with its password masked, for messages: everything of the user information after
// the user's ":" up to the last "@" ("postgresql://u:***@host/db"), and the value of any
// "password=" parameter.
std::string redact(const std::string& url);
// A text about the database at url (a client library's message, an error that quotes the URL)
// with that password masked, also the part of it that libpq took for the host name.
std::string redact(const std::string& text, const std::string& url);

// Runs a statement on a table: for a query the rows become readable with next().
int run(const TableDesc& t, void* buffer, const Sql& s);
// The same for a query whose result grows with the data (the convenio's employees): its rows
// are streamed from the server in batches instead of arriving whole. On SQLite both stream.
int stream(const TableDesc& t, void* buffer, const Sql& s);
// The same for a query of tables the open transaction does not write (the employees' rows read
// ahead), where reading aside is allowed: on PostgreSQL it runs on a second connection of the
// same session parameters, so it need not wait for the rows on their way on the first, and the
// server reads while it stores them. It reads what it would read on the first connection, since
// every statement of such a transaction sees what is committed when it starts. Elsewhere, and
// for a query that names the table whose rows wait to be sent, it is run().
int run_aside(const TableDesc& t, void* buffer, const Sql& s);
// Whether run_aside goes to the second connection now.
bool reads_aside();
// Allows reading aside until the transaction ends: for a transaction that began with nothing of
// its own written to the tables read aside (the run's own). Only in READ COMMITTED, and asked
// with no rows on their way.
void allow_aside();
// 0 and the buffer filled with the next row; not 0 when no row is left.
int next(const TableDesc& t, void* buffer);

// A column of the row next() just read, as the database holds it, for a caller that must
// compare it as a statement of that database would: how it is stored, and its text as the
// database's own text operators (`||`) make it, neither cut to the column's width nor clipped.
// Valid until the next row. Null also for a column the statement did not read.
struct Stored {
    enum Kind { Null, Text, Number, Blob } kind = Null;
    std::string_view text;
};
Stored stored(const TableDesc& t, std::size_t column);
// Whether the database orders the texts of a column byte by byte, as std::string compares them
// (and so does a text the database's `||` joins from it): on SQLite a column of the BINARY
// collation, as the tables `liqcnv init` makes have; PostgreSQL orders texts by the database's
// collation.
bool orders_bytes(const TableDesc& t, const char* column);
// Fetch by the table's key, with the key values set in the buffer: 0 when found.
int fetch(const TableDesc& t, void* buffer);
// Inserts the buffer as a row; not 0 on failure, duplicate() tells a taken key.
int add(const TableDesc& t, void* buffer);
// A new key for a row whose key was found taken: the old key in, the new one out ("" gives up).
using Rekey = std::function<std::string(const std::string&)>;

// Adds the buffer as a row, perhaps later: on PostgreSQL, inside a transaction, rows travel to
// the server in batches (through COPY), and a statement that names the table, a keyed fetch or
// a count of it, a savepoint or the commit sends the rows kept first, so every read sees every
// row added before it. A row kept whose key turns out taken is given a new key by `rekey` and
// sent again; a row the database refuses stops the run with `tag` + code + " " + the text,
// which names the row. Where rows are not kept (SQLite, outside a transaction), this is add().
int add_batched(const TableDesc& t, void* buffer, const Rekey& rekey, std::string_view tag);
// The same for rows the caller has checked (their keys free, their values fitting the table's
// columns), of any table: on PostgreSQL, inside a transaction, they travel through COPY in
// batches whatever the table's key; nothing is renamed, and a row the database refuses stops
// with `tag` + code + " " + the text, which names the row. Elsewhere this is add().
int add_checked(const TableDesc& t, void* buffer, std::string_view tag);
// Starts sending the rows kept now and returns: the server stores them while the caller goes on
// computing; the next statement, of whatever table, waits for them (and stops the run there if
// one was refused). Where the caller is about to compute for a while without a statement.
void send_batched();
// Sends the rows kept now and waits for them (see add_batched).
void flush();

// A query's rows as the texts of their stored values, for a digest of what a table holds: each
// result column that is a column of `t`, in the result's order, gets the text of its stored value
// by the column's kind, none for NULL, so that both backends give the same texts of the same
// values: a text column its text byte for byte; REAL the shortest fixed decimal that reads back
// as the stored double (num(): "1234.5", "0.1", 0 for both zeros); LONG, SHORT and BYTE their
// decimal digits; a date YYYY-MM-DD. A value that does not read as its column's kind (a database
// another program made) keeps the text the database gives of it. `row` is called with each row's
// texts. Within a transaction the rows are streamed. Returns 0, or not 0 with the error set when
// the database refuses (as run()).
using StoredTexts = std::vector<std::optional<std::string>>;
int scan(const TableDesc& t, const Sql& s, const std::function<void(const StoredTexts&)>& row);

// Number of rows of the table (-1 on error).
int64_t records(const TableDesc& t);

template <class R>
int run(R& buf, const Sql& s) {
    return run(desc<R>(), &buf, s);
}
template <class R>
int run_aside(R& buf, const Sql& s) {
    return run_aside(desc<R>(), &buf, s);
}
template <class R>
int stream(R& buf, const Sql& s) {
    return stream(desc<R>(), &buf, s);
}
template <class R>
int next(R& buf) {
    return next(desc<R>(), &buf);
}
template <class R>
int fetch(R& buf) {
    return fetch(desc<R>(), &buf);
}
template <class R>
int add(R& buf) {
    return add(desc<R>(), &buf);
}
template <class R>
int64_t records(R&) {
    return records(desc<R>());
}

// Rows changed by the last statement without rows that run() executed (a deletion).
int64_t changes();

// Error of the last operation: 0 / "" on success. next() at the end of the rows is a success,
// so a loop that ends can tell the last row from a failed read.
int error();
std::string error_code();
std::string error_text();
bool duplicate();

// Transactions. A run is one transaction; lock_run() keeps two runs of the same key apart
// (SQLite: the write lock taken by begin(); PostgreSQL: a transaction-scoped advisory lock).
// A failure throws std::runtime_error with the database's text (error_code() holds its code).
void begin();
// A transaction that only reads: every statement of it sees the database as it was at its first
// read (SQLite: a deferred transaction, whose shared lock keeps writers from committing until
// it ends; PostgreSQL: repeatable read, read-only), so the readings of one page agree with each
// other while a run commits beside them. Ended by rollback().
void begin_read();
void commit();
// Runs `f` once, inside the next transaction that commits, as its last statements before the
// commit (the rows kept sent first); nullptr forgets it. For what must be kept with the
// transaction's rows or not at all: the run log's record of the run that commits them. A
// transaction rolled back leaves it for the next one.
void before_commit(std::function<void()> f);
void rollback();
bool in_transaction();
void lock_run(const std::string& key);
// Rolls back the open transaction, if there is one, on the way out of a failure: a connection
// gone meanwhile is no further failure (the server drops the transaction itself).
void rollback_open() noexcept;

// Session locks: held by the connection across transactions until unlocked or the connection
// ends (a killed process's end too), so another connection can tell that a run is still going.
// PostgreSQL's advisory locks of one 64-bit key; SQLite has none (taking one succeeds, and
// none is ever seen). lock_session() waits for a lock another session holds (up to the wait
// for locks) when `wait`, and otherwise returns false at once; it throws std::runtime_error
// with the database's text (error_code() holds its code) when the wait runs out.
bool lock_session(int64_t key, bool wait);
void unlock_session(int64_t key);
// The database's id of this connection's session (PostgreSQL's backend process id; 0 on SQLite).
int64_t session_id();
// Every session lock of the database, held (`granted`) or waited for, with its session.
struct SessionLock {
    int64_t key = 0;
    int64_t session = 0;
    bool granted = false;
};
std::vector<SessionLock> session_locks();

// Runs `statements` (a statement whose refusal the run tolerates, and the reading of its rows)
// under a savepoint of the open transaction: PostgreSQL aborts the whole transaction on a
// refused statement and would refuse every later one. When `statements` returns not 0 (the
// refusal), the transaction is rolled back to the savepoint and goes on; otherwise the
// savepoint is released. Returns what `statements` returned, with the error code and text of
// the refusal kept for the caller. Outside a transaction `statements` just runs. A savepoint
// that cannot be taken, released or rolled back to stops the run ("SAVEPOINT <code> <text>"):
// the transaction is no longer the run's.
int tolerated(const std::function<int()>& statements);
// The last of `count` values (count >= 1) taken from the database sequence `name`; the ones
// before it are dropped. Taking a value never waits for another transaction and is never
// rolled back. -1 with no error where the database has no sequences (SQLite); -1 with the error
// set when the database refuses.
int64_t sequence_next(const char* name, int64_t count = 1);
// The sequence movement keys draw their seconds from (PostgreSQL; created with the schema).
inline constexpr const char* kKeySeconds = "MLCCNS_SEGUNDOS";
// The sequence the run log's ids come from (PostgreSQL; created with the log).
inline constexpr const char* kRunIds = "LCVRUN_ID";
// The sequence the ids of the closes of invoiced periods come from (PostgreSQL).
inline constexpr const char* kCloseIds = "LCVCIERRE_ID";

// Plain statements without rows (schema); throws std::runtime_error on failure.
void exec(const std::string& text);
bool table_exists(const char* name);
// What this thread has asked of its databases: statements run (queries, keyed fetches,
// counts, deletions; not inserts), rows added, and exchanges with the server of the open
// connection (0 on SQLite, which runs in the process).
struct Counters {
    std::size_t statements = 0;
    std::size_t inserts = 0;
    std::size_t round_trips = 0;
};
Counters counters();

// Number of statements prepared by the cache of this connection.
std::size_t prepared_count();

// Creates every table, index and sequence that is missing (idempotent). SQLite's tables are
// STRICT.
void create_schema();
// Tables of the dictionary (and on PostgreSQL the key sequence) that the database lacks and a
// run needs: optional tables (the run log) are not among them.
std::vector<std::string> missing_tables();
// DDL of every table, index and sequence for a dialect.
std::vector<std::string> schema_ddl(Dialect d);

}  // namespace liqcnv::db

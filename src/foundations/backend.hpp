// The backend interface behind db.hpp: statements with bound parameters and row cursors.
// Backends report failures by throwing DbError; the db layer turns them into error codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/db.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv::db {

// A failure reported by the database: its code (SQLite's result code, PostgreSQL's SQLSTATE)
// and text. A standard exception, so that a caller that lets one through still has a message.
struct DbError : std::runtime_error {
    std::string code;
    std::string text;
    bool duplicate = false;
    DbError(std::string c, std::string t, bool dup = false)
        : std::runtime_error(t), code(std::move(c)), text(std::move(t)), duplicate(dup) {}
};

// A value bound to an insert or a keyed fetch.
struct Param {
    enum Kind { Null, Text, Real, Int } kind = Null;
    std::string s;
    double d = 0;
    int64_t i = 0;
};

// A column's value as the cursor holds it, read with one call: a row of a wide table is
// dozens of columns, and the run reads tens of them per billed row.
struct Value {
    enum Kind : uint8_t { Null, Text, Real, Integer, Other } kind = Null;
    std::string_view text;  // Text: valid until the next step
    double real = 0;
    int64_t integer = 0;
};

class Cursor {
  public:
    virtual ~Cursor() = default;
    // The column as the database stores it and makes it a text in its own operators (db.hpp).
    virtual Stored stored(int i) {
        Stored s;
        if (view(i, &s.text)) s.kind = Stored::Text;
        return s;
    }
    // The column's value; Other for what needs the slower accessors below (a blob).
    virtual Value value(int i) {
        Value v;
        if (view(i, &v.text)) v.kind = Value::Text;
        return v;
    }
    virtual bool step() = 0;  // false when no row is left
    virtual int columns() = 0;
    virtual std::string name(int i) = 0;
    virtual bool null(int i) = 0;
    virtual std::string text(int i) = 0;
    // The same text without a copy, valid until the next step (what the record buffers read);
    // false for NULL.
    virtual bool view(int i, std::string_view* v) {
        if (null(i)) return false;
        scratch_ = text(i);
        *v = scratch_;
        return true;
    }
    // The column's value as a number; false when the stored value is not one as a whole (text
    // such as "1234,5" or "12abc", a blob, NaN or an infinity): the caller never sees a guess.
    virtual bool real(int i, double* v) = 0;
    // The same for a whole number.
    virtual bool integer(int i, int64_t* v) = 0;
    // The stored value as a message quotes it.
    virtual std::string shown(int i) { return null(i) ? "NULL" : "'" + text(i) + "'"; }

  private:
    std::string scratch_;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual Dialect dialect() const = 0;
    // A statement that may return rows; `slot` names the cursor (one per table).
    virtual std::unique_ptr<Cursor> query(const std::string& text, const std::vector<Param>& params,
                                          const std::string& slot) = 0;
    // A statement without rows; returns the rows affected.
    virtual int64_t execute(const std::string& text, const std::vector<Param>& params) = 0;
    // Inserts the row in a record buffer, bound from its fields as they are; a taken unique key
    // is a DbError with duplicate set.
    virtual void insert_row(const TableDesc& t, const void* buffer) = 0;
    // "c1, c2, ...": the table's columns in buffer order. Every statement that adds rows names
    // them, so a column another program added to the table (with a default, or nullable) takes
    // its default, and one the table lacks is refused by its name.
    static std::string column_list(const TableDesc& t);
    // "INSERT INTO T (c1, ...) VALUES (<mark>1, ...)": every column in buffer order.
    static std::string insert_text(const TableDesc& t, const char* mark);
    // Rows kept to be sent later, in batches: true when the backend keeps the row (PostgreSQL
    // inside a transaction, for a table whose first column is its key, or any table's rows when
    // `checked`: rows whose keys the caller knows are free). The rows of one table at a time;
    // start_later() sends them while the caller goes on computing, and until settle() the
    // connection is the sender's: the caller settles before any other statement. settle() waits
    // for them, renaming with `rekey` the keys found taken and sending those rows again (never
    // checked rows'); a refused row throws, naming the row. drop_later() forgets them, sent or
    // not.
    virtual bool add_later(const TableDesc&, const void*, bool /*checked*/) { return false; }
    virtual std::size_t later_rows() const { return 0; }
    virtual const TableDesc* later_table() const { return nullptr; }
    virtual void start_later() {}
    virtual bool sending() const { return false; }
    virtual void settle(const Rekey&) {}
    virtual void drop_later() {}
    // A second connection to the same database, for queries that need not wait for this one
    // (reads aside, db.hpp); none where the backend has no use for one.
    virtual std::unique_ptr<Backend> open_aside() { return nullptr; }
    // Whether every statement of the open transaction sees what is committed when it starts.
    virtual bool reads_committed() { return false; }
    // Whether a column's texts are ordered byte by byte (db::orders_bytes). Asked while rows may
    // be on their way: it must not use a connection that is busy sending them.
    virtual bool orders_bytes(const std::string& /*table*/, const std::string& /*column*/) {
        return false;
    }
    // Exchanges with the server so far (0 for an embedded database).
    virtual std::size_t round_trips() const { return 0; }
    virtual void begin() = 0;
    virtual void begin_read() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void lock(const std::string& key) = 0;
    // Savepoints inside the open transaction; rolling back to one keeps it.
    virtual void savepoint(const std::string& name) = 0;
    virtual void release_savepoint(const std::string& name) = 0;
    virtual void rollback_to_savepoint(const std::string& name) = 0;
    virtual void wait_for_locks(int milliseconds) = 0;
    // The wait for locks shared by the connection's statements, and more of it (db.hpp).
    virtual void share_lock_wait() = 0;
    virtual void spare_lock_wait(int milliseconds) = 0;
    // Whether an error code of this database is a lock's that outlasted the wait.
    virtual bool lock_refusal(const std::string& code) const = 0;
    // False once the connection is gone (the server ended it).
    virtual bool connected() const { return true; }
    // The last of `count` values of a sequence; -1 where there are none.
    virtual int64_t sequence(const std::string& name, int64_t count) = 0;
    // The same from values taken earlier, without the connection (which rows on their way may
    // hold): false when fewer than `count` are left.
    virtual bool taken_ahead(const std::string&, int64_t, int64_t*) { return false; }
    // Session-level locks (PostgreSQL's advisory locks, held until released or the connection
    // ends); where the database has none they are always taken and never seen.
    virtual bool session_lock(int64_t /*key*/, bool /*wait*/) { return true; }
    virtual void session_unlock(int64_t /*key*/) {}
    virtual int64_t session() const { return 0; }
    virtual std::vector<SessionLock> session_locks() { return {}; }
    virtual bool table_exists(const std::string& name) = 0;
    virtual std::size_t prepared() const = 0;
};

// Without create a file that does not exist is refused with NoDatabaseFile. A read-only
// connection is refused every write by the database itself.
std::unique_ptr<Backend> open_sqlite(const std::string& path, bool create, bool read_only);
std::unique_ptr<Backend> open_postgres(const std::string& uri, bool read_only);
// The database of `uri` as another role (db::open_as); throws RoleRefused.
std::unique_ptr<Backend> open_postgres_as(const std::string& uri, const std::string& role,
                                          const std::string& password, bool read_only);

}  // namespace liqcnv::db

// Data access: one interface over the SQLite and PostgreSQL backends.
//
// The host runtime's operations on a table's record buffer: run a statement whose rows arrive
// in the buffer (columns matched by name; by position for the generic result tables WDUM and
// WQBS), read the next row, fetch by key, add the buffer as a row, count rows. Every operation
// sets the error code and text of the last operation; a caller that must stop calls stop_db()
// with its tag. The connection is per thread, like the buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv::db {

// Opens the database: a file path, "sqlite:PATH" or a "postgresql://" URI.
// Throws std::runtime_error with a message that never shows a password.
void open(const std::string& url);
void close();
bool is_open();
Dialect dialect();
// The URL with any password masked, for messages.
std::string redact(const std::string& url);

// Runs a statement on a table: for a query the rows become readable with next().
int run(const TableDesc& t, void* buffer, const Sql& s);
// The same for a query whose result grows with the data (the convenio's employees): its rows
// are streamed from the server in batches instead of arriving whole. On SQLite both stream.
int stream(const TableDesc& t, void* buffer, const Sql& s);
// 0 and the buffer filled with the next row; not 0 when no row is left.
int next(const TableDesc& t, void* buffer);
// Fetch by the table's key, with the key values set in the buffer: 0 when found.
int fetch(const TableDesc& t, void* buffer);
// Inserts the buffer as a row; not 0 on failure, duplicate() tells a taken key.
int add(const TableDesc& t, void* buffer);
// Number of rows of the table (-1 on error).
int64_t records(const TableDesc& t);

template <class R>
int run(R& buf, const Sql& s) {
    return run(desc<R>(), &buf, s);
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

// Error of the last operation: 0 / "" on success. next() at the end of the rows is a success,
// so a loop that ends can tell the last row from a failed read.
int error();
std::string error_code();
std::string error_text();
bool duplicate();

// Transactions. A run is one transaction; lock_run() keeps two runs of the same key apart
// (SQLite: the write lock taken by begin(); PostgreSQL: a transaction-scoped advisory lock).
void begin();
void commit();
void rollback();
bool in_transaction();
void lock_run(const std::string& key);

// The last of `count` values (count >= 1) taken from the database sequence `name`; the ones
// before it are dropped. Taking a value never waits for another transaction and is never
// rolled back. -1 with no error where the database has no sequences (SQLite); -1 with the error
// set when the database refuses.
int64_t sequence_next(const char* name, int64_t count = 1);
// The sequence movement keys draw their seconds from (PostgreSQL; created with the schema).
inline constexpr const char* kKeySeconds = "MLCCNS_SEGUNDOS";

// Plain statements without rows (schema); throws std::runtime_error on failure.
void exec(const std::string& text);
bool table_exists(const char* name);
// Number of statements prepared by the cache of this connection.
std::size_t prepared_count();

// Creates every table, index and sequence that is missing (idempotent).
void create_schema();
// Tables of the dictionary (and on PostgreSQL the key sequence) that the database lacks.
std::vector<std::string> missing_tables();
// DDL of every table, index and sequence for a dialect.
std::vector<std::string> schema_ddl(Dialect d);

}  // namespace liqcnv::db

// The backend interface behind db.hpp: statements with bound parameters and row cursors.
// Backends report failures by throwing DbError; the db layer turns them into error codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "liqcnv/sql.hpp"

namespace liqcnv::db {

struct DbError {
    std::string code;
    std::string text;
    bool duplicate = false;
};

// A value bound to an insert or a keyed fetch.
struct Param {
    enum Kind { Null, Text, Real, Int } kind = Null;
    std::string s;
    double d = 0;
    int64_t i = 0;
};

class Cursor {
  public:
    virtual ~Cursor() = default;
    virtual bool step() = 0;  // false when no row is left
    virtual int columns() = 0;
    virtual std::string name(int i) = 0;
    virtual bool null(int i) = 0;
    virtual std::string text(int i) = 0;
    virtual double real(int i) = 0;
    virtual int64_t integer(int i) = 0;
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
    // An insert that reports a taken unique key as a DbError with duplicate set.
    virtual void insert(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<Param>& values) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void lock(const std::string& key) = 0;
    // The last of `count` values of a sequence; -1 where there are none.
    virtual int64_t sequence(const std::string& name, int64_t count) = 0;
    virtual bool table_exists(const std::string& name) = 0;
    virtual std::size_t prepared() const = 0;
};

std::unique_ptr<Backend> open_sqlite(const std::string& path);
std::unique_ptr<Backend> open_postgres(const std::string& uri);

}  // namespace liqcnv::db

// The statements of `liqcnv init`: every table of tables.def with its column types, keys and
// indexes, and PostgreSQL's sequences, in the dialect of the backend.
#include <map>
#include <string>
#include <vector>

#include "liqcnv/db.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv::db {

namespace {

// Column types of the tables `init` creates. Numbers are NOT NULL (a missing number is no
// amount), and SQLite's tables are STRICT so that a text that is no number is refused when it is
// written; dates there are ISO text, which STRICT does not check, so a CHECK takes only real
// dates of the calendar that the reading accepts.
std::string type_of(const ColumnDesc& c, Dialect d) {
    bool pg = d == Dialect::PostgreSQL;
    switch (c.kind) {
        case Kind::Text:
            return pg ? "VARCHAR(" + std::to_string(c.width) + ") DEFAULT ''" : "TEXT DEFAULT ''";
        case Kind::Real:
            return pg ? "DOUBLE PRECISION NOT NULL DEFAULT 0" : "REAL NOT NULL DEFAULT 0";
        case Kind::Long:
            return "INTEGER NOT NULL DEFAULT 0";
        case Kind::Short:
            return pg ? "SMALLINT NOT NULL DEFAULT 0"
                      : "INTEGER NOT NULL DEFAULT 0 CHECK (" + std::string(c.name) +
                            " BETWEEN -32768 AND 32767)";
        case Kind::Byte:
            return pg ? "SMALLINT NOT NULL DEFAULT 0 CHECK (" + std::string(c.name) +
                            " BETWEEN 0 AND 255)"
                      : "INTEGER NOT NULL DEFAULT 0 CHECK (" + std::string(c.name) +
                            " BETWEEN 0 AND 255)";
        case Kind::Date:
            if (pg) return "DATE";
            // date() keeps "2023-02-30" as given; a modifier makes it normalise the day.
            return "TEXT CHECK (" + std::string(c.name) + " IS NULL OR (date(" + c.name +
                   ", '+0 days') IS " + c.name + " AND " + c.name + " >= '1801-01-01'))";
    }
    return "";
}

}  // namespace

std::vector<std::string> schema_ddl(Dialect d) {
    std::vector<std::string> out;
    std::size_t n = 0;
    auto tables = all_tables(&n);
    for (std::size_t i = 0; i < n; ++i) {
        const TableDesc& t = *tables[i];
        std::string s = std::string("CREATE TABLE IF NOT EXISTS ") + t.name + " (";
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            if (k) s += ", ";
            s += std::string(t.columns[k].name) + " " + type_of(t.columns[k], d);
        }
        auto keys = split_list(t.key);
        if (t.unique && !keys.empty()) s += std::string(", PRIMARY KEY (") + t.key + ")";
        s += d == Dialect::SQLite ? ") STRICT" : ")";
        out.push_back(s);
        if (!t.unique && !keys.empty())
            out.push_back(std::string("CREATE INDEX IF NOT EXISTS ix_") + t.name + "_key ON " +
                          t.name + " (" + t.key + ")");
    }
    std::size_t ni = 0;
    auto idx = all_indexes(&ni);
    std::map<std::string, int> seq;
    for (std::size_t i = 0; i < ni; ++i) {
        int k = ++seq[idx[i].table];
        out.push_back(std::string("CREATE INDEX IF NOT EXISTS ix_") + idx[i].table + "_" +
                      std::to_string(k) + " ON " + idx[i].table + " (" + idx[i].columns + ")");
    }
    if (d == Dialect::PostgreSQL) {
        out.push_back(std::string("CREATE SEQUENCE IF NOT EXISTS ") + kKeySeconds);
        out.push_back(std::string("CREATE SEQUENCE IF NOT EXISTS ") + kRunIds);
        out.push_back(std::string("CREATE SEQUENCE IF NOT EXISTS ") + kCloseIds);
    }
    return out;
}

}  // namespace liqcnv::db

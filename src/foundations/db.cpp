// The data access layer: binds result columns to record buffers and keeps one cursor per table.
#include "liqcnv/db.hpp"

#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "backend.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"

namespace liqcnv::db {

namespace {

struct Binding {
    std::vector<int> col;  // result column -> table column, -1 = not in the table
};

struct TableCursor {
    std::unique_ptr<Cursor> cur;
    Binding bind;
};

struct Conn {
    std::unique_ptr<Backend> be;
    std::map<const TableDesc*, TableCursor> cursors;
    bool in_tx = false;
    int err = 0;
    std::string code, text;
    bool dup = false;
};

thread_local Conn g;

Backend& be() {
    if (!g.be) throw std::runtime_error("no database is open");
    return *g.be;
}

void ok() {
    g.err = 0;
    g.code.clear();
    g.text.clear();
    g.dup = false;
}

int fail(const DbError& e) {
    g.err = 1;
    g.code = e.code.empty() ? "1" : e.code;
    g.text = e.text;
    g.dup = e.duplicate;
    return g.err;
}

bool ieq(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Generic result tables take their columns by position, every other table by name.
bool positional(const TableDesc& t) {
    return std::strcmp(t.name, "WDUM") == 0 || std::strcmp(t.name, "WQBS") == 0;
}

Binding bind_columns(const TableDesc& t, Cursor& c) {
    Binding b;
    int n = c.columns();
    b.col.assign(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        if (positional(t)) {
            if (i < static_cast<int>(t.ncolumns)) b.col[static_cast<std::size_t>(i)] = i;
            continue;
        }
        std::string nm = c.name(i);
        for (std::size_t k = 0; k < t.ncolumns; ++k)
            if (ieq(nm, t.columns[k].name)) {
                b.col[static_cast<std::size_t>(i)] = static_cast<int>(k);
                break;
            }
    }
    return b;
}

void store(const TableDesc& t, const ColumnDesc& c, void* buf, Cursor& cur, int i) {
    void* f = c.field(buf);
    bool null = cur.null(i);
    switch (c.kind) {
        case Kind::Text:
            static_cast<TextField*>(f)->assign(null ? std::string() : cur.text(i), c.width);
            break;
        case Kind::Real:
            *static_cast<double*>(f) = null ? 0.0 : cur.real(i);
            break;
        case Kind::Long:
            *static_cast<int32_t*>(f) = null ? 0 : static_cast<int32_t>(cur.integer(i));
            break;
        case Kind::Short:
            *static_cast<int16_t*>(f) = null ? 0 : static_cast<int16_t>(cur.integer(i));
            break;
        case Kind::Byte:
            *static_cast<uint8_t*>(f) = null ? 0 : static_cast<uint8_t>(cur.integer(i));
            break;
        case Kind::Date: {
            Date d = 0;
            if (!null) {
                bool good = true;
                std::string s = cur.text(i);
                d = from_iso(s, &good);
                if (!good)
                    STOP(std::string(t.name) + "." + c.name + " holds '" + s +
                         "', which is not a date");
            }
            *static_cast<Date*>(f) = d;
            break;
        }
    }
}

void fill(const TableDesc& t, void* buf, Cursor& cur, const Binding& b) {
    static_cast<void>(0);
    for (std::size_t i = 0; i < b.col.size(); ++i)
        if (b.col[i] >= 0)
            store(t, t.columns[static_cast<std::size_t>(b.col[i])], buf, cur, static_cast<int>(i));
}

Param param_of(const ColumnDesc& c, void* buf) {
    void* f = c.field(buf);
    Param p;
    switch (c.kind) {
        case Kind::Text:
            p.kind = Param::Text;
            p.s = static_cast<TextField*>(f)->v;
            break;
        case Kind::Real:
            p.kind = Param::Real;
            p.d = *static_cast<double*>(f);
            break;
        case Kind::Long:
            p.kind = Param::Int;
            p.i = *static_cast<int32_t*>(f);
            break;
        case Kind::Short:
            p.kind = Param::Int;
            p.i = *static_cast<int16_t*>(f);
            break;
        case Kind::Byte:
            p.kind = Param::Int;
            p.i = *static_cast<uint8_t*>(f);
            break;
        case Kind::Date: {
            Date d = *static_cast<Date*>(f);
            if (d > 0) {
                p.kind = Param::Text;
                p.s = to_iso(d);
            }
            break;
        }
    }
    return p;
}

std::vector<std::string> split(const char* list) {
    std::vector<std::string> r;
    std::string cur;
    for (const char* p = list; *p; ++p) {
        if (*p == ',') {
            r.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) r.push_back(cur);
    return r;
}

const ColumnDesc* column(const TableDesc& t, const std::string& name) {
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        if (name == t.columns[k].name) return &t.columns[k];
    return nullptr;
}

std::string ph(int n) {
    return (g.be->dialect() == Dialect::PostgreSQL ? "$" : "?") + std::to_string(n);
}

std::string type_of(const ColumnDesc& c, Dialect d) {
    bool pg = d == Dialect::PostgreSQL;
    switch (c.kind) {
        case Kind::Text:
            return pg ? "VARCHAR(" + std::to_string(c.width) + ") DEFAULT ''" : "TEXT DEFAULT ''";
        case Kind::Real:
            return pg ? "DOUBLE PRECISION DEFAULT 0" : "REAL DEFAULT 0";
        case Kind::Long:
            return pg ? "INTEGER DEFAULT 0" : "INTEGER DEFAULT 0";
        case Kind::Short:
            return pg ? "SMALLINT DEFAULT 0" : "INTEGER DEFAULT 0";
        case Kind::Byte:
            return pg ? "SMALLINT DEFAULT 0" : "INTEGER DEFAULT 0";
        case Kind::Date:
            return pg ? "DATE" : "TEXT";  // ISO text in SQLite
    }
    return "";
}

// Statements that return rows get a cursor; deletions and the like are executed.
bool is_query(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t\r\n(");
    if (i == std::string::npos) return false;
    std::string head = upper(std::string_view(text).substr(i, 6));
    return head == "SELECT" || head.rfind("WITH", 0) == 0;
}

}  // namespace

std::string redact(const std::string& url) {
    // scheme://user:password@host -> scheme://user:***@host; also password=... parameters.
    std::string r = url;
    auto scheme = r.find("://");
    if (scheme != std::string::npos) {
        auto at = r.find('@', scheme + 3);
        auto colon = r.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            r.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t p = 0; (p = r.find("password=", p)) != std::string::npos;) {
        std::size_t s = p + 9, e = r.find_first_of("& ", s);
        r.replace(s, (e == std::string::npos ? r.size() : e) - s, "***");
        p = s;
    }
    return r;
}

void open(const std::string& url) {
    close();
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        g.be = open_postgres(url);
    else if (url.rfind("sqlite:", 0) == 0)
        g.be = open_sqlite(url.substr(7));
    else
        g.be = open_sqlite(url);
    ok();
}

void close() {
    g.cursors.clear();
    if (g.be && g.in_tx) {
        try {
            g.be->rollback();
        } catch (...) {
        }
    }
    g.in_tx = false;
    g.be.reset();
}

bool is_open() {
    return static_cast<bool>(g.be);
}
Dialect dialect() {
    return be().dialect();
}

namespace {

int run_statement(const TableDesc& t, const Sql& s, bool streamed) {
    auto& slot = g.cursors[&t];
    slot.cur.reset();  // the table's earlier result ends here
    std::vector<Param> ps;
    for (auto& v : s.params()) {
        Param p;
        p.kind = Param::Text;
        p.s = v;
        ps.push_back(std::move(p));
    }
    std::string text = s.text(be().dialect());
    try {
        if (!is_query(text)) {
            be().execute(text, ps);
            ok();
            return 0;
        }
        slot.cur = be().query(text, ps, streamed ? t.name : "");
        slot.bind = bind_columns(t, *slot.cur);
    } catch (const DbError& e) {
        slot.cur.reset();
        return fail(e);
    }
    ok();
    return 0;
}

}  // namespace

int run(const TableDesc& t, void* /*buffer*/, const Sql& s) { return run_statement(t, s, false); }

int stream(const TableDesc& t, void* /*buffer*/, const Sql& s) {
    return run_statement(t, s, true);
}

int next(const TableDesc& t, void* buffer) {
    auto it = g.cursors.find(&t);
    if (it == g.cursors.end() || !it->second.cur) {
        ok();
        return 1;
    }
    try {
        if (!it->second.cur->step()) {
            it->second.cur.reset();
            ok();  // the end of the rows is no error: a failed read is one
            return 1;
        }
    } catch (const DbError& e) {
        it->second.cur.reset();
        return fail(e);
    }
    fill(t, buffer, *it->second.cur, it->second.bind);
    return 0;
}

int fetch(const TableDesc& t, void* buffer) {
    auto keys = split(t.key);
    if (keys.empty()) {
        g.err = 1;
        g.code = "1";
        g.text = std::string("table ") + t.name + " has no key";
        return g.err;
    }
    std::string q = std::string("SELECT * FROM ") + t.name + " WHERE ";
    std::vector<Param> ps;
    int n = 0;
    for (auto& k : keys) {
        const ColumnDesc* c = column(t, k);
        if (n) q += " AND ";
        q += k + " = " + ph(++n);
        ps.push_back(param_of(*c, buffer));
    }
    try {
        auto cur = be().query(q, ps, "");
        if (!cur->step()) {
            g.err = 1;
            g.code = "35";  // record not found
            g.text = "record not found";
            return g.err;
        }
        Binding b = bind_columns(t, *cur);
        fill(t, buffer, *cur, b);
    } catch (const DbError& e) {
        return fail(e);
    }
    ok();
    return 0;
}

int add(const TableDesc& t, void* buffer) {
    std::vector<std::string> cols;
    std::vector<Param> vals;
    for (std::size_t k = 0; k < t.ncolumns; ++k) {
        cols.emplace_back(t.columns[k].name);
        vals.push_back(param_of(t.columns[k], buffer));
    }
    try {
        be().insert(t.name, cols, vals);
    } catch (const DbError& e) {
        return fail(e);
    }
    ok();
    return 0;
}

int64_t records(const TableDesc& t) {
    try {
        auto cur = be().query(std::string("SELECT COUNT(*) FROM ") + t.name, {}, "");
        int64_t n = cur->step() ? cur->integer(0) : 0;
        ok();
        return n;
    } catch (const DbError& e) {
        fail(e);
        return -1;
    }
}

int error() {
    return g.err;
}
std::string error_code() {
    return g.code;
}
std::string error_text() {
    return g.text;
}
bool duplicate() {
    return g.dup;
}

// Transaction statements report failures as std::runtime_error, like exec().
template <class F>
void tx_step(const char* what, F f) {
    try {
        f();
    } catch (const DbError& e) {
        fail(e);
        throw std::runtime_error(std::string(what) + " " + e.code + " " + e.text);
    }
    ok();
}

void begin() {
    g.cursors.clear();
    tx_step("BEGIN", [] { be().begin(); });
    g.in_tx = true;
}

void commit() {
    g.cursors.clear();
    g.in_tx = false;
    tx_step("COMMIT", [] { be().commit(); });
}

void rollback() {
    g.cursors.clear();
    if (!g.be) return;
    g.in_tx = false;
    tx_step("ROLLBACK", [] { be().rollback(); });
}

bool in_transaction() {
    return g.in_tx;
}

void lock_run(const std::string& key) {
    try {
        be().lock(key);
    } catch (const DbError& e) {
        throw std::runtime_error("cannot take the run lock: " + e.text);
    }
}

int64_t sequence_next(const char* name, int64_t count) {
    try {
        int64_t v = be().sequence(name, count < 1 ? 1 : count);
        ok();
        return v;
    } catch (const DbError& e) {
        fail(e);
        return -1;
    }
}

void exec(const std::string& text) {
    try {
        be().execute(text, {});
    } catch (const DbError& e) {
        throw std::runtime_error(e.text + " in: " + text);
    }
}

bool table_exists(const char* name) {
    return be().table_exists(name);
}
std::size_t prepared_count() {
    return be().prepared();
}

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
        auto keys = split(t.key);
        if (t.unique && !keys.empty()) s += std::string(", PRIMARY KEY (") + t.key + ")";
        s += ")";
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
    if (d == Dialect::PostgreSQL)
        out.push_back(std::string("CREATE SEQUENCE IF NOT EXISTS ") + kKeySeconds);
    return out;
}

void create_schema() {
    for (auto& s : schema_ddl(dialect())) exec(s);
}

std::vector<std::string> missing_tables() {
    std::vector<std::string> r;
    std::size_t n = 0;
    auto tables = all_tables(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (!table_exists(tables[i]->name)) r.emplace_back(tables[i]->name);
    if (dialect() == Dialect::PostgreSQL && !table_exists(kKeySeconds)) r.emplace_back(kKeySeconds);
    return r;
}

}  // namespace liqcnv::db

namespace liqcnv {

void STOP(const std::string& text) {
    throw FatalStop(text);
}

void stop_db(std::string_view tag) {
    STOP(std::string(tag) + db::error_code() + " " + db::error_text());
}

}  // namespace liqcnv

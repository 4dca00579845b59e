// PostgreSQL backend (libpq), the server backend.
//
// Statements are prepared once per text and connection. Inside a transaction a query runs as a
// server-side cursor (one per table) read in batches, so a long result, such as the convenio's
// employees, streams instead of arriving whole; outside one the result is read at once.
// A taken key is reported through INSERT ... ON CONFLICT DO NOTHING, because a failed insert
// would abort the run's transaction.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "backend.hpp"
#include "liqcnv/decimal.hpp"

namespace liqcnv::db {

namespace {

constexpr int kBatch = 256;

// libpq's texts may run over several lines ("...failed: Connection refused\n\tIs the server
// running..."); a message is one line.
std::string one_line(std::string m) {
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    std::string r;
    for (char ch : m) {
        if (ch == '\n' || ch == '\t') {
            if (!r.empty() && r.back() != ' ') r += ' ';
        } else {
            r += ch;
        }
    }
    return r;
}

DbError error_of(PGconn* c, PGresult* r) {
    const char* st = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    return DbError(st ? st : "08000", one_line((m && *m) ? m : PQerrorMessage(c)));
}

struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* x) : r(x) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

class PgBackend;

class PgCursor : public Cursor {
  public:
    PgCursor(PgBackend* be, PGresult* first, std::string cursor)
        : be_(be), res_(first), cursor_(std::move(cursor)), fetched_(!cursor_.empty()) {}
    ~PgCursor() override;
    bool step() override;
    int columns() override { return PQnfields(res_); }
    std::string name(int i) override { return PQfname(res_, i); }
    bool null(int i) override { return PQgetisnull(res_, row_, i); }
    std::string text(int i) override { return PQgetvalue(res_, row_, i); }
    // Values arrive as text: a column of another type than the dictionary's (a text column
    // where a number is expected, "NaN" in a double) reads as no number.
    bool real(int i, double* v) override { return read_real(PQgetvalue(res_, row_, i), v); }
    bool integer(int i, int64_t* v) override { return read_integer(PQgetvalue(res_, row_, i), v); }

  private:
    PgBackend* be_;
    PGresult* res_;
    std::string cursor_;  // "" = the whole result is in res_
    bool fetched_;        // res_ holds a FETCH batch
    int row_ = -1;
};

class PgBackend : public Backend {
  public:
    explicit PgBackend(const std::string& uri) {
        c_ = PQconnectdb(uri.c_str());
        if (PQstatus(c_) != CONNECTION_OK) {
            std::string m = one_line(PQerrorMessage(c_));
            PQfinish(c_);
            c_ = nullptr;
            throw std::runtime_error("cannot connect to PostgreSQL: " + m);
        }
        // Dates must arrive as ISO text and doubles exactly, whatever the server's defaults.
        for (const char* set : {"SET client_min_messages = warning", "SET DateStyle = ISO",
                                "SET extra_float_digits = 3", "SET client_encoding = 'UTF8'"}) {
            Result r(PQexec(c_, set));
            if (PQresultStatus(r.r) != PGRES_COMMAND_OK) {
                std::string m = error_of(c_, r.r).text;
                PQfinish(c_);
                c_ = nullptr;
                throw std::runtime_error("cannot set up the PostgreSQL session: " + m);
            }
        }
    }
    ~PgBackend() override { PQfinish(c_); }
    Dialect dialect() const override { return Dialect::PostgreSQL; }

    PGresult* exec_prepared(const std::string& text, const std::vector<Param>& ps) {
        const std::string& name = statement(text);
        std::vector<std::string> vals(ps.size());
        std::vector<const char*> ptrs(ps.size());
        for (std::size_t i = 0; i < ps.size(); ++i) {
            switch (ps[i].kind) {
                case Param::Null:
                    ptrs[i] = nullptr;
                    continue;
                case Param::Text:
                    vals[i] = ps[i].s;
                    break;
                case Param::Real:
                    vals[i] = num(ps[i].d);
                    break;
                case Param::Int:
                    vals[i] = std::to_string(ps[i].i);
                    break;
            }
            ptrs[i] = vals[i].c_str();
        }
        return PQexecPrepared(c_, name.c_str(), static_cast<int>(ps.size()), ptrs.data(), nullptr,
                              nullptr, 0);
    }

    std::unique_ptr<Cursor> query(const std::string& text, const std::vector<Param>& ps,
                                  const std::string& slot) override {
        if (in_tx_ && !slot.empty()) {
            std::string cur = "c_" + slot;
            PGresult* r = exec_prepared("DECLARE " + cur + " NO SCROLL CURSOR FOR " + text, ps);
            Result hold(r);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) throw error_of(c_, r);
            // The first batch also carries the column names the binding needs.
            auto c = std::make_unique<PgCursor>(this, fetch(cur), cur);
            return c;
        }
        PGresult* r = exec_prepared(text, ps);
        if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
            DbError e = error_of(c_, r);
            PQclear(r);
            throw e;
        }
        return std::make_unique<PgCursor>(this, r, "");
    }

    PGresult* fetch(const std::string& cursor) {
        PGresult* r = exec_prepared("FETCH " + std::to_string(kBatch) + " FROM " + cursor, {});
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            DbError e = error_of(c_, r);
            PQclear(r);
            throw e;
        }
        return r;
    }

    void close_cursor(const std::string& cursor) {
        if (!in_tx_) return;
        PQclear(PQexec(c_, ("CLOSE " + cursor).c_str()));
    }

    int64_t execute(const std::string& text, const std::vector<Param>& ps) override {
        PGresult* r = exec_prepared(text, ps);
        Result hold(r);
        auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw error_of(c_, r);
        const char* n = PQcmdTuples(r);
        return (n && *n) ? std::atoll(n) : 0;
    }

    void insert(const std::string& table, const std::vector<std::string>& cols,
                const std::vector<Param>& vals) override {
        std::string q = "INSERT INTO " + table + " (";
        std::string v = ") VALUES (";
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) {
                q += ", ";
                v += ", ";
            }
            q += cols[i];
            v += "$" + std::to_string(i + 1);
        }
        if (execute(q + v + ") ON CONFLICT DO NOTHING", vals) == 0)
            throw DbError{"23505", "duplicate key value in " + table, true};
    }

    void begin() override {
        simple("BEGIN");
        in_tx_ = true;
    }
    void commit() override {
        in_tx_ = false;
        simple("COMMIT");
    }
    void rollback() override {
        in_tx_ = false;
        simple("ROLLBACK");
    }
    void lock(const std::string& key) override {
        Param p;
        p.kind = Param::Text;
        p.s = key;
        execute("SELECT pg_advisory_xact_lock(hashtext($1))", {p});
    }
    // Simple queries: an aborted transaction accepts nothing else than the rollback to it, and
    // these texts need no prepared statement of their own.
    void savepoint(const std::string& name) override { simple(("SAVEPOINT " + name).c_str()); }
    void release_savepoint(const std::string& name) override {
        simple(("RELEASE SAVEPOINT " + name).c_str());
    }
    // Server cursors declared before the savepoint (the employee selection) stay open.
    void rollback_to_savepoint(const std::string& name) override {
        simple(("ROLLBACK TO SAVEPOINT " + name).c_str());
    }
    // A lock held by another session (another run of the period) fails the statement after
    // the wait; PostgreSQL's 0 would mean no limit, so a wait of 0 is the shortest one.
    void wait_for_locks(int ms) override {
        simple(("SET lock_timeout = " + std::to_string(std::max(ms, 1))).c_str());
    }
    int64_t sequence(const std::string& name, int64_t count) override {
        Param n, c;
        n.kind = Param::Text;
        n.s = name;
        c.kind = Param::Int;
        c.i = count;
        auto cur =
            query("SELECT max(nextval($1)) FROM generate_series(1, $2::integer)", {n, c}, "");
        if (!cur->step()) throw DbError{"02000", "no value from sequence " + name};
        int64_t v = 0;
        if (!cur->integer(0, &v)) throw DbError{"22003", "no whole value from sequence " + name};
        return v;
    }
    bool table_exists(const std::string& name) override {
        Param p;
        p.kind = Param::Text;
        p.s = name;
        auto cur = query("SELECT to_regclass(lower($1)) IS NOT NULL", {p}, "");
        return cur->step() && cur->text(0) == "t";
    }
    std::size_t prepared() const override { return names_.size(); }

  private:
    void simple(const char* sql) {
        Result r(PQexec(c_, sql));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) throw error_of(c_, r.r);
    }

    const std::string& statement(const std::string& text) {
        auto it = names_.find(text);
        if (it != names_.end()) return it->second;
        std::string name = "s" + std::to_string(names_.size() + 1);
        Result r(PQprepare(c_, name.c_str(), text.c_str(), 0, nullptr));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) throw error_of(c_, r.r);
        return names_.emplace(text, name).first->second;
    }

    PGconn* c_ = nullptr;
    bool in_tx_ = false;
    std::unordered_map<std::string, std::string> names_;
};

PgCursor::~PgCursor() {
    PQclear(res_);
    if (!cursor_.empty()) be_->close_cursor(cursor_);
}

bool PgCursor::step() {
    if (res_ && row_ + 1 < PQntuples(res_)) {
        ++row_;
        return true;
    }
    if (cursor_.empty()) return false;
    if (fetched_ && PQntuples(res_) < kBatch) return false;
    PQclear(res_);
    res_ = nullptr;
    res_ = be_->fetch(cursor_);
    fetched_ = true;
    row_ = -1;
    if (PQntuples(res_) == 0) return false;
    row_ = 0;
    return true;
}

}  // namespace

std::unique_ptr<Backend> open_postgres(const std::string& uri) {
    return std::make_unique<PgBackend>(uri);
}

}  // namespace liqcnv::db

// PostgreSQL backend (libpq), the server backend.
//
// Statements are prepared once per text and connection. Inside a transaction a query runs as a
// server-side cursor (one per table) read in batches, so a long result, such as the convenio's
// employees, streams instead of arriving whole; outside one the result is read at once.
// A taken key is reported through INSERT ... ON CONFLICT DO NOTHING, because a failed insert
// would abort the run's transaction.
//
// Inside a transaction the rows of a table whose first column is its key (the movements) can
// be kept and sent in batches: COPY into a temporary table of the same columns, then one
// statement moves them into the table, skipping the rows whose key is taken and naming the
// keys it stored; the others get a new key and go again. A batch costs two exchanges with the
// server instead of one per row.
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
    bool view(int i, std::string_view* v) override {
        if (PQgetisnull(res_, row_, i)) return false;
        *v = std::string_view(PQgetvalue(res_, row_, i),
                              static_cast<std::size_t>(PQgetlength(res_, row_, i)));
        return true;
    }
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
    PgBackend(const std::string& uri, bool read_only)
        : PgBackend(PQconnectdb(uri.c_str()), read_only) {}
    // A connection just made: its session set up as every statement here expects it, and
    // refusing every write when it is to read only.
    PgBackend(PGconn* c, bool read_only, bool alone = false)
        : c_(c), read_only_(read_only), alone_(alone) {
        if (PQstatus(c_) != CONNECTION_OK) {
            std::string m = one_line(PQerrorMessage(c_));
            PQfinish(c_);
            c_ = nullptr;
            throw std::runtime_error("cannot connect to PostgreSQL: " + m);
        }
        // Dates must arrive as ISO text and doubles exactly, whatever the server's defaults.
        for (const char* set : {"SET client_min_messages = warning", "SET DateStyle = ISO",
                                "SET extra_float_digits = 3", "SET client_encoding = 'UTF8'",
                                read_only ? "SET default_transaction_read_only = on" : ""}) {
            if (!*set) continue;
            Result r(PQexec(c_, set));
            if (PQresultStatus(r.r) != PGRES_COMMAND_OK) {
                std::string m = error_of(c_, r.r).text;
                PQfinish(c_);
                c_ = nullptr;
                throw std::runtime_error("cannot set up the PostgreSQL session: " + m);
            }
        }
    }
    ~PgBackend() override {
        join_sender();
        PQfinish(c_);
    }
    Dialect dialect() const override { return Dialect::PostgreSQL; }

    PGresult* exec_prepared(const std::string& text, const std::vector<Param>& ps) {
        settle_first();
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
        ++round_trips_;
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
        join_sender();  // a cursor closes from a destructor: what the rows met is told later
        ++round_trips_;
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

    // One statement per table, prepared once, its values taken from the buffer's fields.
    void insert_row(const TableDesc& t, const void* buffer) override {
        settle_first();
        std::string& q = inserts_[&t];
        if (q.empty()) q = insert_text(t, "$") + " ON CONFLICT DO NOTHING";
        const std::string& name = statement(q);
        values_.resize(t.ncolumns);
        ptrs_.resize(t.ncolumns);
        for (std::size_t i = 0; i < t.ncolumns; ++i)
            ptrs_[i] = value_of(t.columns[i], buffer, &values_[i]) ? values_[i].c_str() : nullptr;
        ++round_trips_;
        Result r(PQexecPrepared(c_, name.c_str(), static_cast<int>(t.ncolumns), ptrs_.data(),
                                nullptr, nullptr, 0));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) throw error_of(c_, r.r);
        const char* n = PQcmdTuples(r.r);
        if (!(n && *n) || std::atoll(n) == 0)
            throw DbError{"23505", std::string("duplicate key value in ") + t.name, true};
    }

    // The row's COPY line goes straight onto the batch's text. A checked row needs no key of
    // its own: nothing is renamed, any refusal names the row.
    bool add_later(const TableDesc& t, const void* buffer, bool checked) override {
        if (!in_tx_) return false;
        if (!checked && (!t.unique || std::strcmp(t.key, t.columns[0].name) != 0)) return false;
        if (later_table_ && (later_table_ != &t || later_checked_ != checked)) return false;
        // Two rows of one key in a batch could not be told apart by the keys it stores.
        std::string key;
        if (value_of(t.columns[0], buffer, &key)) {
            std::string escaped;
            copy_escape(key, &escaped);
            key = std::move(escaped);
        } else {
            key = "\\N";
        }
        if (!checked && !later_keys_.insert(key).second) return false;
        later_table_ = &t;
        later_checked_ = checked;
        std::string& text = later_.text;
        later_.start.push_back(text.size());
        later_.key_size.push_back(key.size());
        text += key;
        for (std::size_t i = 1; i < t.ncolumns; ++i) {
            text += '\t';
            copy_value(t.columns[i], buffer, &text);
        }
        text += '\n';
        return true;
    }
    std::size_t later_rows() const override { return later_.rows(); }
    const TableDesc* later_table() const override { return later_table_; }
    void drop_later() override {
        join_sender();
        sending_ = false;
        outcome_.reset();
        inflight_.clear();
        inflight_table_ = nullptr;
        later_.clear();
        later_keys_.clear();
        later_table_ = nullptr;
    }
    void start_later() override;
    bool sending() const override { return sending_; }
    void settle(const Rekey& rekey) override;

    std::size_t round_trips() const override { return round_trips_; }

    void begin() override {
        simple("BEGIN");
        in_tx_ = true;
        staging_.clear();
    }
    // One snapshot for every statement of it; the server refuses a write in it.
    void begin_read() override {
        simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        in_tx_ = true;
        staging_.clear();
    }
    void commit() override {
        in_tx_ = false;
        staging_.clear();
        simple("COMMIT");
    }
    void rollback() override {
        in_tx_ = false;
        staging_.clear();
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
    void wait_for_locks(int ms) override {
        set_lock_timeout(ms);
        timeout_ms_ = ms;
    }
    void share_lock_wait() override {
        if (timeout_ms_ < 0) return;
        shared_ = true;
        left_us_ = int64_t{timeout_ms_} * 1000;
    }
    void spare_lock_wait(int ms) override {
        if (!shared_ || left_us_ >= int64_t{ms} * 1000) return;
        left_us_ = int64_t{ms} * 1000;
        set_lock_timeout(ms);
    }
    bool lock_refusal(const std::string& code) const override { return code == "55P03"; }
    bool connected() const override { return PQstatus(c_) == CONNECTION_OK; }
    // Values taken ahead (take_ahead) are used first, in the order taken: they are the
    // connection's as much as the ones it would take now, and asking now would wait for the rows
    // on their way.
    bool taken_ahead(const std::string& name, int64_t count, int64_t* v) override {
        auto it = ahead_.find(name);
        if (it == ahead_.end() || it->second.size() < static_cast<std::size_t>(count)) return false;
        auto& q = it->second;
        for (; count > 1; --count) q.pop_front();
        *v = q.front();
        q.pop_front();
        return true;
    }
    int64_t sequence(const std::string& name, int64_t count) override {
        // Too few taken ahead: they come before the ones taken now, so they are the ones dropped.
        if (auto it = ahead_.find(name); it != ahead_.end()) {
            count -= static_cast<int64_t>(std::min<std::size_t>(it->second.size(), count - 1));
            it->second.clear();
        }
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
        if (in_tx_) ahead_.try_emplace(name);  // it answers: topped up from now on
        return v;
    }
    bool session_lock(int64_t key, bool wait) override {
        if (wait) {
            if (!shared_) {
                execute("SELECT pg_advisory_lock($1::bigint)", {whole(key)});
                return true;
            }
            // What it waits is gone from the shared wait: each later statement waits the rest.
            const auto t0 = std::chrono::steady_clock::now();
            const auto waited = [&] {
                left_us_ -= std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count();
                set_lock_timeout(static_cast<int>(std::max<int64_t>(left_us_, 0) / 1000));
            };
            try {
                execute("SELECT pg_advisory_lock($1::bigint)", {whole(key)});
            } catch (const DbError&) {
                try {
                    waited();
                } catch (const DbError&) {
                    // In a transaction the refusal aborted, the stop is the refusal's.
                }
                throw;
            }
            waited();
            return true;
        }
        auto cur = query("SELECT pg_try_advisory_lock($1::bigint)", {whole(key)}, "");
        return cur->step() && cur->text(0) == "t";
    }
    void session_unlock(int64_t key) override {
        execute("SELECT pg_advisory_unlock($1::bigint)", {whole(key)});
    }
    int64_t session() const override { return PQbackendPID(c_); }
    // A lock of one bigint key shows its high half as classid and its low half as objid.
    std::vector<SessionLock> session_locks() override {
        auto cur = query(
            "SELECT classid::bigint, objid::bigint, pid, granted FROM pg_locks WHERE locktype = "
            "'advisory' AND objsubid = 1 AND database = (SELECT oid FROM pg_database WHERE "
            "datname = current_database())",
            {}, "");
        std::vector<SessionLock> r;
        while (cur->step()) {
            int64_t high = 0, low = 0, pid = 0;
            if (!cur->integer(0, &high) || !cur->integer(1, &low) || !cur->integer(2, &pid))
                continue;
            SessionLock l;
            l.key = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) |
                                         (static_cast<uint64_t>(low) & 0xffffffffu));
            l.session = pid;
            l.granted = cur->text(3) == "t";
            r.push_back(l);
        }
        return r;
    }
    bool table_exists(const std::string& name) override {
        Param p;
        p.kind = Param::Text;
        p.s = name;
        auto cur = query("SELECT to_regclass(lower($1)) IS NOT NULL", {p}, "");
        return cur->step() && cur->text(0) == "t";
    }
    std::size_t prepared() const override { return names_.size(); }

    // A second session of the same database, user and options: the connection's own
    // parameters, as libpq holds them. None when it cannot be made.
    std::unique_ptr<Backend> open_aside() override {
        if (alone_) return nullptr;
        PQconninfoOption* info = PQconninfo(c_);
        if (!info) return nullptr;
        std::vector<const char*> keys, values;
        for (PQconninfoOption* o = info; o->keyword; ++o)
            if (o->val && *o->val) {
                keys.push_back(o->keyword);
                values.push_back(o->val);
            }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
        PQconninfoFree(info);
        try {
            return std::make_unique<PgBackend>(c, read_only_);
        } catch (const std::exception&) {
            return nullptr;  // the reads stay on this connection
        }
    }
    bool reads_committed() override {
        if (sending_) return false;  // asked at the transaction's start, with the connection free
        ++round_trips_;
        Result r(PQexec(c_, "SHOW transaction_isolation"));
        return PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) == 1 &&
               std::string(PQgetvalue(r.r, 0, 0)) == "read committed";
    }

  private:
    // A lock held by another session (another run of the period) fails the statement after
    // the wait; PostgreSQL's 0 would mean no limit, so a wait of 0 is the shortest one.
    void set_lock_timeout(int ms) {
        simple(("SET lock_timeout = " + std::to_string(std::max(ms, 1))).c_str());
    }
    static Param whole(int64_t v) {
        Param p;
        p.kind = Param::Int;
        p.i = v;
        return p;
    }
    void simple(const char* sql) {
        settle_first();
        plain(sql);
    }
    // The sender's own statements: the connection is already its.
    void plain(const char* sql) {
        ++round_trips_;
        Result r(PQexec(c_, sql));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) throw error_of(c_, r.r);
    }

    const std::string& statement(const std::string& text) {
        auto it = names_.find(text);
        if (it != names_.end()) return it->second;
        std::string name = "s" + std::to_string(names_.size() + 1);
        ++round_trips_;
        Result r(PQprepare(c_, name.c_str(), text.c_str(), 0, nullptr));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) throw error_of(c_, r.r);
        return names_.emplace(text, name).first->second;
    }

    // A field's value as the server reads it as text; false for NULL (a date that is none).
    static bool value_of(const ColumnDesc& c, const void* buffer, std::string* out) {
        void* f = c.field(const_cast<void*>(buffer));
        switch (c.kind) {
            case Kind::Text:
                *out = static_cast<TextField*>(f)->v;
                return true;
            case Kind::Real:
                *out = num(*static_cast<double*>(f));
                return true;
            case Kind::Long:
                *out = std::to_string(*static_cast<int32_t*>(f));
                return true;
            case Kind::Short:
                *out = std::to_string(*static_cast<int16_t*>(f));
                return true;
            case Kind::Byte:
                *out = std::to_string(*static_cast<uint8_t*>(f));
                return true;
            case Kind::Date: {
                const Date d = *static_cast<Date*>(f);
                if (d <= 0) return false;
                *out = to_iso(d);
                return true;
            }
        }
        return false;
    }

    // A field's value in COPY's text format onto `line`; "\N" for NULL. Numbers and dates are
    // written without a text of their own: a batch is thousands of rows of dozens of fields.
    static void copy_value(const ColumnDesc& c, const void* buffer, std::string* line) {
        void* f = c.field(const_cast<void*>(buffer));
        char b[64];
        std::to_chars_result r{b, std::errc()};
        switch (c.kind) {
            case Kind::Text:
                return copy_escape(static_cast<TextField*>(f)->v, line);
            case Kind::Real:
                if (*static_cast<double*>(f) == 0.0) return line->push_back('0');
                if (!std::isfinite(*static_cast<double*>(f))) {
                    line->append(num(*static_cast<double*>(f)));
                    return;
                }
                r = std::to_chars(b, b + sizeof b, *static_cast<double*>(f),
                                  std::chars_format::fixed);
                if (r.ec != std::errc()) {
                    line->append(num(*static_cast<double*>(f)));
                    return;
                }
                break;
            case Kind::Long:
                r = std::to_chars(b, b + sizeof b, *static_cast<int32_t*>(f));
                break;
            case Kind::Short:
                r = std::to_chars(b, b + sizeof b, *static_cast<int16_t*>(f));
                break;
            case Kind::Byte:
                r = std::to_chars(b, b + sizeof b, static_cast<int>(*static_cast<uint8_t*>(f)));
                break;
            case Kind::Date: {
                const Date d = *static_cast<Date*>(f);
                line->append(d > 0 ? to_iso(d) : std::string("\\N"));
                return;
            }
        }
        line->append(b, r.ptr);
    }

    static std::string unescaped(const std::string& v) {
        std::string r;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char ch = v[i];
            if (ch == '\\' && i + 1 < v.size()) {
                ch = v[++i];
                ch = ch == 't' ? '\t' : ch == 'n' ? '\n' : ch == 'r' ? '\r' : ch;
            }
            r += ch;
        }
        return r;
    }

    // COPY's text format: backslash, tab, newline and carriage return escaped.
    static void copy_escape(const std::string& v, std::string* line) {
        if (v.find_first_of("\\\t\n\r") == std::string::npos) {
            line->append(v);
            return;
        }
        for (char ch : v) {
            switch (ch) {
                case '\\':
                    *line += "\\\\";
                    break;
                case '\t':
                    *line += "\\t";
                    break;
                case '\n':
                    *line += "\\n";
                    break;
                case '\r':
                    *line += "\\r";
                    break;
                default:
                    *line += ch;
            }
        }
    }

    struct LaterRow {
        std::string key;
        std::string line;  // COPY text, the key first
    };
    // Rows kept for a batch: their COPY lines one after another, as they are sent.
    struct Batch {
        std::string text;                   // lines, each ending in a newline
        std::vector<std::size_t> start;     // where each row's line starts in `text`
        std::vector<std::size_t> key_size;  // the length of each row's key, first on its line
        std::size_t rows() const { return start.size(); }
        void clear() {
            text.clear();
            start.clear();
            key_size.clear();
        }
        // The rows one by one, for the slower way of a batch that met a taken key.
        std::vector<LaterRow> split() const {
            std::vector<LaterRow> r;
            for (std::size_t i = 0; i < rows(); ++i) {
                const std::size_t end = i + 1 < rows() ? start[i + 1] - 1 : text.size() - 1;
                std::string line = text.substr(start[i], end - start[i]);
                r.push_back({unescaped(line.substr(0, key_size[i])), std::move(line)});
            }
            return r;
        }
    };

    void copy_in(const std::string& table, const TableDesc& t, const std::vector<LaterRow>& rows);
    void copy_text(const std::string& table, const TableDesc& t, const std::string& text,
                   const std::function<std::vector<LaterRow>()>& rows);
    void staged(const TableDesc& t, std::vector<LaterRow> rows, const Rekey& rekey);
    // A statement of the caller's own while rows are on their way waits for them first.
    void settle_first() {
        if (sending_) settle(Rekey{});
    }
    void join_sender() {
        if (sender_.joinable()) sender_.join();
    }
    [[noreturn]] void refused(const DbError& e, PGresult* r, const std::vector<LaterRow>& rows);

    // Before rows go on their way (the connection is free then), a few values of each sequence
    // the connection draws from: the writer takes a key second from one while it computes the
    // rows of the next batch, and it must not wait for the batch before.
    void take_ahead();

    PGconn* c_ = nullptr;
    bool read_only_ = false;  // the session refuses writes (default_transaction_read_only)
    // The wait for locks: each statement's (-1: the server's, no limit), and what is left of
    // the connection's when its statements share it (share_lock_wait).
    int timeout_ms_ = -1;
    bool shared_ = false;
    int64_t left_us_ = 0;
    bool alone_ = false;  // opened as a role whose password it no longer holds: no second
    bool in_tx_ = false;
    std::unordered_map<std::string, std::deque<int64_t>> ahead_;  // values taken ahead
    std::unordered_map<std::string, std::string> names_;
    std::unordered_map<const TableDesc*, std::string> inserts_;
    std::vector<std::string> values_;
    std::vector<const char*> ptrs_;
    std::atomic<std::size_t> round_trips_ = 0;
    const TableDesc* later_table_ = nullptr;
    bool later_checked_ = false;  // the kept rows are checked ones (add_later)
    Batch later_;
    std::unordered_set<std::string> later_keys_;
    // The batch on its way: the sender thread owns the connection and these until joined.
    std::thread sender_;
    bool sending_ = false;
    const TableDesc* inflight_table_ = nullptr;
    bool inflight_checked_ = false;
    Batch inflight_;
    Batch spare_;  // a sent batch's storage, for the next
    std::optional<DbError> outcome_;
    std::unordered_set<std::string> staging_;  // staging tables made in this transaction
};

// The row a refused COPY names ("COPY x, line 17, column valor: ...") in the error's text.
void PgBackend::refused(const DbError& e, PGresult* r, const std::vector<LaterRow>& rows) {
    std::string text = e.text;
    const char* ctx = r ? PQresultErrorField(r, PG_DIAG_CONTEXT) : nullptr;
    const char* line = ctx ? std::strstr(ctx, "line ") : nullptr;
    std::size_t n = line ? std::strtoul(line + 5, nullptr, 10) : 0;
    if (n >= 1 && n <= rows.size())
        text += " (row " + rows[n - 1].key + ": " + one_line(rows[n - 1].line) + ")";
    else if (!rows.empty())
        text += " (one of the rows " + rows.front().key + " to " + rows.back().key + ")";
    throw DbError(e.code, text, e.duplicate);
}

void PgBackend::copy_in(const std::string& table, const TableDesc& t,
                        const std::vector<LaterRow>& rows) {
    std::string text;
    for (const LaterRow& row : rows) {
        text += row.line;
        text += '\n';
    }
    copy_text(table, t, text, [&] { return rows; });
}

// COPY of lines of text holding t's columns in buffer order: the COPY names them, so the table
// may have more (they take their defaults) in any order. `rows` tells the rows apart for the
// message of a refused one.
void PgBackend::copy_text(const std::string& table, const TableDesc& t, const std::string& text,
                          const std::function<std::vector<LaterRow>()>& rows) {
    ++round_trips_;
    {
        Result r(PQexec(c_, ("COPY " + table + " (" + column_list(t) + ") FROM STDIN").c_str()));
        if (PQresultStatus(r.r) != PGRES_COPY_IN) throw error_of(c_, r.r);
    }
    constexpr std::size_t kChunk = 1u << 18;
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, text.size() - at);
        if (PQputCopyData(c_, text.data() + at, static_cast<int>(n)) != 1)
            throw DbError("08000", one_line(PQerrorMessage(c_)));
    }
    if (PQputCopyEnd(c_, nullptr) != 1) throw DbError("08000", one_line(PQerrorMessage(c_)));
    Result r(PQgetResult(c_));
    const bool good = PQresultStatus(r.r) == PGRES_COMMAND_OK;
    DbError e = good ? DbError("", "") : error_of(c_, r.r);
    while (PGresult* more = PQgetResult(c_)) PQclear(more);
    if (!good) refused(e, r.r, rows());
}

// The batch goes straight into the table, as the fastest load does, inside a savepoint, while
// the run computes the next employees: the server's work on it overlaps the client's.
// Values a sequence is topped up with when fewer are left: the writer takes about one a
// hundred rows of a concept, and what a run leaves unused is lost to every writer.
constexpr std::size_t kAheadLow = 2, kAheadTake = 6;

void PgBackend::take_ahead() {
    for (auto& [name, q] : ahead_) {
        if (q.size() >= kAheadLow) continue;
        // Under a savepoint, in one exchange: a value refused here is asked again by the writer,
        // which stops the run with its own text, and the transaction must still be the run's.
        const std::string sql = "SAVEPOINT liqcnv_ahead; SELECT nextval(" + sql_literal(name) +
                                ") FROM generate_series(1, " + std::to_string(kAheadTake) +
                                "); RELEASE SAVEPOINT liqcnv_ahead";
        ++round_trips_;
        if (!PQsendQuery(c_, sql.c_str())) throw DbError("08000", one_line(PQerrorMessage(c_)));
        std::vector<int64_t> taken;
        bool refused = false;
        while (PGresult* r = PQgetResult(c_)) {
            Result hold(r);
            const auto st = PQresultStatus(r);
            if (st == PGRES_TUPLES_OK) {
                for (int i = 0; i < PQntuples(r); ++i) {
                    int64_t v = 0;
                    refused |= !read_integer(PQgetvalue(r, i, 0), &v);
                    taken.push_back(v);
                }
            } else if (st != PGRES_COMMAND_OK) {
                refused = true;
            }
        }
        if (refused) {
            plain("ROLLBACK TO SAVEPOINT liqcnv_ahead");
            plain("RELEASE SAVEPOINT liqcnv_ahead");
            continue;
        }
        q.insert(q.end(), taken.begin(), taken.end());
    }
}

void PgBackend::start_later() {
    if (!later_table_ || sending_) return;
    take_ahead();
    inflight_table_ = later_table_;
    inflight_checked_ = later_checked_;
    std::swap(inflight_, later_);
    std::swap(later_, spare_);  // cleared, with the storage of a batch sent before
    later_keys_.clear();
    later_table_ = nullptr;
    outcome_.reset();
    sending_ = true;
    sender_ = std::thread([this] {
        try {
            plain("SAVEPOINT liqcnv_later");
            copy_text(inflight_table_->name, *inflight_table_, inflight_.text,
                      [this] { return inflight_.split(); });
            plain("RELEASE SAVEPOINT liqcnv_later");
        } catch (const DbError& e) {
            outcome_ = e;
        }
    });
}

// Only a batch that met a key another writer holds goes the slower way, through a staging table
// that tells which keys were taken.
void PgBackend::settle(const Rekey& rekey) {
    if (!sending_) return;
    join_sender();
    sending_ = false;
    Batch sent;
    std::swap(sent, inflight_);
    const TableDesc& t = *inflight_table_;
    inflight_table_ = nullptr;
    if (!outcome_) {
        sent.clear();  // the batch's storage serves the next one
        std::swap(sent, spare_);
        return;
    }
    const DbError e = *outcome_;
    outcome_.reset();
    if (e.code != "23505" || inflight_checked_) throw e;
    plain("ROLLBACK TO SAVEPOINT liqcnv_later");
    plain("RELEASE SAVEPOINT liqcnv_later");
    staged(t, sent.split(), rekey);
}

void PgBackend::staged(const TableDesc& t, std::vector<LaterRow> rows, const Rekey& rekey) {
    const std::string stage = std::string("liqcnv_later_") + t.name;
    if (!staging_.count(stage)) {
        // ON COMMIT DROP: the table lives as long as the rows it carries can.
        execute("CREATE TEMP TABLE IF NOT EXISTS " + stage + " (LIKE " + t.name +
                    " INCLUDING DEFAULTS) ON COMMIT DROP",
                {});
        staging_.insert(stage);
    }
    // The move and the emptying of the staging table in one exchange: a DELETE would leave the
    // table's dead rows for every later batch to scan.
    const std::string columns = column_list(t);
    const std::string move = "INSERT INTO " + std::string(t.name) + " (" + columns + ") SELECT " +
                             columns + " FROM " + stage + " ON CONFLICT DO NOTHING RETURNING " +
                             t.columns[0].name + "; TRUNCATE " + stage;
    // Rows whose key another writer holds get another, as the writer's own loop would do.
    for (int round = 0; !rows.empty(); ++round) {
        copy_in(stage, t, rows);
        std::unordered_set<std::string> stored;
        ++round_trips_;
        if (!PQsendQuery(c_, move.c_str())) throw DbError("08000", one_line(PQerrorMessage(c_)));
        std::optional<DbError> failed;
        while (PGresult* r = PQgetResult(c_)) {
            Result hold(r);
            const auto st = PQresultStatus(r);
            if (st == PGRES_TUPLES_OK) {
                for (int i = 0; i < PQntuples(r); ++i) stored.insert(PQgetvalue(r, i, 0));
            } else if (st != PGRES_COMMAND_OK && !failed) {
                failed = error_of(c_, r);
            }
        }
        if (failed) refused(*failed, nullptr, rows);
        std::vector<LaterRow> taken;
        for (LaterRow& row : rows) {
            if (stored.count(row.key)) continue;
            std::string key = rekey && round < 100000 ? rekey(row.key) : std::string();
            if (key.empty())
                throw DbError("23505", "duplicate key value " + row.key + " in " + t.name, true);
            row.line.replace(0, row.key.size(), key);  // keys need no escaping
            row.key = std::move(key);
            taken.push_back(std::move(row));
        }
        rows.swap(taken);
    }
}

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

std::unique_ptr<Backend> open_postgres(const std::string& uri, bool read_only) {
    return std::make_unique<PgBackend>(uri, read_only);
}

std::unique_ptr<Backend> open_postgres_as(const std::string& uri, const std::string& role,
                                          const std::string& password, bool read_only) {
    // libpq falls back on the caller's own credentials (PGPASSWORD, ~/.pgpass, the login name)
    // for what is missing: nothing may be.
    if (role.empty() || password.empty())
        throw RoleRefused("a role and its password are needed", false);
    char* why = nullptr;
    PQconninfoOption* given = PQconninfoParse(uri.c_str(), &why);
    if (!given) {
        const std::string m = why ? one_line(why) : "out of memory";
        PQfreemem(why);
        throw RoleRefused("the database URL does not read: " + m, false);
    }
    std::vector<const char*> keys, values;
    bool timeout = false;
    for (PQconninfoOption* o = given; o->keyword; ++o) {
        const std::string_view k = o->keyword;
        if (!o->val || !*o->val || k == "user" || k == "password" || k == "passfile") continue;
        timeout = timeout || k == "connect_timeout";
        keys.push_back(o->keyword);
        values.push_back(o->val);
    }
    if (!timeout) {
        keys.push_back("connect_timeout");  // a sign-in that cannot reach the server says so
        values.push_back("10");
    }
    keys.push_back("user");
    values.push_back(role.c_str());
    keys.push_back("password");
    values.push_back(password.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
    PQconninfoFree(given);
    if (!c) throw RoleRefused("cannot connect to PostgreSQL: out of memory", false);
    const bool asked = PQconnectionUsedPassword(c) != 0;
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string m = one_line(PQerrorMessage(c));
        PQfinish(c);
        throw RoleRefused("cannot connect to PostgreSQL: " + m, asked);
    }
    if (!asked) {
        PQfinish(c);
        throw RoleRefused(
            "the server let the role in without asking its password (trust or peer in "
            "pg_hba.conf), so the password proves nothing",
            false);
    }
    if (char* kept = PQpass(c)) explicit_bzero(kept, std::strlen(kept));
    return std::make_unique<PgBackend>(c, read_only, true);
}

}  // namespace liqcnv::db

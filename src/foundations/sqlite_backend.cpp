// SQLite backend (libsqlite3): the embedded default. Prepared statements are cached by text;
// a statement still stepping for one table while the same text runs for another is prepared
// afresh, so two cursors never share one statement.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "backend.hpp"
#include "liqcnv/decimal.hpp"

namespace liqcnv::db {

namespace {

// Runs statements on one SQLite connection and hands their rows out through cursors. A query takes
// an idle cached statement or prepares one, marks it busy, binds the values and steps once; the
// cursor's destructor gives the statement back. execute is a query read to its end, and the
// transaction and savepoint calls go through it. Row inserts keep a separate statement per table
// and bind straight from the record buffer. Cursors hold pointers into the backend, so they have
// to be gone before it is destroyed.
struct Cached {
    sqlite3_stmt* st = nullptr;
    bool busy = false;
};

class SqliteBackend;

class SqliteCursor : public Cursor {
  public:
    SqliteCursor(sqlite3* db, sqlite3_stmt* st, Cached* cache) : db_(db), st_(st), cache_(cache) {}
    ~SqliteCursor() override {
        if (cache_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
            cache_->busy = false;
        } else {
            sqlite3_finalize(st_);
        }
    }
    // Steps to the first row at once: SQLite reports some refusals only there, and the caller
    // must learn of them from the statement's run, not mistake them for an empty result.
    void prime() {
        primed_ = advance();
        first_ = true;
    }
    bool step() override {
        if (first_) {
            first_ = false;
            return primed_;
        }
        return advance();
    }
    bool advance() {
        if (done_) return false;
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        done_ = true;
        if (rc == SQLITE_DONE) return false;
        throw DbError{std::to_string(rc), sqlite3_errmsg(db_)};
    }
    // The connection and its statements belong to one thread, so a column's value may be read
    // where it stands: sqlite3_column_value's value is "unprotected" only in that no mutex
    // guards it. One call per column instead of three.
    Value value(int i) override {
        Value v;
        sqlite3_value* x = sqlite3_column_value(st_, i);
        switch (sqlite3_value_type(x)) {
            case SQLITE_NULL:
                break;
            case SQLITE_TEXT: {
                v.kind = Value::Text;
                auto p = reinterpret_cast<const char*>(sqlite3_value_text(x));
                if (p)
                    v.text = std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(x)));
                break;
            }
            case SQLITE_INTEGER:
                v.kind = Value::Integer;
                v.integer = sqlite3_value_int64(x);
                break;
            case SQLITE_FLOAT:
                v.kind = Value::Real;
                v.real = sqlite3_value_double(x);
                break;
            default:
                v.kind = Value::Other;
        }
        return v;
    }
    // SQLite joins a number as its own text of it and a blob as its bytes. Read where the value
    // stands, as value() does.
    Stored stored(int i) override {
        Stored s;
        sqlite3_value* x = sqlite3_column_value(st_, i);
        const void* p = nullptr;
        switch (sqlite3_value_type(x)) {
            case SQLITE_NULL:
                return s;
            case SQLITE_TEXT:
                s.kind = Stored::Text;
                p = sqlite3_value_text(x);
                break;
            case SQLITE_BLOB:
                s.kind = Stored::Blob;
                p = sqlite3_value_blob(x);
                break;
            default:
                s.kind = Stored::Number;
                p = sqlite3_value_text(x);
        }
        if (p)
            s.text = std::string_view(static_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_value_bytes(x)));
        return s;
    }
    int columns() override { return sqlite3_column_count(st_); }
    std::string name(int i) override {
        const char* n = sqlite3_column_name(st_, i);
        return n ? n : "";
    }
    bool null(int i) override { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    std::string text(int i) override {
        if (sqlite3_column_type(st_, i) == SQLITE_FLOAT) {
            // Shortest round-trip text, not SQLite's 15 digits.
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(st_, i));
            double v = sqlite3_column_double(st_, i);
            for (int p = 1; p <= 17; ++p) {
                std::snprintf(buf, sizeof buf, "%.*g", p, v);
                if (std::strtod(buf, nullptr) == v) break;
            }
            return buf;
        }
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : "";
    }
    bool view(int i, std::string_view* v) override {
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_NULL:
                return false;
            case SQLITE_FLOAT:
                return Cursor::view(i, v);
            default: {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
                *v = p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i)))
                       : std::string_view();
                return true;
            }
        }
    }
    // SQLite keeps whatever a column was given: a number is taken as stored, a text only when
    // it reads whole as a number (SQLite's own conversion would take "1234,5" for 1234).
    bool real(int i, double* v) override {
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_INTEGER:
                *v = static_cast<double>(sqlite3_column_int64(st_, i));
                return true;
            case SQLITE_FLOAT:
                *v = sqlite3_column_double(st_, i);
                return std::isfinite(*v);
            case SQLITE_TEXT:
                return read_real(text(i), v);
            default:
                return false;
        }
    }
    bool integer(int i, int64_t* v) override {
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_INTEGER:
                *v = sqlite3_column_int64(st_, i);
                return true;
            case SQLITE_FLOAT: {
                double d = sqlite3_column_double(st_, i);
                if (!(d >= -9.2e18 && d <= 9.2e18) || d != std::trunc(d)) return false;
                *v = static_cast<int64_t>(d);
                return true;
            }
            case SQLITE_TEXT:
                return read_integer(text(i), v);
            default:
                return false;
        }
    }
    std::string shown(int i) override {
        if (sqlite3_column_type(st_, i) != SQLITE_BLOB) return Cursor::shown(i);
        // A blob as SQLite writes its literal, cut where a message would become unreadable.
        auto p = static_cast<const unsigned char*>(sqlite3_column_blob(st_, i));
        int n = sqlite3_column_bytes(st_, i);
        std::string r = "x'";
        char hex[3];
        for (int k = 0; k < n && k < 32; ++k) {
            std::snprintf(hex, sizeof hex, "%02x", p[k]);
            r += hex;
        }
        return r + (n > 32 ? "...'" : "'");
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    // Null when the statement belongs to this cursor alone.
    Cached* cache_;
    bool done_ = false;
    bool first_ = false;
    bool primed_ = false;
};

class SqliteBackend : public Backend {
  public:
    SqliteBackend(const std::string& path, bool create, bool read_only) {
        // Without SQLITE_OPEN_CREATE a missing file is refused by SQLite itself, so nothing is
        // left behind; the refusal is told apart from a file that exists and cannot be opened.
        const int access = read_only ? SQLITE_OPEN_READONLY
                                     : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            std::error_code ec;
            if (!create && (rc & 0xff) == SQLITE_CANTOPEN && !std::filesystem::exists(path, ec) &&
                !ec)
                throw NoDatabaseFile(path);
            throw std::runtime_error("cannot open SQLite database " + path + ": " + msg);
        }
        sqlite3_busy_handler(db_, &SqliteBackend::on_busy, this);
        sqlite3_extended_result_codes(db_, 1);
    }
    ~SqliteBackend() override {
        for (auto& [k, c] : cache_) sqlite3_finalize(c.st);
        for (auto& [t, ins] : inserts_) sqlite3_finalize(ins.st);
        sqlite3_close(db_);
    }
    Dialect dialect() const override { return Dialect::SQLite; }
    // A column declared without a collation compares with BINARY, memcmp's order. Asked of the
    // schema each time: another program may have made the table again meanwhile.
    bool orders_bytes(const std::string& table, const std::string& column) override {
        const char* coll = nullptr;
        return sqlite3_table_column_metadata(db_, "main", table.c_str(), column.c_str(), nullptr,
                                             &coll, nullptr, nullptr, nullptr) == SQLITE_OK &&
               coll && sqlite3_stricmp(coll, "BINARY") == 0;
    }

    std::unique_ptr<Cursor> query(const std::string& text, const std::vector<Param>& params,
                                  const std::string&) override {
        Cached* c = nullptr;
        sqlite3_stmt* st = nullptr;
        auto it = cache_.find(text);
        // Three cases follow: an idle entry is reused, an unknown text is prepared and cached, and
        // a text whose entry is busy gets a statement of its own. In the last case c stays null,
        // which tells the cursor to finalize it.
        if (it != cache_.end() && !it->second.busy) {
            c = &it->second;
            st = c->st;
        } else {
            st = prepare(text);
            if (it == cache_.end()) {
                // The cursor keeps this pointer; elements of an unordered_map stay where they are
                // when it grows.
                c = &cache_[text];
                c->st = st;
            }
        }
        if (c) c->busy = true;
        // The cursor takes charge of the statement before anything else can fail. If bind or prime
        // throws, its destructor resets the statement and clears the busy mark, so the cache entry
        // stays usable.
        auto cur = std::make_unique<SqliteCursor>(db_, st, c);
        bind(st, params);
        cur->prime();
        return cur;
    }

    int64_t execute(const std::string& text, const std::vector<Param>& params) override {
        auto cur = query(text, params, "");
        // query has already made the first step; the rest are needed because a statement that
        // returns rows is complete only once it has been stepped to its end.
        while (cur->step()) {
        }
        // This is the count of the latest INSERT, UPDATE or DELETE on the connection; a statement
        // of another sort, such as SAVEPOINT, leaves it as it was.
        return sqlite3_changes(db_);
    }

    // One statement per table, prepared once. A parameter keeps its value from one row to the
    // next (SQLite's reset leaves bindings alone), and a row's columns are mostly those of the
    // row before (the convenio, the period, the employee's attributes, blanks): only a column
    // whose value changed is bound again, from the statement's own copy of it.
    void insert_row(const TableDesc& t, const void* buffer) override {
        Insert& ins = inserts_[&t];
        if (!ins.st) {
            ins.st = prepare(insert_text(t, "?"));
            ins.bound.assign(t.ncolumns, Insert::None);
            ins.text.resize(t.ncolumns);
            ins.number.assign(t.ncolumns, 0);
            ins.whole.assign(t.ncolumns, 0);
            // Every buffer of the table has one layout: each field's place, measured once.
            char* base = static_cast<char*>(t.buffer());
            for (std::size_t i = 0; i < t.ncolumns; ++i)
                ins.at.push_back(static_cast<char*>(t.columns[i].field(base)) - base);
        }
        sqlite3_stmt* st = ins.st;
        void* buf = const_cast<void*>(buffer);
        int rc = SQLITE_OK;
        for (std::size_t i = 0; i < t.ncolumns && rc == SQLITE_OK; ++i) {
            const ColumnDesc& c = t.columns[i];
            const int n = static_cast<int>(i + 1);
            void* f = static_cast<char*>(buf) + ins.at[i];
            auto& bound = ins.bound[i];
            auto text = [&](const std::string& v) {
                if (bound == Insert::Text && ins.text[i] == v) return;
                ins.text[i] = v;
                bound = Insert::Text;
                rc = sqlite3_bind_text(st, n, ins.text[i].data(),
                                       static_cast<int>(ins.text[i].size()), SQLITE_STATIC);
            };
            auto whole = [&](int64_t v) {
                if (bound == Insert::Whole && ins.whole[i] == v) return;
                ins.whole[i] = v;
                bound = Insert::Whole;
                rc = sqlite3_bind_int64(st, n, v);
            };
            switch (c.kind) {
                case Kind::Text:
                    text(static_cast<TextField*>(f)->v);
                    break;
                case Kind::Real: {
                    const double v = *static_cast<double*>(f);
                    if (bound == Insert::Number && std::memcmp(&ins.number[i], &v, sizeof v) == 0)
                        break;
                    ins.number[i] = v;
                    bound = Insert::Number;
                    rc = sqlite3_bind_double(st, n, v);
                    break;
                }
                case Kind::Long:
                    whole(*static_cast<int32_t*>(f));
                    break;
                case Kind::Short:
                    whole(*static_cast<int16_t*>(f));
                    break;
                case Kind::Byte:
                    whole(*static_cast<uint8_t*>(f));
                    break;
                case Kind::Date: {
                    const Date d = *static_cast<Date*>(f);
                    if (d <= 0) {
                        if (bound == Insert::Null) break;
                        bound = Insert::Null;
                        rc = sqlite3_bind_null(st, n);
                    } else if (bound != Insert::Text || ins.whole[i] != d) {
                        ins.whole[i] = d;  // the day of the text bound
                        bound = Insert::None;
                        text(to_iso(d));
                    }
                    break;
                }
            }
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(st);
            return;
        }
        const int x = sqlite3_extended_errcode(db_);
        DbError e{std::to_string(x), sqlite3_errmsg(db_)};
        e.duplicate = x == SQLITE_CONSTRAINT_PRIMARYKEY || x == SQLITE_CONSTRAINT_UNIQUE;
        sqlite3_reset(st);
        ins.bound.assign(t.ncolumns, Insert::None);  // bound afresh: a failure is rare
        throw e;
    }

    void begin() override { execute("BEGIN IMMEDIATE", {}); }
    // Deferred: the first read takes the shared lock, and every read after it sees that state.
    void begin_read() override { execute("BEGIN", {}); }
    void commit() override { execute("COMMIT", {}); }
    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) execute("ROLLBACK", {});
    }
    void lock(const std::string&) override {}  // BEGIN IMMEDIATE holds the write lock
    void savepoint(const std::string& name) override { execute("SAVEPOINT " + name, {}); }
    void release_savepoint(const std::string& name) override {
        execute("RELEASE SAVEPOINT " + name, {});
    }
    // Read cursors open across it (the employee selection) go on: only writes are undone.
    void rollback_to_savepoint(const std::string& name) override {
        execute("ROLLBACK TO SAVEPOINT " + name, {});
    }
    void wait_for_locks(int ms) override { timeout_us_ = int64_t{ms} * 1000; }
    void share_lock_wait() override {
        shared_ = true;
        left_us_ = timeout_us_;
    }
    void spare_lock_wait(int ms) override {
        if (shared_) left_us_ = std::max(left_us_, int64_t{ms} * 1000);
    }
    bool lock_refusal(const std::string& code) const override {
        const int primary = std::atoi(code.c_str()) & 0xff;
        return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    }
    int64_t sequence(const std::string&, int64_t) override { return -1; }  // writers take turns

    bool table_exists(const std::string& name) override {
        Param p;
        p.kind = Param::Text;
        p.s = name;
        // NOCASE ignores case for ASCII letters only. Views have another type in sqlite_master and
        // are not found.
        auto cur =
            query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                  {p}, "");
        return cur->step();
    }
    std::size_t prepared() const override { return prepared_; }

  private:
    // SQLite's own busy timeout, counted: a statement that finds the database locked sleeps and
    // tries again (sleeps as SQLite's own timeout takes them), until its wait or, when shared,
    // what is left of the connection's runs out.
    static int on_busy(void* self, int count) {
        static constexpr int kSleeps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        constexpr int kLast = static_cast<int>(std::size(kSleeps)) - 1;
        auto* b = static_cast<SqliteBackend*>(self);
        if (count == 0) b->waited_us_ = 0;
        int64_t room = b->timeout_us_ - b->waited_us_;
        if (b->shared_) room = std::min(room, b->left_us_);
        if (room <= 0) return 0;
        const int64_t sleep_ms =
            std::min<int64_t>(kSleeps[std::min(count, kLast)], (room + 999) / 1000);
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_sleep(static_cast<int>(sleep_ms));
        const int64_t slept = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - t0)
                                  .count();
        b->waited_us_ += slept;
        if (b->shared_) b->left_us_ -= slept;
        return 1;
    }

    sqlite3_stmt* prepare(const std::string& text) {
        sqlite3_stmt* st = nullptr;
        // Only the first statement of the text is compiled; anything after its semicolon is
        // ignored.
        int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, nullptr);
        if (rc != SQLITE_OK) throw DbError{std::to_string(rc), sqlite3_errmsg(db_)};
        // Counts each successful preparation, also those made because a cached statement was busy,
        // and never goes down.
        ++prepared_;
        return st;
    }

    void bind(sqlite3_stmt* st, const std::vector<Param>& ps) {
        for (std::size_t i = 0; i < ps.size(); ++i) {
            // SQLite numbers parameters from 1, the vector from 0.
            int n = static_cast<int>(i + 1);
            const Param& p = ps[i];
            int rc = SQLITE_OK;
            switch (p.kind) {
                case Param::Null:
                    rc = sqlite3_bind_null(st, n);
                    break;
                case Param::Text:
                    // Copied, because the cursor may go on stepping after the caller's parameters
                    // are gone.
                    rc = sqlite3_bind_text(st, n, p.s.data(), static_cast<int>(p.s.size()),
                                           SQLITE_TRANSIENT);
                    break;
                case Param::Real:
                    rc = sqlite3_bind_double(st, n, p.d);
                    break;
                case Param::Int:
                    rc = sqlite3_bind_int64(st, n, p.i);
                    break;
            }
            if (rc != SQLITE_OK) throw DbError{std::to_string(rc), sqlite3_errmsg(db_)};
        }
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> cache_;
    // A table's insert and what each of its parameters is bound to now.
    struct Insert {
        enum Bound : uint8_t { None, Text, Number, Whole, Null };
        sqlite3_stmt* st = nullptr;
        std::vector<Bound> bound;
        std::vector<std::string> text;  // texts and dates (a date's day in `whole`)
        std::vector<double> number;
        std::vector<int64_t> whole;
        std::vector<std::ptrdiff_t> at;  // each column's field in a buffer
    };
    std::unordered_map<const TableDesc*, Insert> inserts_;
    std::size_t prepared_ = 0;
    // The wait for locks (on_busy): each statement's, what the one waiting now has waited, and
    // what is left of the connection's when its statements share it.
    int64_t timeout_us_ = 60'000'000;
    int64_t waited_us_ = 0;
    bool shared_ = false;
    int64_t left_us_ = 0;
};

}  // namespace

std::unique_ptr<Backend> open_sqlite(const std::string& path, bool create, bool read_only) {
    return std::make_unique<SqliteBackend>(path, create, read_only);
}

}  // namespace liqcnv::db

// The data access layer: binds result columns to record buffers and keeps one cursor per table.
#include "liqcnv/db.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "backend.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"

namespace liqcnv::db {

namespace {

struct Binding {
    std::vector<int> col;             // result column -> table column, -1 = not in the table
    std::vector<std::ptrdiff_t> off;  // result column -> its field's place in a buffer
    std::vector<int> result;          // table column -> result column, -1 = not read
};

struct TableCursor {
    std::unique_ptr<Cursor> cur;
    const Binding* bind = nullptr;
    bool aside = false;  // the result of a query aside: its rows never wait for the connection
};

struct Conn {
    std::unique_ptr<Backend> be;
    std::map<const TableDesc*, TableCursor> cursors;
    // The binding of each statement text's result columns, kept with the prepared statement:
    // the same shape for the next employee binds the same way.
    std::map<const TableDesc*, std::unordered_map<std::string, Binding>> bindings;
    bool in_tx = false;
    int err = 0;
    int64_t changes = 0;
    std::string code, text;
    bool dup = false;
    // Rows the backend keeps to send in a batch: how their taken keys are renamed and the tag
    // of the stop when one is refused.
    Rekey rekey;
    std::string later_tag;
    // The second connection of run_aside, made on the first transaction that allows it, and
    // whether the open transaction does.
    std::unique_ptr<Backend> aside;
    bool aside_tried = false;
    bool aside_on = false;
    int lock_wait_ms = -1;  // wait_for_locks, for the second connection too
    // What open() was last given, for reopen().
    std::string url;
    OpenMode mode = OpenMode::Existing;
    std::function<void()> before_commit;
};

thread_local Conn g;
thread_local Counters g_counters;
// Rows kept for one batch at the most (the employee loop sends them sooner, a batch of
// employees at a time).
constexpr std::size_t kLaterRows = 10000;

void settle_sent();

// The backend, for a statement: rows on their way to the server are settled first, since the
// connection is theirs until then.
Backend& be() {
    if (!g.be) throw std::runtime_error("no database is open");
    if (g.be->sending()) settle_sent();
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
    b.off.assign(static_cast<std::size_t>(n), 0);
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
    b.result.assign(t.ncolumns, -1);
    for (std::size_t i = 0; i < b.col.size(); ++i)
        if (b.col[i] >= 0 && b.result[static_cast<std::size_t>(b.col[i])] < 0)
            b.result[static_cast<std::size_t>(b.col[i])] = static_cast<int>(i);
    // Every buffer of the table has the same layout: the places, measured on this thread's.
    char* base = static_cast<char*>(t.buffer());
    for (std::size_t i = 0; i < b.col.size(); ++i)
        if (b.col[i] >= 0)
            b.off[i] =
                static_cast<char*>(t.columns[static_cast<std::size_t>(b.col[i])].field(base)) -
                base;
    return b;
}

// The columns that name a row in a message: the table's key, else its first index.
std::vector<std::string> naming_columns(const TableDesc& t) {
    if (*t.key) return split_list(t.key);
    std::size_t n = 0;
    auto idx = all_indexes(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(idx[i].table, t.name) == 0) return split_list(idx[i].columns);
    return {};
}

// A stored value that does not read whole as its column's type stops the run: taken as 0 or as
// no date it would bill a wrong amount, or drop the row, without a word. The text names the
// column, the row (its key as stored) and the value, so the operator can mend it.
[[noreturn]] void unreadable(const TableDesc& t, const ColumnDesc& c, Cursor& cur, const Binding& b,
                             int i, const char* what) {
    std::string row;
    for (const auto& k : naming_columns(t))
        for (std::size_t r = 0; r < b.col.size(); ++r) {
            int col = b.col[r];
            if (col < 0 || k != t.columns[static_cast<std::size_t>(col)].name) continue;
            row += (row.empty() ? " of the row " : ", ") + k + " " + cur.shown(static_cast<int>(r));
            break;
        }
    STOP(std::string(t.name) + "." + c.name + row + " holds " + cur.shown(i) + ", which is not " +
         what);
}

// A NULL: a missing text is blank and a missing date no date, as the module writes them; a
// missing number is no amount, except for a sum over no rows (WQBS).
void store_null(const TableDesc& t, const ColumnDesc& c, void* f, Cursor& cur, const Binding& b,
                int i) {
    if (c.kind == Kind::Text)
        static_cast<TextField*>(f)->v.clear();
    else if (c.kind == Kind::Date)
        *static_cast<Date*>(f) = 0;
    else if (c.kind == Kind::Real && positional(t))
        *static_cast<double*>(f) = 0;
    else
        unreadable(t, c, cur, b, i, "a number");
}

// A whole number of a value: a number stored whole, or a text that reads whole as one.
bool whole_of(const Value& v, int64_t* out) {
    switch (v.kind) {
        case Value::Integer:
            *out = v.integer;
            return true;
        case Value::Real:
            if (!(v.real >= -9.2e18 && v.real <= 9.2e18) || v.real != std::trunc(v.real))
                return false;
            *out = static_cast<int64_t>(v.real);
            return true;
        case Value::Text:
            return read_integer(v.text, out);
        default:
            return false;
    }
}

// A whole number of the column's range into its field.
template <class I>
void store_whole(const TableDesc& t, const ColumnDesc& c, void* f, Cursor& cur, const Binding& b,
                 int i, const Value& v, const char* what) {
    int64_t n = 0;
    if (whole_of(v, &n)) {
        if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max())
            unreadable(t, c, cur, b, i, what);
        *static_cast<I*>(f) = static_cast<I>(n);
        return;
    }
    if (v.kind == Value::Null) return store_null(t, c, f, cur, b, i);
    unreadable(t, c, cur, b, i, what);
}

// One value of the row into its field, read once from the cursor. A text column takes a number
// as the cursor writes it; a number column takes a text only when it reads whole as one.
void store(const TableDesc& t, const ColumnDesc& c, void* f, Cursor& cur, const Binding& b, int i) {
    const Value v = cur.value(i);
    if (v.kind == Value::Null) return store_null(t, c, f, cur, b, i);
    switch (c.kind) {
        case Kind::Text: {
            if (v.kind == Value::Text) return static_cast<TextField*>(f)->assign(v.text, c.width);
            std::string_view text;
            cur.view(i, &text);
            return static_cast<TextField*>(f)->assign(text, c.width);
        }
        case Kind::Date: {
            std::string_view text = v.text;
            bool good = v.kind == Value::Text || (v.kind == Value::Other && cur.view(i, &text));
            if (good) *static_cast<Date*>(f) = from_iso(text, &good);
            if (!good) unreadable(t, c, cur, b, i, "a date (YYYY-MM-DD, from 1801)");
            return;
        }
        case Kind::Real: {
            double& d = *static_cast<double*>(f);
            bool good = true;
            if (v.kind == Value::Real)
                d = v.real, good = std::isfinite(d);
            else if (v.kind == Value::Integer)
                d = static_cast<double>(v.integer);
            else
                good = v.kind == Value::Text && read_real(v.text, &d);
            if (!good) unreadable(t, c, cur, b, i, "a number");
            return;
        }
        case Kind::Long:
            return store_whole<int32_t>(t, c, f, cur, b, i, v, "a whole number of 32 bits");
        case Kind::Short:
            return store_whole<int16_t>(t, c, f, cur, b, i, v, "a whole number of 16 bits");
        case Kind::Byte:
            return store_whole<uint8_t>(t, c, f, cur, b, i, v, "a whole number from 0 to 255");
    }
}

void fill(const TableDesc& t, void* buf, Cursor& cur, const Binding& b) {
    char* base = static_cast<char*>(buf);
    for (std::size_t i = 0; i < b.col.size(); ++i)
        if (b.col[i] >= 0)
            store(t, t.columns[static_cast<std::size_t>(b.col[i])], base + b.off[i], cur, b,
                  static_cast<int>(i));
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

}  // namespace

std::string Backend::column_list(const TableDesc& t) {
    std::string q;
    for (std::size_t i = 0; i < t.ncolumns; ++i) {
        if (i) q += ", ";
        q += t.columns[i].name;
    }
    return q;
}

std::string Backend::insert_text(const TableDesc& t, const char* mark) {
    std::string v;
    for (std::size_t i = 0; i < t.ncolumns; ++i) {
        if (i) v += ", ";
        v += mark + std::to_string(i + 1);
    }
    return std::string("INSERT INTO ") + t.name + " (" + column_list(t) + ") VALUES (" + v + ")";
}

namespace {

const ColumnDesc* column(const TableDesc& t, const std::string& name) {
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        if (name == t.columns[k].name) return &t.columns[k];
    return nullptr;
}

std::string ph(int n) {
    return (g.be->dialect() == Dialect::PostgreSQL ? "$" : "?") + std::to_string(n);
}

// Statements that return rows get a cursor; deletions and the like are executed.
bool is_query(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t\r\n(");
    if (i == std::string::npos) return false;
    std::string head = upper(std::string_view(text).substr(i, 6));
    return head == "SELECT" || head.rfind("WITH", 0) == 0;
}

}  // namespace

void open(const std::string& url, OpenMode mode) {
    close();
    const bool create = mode == OpenMode::Create, read_only = mode == OpenMode::ReadOnly;
    try {
        if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
            g.be = open_postgres(url, read_only);
        else if (url.rfind("sqlite:", 0) == 0)
            g.be = open_sqlite(url.substr(7), create, read_only);
        else
            g.be = open_sqlite(url, create, read_only);
    } catch (const NoDatabaseFile&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(redact(e.what(), url));
    }
    g.url = url;
    g.mode = mode;
    ok();
}

bool connection_lost() {
    return g.be && !g.be->connected();
}

void reopen() {
    if (g.be && g.url.empty())
        throw std::runtime_error("the connection was opened as a role and cannot be opened again");
    const std::string url = g.url;
    const OpenMode mode = g.mode;
    const int wait = g.lock_wait_ms;
    open(url, mode);
    if (wait >= 0) wait_for_locks(wait);
}

void wait_for_locks(int milliseconds) {
    be().wait_for_locks(milliseconds);
    g.lock_wait_ms = milliseconds;
    if (g.aside) g.aside->wait_for_locks(milliseconds);
}

void share_lock_wait() {
    be().share_lock_wait();
}

void spare_lock_wait(int milliseconds) noexcept {
    try {
        if (g.be) g.be->spare_lock_wait(milliseconds);
    } catch (...) {
        // A connection that cannot take it fails its next statement anyway.
    }
}

namespace {

// Ends a connection: its cursors before the backend they read from, its transaction rolled back.
void end(Conn& c) noexcept {
    c.cursors.clear();
    c.bindings.clear();
    c.aside.reset();
    c.aside_tried = c.aside_on = false;
    c.lock_wait_ms = -1;
    c.before_commit = nullptr;
    if (c.be) c.be->drop_later();
    if (c.be && c.in_tx) {
        try {
            c.be->rollback();
        } catch (...) {
        }
    }
    c.in_tx = false;
    c.be.reset();
}

}  // namespace

void close() {
    end(g);
}

void open_as(const std::string& url, const std::string& role, const std::string& password,
             OpenMode mode) {
    close();
    if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0)
        throw std::runtime_error("only a PostgreSQL database has roles to open it as");
    try {
        g.be = open_postgres_as(url, role, password, mode == OpenMode::ReadOnly);
    } catch (const RoleRefused& e) {
        throw RoleRefused(redact(e.what(), url), e.password_checked);
    }
    g.url.clear();  // no reopen(): the password that let it in is gone
    g.mode = mode;
    ok();
}

struct Held {
    Conn c;
};

void HeldClose::operator()(Held* h) const noexcept {
    end(h->c);
    delete h;
}

Connection take() {
    if (!g.be) return nullptr;
    rollback_open();
    g.cursors.clear();
    Connection h(new Held{std::move(g)});
    g = Conn{};
    return h;
}

void give(Connection c) {
    close();
    if (c) g = std::move(c->c);
}

bool is_open() {
    return static_cast<bool>(g.be);
}
Dialect dialect() {
    return be().dialect();
}

namespace {

// The binding of a statement's result columns, computed once per statement text.
const Binding& binding(const TableDesc& t, const std::string& text, Cursor& cur) {
    auto& by_text = g.bindings[&t];
    auto it = by_text.find(text);
    if (it == by_text.end()) it = by_text.emplace(text, bind_columns(t, cur)).first;
    return it->second;
}

// A statement that names the table whose rows wait to be sent must see them.
void flush_for(const std::string& text) {
    const TableDesc* t = g.be ? g.be->later_table() : nullptr;
    if (t && text.find(t->name) != std::string::npos) flush();
}
void flush_for(const TableDesc& t) {
    if (g.be && g.be->later_table() == &t) flush();
}

// The values a composed statement binds, each as text.
std::vector<Param> params_of(const Sql& s) {
    std::vector<Param> ps;
    for (auto& v : s.params()) {
        Param p;
        p.kind = Param::Text;
        p.s = std::move(v);
        ps.push_back(std::move(p));
    }
    return ps;
}

// A statement on the connection, or, for a query aside that names no table whose rows wait to
// be sent, on the second one.
int run_statement(const TableDesc& t, const Sql& s, bool streamed, bool aside = false) {
    ++g_counters.statements;
    auto& slot = g.cursors[&t];
    slot.cur.reset();  // the table's earlier result ends here
    const std::vector<Param> ps = params_of(s);
    if (!g.be) throw std::runtime_error("no database is open");
    std::string text = s.text(g.be->dialect());
    const TableDesc* later = g.be->later_table();
    aside = aside && !streamed && is_query(text) &&
            !(later && text.find(later->name) != std::string::npos);
    if (!aside) flush_for(text);
    Backend& b = aside ? *g.aside : be();
    try {
        if (!is_query(text)) {
            g.changes = b.execute(text, ps);
            ok();
            return 0;
        }
        slot.cur = b.query(text, ps, streamed ? t.name : "");
        slot.aside = aside;
        slot.bind = &binding(t, text, *slot.cur);
    } catch (const DbError& e) {
        slot.cur.reset();
        return fail(e);
    }
    ok();
    return 0;
}

}  // namespace

int run(const TableDesc& t, void* /*buffer*/, const Sql& s) {
    return run_statement(t, s, false);
}

int stream(const TableDesc& t, void* /*buffer*/, const Sql& s) {
    return run_statement(t, s, true);
}

int run_aside(const TableDesc& t, void* /*buffer*/, const Sql& s) {
    return run_statement(t, s, false, g.aside_on && g.aside);
}

bool reads_aside() {
    return g.aside_on && g.aside;
}

void allow_aside() {
    g.aside_on = false;
    if (!g.be || !g.in_tx || g.be->sending() || !g.be->reads_committed()) return;
    if (!g.aside && !g.aside_tried) {
        g.aside_tried = true;
        g.aside = g.be->open_aside();
        if (g.aside && g.lock_wait_ms >= 0) g.aside->wait_for_locks(g.lock_wait_ms);
    }
    g.aside_on = g.aside != nullptr;
}

int next(const TableDesc& t, void* buffer) {
    auto it = g.cursors.find(&t);
    if (it == g.cursors.end() || !it->second.cur) {
        ok();
        return 1;
    }
    if (!it->second.aside) be();  // the next rows may have to be fetched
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
    fill(t, buffer, *it->second.cur, *it->second.bind);
    return 0;
}

Stored stored(const TableDesc& t, std::size_t column) {
    auto it = g.cursors.find(&t);
    if (it == g.cursors.end() || !it->second.cur || column >= it->second.bind->result.size())
        return {};
    const int i = it->second.bind->result[column];
    return i < 0 ? Stored{} : it->second.cur->stored(i);
}

// Asked of the backend without a statement: rows on their way go on travelling meanwhile.
bool orders_bytes(const TableDesc& t, const char* column) {
    if (!g.be) throw std::runtime_error("no database is open");
    return g.be->orders_bytes(t.name, column);
}

namespace {

// The keyed fetch's statement of a table, built once.
const std::string& fetch_text(const TableDesc& t) {
    static thread_local std::map<std::pair<const TableDesc*, Dialect>, std::string> texts;
    auto k = std::make_pair(&t, be().dialect());
    auto it = texts.find(k);
    if (it != texts.end()) return it->second;
    std::string q = std::string("SELECT * FROM ") + t.name + " WHERE ";
    int n = 0;
    for (auto& key : split_list(t.key)) {
        if (n) q += " AND ";
        q += key + " = " + ph(++n);
    }
    return texts.emplace(k, q).first->second;
}

}  // namespace

int fetch(const TableDesc& t, void* buffer) {
    auto keys = split_list(t.key);
    if (keys.empty()) {
        g.err = 1;
        g.code = "1";
        g.text = std::string("table ") + t.name + " has no key";
        return g.err;
    }
    ++g_counters.statements;
    flush_for(t);
    const std::string& q = fetch_text(t);
    std::vector<Param> ps;
    for (auto& k : keys) ps.push_back(param_of(*column(t, k), buffer));
    try {
        auto cur = be().query(q, ps, "");
        if (!cur->step()) {
            g.err = 1;
            g.code = "35";  // record not found
            g.text = "record not found";
            return g.err;
        }
        fill(t, buffer, *cur, binding(t, q, *cur));
    } catch (const DbError& e) {
        return fail(e);
    }
    ok();
    return 0;
}

int add(const TableDesc& t, void* buffer) {
    try {
        be().insert_row(t, buffer);
    } catch (const DbError& e) {
        return fail(e);
    }
    ++g_counters.inserts;  // rows added: a key found taken adds none
    ok();
    return 0;
}

namespace {

// Keeping a row touches no connection: rows on their way go on travelling meanwhile.
int keep(const TableDesc& t, void* buffer, const Rekey& rekey, std::string_view tag, bool checked) {
    if (!g.be) throw std::runtime_error("no database is open");
    if (g.be->later_table() && g.be->later_table() != &t) flush();
    if (!g.be->add_later(t, buffer, checked)) return add(t, buffer);
    ++g_counters.inserts;
    g.rekey = rekey;
    g.later_tag = std::string(tag);
    if (g.be->later_rows() >= kLaterRows) send_batched();
    ok();
    return 0;
}

}  // namespace

int add_batched(const TableDesc& t, void* buffer, const Rekey& rekey, std::string_view tag) {
    return keep(t, buffer, rekey, tag, false);
}

int add_checked(const TableDesc& t, void* buffer, std::string_view tag) {
    return keep(t, buffer, Rekey{}, tag, true);
}

namespace {

void settle_sent() {
    try {
        g.be->settle(g.rekey);
    } catch (const DbError& e) {
        g.be->drop_later();
        fail(e);
        STOP(g.later_tag + e.code + " " + e.text);
    }
}

}  // namespace

void send_batched() {
    if (!g.be || !g.be->later_table()) return;
    if (g.be->sending()) settle_sent();
    g.be->start_later();
}

void flush() {
    send_batched();
    if (g.be && g.be->sending()) settle_sent();
}

int64_t records(const TableDesc& t) {
    ++g_counters.statements;
    flush_for(t);
    try {
        auto cur = be().query(std::string("SELECT COUNT(*) FROM ") + t.name, {}, "");
        int64_t n = 0;
        if (cur->step()) cur->integer(0, &n);
        ok();
        return n;
    } catch (const DbError& e) {
        fail(e);
        return -1;
    }
}

namespace {

// The text of a stored value for scan(), by its column's kind.
std::optional<std::string> stored_text(const ColumnDesc& c, Cursor& cur, int i) {
    const Value v = cur.value(i);
    if (v.kind == Value::Null) return std::nullopt;
    const auto as_given = [&] {
        std::string_view t;
        if (v.kind == Value::Text) return std::string(v.text);
        if (!cur.view(i, &t)) return std::string();
        return std::string(t);
    };
    switch (c.kind) {
        case Kind::Text:
            return as_given();
        case Kind::Real: {
            double d = 0;
            bool good = true;
            if (v.kind == Value::Real)
                d = v.real, good = std::isfinite(d);
            else if (v.kind == Value::Integer)
                d = static_cast<double>(v.integer);
            else
                good = v.kind == Value::Text && read_real(v.text, &d);
            return good ? num(d) : as_given();
        }
        case Kind::Long:
        case Kind::Short:
        case Kind::Byte: {
            int64_t n = 0;
            return whole_of(v, &n) ? std::to_string(n) : as_given();
        }
        case Kind::Date: {
            const std::string t = as_given();
            bool good = false;
            const Date d = from_iso(t, &good);
            return good && d > 0 ? to_iso(d) : t;
        }
    }
    return as_given();
}

}  // namespace

int scan(const TableDesc& t, const Sql& s, const std::function<void(const StoredTexts&)>& row) {
    ++g_counters.statements;
    if (!g.be) throw std::runtime_error("no database is open");
    const std::string text = s.text(g.be->dialect());
    flush_for(text);
    const std::vector<Param> ps = params_of(s);
    try {
        auto cur = be().query(text, ps, g.in_tx ? "scan" : "");
        const Binding& b = binding(t, text, *cur);
        StoredTexts texts;
        while (cur->step()) {
            texts.clear();
            for (std::size_t i = 0; i < b.col.size(); ++i)
                if (b.col[i] >= 0)
                    texts.push_back(stored_text(t.columns[static_cast<std::size_t>(b.col[i])], *cur,
                                                static_cast<int>(i)));
            row(texts);
        }
    } catch (const DbError& e) {
        return fail(e);
    }
    ok();
    return 0;
}

int64_t changes() {
    return g.changes;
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
bool lock_refused() {
    return g.err != 0 && g.be && g.be->lock_refusal(g.code);
}

// Steps whose failure is thrown rather than returned (transactions, the run lock, the schema)
// throw the database's DbError, a std::runtime_error whose text is the database's, after
// recording it as the last error.
template <class F>
void or_throw(F f) {
    try {
        f();
    } catch (const DbError& e) {
        fail(e);
        throw;
    }
    ok();
}

void begin() {
    g.cursors.clear();
    be().drop_later();
    or_throw([] { be().begin(); });
    g.in_tx = true;
}

void begin_read() {
    g.cursors.clear();
    be().drop_later();
    or_throw([] { be().begin_read(); });
    g.in_tx = true;
}

void commit() {
    flush();  // a row refused now stops before the commit, with the transaction still open
    if (g.before_commit && g.in_tx) {
        const auto f = std::move(g.before_commit);
        g.before_commit = nullptr;
        f();
        flush();  // what it added too
    }
    g.cursors.clear();
    g.in_tx = false;
    g.aside_on = false;
    or_throw([] { be().commit(); });
}

void before_commit(std::function<void()> f) {
    g.before_commit = std::move(f);
}

void rollback() {
    g.cursors.clear();
    g.aside_on = false;
    if (!g.be) return;
    g.be->drop_later();
    g.in_tx = false;
    or_throw([] { be().rollback(); });
}

bool in_transaction() {
    return g.in_tx;
}

void rollback_open() noexcept {
    if (!g.be || !g.in_tx) return;
    try {
        rollback();
    } catch (...) {
        // The connection is gone: the server drops the transaction itself.
    }
}

void lock_run(const std::string& key) {
    or_throw([&key] { be().lock(key); });
}

int tolerated(const std::function<int()>& statements) {
    if (!g.in_tx) return statements();
    flush();  // the rows written before it are not the refused statement's to undo
    static const std::string name = "liqcnv_tolerated";
    // The error state is the refusal's: the savepoint's own statements leave it alone.
    auto step = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const DbError& e) {
            STOP("SAVEPOINT " + e.code + " " + e.text);
        }
    };
    step([] { be().savepoint(name); });
    const int rc = statements();
    if (rc != 0)
        step([] {
            be().rollback_to_savepoint(name);
            be().release_savepoint(name);
        });
    else
        step([] { be().release_savepoint(name); });
    return rc;
}

bool lock_session(int64_t key, bool wait) {
    bool taken = false;
    or_throw([&] { taken = be().session_lock(key, wait); });
    return taken;
}

void unlock_session(int64_t key) {
    or_throw([&] { be().session_unlock(key); });
}

int64_t session_id() {
    return be().session();
}

std::vector<SessionLock> session_locks() {
    std::vector<SessionLock> r;
    or_throw([&] { r = be().session_locks(); });
    return r;
}

int64_t sequence_next(const char* name, int64_t count) {
    if (count < 1) count = 1;
    if (int64_t v = 0; g.be && g.be->taken_ahead(name, count, &v)) {
        ok();
        return v;
    }
    try {
        int64_t v = be().sequence(name, count);
        ok();
        return v;
    } catch (const DbError& e) {
        fail(e);
        return -1;
    }
}

void exec(const std::string& text) {
    ++g_counters.statements;
    flush_for(text);
    try {
        be().execute(text, {});
    } catch (const DbError& e) {
        throw std::runtime_error(e.text + " in: " + text);
    }
}

bool table_exists(const char* name) {
    bool exists = false;
    or_throw([&] { exists = be().table_exists(name); });
    return exists;
}
std::size_t prepared_count() {
    return be().prepared();
}
Counters counters() {
    Counters c = g_counters;
    c.round_trips = (g.be ? g.be->round_trips() : 0) + (g.aside ? g.aside->round_trips() : 0);
    return c;
}

void create_schema() {
    for (auto& s : schema_ddl(dialect())) or_throw([&s] { be().execute(s, {}); });
}

std::vector<std::string> missing_tables() {
    std::vector<std::string> r;
    std::size_t n = 0;
    auto tables = all_tables(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (!optional_table(*tables[i]) && !table_exists(tables[i]->name))
            r.emplace_back(tables[i]->name);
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

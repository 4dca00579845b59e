// The floor of the benchmark (see floor.hpp).
//
// The generated concepts are fixed payments (preset and reported novelties), so the floor
// computes the rows without a policy: the preset value (when above 0) plus the reported values,
// rounded by the concept's "Redondeo" (hundreds), for every employee with a master row and a
// salary in force. The movements are read and counted, as the run reads them; they change no row.
//
// Employee codes are merged byte by byte: every stream is ordered by its code, and a stream that
// is not (a collation that orders codes otherwise) stops the floor rather than lose rows.
#include "floor/floor.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv::bench {
namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "floor: %s\n", what.c_str());
    std::exit(1);
}

// The rows of one query, one at a time; text() is valid until the next next().
class Rows {
  public:
    virtual ~Rows() = default;
    virtual bool next() = 0;
    virtual std::string_view text(int i) = 0;
    virtual bool null(int i) = 0;
    double real(int i) {
        const std::string_view t = text(i);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
};

// A stream of rows ordered by the employee code of their first column, taken an employee at a
// time: on(e) passes over the rows of codes before e and tells whether the current row is e's.
class Merge {
  public:
    explicit Merge(std::unique_ptr<Rows> rows) : rows_(std::move(rows)) { step(); }
    bool on(std::string_view e) {
        while (more_ && rows_->text(0) < e) step();
        return more_ && rows_->text(0) == e;
    }
    Rows& row() { return *rows_; }
    void step() {
        if (more_) last_.assign(rows_->text(0));
        more_ = rows_->next();
        if (more_ && rows_->text(0) < last_)
            die("rows of " + std::string(rows_->text(0)) + " after " + last_ +
                ": the database orders employee codes otherwise than byte by byte");
    }

  private:
    std::unique_ptr<Rows> rows_;
    bool more_ = true;
    std::string last_;
};

// Where each MLC column of a row comes from; every column the floor does not fill is blank, 0 or
// no date, as the run leaves it.
struct Source {
    enum Kind { Blank, Zero, NoDate, Fixed, Key, Empleado, Cptcnv, Concepto, Horas, Valor, Attr };
    Kind kind = Blank;
    std::string fixed;
    int attr = 0;
};

// The employee's attributes the rows carry, in the order of the EMPV query after its code.
constexpr const char* kAttr[] = {
    "TIPO",     "CLASE",       "CCOSTO",   "DPTO",      "AREA",        "TURNO",        "HORARIO",
    "OFICIO",   "GRUPO",       "SUBGRUPO", "UBICACION", "NIVEL",       "SECCION",      "SUC_CIA",
    "DIVISION", "SUBDIVISION", "PROYECTO", "CLASE_EMP", "REL_LABORAL", "REL_SINDICAL", "TP_CONTR"};
constexpr const char* kEmpvAttr =
    "TIPO_NOM, CLASE_NOM, CCOSTO, DPTO, AREA, TURNO, HORARIO, OFICIO, GRUPO, SUBGRUPO, "
    "UBICACION, NIVEL, SECCION, SUC_CIA, DIVISION, SUBDIVISION, PROYECTO, CLASE_EMP, "
    "REL_LABORAL, REL_SINDICAL, TP_CONTR";
constexpr std::size_t kNAttr = std::size(kAttr);

// One MLC row as the floor computes it.
struct Out {
    std::string key;
    std::string_view empleado, cptcnv, concepto;
    double horas = 0, valor = 0;
    const std::string* attr = nullptr;  // kNAttr values
};

std::string_view value(const Source& s, const Out& o) {
    switch (s.kind) {
        case Source::Fixed:
            return s.fixed;
        case Source::Key:
            return o.key;
        case Source::Empleado:
            return o.empleado;
        case Source::Cptcnv:
            return o.cptcnv;
        case Source::Concepto:
            return o.concepto;
        case Source::Attr:
            return o.attr[s.attr];
        default:
            return std::string_view("", 0);  // blank, not NULL, as the run writes it
    }
}

std::string column_list() {
    const TableDesc& t = desc<MLC_t>();
    std::string c;
    for (std::size_t i = 0; i < t.ncolumns; ++i)
        c += (i ? ", " : "") + std::string(t.columns[i].name);
    return c;
}

// The connection: queries with text parameters, and the one bulk write of the MLC rows.
class Db {
  public:
    virtual ~Db() = default;
    virtual std::unique_ptr<Rows> query(const std::string& sql,
                                        const std::vector<std::string>& params) = 0;
    virtual void begin_rows(const std::vector<Source>& plan) = 0;
    virtual void put(const Out& o) = 0;
    virtual void end_rows() = 0;
};

class SqliteRows : public Rows {
  public:
    SqliteRows(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    ~SqliteRows() override { sqlite3_finalize(st_); }
    bool next() override {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) die(sqlite3_errmsg(db_));
        return false;
    }
    bool null(int i) override { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    std::string_view text(int i) override {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i)))
                 : std::string_view();
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* st_;
};

class SqliteDb : public Db {
  public:
    SqliteDb(const std::string& path, bool writes) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            die("cannot open " + path);
        exec(writes ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~SqliteDb() override { sqlite3_close(db_); }
    std::unique_ptr<Rows> query(const std::string& sql,
                                const std::vector<std::string>& params) override {
        std::string q = sql;  // "$1" is PostgreSQL's mark, "?1" SQLite's
        for (auto& ch : q)
            if (ch == '$') ch = '?';
        sqlite3_stmt* st = prepare(q);
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].data(),
                              static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
        return std::make_unique<SqliteRows>(db_, st);
    }
    void begin_rows(const std::vector<Source>& plan) override {
        plan_ = plan;
        std::string q = "INSERT INTO MLC (" + column_list() + ") VALUES (";
        for (std::size_t i = 0; i < plan_.size(); ++i) q += i ? ",?" : "?";
        insert_ = prepare(q + ")");
    }
    void put(const Out& o) override {
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            const int n = static_cast<int>(i + 1);
            switch (plan_[i].kind) {
                case Source::Zero:
                    sqlite3_bind_double(insert_, n, 0);
                    break;
                case Source::Horas:
                    sqlite3_bind_double(insert_, n, o.horas);
                    break;
                case Source::Valor:
                    sqlite3_bind_double(insert_, n, o.valor);
                    break;
                case Source::NoDate:
                    sqlite3_bind_null(insert_, n);
                    break;
                default: {
                    const std::string_view v = value(plan_[i], o);
                    sqlite3_bind_text(insert_, n, v.data(), static_cast<int>(v.size()),
                                      SQLITE_STATIC);
                }
            }
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) die(sqlite3_errmsg(db_));
        sqlite3_reset(insert_);
    }
    void end_rows() override {
        sqlite3_finalize(insert_);
        exec("COMMIT");
    }

  private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(db_));
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(db_) + std::string(" in: ") + sql);
        return st;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::vector<Source> plan_;
};

PGconn* connect(const std::string& uri) {
    PGconn* c = PQconnectdb(uri.c_str());
    if (PQstatus(c) != CONNECTION_OK) die(PQerrorMessage(c));
    for (const char* set : {"SET DateStyle = ISO", "SET extra_float_digits = 3"}) {
        PGresult* r = PQexec(c, set);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(c));
        PQclear(r);
    }
    return c;
}

void pg_exec(PGconn* c, const char* sql, ExecStatusType want = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(c, sql);
    if (PQresultStatus(r) != want) die(PQerrorMessage(c));
    PQclear(r);
}

// A server cursor read a batch at a time.
class PgRows : public Rows {
  public:
    PgRows(PGconn* c, std::string cursor) : c_(c), fetch_("FETCH 2048 FROM " + cursor) {}
    ~PgRows() override { PQclear(res_); }
    bool next() override {
        if (++row_ < rows_) return true;
        if (res_ && rows_ < 2048) return false;
        PQclear(res_);
        res_ = PQexec(c_, fetch_.c_str());
        if (PQresultStatus(res_) != PGRES_TUPLES_OK) die(PQerrorMessage(c_));
        rows_ = PQntuples(res_);
        row_ = 0;
        return rows_ > 0;
    }
    bool null(int i) override { return PQgetisnull(res_, row_, i); }
    std::string_view text(int i) override {
        return std::string_view(PQgetvalue(res_, row_, i),
                                static_cast<std::size_t>(PQgetlength(res_, row_, i)));
    }

  private:
    PGconn* c_;
    std::string fetch_;
    PGresult* res_ = nullptr;
    int rows_ = 0, row_ = 0;
};

// Reads on one connection, the COPY of the rows on another: a connection in COPY takes nothing
// else, and the rows go out while the reads go on.
class PgDb : public Db {
  public:
    PgDb(const std::string& uri, bool writes)
        : read_(connect(uri)), write_(writes ? connect(uri) : nullptr) {
        pg_exec(read_, "BEGIN");
        if (write_) pg_exec(write_, "BEGIN");
    }
    ~PgDb() override {
        PQfinish(read_);
        if (write_) PQfinish(write_);
    }
    std::unique_ptr<Rows> query(const std::string& sql,
                                const std::vector<std::string>& params) override {
        const std::string cursor = "f" + std::to_string(++cursors_);
        std::vector<const char*> p;
        for (const auto& s : params) p.push_back(s.c_str());
        PGresult* r =
            PQexecParams(read_, ("DECLARE " + cursor + " CURSOR FOR " + sql).c_str(),
                         static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(read_));
        PQclear(r);
        return std::make_unique<PgRows>(read_, cursor);
    }
    void begin_rows(const std::vector<Source>& plan) override {
        plan_ = plan;
        pg_exec(write_, ("COPY MLC (" + column_list() + ") FROM STDIN").c_str(), PGRES_COPY_IN);
    }
    void put(const Out& o) override {
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            if (i) buf_ += '\t';
            switch (plan_[i].kind) {
                case Source::Zero:
                    buf_ += '0';
                    break;
                case Source::Horas:
                    number(o.horas);
                    break;
                case Source::Valor:
                    number(o.valor);
                    break;
                case Source::NoDate:
                    buf_ += "\\N";
                    break;
                default:
                    escaped(value(plan_[i], o));
            }
        }
        buf_ += '\n';
        if (buf_.size() >= (1u << 16)) send();
    }
    void end_rows() override {
        send();
        if (PQputCopyEnd(write_, nullptr) != 1) die(PQerrorMessage(write_));
        PGresult* r = PQgetResult(write_);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(write_));
        PQclear(r);
        pg_exec(write_, "COMMIT");
        pg_exec(read_, "COMMIT");
    }

  private:
    void number(double v) {
        char b[32];
        auto res = std::to_chars(b, b + sizeof b, v);
        buf_.append(b, res.ptr);
    }
    // COPY's text format escapes backslash, tab, newline and carriage return.
    void escaped(std::string_view v) {
        for (char ch : v) {
            if (ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r') {
                buf_ += '\\';
                ch = ch == '\t' ? 't' : ch == '\n' ? 'n' : ch == '\r' ? 'r' : ch;
            }
            buf_ += ch;
        }
    }
    void send() {
        if (!buf_.empty() && PQputCopyData(write_, buf_.data(), static_cast<int>(buf_.size())) != 1)
            die(PQerrorMessage(write_));
        buf_.clear();
    }
    PGconn* read_;
    PGconn* write_;
    int cursors_ = 0;
    std::vector<Source> plan_;
    std::string buf_;
};

// The rounding step of a "Redondeo" code as a power of ten (the generated concepts use "C").
int step_of(std::string_view r) {
    if (r == "D") return 1;
    if (r == "C") return 2;
    if (r == "M") return 3;
    if (r == "T") return -2;
    return 0;
}

std::string digits8(long v) {
    char b[24];
    std::snprintf(b, sizeof b, "%08ld", v);
    return b;
}

}  // namespace

namespace {

std::unique_ptr<Db> open_db(const std::string& url, bool writes) {
    if (url.rfind("postgresql://", 0) == 0) return std::make_unique<PgDb>(url, writes);
    return std::make_unique<SqliteDb>(url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url, writes);
}

}  // namespace

long long differing_rows(const std::string& url_a, const std::string& table_a,
                         const std::string& url_b, const std::string& table_b, std::string* first) {
    const TableDesc& t = desc<MLC_t>();
    std::string cols;
    for (std::size_t i = 1; i < t.ncolumns; ++i)
        cols += (i > 1 ? ", " : "") + std::string(t.columns[i].name);
    // In column order, the convenio and the employee first: an index of MLC serves that much of
    // the order, and only an employee's rows are sorted on the rest. Equal tables give equal
    // sequences, so the count is exact at 0 (and some count of the differences otherwise).
    auto rows = [&](Db& db, const std::string& table) {
        return db.query("SELECT " + cols + " FROM " + table + " ORDER BY " + cols, {});
    };
    auto da = open_db(url_a, false), db = open_db(url_b, false);
    auto a = rows(*da, table_a), b = rows(*db, table_b);
    const int n = static_cast<int>(t.ncolumns) - 1;
    auto text = [&](Rows& r) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += std::string(i ? "|" : "") + (r.null(i) ? "NULL" : std::string(r.text(i)));
        return s;
    };
    long long differ = 0;
    bool more_a = a->next(), more_b = b->next();
    while (more_a || more_b) {
        int c = !more_a ? 1 : !more_b ? -1 : 0;
        for (int i = 0; i < n && c == 0; ++i) {
            c = int(b->null(i)) - int(a->null(i));  // NULL is no blank
            if (c == 0) c = a->text(i).compare(b->text(i));
        }
        if (c == 0) {
            more_a = a->next();
            more_b = b->next();
            continue;
        }
        ++differ;
        if (first && first->empty())
            *first = c < 0 ? table_a + " has " + text(*a) : table_b + " has " + text(*b);
        if (c < 0)
            more_a = a->next();
        else
            more_b = b->next();
    }
    return differ;
}

void floor(const std::string& url, const std::string& convenio) {
    std::unique_ptr<Db> db = open_db(url, true);
    const std::string ano = "2024", mes = "01", prd = "01";
    const std::vector<std::string> cnv = {convenio};

    std::string nit, fecha;
    if (auto r = db->query("SELECT NIT FROM CNV WHERE CONVENIO = $1", cnv); r->next())
        nit = r->text(0);
    if (auto r = db->query(
            "SELECT F_FIN FROM CPV WHERE CONVENIO = $1 AND ANO = $2 AND MES = $3 AND PERIODO = $4",
            {convenio, ano, mes, prd});
        r->next())
        fecha = r->text(0);
    else
        die("no period " + ano + mes + prd + " for convenio " + convenio);

    // The billing concepts in liquidation order, with their payroll concept and rounding.
    struct Concept {
        std::string cptcnv, concepto;
        int step = 0;
        double preset_v = 0, preset_h = 0, rep_v = 0, rep_h = 0;
        int reported = 0;
    };
    std::vector<Concept> concepts;
    std::map<std::string, std::size_t, std::less<>> by_code;
    for (auto r = db->query(
             "SELECT CPTCNV, CONCEPTO FROM CPTV WHERE CONVENIO = $1 ORDER BY ORDEN, CPTCNV", cnv);
         r->next();) {
        by_code.emplace(std::string(r->text(0)), concepts.size());
        concepts.push_back({std::string(r->text(0)), std::string(r->text(1))});
    }
    for (auto r = db->query(
             "SELECT CPTCNV, VALOR FROM VARCPTV WHERE CONVENIO = $1 AND NOMBRE = 'Redondeo'", cnv);
         r->next();)
        if (auto it = by_code.find(r->text(0)); it != by_code.end())
            concepts[it->second].step = step_of(r->text(1));

    // The employees' tables, each one stream in code order.
    const std::string of_convenio = " IN (SELECT EMPLEADO FROM EMPV WHERE CONVENIO = $1)";
    auto empv = db->query("SELECT EMPLEADO, " + std::string(kEmpvAttr) +
                              " FROM EMPV WHERE CONVENIO = $1 ORDER BY EMPLEADO",
                          cnv);
    Merge emp(db->query(
        "SELECT EMPLEADO FROM EMP WHERE EMPLEADO" + of_convenio + " ORDER BY EMPLEADO", cnv));
    Merge hsl(db->query("SELECT EMPLEADO FROM HSL WHERE EMPLEADO" + of_convenio +
                            " AND FECHA <= $2 ORDER BY EMPLEADO",
                        {convenio, fecha}));
    Merge nvnv(
        db->query("SELECT EMPLEADO, CONCEPTO, VALOR, HORAS, OPERACION FROM NVNV WHERE "
                  "CONVENIO = $1 AND ANO = $2 AND MES = $3 AND PERIODO = $4 "
                  "ORDER BY EMPLEADO",
                  {convenio, ano, mes, prd}));
    Merge mlq(db->query("SELECT EMPLEADO FROM MLQ WHERE EMPLEADO" + of_convenio +
                            " AND ANO = $2 AND MES = $3 AND PERIODO = $4 AND ESTADO = '' "
                            "ORDER BY EMPLEADO",
                        {convenio, ano, mes, prd}));

    std::vector<Source> plan;
    {
        const TableDesc& t = desc<MLC_t>();
        auto of = [](Source::Kind k, std::string fixed = "") { return Source{k, fixed, 0}; };
        const std::map<std::string, Source> filled = {
            {"MLCCNS", of(Source::Key)},         {"CONVENIO", of(Source::Fixed, convenio)},
            {"EMPLEADO", of(Source::Empleado)},  {"NITCNV", of(Source::Fixed, nit)},
            {"ANO", of(Source::Fixed, ano)},     {"MES", of(Source::Fixed, mes)},
            {"PERIODO", of(Source::Fixed, prd)}, {"CPTCNV", of(Source::Cptcnv)},
            {"FECHA", of(Source::Fixed, fecha)}, {"HORAS", of(Source::Horas)},
            {"VALOR", of(Source::Valor)},        {"CONCEPTO", of(Source::Concepto)}};
        for (std::size_t i = 0; i < t.ncolumns; ++i) {
            const ColumnDesc& c = t.columns[i];
            Source s;
            if (auto it = filled.find(c.name); it != filled.end()) {
                s = it->second;
            } else if (auto a =
                           std::find_if(std::begin(kAttr), std::end(kAttr),
                                        [&](const char* n) { return !std::strcmp(n, c.name); });
                       a != std::end(kAttr)) {
                s.kind = Source::Attr;
                s.attr = static_cast<int>(a - std::begin(kAttr));
            } else {
                s.kind = c.kind == Kind::Real   ? Source::Zero
                         : c.kind == Kind::Date ? Source::NoDate
                                                : Source::Blank;
            }
            plan.push_back(std::move(s));
        }
    }
    db->begin_rows(plan);

    // Keys of the run's shape: a day, the concept and a count of the concept's rows.
    std::vector<long> serial(concepts.size(), 0);
    std::string code, attr[kNAttr];
    long rows = 0, movements = 0;
    while (empv->next()) {
        if (!code.empty() && empv->text(0) <= code)
            die("employee " + std::string(empv->text(0)) + " after " + code +
                ": the database orders employee codes otherwise than byte by byte");
        code.assign(empv->text(0));
        for (std::size_t k = 0; k < kNAttr; ++k)
            attr[k].assign(empv->text(static_cast<int>(k + 1)));
        for (; mlq.on(code); mlq.step()) ++movements;
        const bool known = emp.on(code), salaried = hsl.on(code);
        if (!known || !salaried) continue;
        for (; nvnv.on(code); nvnv.step()) {
            Rows& n = nvnv.row();
            auto it = by_code.find(n.text(1));
            if (it == by_code.end()) continue;
            Concept& c = concepts[it->second];
            if (n.text(4) == "P") {
                c.preset_v += n.real(2);
                c.preset_h += n.real(3);
            } else {
                c.rep_v += n.real(2);
                c.rep_h += n.real(3);
                ++c.reported;
            }
        }
        Out o;
        o.empleado = code;
        o.attr = attr;
        for (std::size_t k = 0; k < concepts.size(); ++k) {
            Concept& c = concepts[k];
            double v = 0, h = 0;
            if (c.preset_v > 0) v = c.preset_v, h = c.preset_h;
            if (c.reported > 0) v += c.rep_v, h += c.rep_h;
            c.preset_v = c.preset_h = c.rep_v = c.rep_h = 0;
            c.reported = 0;
            if (!(v > 0)) continue;
            o.key = "20240131" + c.cptcnv + digits8(++serial[k]);
            o.cptcnv = c.cptcnv;
            o.concepto = c.concepto;
            o.horas = h;
            o.valor = round_decimal(v, c.step);
            db->put(o);
            ++rows;
        }
    }
    db->end_rows();
    std::printf("floor: %ld rows, %ld movements read\n", rows, movements);
}

}  // namespace liqcnv::bench

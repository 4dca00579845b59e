// The benchmark of a full liquidation against a floor program, on SQLite and PostgreSQL.
//
// A convenio of N employees x C concepts is generated twice, the same way: once for `liqcnv run`
// and once for the floor, a program that reads the same inputs with one query per table and
// writes the same rows with one prepared insert (SQLite) or COPY (PostgreSQL) in one
// transaction, using the client libraries directly. Both run as child processes, so their wall
// time and peak memory are the operating system's own figures; afterwards the two MLC tables
// are compared row by row (every column but the key, whose clock differs). Then the run's period
// is reviewed against an earlier one made from its rows (`liqcnv report --compare-to previous`),
// timed against the report of the period alone.
//
//   bench_bench [--liqcnv PATH] [--employees N] [--concepts C] [--pg URL]
//               [--sqlite-only | --pg-only]
//   bench_bench --all K [--jobs J] [--employees N] ...   run --all over K convenios (PostgreSQL)
//   bench_bench --all K --hosts H --jobs J ...   H invocations of J runs at a time against one of
//                                                H x J, as workers of H hosts
//   bench_bench seed URL N C          generate the convenio BENCH into URL
//   bench_bench floor URL             the floor's liquidation of BENCH
//   bench_bench same URL_A URL_B      exit 0 when both MLC tables hold the same rows
//
// The generated concepts use the fixed-payment policy with presets and reports (half of each),
// so the floor can compute the same rows without a policy of its own: the value is the preset
// (when above 0) plus the reported values, rounded to hundreds.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "generate/generate.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

using namespace liqcnv;

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

void must(int rc) {
    if (rc != 0) die(db::error_text());
}

// A fresh database holding the generated convenio, with its statistics: a working database has
// them (autovacuum keeps them); a table just filled has none, and a plan made without them would
// scan a whole table for a batch of employees.
void seed(const std::string& url, int employees, int concepts) {
    db::open(url, db::OpenMode::Create);
    db::create_schema();
    db::begin();
    bench::generate_shared(concepts);
    bench::generate_convenio("BENCH", employees, concepts);
    db::commit();
    db::exec("ANALYZE");
    db::close();
}

// ---- the floor ----

// A row of a query, as texts.
using Row = std::vector<std::string>;

// The floor's access to one backend: one query per table, one bulk write.
struct Floor {
    virtual ~Floor() = default;
    virtual void query(const std::string& sql, const std::function<void(const Row&)>& row) = 0;
    virtual void begin() = 0;
    virtual void write(const std::vector<Row>& rows) = 0;  // MLC rows, columns in record order
    virtual void commit() = 0;
};

std::vector<std::string> mlc_columns() {
    const TableDesc& t = desc<MLC_t>();
    std::vector<std::string> c;
    for (std::size_t i = 0; i < t.ncolumns; ++i) c.emplace_back(t.columns[i].name);
    return c;
}

struct SqliteFloor : Floor {
    sqlite3* db = nullptr;
    explicit SqliteFloor(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("cannot open " + path);
    }
    ~SqliteFloor() override { sqlite3_close(db); }
    void check(int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(sqlite3_errmsg(db));
    }
    void query(const std::string& sql, const std::function<void(const Row&)>& f) override {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr));
        Row r(static_cast<std::size_t>(sqlite3_column_count(st)));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < static_cast<int>(r.size()); ++i) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                r[static_cast<std::size_t>(i)] = p ? p : "";
            }
            f(r);
        }
        check(rc);
        sqlite3_finalize(st);
    }
    void begin() override { check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr)); }
    void commit() override { check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr)); }
    void write(const std::vector<Row>& rows) override {
        const auto cols = mlc_columns();
        std::string q = "INSERT INTO MLC VALUES (";
        for (std::size_t i = 0; i < cols.size(); ++i) q += i ? ",?" : "?";
        q += ")";
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr));
        const TableDesc& t = desc<MLC_t>();
        for (const Row& r : rows) {
            for (std::size_t i = 0; i < r.size(); ++i) {
                const int n = static_cast<int>(i + 1);
                if (t.columns[i].kind == Kind::Real)
                    sqlite3_bind_double(st, n, std::strtod(r[i].c_str(), nullptr));
                else if (t.columns[i].kind == Kind::Date && r[i].empty())
                    sqlite3_bind_null(st, n);
                else
                    sqlite3_bind_text(st, n, r[i].c_str(), -1, SQLITE_TRANSIENT);
            }
            check(sqlite3_step(st));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
};

struct PgFloor : Floor {
    PGconn* c = nullptr;
    explicit PgFloor(const std::string& uri) {
        c = PQconnectdb(uri.c_str());
        if (PQstatus(c) != CONNECTION_OK) die(PQerrorMessage(c));
        exec("SET DateStyle = ISO");
        exec("SET extra_float_digits = 3");
    }
    ~PgFloor() override { PQfinish(c); }
    void exec(const char* sql) {
        PGresult* r = PQexec(c, sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(c));
        PQclear(r);
    }
    void query(const std::string& sql, const std::function<void(const Row&)>& f) override {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) die(PQerrorMessage(c));
        Row row(static_cast<std::size_t>(PQnfields(r)));
        for (int i = 0; i < PQntuples(r); ++i) {
            for (int k = 0; k < PQnfields(r); ++k)
                row[static_cast<std::size_t>(k)] = PQgetvalue(r, i, k);
            f(row);
        }
        PQclear(r);
    }
    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void write(const std::vector<Row>& rows) override {
        PGresult* r = PQexec(c, "COPY MLC FROM STDIN");
        if (PQresultStatus(r) != PGRES_COPY_IN) die(PQerrorMessage(c));
        PQclear(r);
        std::string buf;
        for (const Row& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i) buf += '\t';
                if (row[i].empty() && desc<MLC_t>().columns[i].kind == Kind::Date)
                    buf += "\\N";
                else
                    buf += row[i];  // generated codes hold no tab, newline or backslash
            }
            buf += '\n';
            if (buf.size() > (1 << 20)) {
                if (PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1)
                    die(PQerrorMessage(c));
                buf.clear();
            }
        }
        if (!buf.empty() && PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1)
            die(PQerrorMessage(c));
        if (PQputCopyEnd(c, nullptr) != 1) die(PQerrorMessage(c));
        r = PQgetResult(c);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQerrorMessage(c));
        PQclear(r);
    }
};

double num_of(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

// The floor's liquidation of BENCH for its one period: the same inputs as the run, one query
// per table, the rows the fixed-payment concepts give, one bulk write in one transaction.
void floor(const std::string& url) {
    std::unique_ptr<Floor> f;
    if (url.rfind("postgresql://", 0) == 0)
        f = std::make_unique<PgFloor>(url);
    else
        f = std::make_unique<SqliteFloor>(url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url);
    f->begin();
    std::string nit, f_fin;
    f->query("SELECT NIT FROM CNV WHERE CONVENIO = 'BENCH'", [&](const Row& r) { nit = r[0]; });
    f->query(
        "SELECT F_FIN FROM CPV WHERE CONVENIO = 'BENCH' AND ANO = '2024' AND MES = '01' "
        "AND PERIODO = '01'",
        [&](const Row& r) { f_fin = r[0]; });
    struct Concept {
        std::string cptcnv, concepto;
    };
    std::vector<Concept> concepts;
    f->query("SELECT CPTCNV, CONCEPTO FROM CPTV WHERE CONVENIO = 'BENCH' ORDER BY ORDEN, CPTCNV",
             [&](const Row& r) {
                 concepts.push_back({r[0], r[1]});
             });
    std::map<std::string, int> step;  // "Redondeo" by concept: the power of ten
    f->query("SELECT CPTCNV, VALOR FROM VARCPTV WHERE CONVENIO = 'BENCH' AND NOMBRE = 'Redondeo'",
             [&](const Row& r) { step[r[0]] = r[1] == "C" ? 2 : 0; });
    std::map<std::string, bool> known;  // employees with master, type and salary rows
    f->query("SELECT EMPLEADO FROM EMP", [&](const Row& r) { known[r[0]] = true; });
    std::map<std::string, bool> salaried;
    f->query("SELECT DISTINCT EMPLEADO FROM HSL WHERE FECHA <= '2024-01-31'",
             [&](const Row& r) { salaried[r[0]] = true; });
    int64_t movements = 0;
    f->query(
        "SELECT EMPLEADO, CONCEPTO, HORAS, VALOR FROM MLQ WHERE ANO = '2024' AND MES = '01' "
        "AND PERIODO = '01' AND ESTADO = ''",
        [&](const Row&) { ++movements; });
    struct Sums {
        double preset_v = 0, preset_h = 0, rep_v = 0, rep_h = 0;
        int rep = 0;
    };
    std::map<std::pair<std::string, std::string>, Sums> sums;
    f->query(
        "SELECT EMPLEADO, CONCEPTO, VALOR, HORAS, OPERACION FROM NVNV WHERE CONVENIO = "
        "'BENCH' AND ANO = '2024' AND MES = '01' AND PERIODO = '01'",
        [&](const Row& r) {
            Sums& s = sums[{r[0], r[1]}];
            if (r[4] == "P") {
                s.preset_v += num_of(r[2]);
                s.preset_h += num_of(r[3]);
            } else {
                s.rep_v += num_of(r[2]);
                s.rep_h += num_of(r[3]);
                ++s.rep;
            }
        });
    const std::vector<std::string> cols = mlc_columns();
    auto at = [&](const char* name) {
        return static_cast<std::size_t>(std::find(cols.begin(), cols.end(), name) - cols.begin());
    };
    std::vector<Row> rows;
    int64_t key = 0;
    f->query(
        "SELECT EMPLEADO, TIPO_NOM, CLASE_NOM, CCOSTO, DPTO, AREA, TURNO, HORARIO, OFICIO, "
        "GRUPO, SUBGRUPO, UBICACION, NIVEL, SECCION, SUC_CIA, DIVISION, SUBDIVISION, PROYECTO, "
        "CLASE_EMP, REL_LABORAL, REL_SINDICAL, TP_CONTR FROM EMPV WHERE CONVENIO = 'BENCH' "
        "ORDER BY EMPLEADO",
        [&](const Row& e) {
            if (!known.count(e[0]) || !salaried.count(e[0])) return;
            for (const Concept& c : concepts) {
                auto it = sums.find({e[0], c.cptcnv});
                if (it == sums.end()) continue;
                const Sums& s = it->second;
                double v = 0, h = 0;
                if (s.preset_v > 0) v = s.preset_v, h = s.preset_h;
                if (s.rep > 0) v += s.rep_v, h += s.rep_h;
                if (!(v > 0)) continue;
                Row r(cols.size());
                for (std::size_t i = 0; i < cols.size(); ++i)
                    if (desc<MLC_t>().columns[i].kind == Kind::Real) r[i] = "0";
                r[at("MLCCNS")] = "F" + std::to_string(++key);
                r[at("CONVENIO")] = "BENCH";
                r[at("EMPLEADO")] = e[0];
                r[at("NITCNV")] = nit;
                r[at("ANO")] = "2024";
                r[at("MES")] = "01";
                r[at("PERIODO")] = "01";
                r[at("CPTCNV")] = c.cptcnv;
                r[at("FECHA")] = f_fin;
                r[at("HORAS")] = num(h);
                r[at("VALOR")] = num(round_decimal(v, step[c.cptcnv]));
                r[at("CONCEPTO")] = c.concepto;
                const char* attr[] = {"TIPO",     "CLASE",     "CCOSTO",      "DPTO",
                                      "AREA",     "TURNO",     "HORARIO",     "OFICIO",
                                      "GRUPO",    "SUBGRUPO",  "UBICACION",   "NIVEL",
                                      "SECCION",  "SUC_CIA",   "DIVISION",    "SUBDIVISION",
                                      "PROYECTO", "CLASE_EMP", "REL_LABORAL", "REL_SINDICAL",
                                      "TP_CONTR"};
                for (std::size_t k = 0; k < std::size(attr); ++k) r[at(attr[k])] = e[k + 1];
                rows.push_back(std::move(r));
            }
        });
    f->write(rows);
    f->commit();
    std::printf("floor: %zu rows, %lld movements read\n", rows.size(),
                static_cast<long long>(movements));
}

// ---- comparison ----

// The MLC rows of a database, each as one text of every column but the key, sorted.
std::vector<std::string> mlc_rows(const std::string& url) {
    db::open(url);
    std::vector<std::string> out;
    must(db::run(MLC, Sql("SELECT * FROM MLC")));
    const TableDesc& t = desc<MLC_t>();
    while (db::next(MLC) == 0) {
        std::string s;
        for (std::size_t i = 1; i < t.ncolumns; ++i) {
            void* field = t.columns[i].field(&MLC);
            switch (t.columns[i].kind) {
                case Kind::Text:
                    s += static_cast<TextField*>(field)->v;
                    break;
                case Kind::Real:
                    s += num(*static_cast<double*>(field));
                    break;
                default:
                    s += num(static_cast<int64_t>(*static_cast<int32_t*>(field)));
            }
            s += '|';
        }
        out.push_back(std::move(s));
    }
    db::close();
    std::sort(out.begin(), out.end());
    return out;
}

bool same(const std::string& a, const std::string& b) {
    auto ra = mlc_rows(a), rb = mlc_rows(b);
    if (ra == rb) return true;
    std::fprintf(stderr, "bench: the rows differ (%zu and %zu rows)\n", ra.size(), rb.size());
    for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i)
        if (ra[i] != rb[i]) {
            std::fprintf(stderr, "  first difference:\n  %s\n  %s\n", ra[i].c_str(), rb[i].c_str());
            break;
        }
    return false;
}

// ---- driver ----

struct Timing {
    double wall = 0;
    long peak_kb = 0;
    std::string out;
};

// Runs commands as child processes, all started together: the wall time until the last ends,
// the largest peak memory of them and their standard output, one after the other (none kept
// when `discard`: a report of 240,000 rows is not read back).
Timing timed_together(const std::vector<std::vector<std::string>>& argvs,
                      const std::vector<std::string>& env = {}, bool discard = false) {
    const auto out = [&](std::size_t i) {
        return discard ? std::string("/dev/null")
                       : (std::filesystem::temp_directory_path() /
                          ("liqcnv_bench." + std::to_string(i) + ".out"))
                             .string();
    };
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < argvs.size(); ++i) {
        const pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            FILE* o = std::freopen(out(i).c_str(), "w", stdout);
            (void)o;
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> a;
            for (const auto& s : argvs[i]) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            std::perror(a[0]);
            _exit(127);
        }
        pids.push_back(pid);
    }
    Timing t;
    std::vector<int> statuses;
    for (const pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) < 0) die("wait4");
        t.peak_kb = std::max<long>(t.peak_kb, ru.ru_maxrss);
        statuses.push_back(status);
    }
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (std::size_t i = 0; i < argvs.size(); ++i) {
        if (FILE* in = discard ? nullptr : std::fopen(out(i).c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) t.out.append(buf, n);
            std::fclose(in);
        }
        const int status = statuses[i];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die(argvs[i][0] + std::string(" failed (") + std::to_string(WEXITSTATUS(status)) +
                "): " + t.out);
    }
    return t;
}

Timing timed(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             bool discard = false) {
    return timed_together({argv}, env, discard);
}

// "statements 123 round trips 456" from the run's summary, when the command reports them.
std::string counts(const std::string& out, int employees) {
    long long st = 0, rt = 0;
    const char* p = std::strstr(out.c_str(), "statements ");
    if (!p || std::sscanf(p, "statements %lld, round trips %lld", &st, &rt) != 2) return "n/a";
    char b[96];
    std::snprintf(b, sizeof b, "%.2f statements, %.2f round trips an employee",
                  static_cast<double>(st) / employees, static_cast<double>(rt) / employees);
    return b;
}

// A server writes out what the seeding left in its log when it sees fit: a checkpoint in the
// middle of one timed run and not the other would time the server's housekeeping, not them.
void settled(const std::string& url) {
    db::open(url);
    if (db::dialect() == Dialect::PostgreSQL) db::exec("CHECKPOINT");
    db::close();
}

// The period before BENCH's, 2023/12/01, made of the run's rows as a month changes them: the
// employees whose code ends in 3 billed under another code (so each is gone and its namesake
// new), the concepts whose code ends in 5 a quarter higher. One statement, in the database.
void earlier_period(const std::string& url) {
    db::open(url);
    CPV.clear();
    CPV.CONVENIO = "BENCH";
    CPV.ANO = "2023";
    CPV.MES = "12";
    CPV.PERIODO = "01";
    CPV.F_INI = make_date(2023, 12, 1);
    CPV.F_FIN = make_date(2023, 12, 31);
    must(db::add(CPV));
    const std::map<std::string, std::string> changed = {
        {"MLCCNS", "'P' || MLCCNS"},
        {"EMPLEADO", "CASE WHEN EMPLEADO LIKE '%3' THEN 'G' || EMPLEADO ELSE EMPLEADO END"},
        {"ANO", "'2023'"},
        {"MES", "'12'"},
        {"VALOR", "CASE WHEN CPTCNV LIKE '%5' THEN VALOR * 1.25 ELSE VALOR END"}};
    std::string cols, values;
    for (const std::string& c : mlc_columns()) {
        cols += (cols.empty() ? "" : ", ") + c;
        auto at = changed.find(c);
        values += (values.empty() ? "" : ", ") + (at == changed.end() ? c : at->second);
    }
    db::exec("INSERT INTO MLC (" + cols + ") SELECT " + values +
             " FROM MLC WHERE CONVENIO = 'BENCH' AND ANO = '2024'");
    db::exec("ANALYZE");
    db::close();
}

// `liqcnv report` of the period against `liqcnv report --compare-to previous`, which reads two
// periods: the best of three runs of each, taken in turn.
void measure_review(const std::string& name, const std::string& liqcnv, const std::string& url,
                    int employees, int concepts) {
    earlier_period(url);
    settled(url);
    const std::vector<std::string> report = {liqcnv,       "report", "--db",     url,
                                             "--convenio", "BENCH",  "--year",   "2024",
                                             "--month",    "01",     "--period", "01"};
    std::vector<std::string> review = report;
    review.insert(review.end(), {"--compare-to", "previous"});
    Timing best_report, best_review;
    for (int i = 0; i < 3; ++i) {
        Timing a = timed(report, {}, true), b = timed(review, {}, true);
        if (i == 0 || a.wall < best_report.wall) best_report = a;
        if (i == 0 || b.wall < best_review.wall) best_review = b;
    }
    std::printf("%-10s %6d x %2d  report %6.2f s %6ld MB | review %6.2f s %6ld MB | ratio %5.2f\n",
                name.c_str(), employees, concepts, best_report.wall, best_report.peak_kb / 1024,
                best_review.wall, best_review.peak_kb / 1024, best_review.wall / best_report.wall);
    std::fflush(stdout);
}

void measure(const std::string& name, const std::string& liqcnv, const std::string& self,
             const std::string& url_run, const std::string& url_floor, int employees,
             int concepts) {
    seed(url_run, employees, concepts);
    seed(url_floor, employees, concepts);
    settled(url_run);
    Timing run =
        timed({liqcnv, "run", "--db", url_run, "--convenio", "BENCH", "--year", "2024", "--month",
               "01", "--period", "01", "--yes", "--quiet", "--stats", "--trace", "/dev/null"});
    settled(url_floor);
    Timing fl = timed({self, "floor", url_floor});
    const bool ok = same(url_run, url_floor);
    std::printf(
        "%-10s %6d x %2d  run %7.2f s %6ld MB | floor %7.2f s %6ld MB | ratio %5.2f | %s%s\n",
        name.c_str(), employees, concepts, run.wall, run.peak_kb / 1024, fl.wall, fl.peak_kb / 1024,
        run.wall / fl.wall, counts(run.out, employees).c_str(), ok ? "" : " | ROWS DIFFER");
    std::fflush(stdout);
    if (!ok) std::exit(1);

    // An explanation is a partial run of one employee, rolled back: the middle one's.
    char employee[16];
    std::snprintf(employee, sizeof employee, "E%07d", employees / 2);
    Timing ex =
        timed({liqcnv, "explain", "--db", url_run, "--convenio", "BENCH", "--year", "2024",
               "--month", "01", "--period", "01", "--employee", employee, "--format", "json"});
    std::printf("%-10s %6d x %2d  explain of one employee %5.2f s %6ld MB\n", name.c_str(),
                employees, concepts, ex.wall, ex.peak_kb / 1024);
    std::fflush(stdout);
    measure_review(name, liqcnv, url_run, employees, concepts);
}

std::string pg_schema_url(const std::string& base, const std::string& schema) {
    db::open(base);
    db::exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    db::exec("CREATE SCHEMA " + schema);
    db::close();
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

// A whole number the database counts.
int64_t count_of(const std::string& sql) {
    if (db::run(WDUM, Sql(sql)) != 0) die(db::error_text());
    int64_t n = -1;
    if (db::next(WDUM) == 0) read_integer(WDUM.C1.str(), &n);
    while (db::next(WDUM) == 0) {
    }
    return n;
}

// `liqcnv run --all` over K convenios of N employees on PostgreSQL, on the same data (MLC and
// the run log emptied between them, so neither deletes rows): one invocation one run at a time
// against one of `jobs` at a time; with `hosts`, one invocation of hosts x jobs at a time against
// `hosts` invocations of `jobs` each, started together as workers of that many hosts, which
// together must liquidate every convenio exactly once.
void measure_all(const std::string& liqcnv, const std::string& pg, const std::string& dir,
                 int convenios, int employees, int concepts, int jobs, int hosts) {
    const std::string url = pg_schema_url(pg, "bench_all");
    db::open(url);
    db::create_schema();
    db::begin();
    bench::generate_shared(concepts);
    for (int k = 0; k < convenios; ++k)
        bench::generate_convenio("BENCH" + std::to_string(k + 1), employees, concepts,
                                 k * employees);
    db::commit();
    db::exec("ANALYZE");
    db::close();
    // `invocations` at once, `j` runs at a time each.
    auto run = [&](int invocations, int j) {
        db::open(url);
        db::exec("TRUNCATE MLC, LCVRUN");
        db::close();
        settled(url);
        std::vector<std::vector<std::string>> argvs;
        for (int i = 0; i < invocations; ++i)
            argvs.push_back({liqcnv, "run", "--all", "--year", "2024", "--month", "01", "--period",
                             "01", "--yes", "--quiet", "--jobs", std::to_string(j), "--trace",
                             dir + "/all-" + std::to_string(i) + ".txt"});
        Timing t = timed_together(argvs, {"LIQCNV_DB=" + url});
        db::open(url);
        const int64_t rows = db::records(MLC);
        const int64_t runs = count_of("SELECT COUNT(*) FROM LCVRUN WHERE SALIDA = 0 AND FIN <> ''");
        const int64_t once =
            count_of("SELECT COUNT(DISTINCT CONVENIO) FROM LCVRUN WHERE SALIDA = 0 AND FIN <> ''");
        db::close();
        const std::string what =
            std::to_string(invocations) + " x --all --jobs " + std::to_string(j);
        if (rows != static_cast<int64_t>(convenios) * employees * concepts)
            die(what + " wrote " + std::to_string(rows) + " rows");
        if (runs != convenios || once != convenios)
            die(what + " liquidated " + std::to_string(once) + " convenios in " +
                std::to_string(runs) + " runs");
        return t;
    };
    if (hosts < 1) {
        const Timing one = run(1, 1);
        const Timing many = run(1, jobs);
        std::printf(
            "postgresql --all %d x %d x %d  jobs 1 %7.2f s | jobs %d %7.2f s | speedup %5.2f\n",
            convenios, employees, concepts, one.wall, jobs, many.wall, one.wall / many.wall);
    } else {
        // In turn, twice, the best of each: a shared machine drifts over a minute.
        double one = 0, many = 0;
        for (int i = 0; i < 2; ++i) {
            const double a = run(1, hosts * jobs).wall, b = run(hosts, jobs).wall;
            one = i == 0 ? a : std::min(one, a);
            many = i == 0 ? b : std::min(many, b);
        }
        const double ratio = many / one;
        std::printf(
            "postgresql --all %d x %d x %d  1 invocation, jobs %d %7.2f s | %d invocations, jobs "
            "%d %7.2f s | ratio %5.2f (%s)\n",
            convenios, employees, concepts, hosts * jobs, one, hosts, jobs, many, ratio,
            ratio <= 1.15 ? "within 15 %" : "BEYOND 15 %");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> a(argv + 1, argv + argc);
        if (!a.empty() && a[0] == "seed" && a.size() == 4) {
            seed(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
            return 0;
        }
        if (!a.empty() && a[0] == "floor" && a.size() == 2) {
            floor(a[1]);
            return 0;
        }
        if (!a.empty() && a[0] == "same" && a.size() == 3) return same(a[1], a[2]) ? 0 : 1;

        std::string liqcnv = "build/liqcnv", pg;
        const char* env_pg = std::getenv("LIQCNV_TEST_PG");
        if (env_pg) pg = env_pg;
        int employees = 10000, concepts = 24, all = 0, jobs = 4, hosts = 0;
        bool sqlite_only = false, pg_only = false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto value = [&]() -> std::string {
                if (i + 1 >= a.size()) die(a[i] + " needs a value");
                return a[++i];
            };
            if (a[i] == "--liqcnv")
                liqcnv = value();
            else if (a[i] == "--employees")
                employees = std::atoi(value().c_str());
            else if (a[i] == "--concepts")
                concepts = std::atoi(value().c_str());
            else if (a[i] == "--pg")
                pg = value();
            else if (a[i] == "--all")
                all = std::atoi(value().c_str());
            else if (a[i] == "--jobs")
                jobs = std::atoi(value().c_str());
            else if (a[i] == "--hosts")
                hosts = std::atoi(value().c_str());
            else if (a[i] == "--sqlite-only")
                sqlite_only = true;
            else if (a[i] == "--pg-only")
                pg_only = true;
            else
                die("unknown argument " + a[i] +
                    " (bench_bench [--liqcnv PATH] [--employees N] [--concepts C] [--pg URL] "
                    "[--sqlite-only | --pg-only] [--all K [--jobs J] [--hosts H]])");
        }
        if (employees < 1 || concepts < 1) die("--employees and --concepts must be positive");
        liqcnv = std::filesystem::absolute(liqcnv).string();
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const auto dir =
            std::filesystem::temp_directory_path() / ("liqcnv_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (all > 0) {
            if (pg.empty()) die("--all measures PostgreSQL: give --pg URL or LIQCNV_TEST_PG");
            measure_all(liqcnv, pg, dir.string(), all, employees, concepts, jobs < 1 ? 1 : jobs,
                        hosts);
        } else if (!pg_only)
            measure("sqlite", liqcnv, self, (dir / "run.db").string(), (dir / "floor.db").string(),
                    employees, concepts);
        if (all == 0 && !sqlite_only && !pg.empty())
            measure("postgresql", liqcnv, self, pg_schema_url(pg, "bench_run"),
                    pg_schema_url(pg, "bench_floor"), employees, concepts);
        std::filesystem::remove_all(dir);
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}

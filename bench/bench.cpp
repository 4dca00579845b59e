// The benchmark of a full liquidation against a floor program, on SQLite and PostgreSQL.
//
// A convenio of N employees x C concepts is generated twice, the same way: once for `liqcnv run`
// and once for the floor, a program that reads the same inputs with one query per table and
// writes the same rows with one prepared insert (SQLite) or COPY (PostgreSQL) in one
// transaction, using the client libraries directly. Both run as child processes, so their wall
// time and peak memory are the operating system's own figures; afterwards the two MLC tables
// are compared row by row (every column but the key, whose clock differs).
//
//   bench_bench [--liqcnv PATH] [--employees N] [--concepts C] [--pg URL]
//               [--sqlite-only | --pg-only]
//   bench_bench --all K [--jobs J] [--employees N] ...   run --all over K convenios (PostgreSQL)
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

#include "floor/floor.hpp"
#include "generate/generate.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"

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
    db::open(url);
    db::create_schema();
    db::begin();
    bench::generate_shared(concepts);
    bench::generate_convenio("BENCH", employees, concepts);
    db::commit();
    db::exec("ANALYZE");
    db::close();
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

// Runs a command as a child process: its wall time, peak memory and standard output.
Timing timed(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const std::string out = std::filesystem::temp_directory_path() / "liqcnv_bench.out";
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* o = std::freopen(out.c_str(), "w", stdout);
        (void)o;
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        std::perror(a[0]);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) < 0) die("wait4");
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.peak_kb = ru.ru_maxrss;
    if (FILE* in = std::fopen(out.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) t.out.append(buf, n);
        std::fclose(in);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(argv[0] + std::string(" failed (") + std::to_string(WEXITSTATUS(status)) +
            "): " + t.out);
    return t;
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
}

std::string pg_schema_url(const std::string& base, const std::string& schema) {
    db::open(base);
    db::exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    db::exec("CREATE SCHEMA " + schema);
    db::close();
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

// `liqcnv run --all` over K convenios of N employees on PostgreSQL, one run at a time and then
// `jobs` at a time, on the same data (MLC emptied between them, so neither deletes rows).
void measure_all(const std::string& liqcnv, const std::string& pg, const std::string& dir,
                 int convenios, int employees, int concepts, int jobs) {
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
    const std::string trace = dir + "/all.txt";
    auto run = [&](int j) {
        db::open(url);
        db::exec("TRUNCATE MLC");
        db::close();
        settled(url);
        Timing t = timed({liqcnv, "run", "--all", "--year", "2024", "--month", "01", "--period",
                          "01", "--yes", "--quiet", "--jobs", std::to_string(j), "--trace", trace},
                         {"LIQCNV_DB=" + url});
        db::open(url);
        const int64_t rows = db::records(MLC);
        db::close();
        if (rows != static_cast<int64_t>(convenios) * employees * concepts)
            die("--all --jobs " + std::to_string(j) + " wrote " + std::to_string(rows) + " rows");
        return t;
    };
    const Timing one = run(1);
    const Timing many = run(jobs);
    std::printf("postgresql --all %d x %d x %d  jobs 1 %7.2f s | jobs %d %7.2f s | speedup %5.2f\n",
                convenios, employees, concepts, one.wall, jobs, many.wall, one.wall / many.wall);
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
            bench::floor(a[1], "BENCH");
            return 0;
        }
        if (!a.empty() && a[0] == "same" && a.size() == 3) return same(a[1], a[2]) ? 0 : 1;

        std::string liqcnv = "build/liqcnv", pg;
        const char* env_pg = std::getenv("LIQCNV_TEST_PG");
        if (env_pg) pg = env_pg;
        int employees = 10000, concepts = 24, all = 0, jobs = 4;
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
            else if (a[i] == "--sqlite-only")
                sqlite_only = true;
            else if (a[i] == "--pg-only")
                pg_only = true;
            else
                die("unknown argument " + a[i] +
                    " (bench_bench [--liqcnv PATH] [--employees N] [--concepts C] [--pg URL] "
                    "[--sqlite-only | --pg-only] [--all K [--jobs J]])");
        }
        if (employees < 1 || concepts < 1) die("--employees and --concepts must be positive");
        liqcnv = std::filesystem::absolute(liqcnv).string();
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const auto dir =
            std::filesystem::temp_directory_path() / ("liqcnv_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (all > 0) {
            if (pg.empty()) die("--all measures PostgreSQL: give --pg URL or LIQCNV_TEST_PG");
            measure_all(liqcnv, pg, dir.string(), all, employees, concepts, jobs < 1 ? 1 : jobs);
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

// The benchmark of a full liquidation against its floor program, on SQLite and PostgreSQL.
//
// For each size a convenio of N employees x C concepts is generated once; then `liqcnv run` and
// the floor (floor/floor.hpp: the least a program can do for the same rows) liquidate it in
// turn, each from the same starting state (SQLite: a copy of the generated file; PostgreSQL: MLC
// emptied and a checkpoint), a few pairs in a row, so that their ratio is taken pair by pair on
// a machine whose speed drifts. Both run as child processes: wall time and peak memory are the
// operating system's figures. The two MLC tables of the last pair are then compared, every
// column but the key (whose clock differs), as a multiset of rows. At one size (10,000 by
// default) the run's database then times `liqcnv explain` of one employee, and the review of
// the period against an earlier one made from its rows (`liqcnv report --compare-to previous`)
// beside the report of the period alone, and the pages of `liqcnv serve` are timed.
//
//   bench_bench [--liqcnv PATH] [--sizes N,N,...] [--pg-sizes N,...] [--concepts C]
//               [--pairs P] [--large-pairs Q] [--extras-size N] [--pg URL]
//               [--sqlite-only | --pg-only]   P pairs a size, Q above 10,000 employees
//   bench_bench --all K [--jobs J] [--employees N] ...   run --all over K convenios (PostgreSQL)
//   bench_bench --all K --hosts H --jobs J ...   H invocations of J runs at a time against one of
//                                                H x J, as workers of H hosts
//   bench_bench seed URL N C          generate the convenio BENCH into URL
//   bench_bench floor URL             the floor's liquidation of BENCH
//   bench_bench same FILE_A FILE_B    exit 0 when both SQLite files' MLC hold the same rows
//   bench_bench --import N,... [--xlsx-rows M] [--pairs P]   `liqcnv import` of N novelties from
//                                     CSV against sqlite3's .import and psql's \copy of the file,
//                                     and of M from XLSX against the same rows from CSV
//
// The generated concepts use the fixed-payment policy with presets and reports (half of each),
// so the floor computes the same rows without a policy of its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clients/clients.hpp"
#include "floor/floor.hpp"
#include "forms/import_template.hpp"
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

// Whether two SQLite files hold the same MLC rows (every column but the key).
bool same_files(const std::string& a, const std::string& b) {
    std::string first;
    const long long n = bench::differing_rows(a, "MLC", b, "MLC", &first);
    if (n) std::fprintf(stderr, "bench: the rows differ (%lld at least): %s\n", n, first.c_str());
    return n == 0;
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
    std::fflush(stdout);  // a child would print what is buffered again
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

// Statements and round trips an employee, from the run's --stats line.
std::string counts(const std::string& out, int employees) {
    long long st = 0, rt = 0;
    const char* p = std::strstr(out.c_str(), "statements ");
    if (!p || std::sscanf(p, "statements %lld, round trips %lld", &st, &rt) != 2) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, "%.3f / %.3f", static_cast<double>(st) / employees,
                  static_cast<double>(rt) / employees);
    return b;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A size's result, for the table and the time per employee across sizes.
struct Result {
    std::string backend;
    int employees = 0;
    double run = 0, floor = 0, ratio = 0, ratio_min = 0, ratio_max = 0;
    long run_kb = 0, floor_kb = 0;
    std::string counts;
};

void print(const Result& r, int concepts) {
    std::printf(
        "%-10s %7d x %2d | run %8.2f s %4ld MB | floor %8.2f s %4ld MB | ratio %5.2f (%4.2f-%4.2f) "
        "| %6.3f ms an employee | statements / round trips an employee %s\n",
        r.backend.c_str(), r.employees, concepts, r.run, r.run_kb / 1024, r.floor,
        r.floor_kb / 1024, r.ratio, r.ratio_min, r.ratio_max, 1000 * r.run / r.employees,
        r.counts.c_str());
    std::fflush(stdout);
}

// `pairs` runs of liqcnv and of the floor in turn from the same state; `reset(pair, for_run)`
// brings it back before each. Medians of the times, the ratio pair by pair.
template <class Reset>
Result pairs_of(const std::string& backend, int employees, int pairs, const Reset& reset,
                const std::vector<std::string>& run, const std::vector<std::string>& floor) {
    Result r;
    r.backend = backend;
    r.employees = employees;
    std::vector<double> runs, floors, ratios;
    for (int p = 0; p < pairs; ++p) {
        reset(p, true);
        const Timing a = timed(run);
        reset(p, false);
        const Timing b = timed(floor);
        runs.push_back(a.wall);
        floors.push_back(b.wall);
        ratios.push_back(a.wall / b.wall);
        r.run_kb = std::max(r.run_kb, a.peak_kb);
        r.floor_kb = std::max(r.floor_kb, b.peak_kb);
        r.counts = counts(a.out, employees);
    }
    r.run = median(runs);
    r.floor = median(floors);
    r.ratio = median(ratios);
    r.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    r.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    return r;
}

std::vector<std::string> run_args(const std::string& liqcnv, const std::string& url) {
    return {liqcnv,   "run",     "--db",    url,       "--convenio", "BENCH",
            "--year", "2024",    "--month", "01",      "--period",   "01",
            "--yes",  "--quiet", "--stats", "--trace", "/dev/null"};
}

void must(int rc) {
    if (rc != 0) die(db::error_text());
}

// A server writes out what the seeding or the run before left when it sees fit: a checkpoint in
// the middle of one timed run and not the other would time the server's housekeeping, not them.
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
    const TableDesc& t = desc<MLC_t>();
    for (std::size_t i = 0; i < t.ncolumns; ++i) {
        const std::string c = t.columns[i].name;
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
    std::printf("%-10s %7d x %2d  report %6.2f s %6ld MB | review %6.2f s %6ld MB | ratio %5.2f\n",
                name.c_str(), employees, concepts, best_report.wall, best_report.peak_kb / 1024,
                best_review.wall, best_review.peak_kb / 1024, best_review.wall / best_report.wall);
    std::fflush(stdout);
}

// The pages of a server that holds 1,000 connections that ask nothing and 64 that send their
// headers a byte a second (slowloris), each group from addresses of 30 connections (under the
// server's limit per client): the slowest of 20 answers of the periods and of a concept's page,
// beside the same page alone.
void measure_crowd(const std::string& name, int port, const std::string& concept_page) {
    constexpr int kIdle = 1000, kSlow = 64, kAsked = 20;
    bench::allow_files(kIdle + kSlow + 256);
    // The slowest and the median of the answers.
    auto timed = [port](const std::string& path) {
        std::vector<double> t;
        for (int i = 0; i < kAsked; ++i) {
            const bench::Got g = bench::get(port, path, {}, "127.0.0.1", 60);
            if (g.status != 200)
                die("GET " + path + " among the crowd: " + std::to_string(g.status));
            t.push_back(g.seconds);
        }
        std::sort(t.begin(), t.end());
        return std::make_pair(t.back(), t[t.size() / 2]);
    };
    const auto home_alone = timed("/"), of_concept_alone = timed(concept_page);
    std::pair<double, double> home, of_concept;
    int held = 0;
    {
        bench::Crowd crowd(port, kIdle, kSlow, 30);
        home = timed("/");
        of_concept = timed(concept_page);
        held = crowd.open();
    }
    std::printf(
        "%-10s serve among %d idle and %d slowloris connections (%d held to the end), "
        "slowest of %d (median): / %.3f s (%.3f s; alone %.3f s), a concept %.3f s "
        "(%.3f s; alone %.3f s)\n",
        name.c_str(), kIdle, kSlow, held, kAsked, home.first, home.second, home_alone.first,
        of_concept.first, of_concept.second, of_concept_alone.first);
    std::fflush(stdout);
}

// The pages of `liqcnv serve` over the run's convenio, as a browser asks for them: the first,
// a middle and the last page of the report (200 employees each), a concept's first page, the
// review against the period before, an employee's page (its explanation). The best of three of
// each, on one server started for them.
void measure_pages(const std::string& name, const std::string& liqcnv, const std::string& url,
                   int employees, int concepts) {
    const auto out = std::filesystem::temp_directory_path() / "liqcnv_bench_serve.out";
    std::filesystem::remove(out);
    pid_t pid = fork();
    if (pid == 0) {
        FILE* o = std::freopen(out.c_str(), "w", stdout);
        (void)o;
        // The access log is not what is measured.
        execl(liqcnv.c_str(), liqcnv.c_str(), "serve", "--db", url.c_str(), "--listen",
              "127.0.0.1:0", "--no-token", "--access-log", "/dev/null",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int port = 0;
    for (int i = 0; i < 600 && port == 0; ++i) {
        std::string text;
        if (FILE* in = std::fopen(out.c_str(), "r")) {
            char buf[512];
            std::size_t n = std::fread(buf, 1, sizeof buf - 1, in);
            text.assign(buf, n);
            std::fclose(in);
        }
        // The address ends the second line, after a word of the command's language.
        if (const char* at = std::strstr(text.c_str(), " http://127.0.0.1:"))
            port = std::atoi(at + std::strlen(" http://127.0.0.1:"));
        if (port == 0) usleep(50000);
    }
    if (port == 0) die("liqcnv serve did not start");
    const int pages = (employees + 199) / 200;
    char employee[16];
    std::snprintf(employee, sizeof employee, "E%07d", employees / 2);
    const std::string at = "/convenio/BENCH/2024/01/01";
    const std::vector<std::pair<std::string, std::string>> asked = {
        {"page 1", at},
        {"page " + std::to_string((pages + 1) / 2),
         at + "?page=" + std::to_string((pages + 1) / 2)},
        {"last page", at + "?page=" + std::to_string(pages)},
        {"concept", at + "/concept/0001"},
        {"review", at + "/review"},
        {"employee", at + "/employee/" + employee}};
    std::string line;
    for (const auto& [what, path] : asked) {
        double best = 0;
        std::size_t size = 0;
        for (int i = 0; i < 3; ++i) {
            const bench::Got res = bench::get(port, path);
            if (res.status != 200)
                die("GET " + path + ": " + (res.status ? std::to_string(res.status) : "no answer"));
            size = res.body.size();
            if (i == 0 || res.seconds < best) best = res.seconds;
        }
        char b[96];
        std::snprintf(b, sizeof b, "%s %.3f s %zu kB", what.c_str(), best, size / 1024);
        line += (line.empty() ? "" : " | ") + std::string(b);
    }
    std::printf("%-10s %7d x %2d  serve: %s\n", name.c_str(), employees, concepts, line.c_str());
    std::fflush(stdout);
    measure_crowd(name, port, at + "/concept/0001");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// On the run's database: an explanation (a partial run of one employee, rolled back: the middle
// one's), then the review of the period.
void measure_extras(const std::string& name, const std::string& liqcnv, const std::string& url,
                    int employees, int concepts) {
    char employee[16];
    std::snprintf(employee, sizeof employee, "E%07d", employees / 2);
    Timing ex =
        timed({liqcnv, "explain", "--db", url, "--convenio", "BENCH", "--year", "2024", "--month",
               "01", "--period", "01", "--employee", employee, "--format", "json"});
    std::printf("%-10s %7d x %2d  explain of one employee %5.2f s %6ld MB\n", name.c_str(),
                employees, concepts, ex.wall, ex.peak_kb / 1024);
    std::fflush(stdout);
    measure_review(name, liqcnv, url, employees, concepts);
    measure_pages(name, liqcnv, url, employees, concepts);
}

// SQLite: the generated file copied afresh before each run; the last pair's two files compared.
Result measure_sqlite(const std::string& liqcnv, const std::string& self,
                      const std::filesystem::path& dir, int employees, int concepts, int pairs,
                      bool extras) {
    namespace fs = std::filesystem;
    const fs::path base = dir / "base.db", run = dir / "run.db", floor = dir / "floor.db";
    fs::remove(base);
    seed(base.string(), employees, concepts);
    auto reset = [&](int, bool for_run) {
        fs::copy_file(base, for_run ? run : floor, fs::copy_options::overwrite_existing);
    };
    Result r = pairs_of("sqlite", employees, pairs, reset, run_args(liqcnv, run.string()),
                        {self, "floor", floor.string()});
    if (!same_files(run.string(), floor.string())) die("the run and the floor wrote other rows");
    print(r, concepts);
    if (extras) measure_extras("sqlite", liqcnv, run.string(), employees, concepts);
    for (const fs::path& f : {base, run, floor}) fs::remove(f);
    return r;
}

std::string pg_schema_url(const std::string& base, const std::string& schema) {
    db::open(base);
    db::exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    db::exec("CREATE SCHEMA " + schema);
    db::close();
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

// MLC emptied for the next timed run, and the server settled.
void emptied(const std::string& url) {
    db::open(url);
    db::exec("TRUNCATE MLC");
    db::close();
    settled(url);
}

// PostgreSQL: MLC emptied before each run; the last run's rows kept aside to compare.
Result measure_pg(const std::string& liqcnv, const std::string& self, const std::string& pg,
                  int employees, int concepts, int pairs, bool extras) {
    const std::string url = pg_schema_url(pg, "bench_pg");
    seed(url, employees, concepts);
    auto reset = [&](int pair, bool for_run) {
        if (pair == pairs - 1 && !for_run) {
            db::open(url);
            db::exec("CREATE TABLE MLC_RUN AS SELECT * FROM MLC");
            db::close();
        }
        emptied(url);
    };
    Result r = pairs_of("postgresql", employees, pairs, reset, run_args(liqcnv, url),
                        {self, "floor", url});
    std::string first;
    const long long n = bench::differing_rows(url, "MLC", url, "MLC_RUN", &first);
    if (n) die("the run and the floor wrote other rows: " + first);
    print(r, concepts);
    if (extras) {
        db::open(url);
        db::exec("TRUNCATE MLC");
        db::exec("INSERT INTO MLC SELECT * FROM MLC_RUN");
        db::close();
        measure_extras("postgresql", liqcnv, url, employees, concepts);
    }
    db::open(pg);
    db::exec("DROP SCHEMA bench_pg CASCADE");
    db::close();
    return r;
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

std::vector<int> sizes_of(const std::string& list) {
    std::vector<int> r;
    std::stringstream in(list);
    for (std::string s; std::getline(in, s, ',');) {
        const int n = std::atoi(s.c_str());
        if (n < 1) die("sizes are numbers of employees above 0: " + list);
        r.push_back(n);
    }
    return r;
}

// The time per employee of the runs across sizes: its spread over the smallest.
void spread(const std::vector<Result>& results) {
    for (const char* backend : {"sqlite", "postgresql"}) {
        double lo = 0, hi = 0;
        int from = 0, to = 0;
        for (const Result& r : results) {
            if (r.backend != backend) continue;
            const double each = r.run / r.employees;
            if (!from || each < lo) lo = each;
            if (!from || each > hi) hi = each;
            if (!from) from = r.employees;
            to = r.employees;
        }
        if (from && to != from)
            std::printf("%s: time an employee from %d to %d employees %.3f to %.3f ms (%+.0f %%)\n",
                        backend, from, to, 1000 * lo, 1000 * hi, 100 * (hi / lo - 1));
    }
}

}  // namespace

// ---- the import of a client's file ----

namespace fs = std::filesystem;

// Novelty i of the generated convenio's employees and concepts, in the NVNV buffer: the columns a
// client's file fills, every number and date set (the loaders of the databases take no blank for
// them).
void novelty(int i, int employees, int concepts) {
    char b[32];
    NVNV.clear();
    std::snprintf(b, sizeof b, "IMP%09d", i);
    NVNV.NVNVCNS = b;
    NVNV.CONVENIO = "BENCH";
    NVNV.ANO = "2024";
    NVNV.MES = "01";
    NVNV.PERIODO = "01";
    std::snprintf(b, sizeof b, "E%07d", i % employees);
    NVNV.EMPLEADO = b;
    std::snprintf(b, sizeof b, "%04d", 1 + i % concepts);
    NVNV.CONCEPTO = b;
    NVNV.HORAS = (i % 40) * 0.5;
    NVNV.VALOR = 1000.25 + (i % 100000) * 13;
    NVNV.CCOSTO = "CC" + std::to_string(i % 50);
    NVNV.DETALLE = "novedad de prueba " + std::to_string(i % 97);
    NVNV.F_P_LIQ = NVNV.F_NOVEDAD = NVNV.FECHACTABLE = make_date(2024, 1, 31);
}

// `rows` novelties as a program writes CSV: the header, then every column of every row.
void novelties_csv(const std::string& path, int rows, int employees, int concepts) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path);
    const TableDesc& t = desc<NVNV_t>();
    std::string line;
    for (std::size_t k = 0; k < t.ncolumns; ++k)
        line += (k ? "," : "") + std::string(t.columns[k].name);
    line += "\n";
    for (int i = 0; i < rows; ++i) {
        novelty(i, employees, concepts);
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            if (k) line += ',';
            void* v = t.columns[k].field(&NVNV);
            switch (t.columns[k].kind) {
                case Kind::Text:
                    line += static_cast<TextField*>(v)->v;
                    break;
                case Kind::Real:
                    line += num(*static_cast<double*>(v));
                    break;
                case Kind::Long:
                    line += std::to_string(*static_cast<int32_t*>(v));
                    break;
                case Kind::Date:
                    line += to_iso(*static_cast<Date*>(v));
                    break;
                default:
                    line += "0";
            }
        }
        line += "\n";
        if (line.size() > (1 << 20) || i + 1 == rows) {
            std::fwrite(line.data(), 1, line.size(), f);
            line.clear();
        }
    }
    std::fclose(f);
}

// The same rows as the workbook the import's template writer makes of them.
void novelties_xlsx(const std::string& path, int rows, int employees, int concepts) {
    int i = 0;
    cli::write_template(desc<NVNV_t>(), cli::TemplateForm::Xlsx, path, ',', [&](void*) {
        if (i >= rows) return false;
        novelty(i++, employees, concepts);
        return true;
    });
}

struct ImportResult {
    double run = 0, floor = 0, ratio = 0, ratio_min = 0, ratio_max = 0;
    long run_kb = 0, floor_kb = 0;
};

// `pairs` imports of the file and loads by the floor, in turn from the same state.
template <class Reset>
ImportResult import_pairs(int pairs, const Reset& reset, const std::vector<std::string>& run,
                          const std::vector<std::string>& floor) {
    ImportResult r;
    std::vector<double> runs, floors, ratios;
    for (int p = 0; p < pairs; ++p) {
        reset(true);
        const Timing a = timed(run);
        reset(false);
        const Timing b = floor.empty() ? Timing{} : timed(floor);
        runs.push_back(a.wall);
        floors.push_back(b.wall);
        ratios.push_back(b.wall > 0 ? a.wall / b.wall : 0);
        r.run_kb = std::max(r.run_kb, a.peak_kb);
        r.floor_kb = std::max(r.floor_kb, b.peak_kb);
    }
    r.run = median(runs);
    r.floor = median(floors);
    r.ratio = median(ratios);
    r.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    r.ratio_max = *std::max_element(ratios.begin(), ratios.end());
    return r;
}

void print_import(const char* what, int rows, const ImportResult& r, const char* floor) {
    std::printf(
        "%-22s %8d rows | import %7.2f s %4ld MB | %-8s %7.2f s %4ld MB | ratio %5.2f "
        "(%4.2f-%4.2f)\n",
        what, rows, r.run, r.run_kb / 1024, floor, r.floor, r.floor_kb / 1024, r.ratio, r.ratio_min,
        r.ratio_max);
    std::fflush(stdout);
}

int64_t rows_of(const std::string& url, const char* sql) {
    db::open(url);
    const int64_t n = count_of(sql);
    db::close();
    return n;
}

// `liqcnv import` of NVNV rows from CSV against sqlite3's .import and psql's \copy of the same
// file into the same table (NVNV as `liqcnv init` makes it, holding the generated convenio's
// novelties); from XLSX against the same rows from CSV; the import's peak memory at each size.
void measure_import(const std::string& liqcnv, const std::string& pg, const fs::path& dir,
                    const std::vector<int>& sizes, int xlsx_rows, int pairs, bool sqlite_only) {
    constexpr int kEmployees = 10000, kConcepts = 24;
    const fs::path base = dir / "import-base.db", run = dir / "import-run.db",
                   floor = dir / "import-floor.db", csv = dir / "novelties.csv",
                   xlsx = dir / "novelties.xlsx";
    seed(base.string(), kEmployees, kConcepts);
    const std::string imported = "SELECT COUNT(*) FROM NVNV WHERE NVNVCNS LIKE 'IMP%'";
    auto sqlite_reset = [&](bool for_run) {
        fs::copy_file(base, for_run ? run : floor, fs::copy_options::overwrite_existing);
    };
    std::string pg_url;
    if (!sqlite_only && !pg.empty()) {
        pg_url = pg_schema_url(pg, "bench_import");
        seed(pg_url, kEmployees, kConcepts);
    }
    auto pg_reset = [&](bool) {
        db::open(pg_url);
        db::exec("DELETE FROM NVNV WHERE NVNVCNS LIKE 'IMP%'");
        db::exec("VACUUM ANALYZE NVNV");
        db::close();
        settled(pg_url);
    };
    for (int n : sizes) {
        novelties_csv(csv.string(), n, kEmployees, kConcepts);
        const std::vector<std::string> import_run = {liqcnv,    "import", "--db",      "",
                                                     "--table", "NVNV",   csv.string()};
        auto with_db = [](std::vector<std::string> a, const std::string& url) {
            a[3] = url;
            return a;
        };
        ImportResult r = import_pairs(pairs, sqlite_reset, with_db(import_run, run.string()),
                                      {"/usr/bin/sqlite3", floor.string(),
                                       ".import --csv --skip 1 " + csv.string() + " NVNV"});
        if (rows_of(run.string(), imported.c_str()) != n ||
            rows_of(floor.string(), imported.c_str()) != n)
            die("the import and sqlite3 stored other rows");
        db::open(run.string());
        db::exec("ATTACH DATABASE " + sql_literal(floor.string()) + " AS floor");
        const int64_t differ =
            count_of("SELECT COUNT(*) FROM (SELECT * FROM NVNV EXCEPT SELECT * FROM floor.NVNV)") +
            count_of("SELECT COUNT(*) FROM (SELECT * FROM floor.NVNV EXCEPT SELECT * FROM NVNV)");
        db::close();
        if (differ) die("the import and sqlite3 stored other rows");
        print_import("sqlite csv", n, r, "sqlite3");
        if (!pg_url.empty()) {
            r = import_pairs(pairs, pg_reset, with_db(import_run, pg_url),
                             {"/usr/bin/psql", "-q", pg_url, "-c",
                              "\\copy NVNV FROM '" + csv.string() + "' CSV HEADER"});
            print_import("postgresql csv", n, r, "\\copy");
        }
    }
    if (xlsx_rows > 0) {
        novelties_csv(csv.string(), xlsx_rows, kEmployees, kConcepts);
        novelties_xlsx(xlsx.string(), xlsx_rows, kEmployees, kConcepts);
        const ImportResult r = import_pairs(
            pairs, sqlite_reset,
            {liqcnv, "import", "--db", run.string(), "--table", "NVNV", xlsx.string()},
            {liqcnv, "import", "--db", floor.string(), "--table", "NVNV", csv.string()});
        print_import("sqlite xlsx / csv", xlsx_rows, r, "csv");
    }
    for (const fs::path& f : {base, run, floor, csv, xlsx}) fs::remove(f);
}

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
        if (!a.empty() && a[0] == "same" && a.size() == 3) return same_files(a[1], a[2]) ? 0 : 1;

        std::string liqcnv = "build/liqcnv", pg, sizes = "1000,10000,100000,200000",
                    pg_sizes = "1000,10000";
        if (const char* env_pg = std::getenv("LIQCNV_TEST_PG")) pg = env_pg;
        int employees = 5000, concepts = 24, all = 0, jobs = 4, hosts = 0, pairs = 3,
            large_pairs = 1, extras_size = 10000, xlsx_rows = 0;
        std::string import_sizes;
        bool sqlite_only = false, pg_only = false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto value = [&]() -> std::string {
                if (i + 1 >= a.size()) die(a[i] + " needs a value");
                return a[++i];
            };
            if (a[i] == "--liqcnv")
                liqcnv = value();
            else if (a[i] == "--sizes")
                sizes = value();
            else if (a[i] == "--pg-sizes")
                pg_sizes = value();
            else if (a[i] == "--employees")
                employees = std::atoi(value().c_str());
            else if (a[i] == "--concepts")
                concepts = std::atoi(value().c_str());
            else if (a[i] == "--pairs")
                pairs = std::atoi(value().c_str());
            else if (a[i] == "--large-pairs")
                large_pairs = std::atoi(value().c_str());
            else if (a[i] == "--extras-size")
                extras_size = std::atoi(value().c_str());
            else if (a[i] == "--pg")
                pg = value();
            else if (a[i] == "--all")
                all = std::atoi(value().c_str());
            else if (a[i] == "--jobs")
                jobs = std::atoi(value().c_str());
            else if (a[i] == "--hosts")
                hosts = std::atoi(value().c_str());
            else if (a[i] == "--import")
                import_sizes = value();
            else if (a[i] == "--xlsx-rows")
                xlsx_rows = std::atoi(value().c_str());
            else if (a[i] == "--sqlite-only")
                sqlite_only = true;
            else if (a[i] == "--pg-only")
                pg_only = true;
            else
                die("unknown argument " + a[i] +
                    " (bench_bench [--liqcnv PATH] [--sizes N,...] [--pg-sizes N,...] "
                    "[--concepts C] [--pairs P] [--large-pairs Q] [--extras-size N] [--pg URL] "
                    "[--sqlite-only | --pg-only] "
                    "[--all K [--jobs J] [--hosts H] [--employees N]] "
                    "[--import N,... [--xlsx-rows N]])");
        }
        if (employees < 1 || concepts < 1 || pairs < 1 || large_pairs < 1)
            die("--employees, --concepts, --pairs and --large-pairs must be positive");
        auto pairs_for = [&](int n) { return n > 10000 ? large_pairs : pairs; };
        liqcnv = std::filesystem::absolute(liqcnv).string();
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const auto dir =
            std::filesystem::temp_directory_path() / ("liqcnv_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (!import_sizes.empty()) {
            std::printf(
                "%ld cores; import of NVNV rows, %d pairs a size, ratio = import / floor, "
                "median (min-max)\n",
                sysconf(_SC_NPROCESSORS_ONLN), pairs);
            measure_import(liqcnv, pg_only ? pg : (sqlite_only ? "" : pg), dir,
                           sizes_of(import_sizes), xlsx_rows, pairs, sqlite_only);
        } else if (all > 0) {
            if (pg.empty()) die("--all measures PostgreSQL: give --pg URL or LIQCNV_TEST_PG");
            measure_all(liqcnv, pg, dir.string(), all, employees, concepts, jobs < 1 ? 1 : jobs,
                        hosts);
        } else {
            std::printf(
                "%ld cores; paired runs: %d a size (%d above 10,000 employees), ratio = run / "
                "floor, median (min-max)\n",
                sysconf(_SC_NPROCESSORS_ONLN), pairs, large_pairs);
            std::vector<Result> results;
            if (!pg_only)
                for (int n : sizes_of(sizes))
                    results.push_back(measure_sqlite(liqcnv, self, dir, n, concepts, pairs_for(n),
                                                     n == extras_size));
            if (!sqlite_only && !pg.empty())
                for (int n : sizes_of(pg_sizes))
                    results.push_back(
                        measure_pg(liqcnv, self, pg, n, concepts, pairs_for(n), n == extras_size));
            spread(results);
        }
        std::filesystem::remove_all(dir);
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}

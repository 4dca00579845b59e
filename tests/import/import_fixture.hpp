// The import's tests: a test database (both backends) with a convenio C1 of period 2024/01/01,
// its concept A01, employees E1 and E2, a third party T1 and a payroll type MEN, and the files
// a test writes or has files.py make. A file is imported in process (import::load inside a
// transaction, committed when it is clean, as the command does) or through the command.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "cli/cli_fixture.hpp"
#include "import/import.hpp"

namespace liqcnv::test {

class Import : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        seed_references();
    }
    virtual void seed_references() {
        seed::cptv("C1", "A01", "0100", "Salario", 10, "LCV05");
        seed::emp("E1", "UNO");
        seed::emp("E2", "DOS");
        seed::empv("C1", "E1", "MEN");
        seed::empv("C1", "E2", "MEN");
        seed::pro("T1", "Tercero uno");
        seed::tnm("MEN");
    }

  public:  // the cases of a table make their files through these
    // A file of the test's folder with these bytes.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file files.py makes (KIND, rows as JSON).
    std::string made(const std::string& kind, const std::string& name,
                     const std::string& rows = "[]") {
        const std::string path = dir_ + "/" + name;
        const std::string c = "/usr/bin/python3 " +
                              quote(std::string(LIQCNV_SOURCE_DIR) + "/tests/import/files.py") +
                              " " + kind + " " + quote(path) + " " + quote(rows);
        EXPECT_EQ(std::system(c.c_str()), 0) << c;
        return path;
    }

    // Imports the file in process, as the command does: one transaction, committed when the
    // outcome has no problem (and not a dry run).
    import::Outcome load(const std::string& path, const std::string& table = "NVNV",
                         const std::function<void(import::Request&)>& set = {}, bool dry = false) {
        import::Request r;
    r.file = path;
    r.table = import::table_named(table);
    if (set) set(r);
    std::string why;
    EXPECT_TRUE(import::check_request(r, &why)) << why;
    db::begin();
    import::Outcome out;
    try {
        out = import::load(r);
    } catch (...) {
        db::rollback_open();
        throw;
    }
    if (out.ok() && !dry)
        db::commit();
    else
        db::rollback();
    return out;
}
// The outcome's problems as the command prints them, under the file's name.
static std::vector<std::string>
lines(const import::Outcome& out, const std::string& name) {
    std::vector<std::string> r;
    for (const auto& p : out.problems) r.push_back(import::problem_line(name, p));
    return r;
}
static std::string joined(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += s + "\n";
    return r;
}
int64_t rows(const char* table) {
    const auto v = column(std::string("SELECT COUNT(*) FROM ") + table);
    return v.empty() ? -1 : std::stoll(v[0]);
}
// The novelty's columns a test checks, as one text.
std::string novelty(const std::string& key) {
    NVNV.clear();
    NVNV.NVNVCNS = key;
    if (db::fetch(NVNV) != 0) return "(none)";
    return NVNV.CONVENIO.str() + "|" + NVNV.ANO.str() + "|" + NVNV.MES.str() + "|" +
           NVNV.PERIODO.str() + "|" + NVNV.EMPLEADO.str() + "|" + NVNV.CONCEPTO.str() + "|" +
           num(NVNV.VALOR) + "|" + num(NVNV.HORAS) + "|" + to_iso(NVNV.F_P_LIQ) + "|" +
           NVNV.DETALLE.str();
}

// The command, its exit status, what it printed and its peak memory (KB).
Result measured(const std::string& args, long* peak_kb) {
    const std::string out = dir_ + "/m.out", err = dir_ + "/m.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string c =
            quote(bin()) + " " + args + " </dev/null >" + quote(out) + " 2>" + quote(err);
        ::execl("/bin/sh", "sh", "-c", ("exec " + c).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    rusage ru{};
    ::wait4(pid, &st, 0, &ru);
    *peak_kb = ru.ru_maxrss;
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
}
std::string import_args(const std::string& path, const std::string& more = "") {
    return "import --db " + quote(url()) + " --table NVNV " + quote(path) + " " + more;
}
};  // namespace liqcnv::test

}  // namespace liqcnv::test

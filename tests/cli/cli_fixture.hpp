// The liqcnv command run as a separate process on a test database: its exit status and what it
// printed. The convenio C1 with the period 2024/01/01 exists in every test.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "platform/run_log.hpp"
#include "seed.hpp"
#include "testdb.hpp"

namespace liqcnv::test {

inline std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A full run of the convenio for 2024/01/01, as its row in the log starts.
// The liqcnv command under test (the build's, as ctest names it).
inline std::string bin() {
    const char* b = std::getenv("LIQCNV_BIN");
    return b ? b : "liqcnv";
}

// Where a person finds the screenshots the tests take: beside the build's binaries.
inline std::filesystem::path screenshots() {
    std::filesystem::path dir = std::filesystem::path(bin()).parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

inline runlog::Run full_run(const std::string& convenio) {
    runlog::Run r;
    r.convenio = convenio;
    r.year = "2024";
    r.month = "01";
    r.period = "01";
    r.kind = runlog::kFull;
    return r;
}

struct Result {
    int status = -1;
    std::string out, err;
};

class Cli : public DbTest {
  protected:
    std::string dir_;

    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        dir_ = std::filesystem::path(trace_path()).parent_path().string();
        seed::cnv("C1", "", "900123-4");
        seed::cpv("C1", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 31));
        seed::esso("2024", "SALARIOS", 1300000);  // no warning for a missing minimum salary
    }

    std::string command(const std::string& args, const std::string& env = "") {
        return env + " " + quote(bin()) + " " + args + " </dev/null";
    }
    // Runs the command with stdin, stdout and stderr away from any terminal.
    Result liqcnv(const std::string& args, const std::string& env = "") {
        Result r;
        std::string out = dir_ + "/cli.out", err = dir_ + "/cli.err";
        int st = std::system((command(args, env) + " >" + quote(out) + " 2>" + quote(err)).c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    // The command started in the background, in a process group of its own (killing the group
    // kills it with the runs it started), stdin from /dev/null, stdout and stderr to the files
    // (one file for both when they are the same), `env` ("NAME=VALUE") added to its environment.
    // The test fails when no process can be made (-1).
    pid_t start_liqcnv(std::vector<std::string> args, const std::string& out,
                       const std::string& err, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), bin());
        const pid_t pid = ::fork();
        if (pid != 0) {
            EXPECT_GE(pid, 0) << "fork";
            return pid;
        }
        ::setpgid(0, 0);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = err == out ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0) ::_exit(127);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::dup2(in, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Waits for a command start_liqcnv() started: its exit status (-1 killed) and what it printed.
    Result finish_liqcnv(pid_t pid, const std::string& out, const std::string& err) {
        Result r;
        int st = 0;
        if (pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.out = slurp(out);
        r.err = err == out ? "" : slurp(err);
        return r;
    }
    std::string period_args(const std::string& month = "01") {
        return "--convenio C1 --year 2024 --month " + month + " --period 01 --trace " +
               quote(trace_path());
    }
    std::string run_args(const std::string& more = "", const std::string& month = "01") {
        return "run --db " + quote(url()) + " " + period_args(month) + " " + more;
    }
    void mlc(const std::string& cns, const std::string& emp) {
        seed::mlc(cns, "C1", emp, "2024", "01", "01", "0100");
    }
    // A billed row of C1's period 2024/01/01 under its key, a third party's when `tercero` is
    // given (recorded under `emp`); payroll concept 0100 for A01, 0200 for any other.
    void billed(const char* key, const char* emp, const char* cpt, double valor, double horas = 0,
                double base = 0, const char* tercero = "") {
        seed::fill_mlc(key, "C1", emp, "2024", "01", "01",
                       std::string(cpt) == "A01" ? "0100" : "0200", valor, horas);
        MLC.CPTCNV = cpt;
        MLC.BASELIQ = base;
        if (*tercero) {
            MLC.TP_TERCERO = "T";
            MLC.IDTERCERO = tercero;
        }
        put(MLC);
    }
    // `liqcnv report` of C1's period 2024/01/01 (typed unpadded, as operators do).
    Result report(const std::string& more) {
        return liqcnv("report --db " + quote(url()) +
                      " --convenio C1 --year 2024 --month 1 --period 1 " + more);
    }
    bool has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }
};

}  // namespace liqcnv::test

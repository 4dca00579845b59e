// What a file does to the rows stored, through the command on both backends: a file imported
// again in each mode never doubles silently, --replace updates only what the file says, a table
// without a key needs its mode said, the run's outputs are never imported into, and the summary
// line and the JSON document say what was done.
#include "import_fixture.hpp"

namespace liqcnv::test {
namespace {

class Modes : public Import {
  protected:
    const std::string header_ = "NVNVCNS,CONVENIO,ANO,MES,PERIODO,EMPLEADO,CONCEPTO,VALOR\n";
    std::string novelties(const std::string& v2 = "20") {
        return file("nv.csv",
                    header_ + "N1,C1,2024,01,01,E1,A01,10\nN2,C1,2024,01,01,E2,A01," + v2 + "\n");
    }
    std::string movements(const std::string& name, const std::string& rows) {
        return file(name, "EMPLEADO,ANO,MES,PERIODO,CONCEPTO,VALOR\n" + rows);
    }
    Result import(const std::string& path, const std::string& more = "",
                  const std::string& table = "NVNV") {
        return liqcnv("import --db " + quote(url()) + " --table " + table + " " + quote(path) +
                      " " + more);
    }
};

TEST_P(Modes, ReimportingInEachModeNeverDoublesSilently) {
    const std::string path = novelties();
    Result r = import(path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              path + ": 2 rows read into NVNV: 2 inserted, 0 updated, 0 deleted, 0 unchanged\n");
    // Again: the keys are taken.
    r = import(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + ":2:NVNVCNS: the key NVNVCNS 'N1' is stored already in NVNV"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("liqcnv: " + path + ": 2 rows read, 2 errors: nothing was written"),
              std::string::npos)
        << r.err;
    // --replace: the same rows are left as they are.
    r = import(path, "--replace");
    EXPECT_EQ(r.out,
              path + ": 2 rows read into NVNV: 0 inserted, 0 updated, 0 deleted, 2 unchanged\n");
    // A value changed and a row more.
    ASSERT_EQ(
        db::run(WDUM, Sql("UPDATE NVNV SET HORAS = 3, OPERACION = 'P', F_P_LIQ = '2024-01-31' "
                          "WHERE NVNVCNS = 'N2'")),
        0);
    const std::string changed =
        file("nv2.csv", header_ +
                            "N1,C1,2024,01,01,E1,A01,10\nN2,C1,2024,01,01,E2,A01,25\n"
                            "N3,C1,2024,01,01,E1,A01,30\n");
    r = import(changed, "--replace");
    EXPECT_EQ(r.out,
              changed + ": 3 rows read into NVNV: 1 inserted, 1 updated, 0 deleted, 1 unchanged\n");
    // The columns the file does not have keep their stored values.
    EXPECT_EQ(novelty("N2"), "C1|2024|01|01|E2|A01|25|3|2024-01-31|");
    EXPECT_EQ(column("SELECT OPERACION FROM NVNV WHERE NVNVCNS = 'N2'"),
              std::vector<std::string>{"P"});
    // --replace-by the period: its rows are the file's, whatever keys they had.
    r = import(path, "--replace-by convenio,ano,mes,periodo");
    EXPECT_EQ(r.out,
              path + ": 2 rows read into NVNV: 2 inserted, 0 updated, 3 deleted, 0 unchanged\n");
    EXPECT_EQ(rows("NVNV"), 2);
    EXPECT_EQ(novelty("N2"), "C1|2024|01|01|E2|A01|20|0||");
    // A key stored in a row the file does not replace is still a key taken.
    seed::nvnv("N9", "C1", "2024", "01", "02", "E1", "A01", 1);
    seed::cpv("C1", "2024", "01", "02", make_date(2024, 1, 16), make_date(2024, 1, 31));
    const std::string other = file("nv3.csv", header_ + "N9,C1,2024,01,01,E1,A01,10\n");
    r = import(other, "--replace-by CONVENIO,ANO,MES,PERIODO");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(":2:NVNVCNS: the key NVNVCNS 'N9' is stored already in NVNV, in a row the "
                         "file does not replace"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rows("NVNV"), 3);
}

TEST_P(Modes, ATableWithoutAKeySaysWhatTheFileDoes) {
    const std::string path =
        movements("mlq.csv", "E1,2024,01,01,0100,1000\nE2,2024,01,01,0100,2000\n");
    Result r = import(path, "", "MLQ");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("MLQ has no key: say what the file does to its rows, --append"),
              std::string::npos)
        << r.err;
    r = import(path, "--replace", "MLQ");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("MLQ has no key, so --replace cannot tell its rows apart"),
              std::string::npos);
    // --append adds, twice if asked twice.
    ASSERT_EQ(import(path, "--append", "MLQ").status, 0);
    ASSERT_EQ(import(path, "--append", "MLQ").status, 0);
    EXPECT_EQ(rows("MLQ"), 4);
    // --replace-by the employee's period: imported again, the same rows.
    seed::mlq("E1", "2023", "12", "01", "0100", 0, 900);
    r = import(path, "--replace-by EMPLEADO,ANO,MES,PERIODO", "MLQ");
    EXPECT_EQ(r.out,
              path + ": 2 rows read into MLQ: 2 inserted, 0 updated, 4 deleted, 0 unchanged\n");
    r = import(path, "--replace-by EMPLEADO,ANO,MES,PERIODO", "MLQ");
    EXPECT_EQ(r.out,
              path + ": 2 rows read into MLQ: 2 inserted, 0 updated, 2 deleted, 0 unchanged\n");
    EXPECT_EQ(rows("MLQ"), 3) << "December's row is another period's";
    // Its employee must exist.
    r = import(movements("bad.csv", "E7,2024,01,01,0100,1\n"), "--append", "MLQ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.csv:2:EMPLEADO: employee 'E7' does not exist (EMP)"),
              std::string::npos);
    r = import(path, "--replace-by EMPLEADO,VALOR", "MLQ");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--replace-by takes text columns (codes and periods); VALOR is not one"),
              std::string::npos);
}

TEST_P(Modes, UsageErrors) {
    const std::string path = novelties();
    struct Case {
        std::string args, expected;
    };
    const std::vector<Case> cases = {
        {"--table MLC " + quote(path),
         "MLC holds what runs and closes write; a file is never imported into it"},
        {"--table LCVRUN " + quote(path), "LCVRUN holds what runs and closes write"},
        {"--table LCVCIERRE " + quote(path), "LCVCIERRE holds what runs and closes write"},
        {"--table XYZ " + quote(path), "XYZ is not a table of the schema"},
        {"--table NVNV " + quote(dir_ + "/none.csv"), "no file " + dir_ + "/none.csv"},
        {"--table NVNV " + quote(path) + " --replace --append", "excludes"},
        {"--table NVNV " + quote(path) + " --delimiter :", "--delimiter is ',', ';' or tab"},
        {"--table NVNV " + quote(path) + " --encoding ebcdic", "--encoding is utf-8, latin1"},
        {"--table NVNV " + quote(path) + " --max-size lots", "--max-size is a number of bytes"},
        {"--table NVNV " + quote(path) + " --replace-by NOPE",
         "--replace-by: 'NOPE' is not a column"},
        {"--table NVNV " + quote(path) + " --show-billing 2024-01",
         "--show-billing takes YEAR/MONTH/PERIOD"},
        {"--table MLQ --append " + quote(path) + " --show-billing 2024/01/01",
         "--show-billing needs --convenio: the rows of MLQ name no convenio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = liqcnv("import --db " + quote(url()) + " " + c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
    EXPECT_EQ(rows("NVNV"), 0);
}

TEST_P(Modes, ADryRunChecksAndCountsAndWritesNothing) {
    const std::string path = novelties();
    const Result r = import(path, "--dry-run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path +
                         ": 2 rows read into NVNV, checked: 2 inserted, 0 updated, 0 deleted, 0 "
                         "unchanged (dry run: nothing was written)\n");
    EXPECT_EQ(rows("NVNV"), 0);
}

TEST_P(Modes, TheJsonDocument) {
    const std::string path = novelties("2x");
    const Result r = import(path, "--format json");
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["table"], "NVNV");
    EXPECT_EQ(doc["mode"], "insert");
    EXPECT_EQ(doc["written"], false);
    EXPECT_EQ(doc["rows_read"], 2);
    EXPECT_EQ(doc["error_count"], 1);
    EXPECT_EQ(doc["errors"][0]["row"], 3);
    EXPECT_EQ(doc["errors"][0]["column"], "VALOR");
    EXPECT_EQ(doc["errors"][0]["message"], "'2x' is not a number");
    // In English for programs, whatever the operator's language.
    const Result es = liqcnv("--lang es import --db " + quote(url()) + " --table NVNV " +
                             quote(path) + " --format json");
    EXPECT_EQ(nlohmann::json::parse(es.out)["errors"], doc["errors"]);
}

// Rows enough for several batches of the data layer, a fault in the last: the rows staged are
// given back and nothing is written; without it every row is.
TEST_P(Modes, ManyRowsInOneTransaction) {
    std::string body = header_;
    for (int i = 0; i < 25000; ++i)
        body += "N" + std::to_string(i) + ",C1,2024,01,01,E" + std::to_string(1 + i % 2) + ",A01," +
                std::to_string(i) + ".25\n";
    const std::string good = file("many.csv", body);
    const std::string bad = file("many-bad.csv", body + "N7,C1,2024,01,01,E1,A01,1\n");
    Result r = import(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(":25002:NVNVCNS: the key NVNVCNS 'N7' is also the key of row 9"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rows("NVNV"), 0);
    r = import(good);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows("NVNV"), 25000);
    EXPECT_EQ(std::stod(column("SELECT SUM(VALOR) FROM NVNV").at(0)), 312493750.0);
}

LIQCNV_ON_BOTH_BACKENDS(Modes);

}  // namespace
}  // namespace liqcnv::test

// `liqcnv demo` through the binary: the demo database it builds (what a newcomer's first run
// liquidates), its refusal to overwrite a file, and the run and report it prints.
#include <set>

#include "cli_fixture.hpp"

namespace liqcnv::test {
namespace {

class Demo : public ::testing::Test {
  protected:
    std::filesystem::path dir_;

    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("liqcnv_demo_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (db::is_open()) db::close();
        std::filesystem::remove_all(dir_);
    }
    // Runs the command in the test's folder.
    Result demo(const std::string& args) {
        const char* b = std::getenv("LIQCNV_BIN");
        std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        std::string c = "cd " + quote(dir_.string()) + " && " + quote(b ? b : "liqcnv") + " demo " +
                        args + " </dev/null >" + quote(out) + " 2>" + quote(err);
        int st = std::system(c.c_str());
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
    static bool has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }
    static std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> r;
        EXPECT_EQ(db::run(WDUM, Sql(sql)), 0) << db::error_text();
        while (db::next(WDUM) == 0) r.push_back(WDUM.C1.str());
        return r;
    }
    static int64_t count(const std::string& sql) {
        auto r = texts(sql);
        return r.empty() ? -1 : std::stoll(r[0]);
    }
};

TEST_F(Demo, BuildsLiquidatesAndReports) {
    auto r = demo("");  // demo.db in the current folder
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out,
                    "Demo database demo.db: convenio DEMO 2024/01/01, 40 employees, 22 "
                    "concepts (trace demo-RRU.txt)"))
        << r.out;
    EXPECT_TRUE(has(r.out, "convenio DEMO period 2024/01/01: ")) << r.out;
    EXPECT_TRUE(has(r.out, "Convenio DEMO  Comercial Andina S.A.S. - personal en misión")) << r.out;
    EXPECT_TRUE(has(r.out, "Grand total: ")) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "demo-RRU.txt"));

    db::open((dir_ / "demo.db").string());
    // What the run needs for each policy is there.
    auto policies = texts("SELECT DISTINCT POL_FCT FROM CPTV WHERE POL_FCT <> '' ORDER BY 1");
    EXPECT_EQ(policies, (std::vector<std::string>{"LCV01", "LCV02", "LCV03", "LCV04", "LCV05",
                                                  "LCV06", "LCV07", "LCV08"}));
    struct Holds {
        const char* what;
        const char* sql;
    } holds[] = {
        {"employees", "SELECT COUNT(*) FROM EMPV WHERE CONVENIO = 'DEMO'"},
        {"payroll types", "SELECT COUNT(DISTINCT TIPO_NOM) - 1 FROM TNM"},
        {"a salary raised within the month", "SELECT COUNT(*) FROM HSL WHERE FECHA > '2024-01-01'"},
        {"payroll movements of the period", "SELECT COUNT(*) FROM MLQ WHERE ANO = '2024'"},
        {"a payroll calendar", "SELECT COUNT(*) FROM CPR"},
        {"presets", "SELECT COUNT(*) FROM NVNV WHERE OPERACION = 'P'"},
        {"reports", "SELECT COUNT(*) FROM NVNV WHERE OPERACION = '' AND TP_TERCERO = ''"},
        {"third party novelties", "SELECT COUNT(*) FROM NVNV WHERE TP_TERCERO = 'T'"},
        {"vacations", "SELECT COUNT(*) FROM VAC"},
        {"entities", "SELECT COUNT(*) FROM ESE"},
        {"work-centre classes", "SELECT COUNT(*) FROM CTR"},
        {"self-liquidation returns", "SELECT COUNT(*) FROM AMA"},
        {"vouchers", "SELECT COUNT(*) FROM MCN"},
        {"a tax table", "SELECT COUNT(*) FROM TIM"},
        {"an aggregate concept",
         "SELECT COUNT(*) FROM VARCPTV WHERE NOMBRE = 'Lcv:Agrup_Factor' AND VALOR = 'S'"},
        {"the administration fee",
         "SELECT COUNT(*) FROM VSV, CPTV WHERE VSV.NOMBRE = "
         "'LCV:CPTADM' AND CPTV.CONCEPTO = VSV.VALOR"},
    };
    for (const auto& h : holds) EXPECT_GT(count(h.sql), 0) << h.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM EMPV"), 40);
    EXPECT_EQ(texts("SELECT VALOR FROM VSV WHERE NOMBRE = 'LCV:LiqAdm'"),
              std::vector<std::string>{"S"});
    // The run wrote what the summary says and the report shows.
    const int64_t rows = db::records(MLC);
    EXPECT_GT(rows, 0);
    EXPECT_TRUE(has(r.out, ": " + std::to_string(rows) + " rows written")) << r.out;
    EXPECT_TRUE(has(r.out, "Grand total: " + std::to_string(rows) + " rows")) << r.out;
    db::close();
}

TEST_F(Demo, KeepsAnExistingFileUnlessForced) {
    const auto file = dir_ / "mine.db";
    { std::ofstream(file) << "not a demo"; }
    auto r = demo("--db mine.db");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "mine.db exists; --force replaces it")) << r.err;
    EXPECT_EQ(slurp(file.string()), "not a demo");
    EXPECT_EQ(r.out, "");

    r = demo("--db mine.db --force");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Grand total: ")) << r.out;

    for (const char* bad : {"--db postgresql://liq@localhost/x", "--db ."}) {
        r = demo(bad);
        EXPECT_EQ(r.status, 2) << bad << r.err;
        EXPECT_TRUE(has(r.err, "--db takes a file")) << bad << r.err;
    }
}

}  // namespace
}  // namespace liqcnv::test

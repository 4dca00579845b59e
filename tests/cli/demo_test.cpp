// `liqcnv demo` through the binary: the demo database it builds (what a newcomer's first run
// liquidates), its refusal to overwrite a file, the runs and report it prints, and the review
// of its January against its December.
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli_fixture.hpp"

namespace liqcnv::test {
namespace {

// Each test gets an empty folder and runs the binary inside it, so the relative names in the
// commands (demo.db, the trace, the workbook) stay within the test. The database is opened in this
// process only to look at what a command left.
class Demo : public ::testing::Test {
  protected:
    std::filesystem::path dir_;

    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ =
            std::filesystem::temp_directory_path() / ("liqcnv_demo_" + std::to_string(::getpid()));
        // A run that was killed never reached TearDown, and a later process can get the same id,
        // so what it left is removed first.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test at once, possibly with the database still open. It is
        // closed here before its file is deleted.
        if (db::is_open()) db::close();
        std::filesystem::remove_all(dir_);
    }
    // Runs the command in the test's folder.
    Result liqcnv(const std::string& args) {
        // The command changes folder before it starts the binary, so a path in LIQCNV_BIN has to
        // be absolute. Without the variable, liqcnv is looked up in PATH.
        const char* b = std::getenv("LIQCNV_BIN");
        std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        // With stdin at /dev/null, a command that asks a question reads end of file instead of
        // hanging the test. The outputs go to separate files so that each can be checked alone.
        std::string c = "cd " + quote(dir_.string()) + " && " + quote(b ? b : "liqcnv") + " " +
                        args + " </dev/null >" + quote(out) + " 2>" + quote(err);
        int st = std::system(c.c_str());
        // -1 stands for a shell that did not exit normally. No test expects it, so it fails any
        // comparison of the status.
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    }
    Result demo(const std::string& args) { return liqcnv("demo " + args); }
    // `liqcnv report` of the demo's January.
    Result report(const std::string& args) {
        // The relative demo.db is found because the command runs in dir_, so demo() must have
        // succeeded earlier in the same test.
        return liqcnv("report --db demo.db --convenio DEMO --year 2024 --month 01 --period 01 " +
                      args);
    }
    static bool has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }
    // Returns the first column of each row as text. It goes through the shared cursor WDUM and
    // needs the database open.
    static std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> r;
        // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a
        // function that returns a vector.
        EXPECT_EQ(db::run(WDUM, Sql(sql)), 0) << db::error_text();
        while (db::next(WDUM) == 0) r.push_back(WDUM.C1.str());
        return r;
    }
    // The query's first column must be a whole number, or stoll throws. A query that gives no row
    // yields -1, which fails both the "more than 0" and the exact checks.
    static int64_t count(const std::string& sql) {
        auto r = texts(sql);
        return r.empty() ? -1 : std::stoll(r[0]);
    }
};

TEST_F(Demo, BuildsLiquidatesAndReports) {
    auto r = demo("");  // demo.db in the current folder
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out,
                    "Demo database demo.db: convenio DEMO 2023/12/01 and 2024/01/01, 40 "
                    "employees, 22 concepts (trace demo-RRU.txt)"))
        << r.out;
    // January's novelties come from a workbook beside the database, as a client's do.
    EXPECT_TRUE(has(r.out,
                    "Novelties of 2024/01/01 imported from the workbook novedades-2024-01.xlsx "
                    "(liqcnv import): 20 rows into NVNV\n"))
        << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "novedades-2024-01.xlsx"));
    // Each month liquidates 39 of the 40 employees: the one hired on 15 January is absent from
    // December, and the one retired on 15 December from January.
    EXPECT_TRUE(has(r.out, "convenio DEMO period 2023/12/01: 426 rows written, 39 employees "))
        << r.out;
    EXPECT_TRUE(has(r.out, "convenio DEMO period 2024/01/01: 395 rows written, 39 employees "))
        << r.out;
    EXPECT_TRUE(has(r.out, "Convenio DEMO  Comercial Andina S.A.S. - personal en misión")) << r.out;
    // January's report, as the README prints it, then the review against December.
    EXPECT_TRUE(has(r.out, "Grand total: 395 rows, 36,960.00 hours, value 196,011,727.00\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Compared to 2023/12/01  2023-12-01 - 2023-12-31\n")) << r.out;
    EXPECT_TRUE(has(r.out, "flagged (only those are listed)\n")) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "demo-RRU.txt"));

    // Opened only now that the command has ended and its rows are in the file.
    db::open((dir_ / "demo.db").string());
    // What the run needs for each policy is there.
    auto policies = texts("SELECT DISTINCT POL_FCT FROM CPTV WHERE POL_FCT <> '' ORDER BY 1");
    EXPECT_EQ(policies, (std::vector<std::string>{"LCV01", "LCV02", "LCV03", "LCV04", "LCV05",
                                                  "LCV06", "LCV07", "LCV08"}));
    // One query for each kind of data the demo must contain, checked only for being more than
    // zero, so the demo can grow without changes here. The payroll types subtract one, which makes
    // the check ask for at least two different types.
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
    // The runs wrote what their summaries say.
    EXPECT_EQ(db::records(MLC), 426 + 395);
    db::close();
}

// The review of January against December through the command, each change of docs/demo.md
// flagged or not as it says.
TEST_F(Demo, ReviewFlagsWhatTheMonthChanged) {
    ASSERT_EQ(demo("").status, 0);
    auto r = report("--compare-to previous --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["compared_to"]["month"], "12");
    // Maps each reported key to its status and flag, so a change can be looked up whatever its
    // position in the report.
    std::map<std::string, std::pair<std::string, bool>> key;  // "owner concept": status, flag
    for (const auto& k : doc["rows"]) {
        std::string owner = k["employee"].get<std::string>();
        // A third party's row is found as employee/third party, for example "800999111/900123456
        // 0065", so two third parties under one employee code do not overwrite each other.
        if (!k["third_party"].get<std::string>().empty())
            owner += "/" + k["third_party"].get<std::string>();
        key[owner + " " + k["concept"].get<std::string>()] = {k["status"], k["flagged"]};
    }
    // A sample of the keys, with the reason for each shown when it fails. The yearly raise of 12 %
    // alone stays under the default threshold, while overtime going from 6 to 22 hours passes it
    // by far. New and gone keys are flagged whatever their amount.
    struct Change {
        const char* key;
        const char* status;
        bool flagged;
        const char* why;
    } changes[] = {
        {"1018901234 0001", "new", true, "hired on 15 January"},
        {"98765432 0001", "gone", true, "retired on 15 December"},
        {"1010123456 0001", "changed", false, "the yearly raise of 12 %"},
        {"1052223344 0001", "changed", false, "the raise, then the promotion"},
        {"1034334455 0010", "changed", true, "overtime from 6 to 22 hours"},
        {"1024556677 0010", "changed", false, "the same overtime at the new salary"},
        {"1054334455 0020", "gone", true, "the raise passes the transport cap"},
        {"1010123456 0610", "gone", true, "the service bonus of December"},
        {"800999111/900123456 0065", "new", true, "a trip in January"},
        {"800999111/811222333 0060", "changed", false, "transport invoices of both months"},
        {"1026778899 0511", "new", true, "a PILA filed with the old salary"},
        {"1014567890 0030", "changed", true, "December's sales"},
        {"1014567890 0040", "changed", true, "a bonus topped up in January"},
        {"79888777 0070", "changed", true, "a project ended in December"},
        {"1010123456 0080", "gone", true, "an exam in December"},
        {"1058556677 0200", "new", true, "a vacation from 22 January"},
        {"71222333 0200", "gone", true, "a vacation in December"},
        {"71222333 0010", "new", true, "manual overtime in January"},
        {"1010123456 0071", "same", false, "the same allowance"},
        {"1010123456 0095", "same", false, "the fixed fee"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.why);
        // Checked before the lookups below, because operator[] on a map would add an empty entry
        // for a missing key and blur the failure.
        ASSERT_TRUE(key.count(c.key));
        EXPECT_EQ(key[c.key].first, c.status);
        EXPECT_EQ(key[c.key].second, c.flagged);
    }
    int bonus = 0;
    // The leading space makes the whole concept code match, not just the end of a longer one. Each
    // match adds 1.
    for (const auto& [k, v] : key) bonus += k.ends_with(" 0610") && v.first == "gone";
    // One for each employee liquidated in December: the bonus is paid that month and not in
    // January.
    EXPECT_EQ(bonus, 39);
    ASSERT_EQ(doc["employees_new"].size(), 1u);
    EXPECT_EQ(doc["employees_new"][0]["employee"], "1018901234");
    ASSERT_EQ(doc["employees_gone"].size(), 1u);
    EXPECT_EQ(doc["employees_gone"][0]["employee"], "98765432");
    // The same figure as the grand total that the demo prints for January.
    EXPECT_EQ(doc["totals"]["now"]["value"].get<double>(), 196011727);
}

// What raising the administration fee from 10 % to 12 % would bill in January, before the
// parameter is stored: each employee's fee row moves to 12 % of its base, nothing else moves, the
// total grows by the sum of those moves, and nothing is stored.
TEST_F(Demo, AWhatIfOfTheFeeShowsWhatItWouldBill) {
    ASSERT_EQ(demo("").status, 0);
    db::open((dir_ / "demo.db").string());
    // Key and value joined in one text, ordered by key, so that comparing the two lists at the end
    // shows a row added, removed, renumbered or revalued.
    const auto before = texts("SELECT MLCCNS || ' ' || VALOR FROM MLC ORDER BY MLCCNS");
    const auto factor = texts(
        "SELECT VALOR FROM VARCPTV WHERE CPTCNV = '0900' AND NOMBRE = "
        "'LCV:factor'");
    // Closed so that this process holds nothing on the file while the command runs. It is opened
    // again for the final check.
    db::close();
    ASSERT_EQ(factor, std::vector<std::string>{"100000"});  // 10 %, stored in ten-thousandths

    // In --set, the concept ends at the first colon: 0900 is the concept and LCV:factor the
    // parameter, whose name has a colon of its own. 120000 is 12 % in the unit of the stored
    // value.
    auto r = liqcnv(
        "run --db demo.db --convenio DEMO --year 2024 --month 01 --period 01 "
        "--dry-run --format json --set 0900:LCV:factor=120000");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["set"], nlohmann::json::array({"0900:LCV:factor=120000"}));
    std::set<std::string> employees;
    double moved = 0;
    for (const auto& c : doc["changes"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(c["concept"], "0900");
        EXPECT_EQ(c["change"], "changed");
        const double was = c["before"]["value"].get<double>(),
                     now = c["after"]["value"].get<double>();
        // 12 % of the fee's base where 10 % was, each rounded to whole units.
        const double base = c["after"]["base"].get<double>();
        // Rounding to whole units moves a fee by at most half a unit: on a base of 1,234,567, 12 %
        // is 148,148.04 and is billed as 148,148.
        EXPECT_NEAR(now, base * 0.12, 0.5);
        EXPECT_NEAR(was, base * 0.10, 0.5);
        EXPECT_EQ(c["before"]["base"], c["after"]["base"]);
        // Adds up the rounded fees and not 2 % of the bases, since the total must grow by exactly
        // what the rows show.
        moved += now - was;
        employees.insert(c["employee"].get<std::string>());
    }
    // Together with the 39 changes counted below, 39 different employees means one fee row each.
    EXPECT_EQ(employees.size(), 39u) << "every employee liquidated in January has its fee row";
    EXPECT_EQ(doc["summary"]["changed"], 39);
    EXPECT_EQ(doc["summary"]["added"], 0);
    EXPECT_EQ(doc["summary"]["removed"], 0);
    EXPECT_EQ(doc["totals"]["before"]["value"].get<double>(), 196011727);
    // The margin covers only the error of adding doubles; the amounts themselves are whole units.
    EXPECT_NEAR(doc["totals"]["difference"]["value"].get<double>(), moved, 0.001);
    EXPECT_GT(moved, 0);
    EXPECT_NEAR(doc["totals"]["after"]["value"].get<double>(), 196011727 + moved, 0.001);

    db::open((dir_ / "demo.db").string());
    // The dry run must leave both the billed rows and the stored factor as they were read at the
    // start.
    EXPECT_EQ(texts("SELECT MLCCNS || ' ' || VALOR FROM MLC ORDER BY MLCCNS"), before);
    EXPECT_EQ(texts("SELECT VALOR FROM VARCPTV WHERE CPTCNV = '0900' AND NOMBRE = 'LCV:factor'"),
              factor);
    db::close();
}

TEST_F(Demo, KeepsAnExistingFileUnlessForced) {
    const auto file = dir_ / "mine.db";
    { std::ofstream(file) << "not a demo"; }
    auto r = demo("--db mine.db");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "mine.db exists; --force replaces it")) << r.err;
    // The refusal has to come before the file is opened for writing, so its text must still be
    // there.
    EXPECT_EQ(slurp(file.string()), "not a demo");
    EXPECT_EQ(r.out, "");

    r = demo("--db mine.db --force");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Grand total: ")) << r.out;

    // Neither a server URL nor a folder can be created as a demo file. The "." is the test's own
    // folder, since the command runs there.
    for (const char* bad : {"--db postgresql://liq@localhost/x", "--db ."}) {
        r = demo(bad);
        EXPECT_EQ(r.status, 2) << bad << r.err;
        EXPECT_TRUE(has(r.err, "--db takes a file")) << bad << r.err;
    }
}

}  // namespace
}  // namespace liqcnv::test

// Every statement shape of the run finds its rows through a key or an index: none scans a table
// that grows with the employees (checked on SQLite's query plans).
#include <sqlite3.h>

#include "foundations/ahead_columns.hpp"
#include "testdb.hpp"

using namespace liqcnv;

namespace {

// The detail lines of SQLite's plan for a statement.
std::vector<std::string> plan(sqlite3* db, const std::string& sql) {
    std::vector<std::string> r;
    sqlite3_stmt* st = nullptr;
    // EXPLAIN QUERY PLAN reports the plan without running the statement, so the DELETE removes
    // nothing and the ?n parameters can stay unbound.
    std::string q = "EXPLAIN QUERY PLAN " + sql;
    // A statement that does not compile, for instance over an unknown column, fails the test here
    // with SQLite's message. The empty result then fails the caller's check too, and st is null,
    // so there is nothing to finalize.
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        return r;
    }
    // Column 3 of a plan row is its detail text. SQLite's pointer lasts only until the next step
    // or the finalize, so the text is copied into a string at once.
    while (sqlite3_step(st) == SQLITE_ROW)
        r.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    // An open statement would keep sqlite3_close from closing the connection.
    sqlite3_finalize(st);
    return r;
}

}  // namespace

class Indexes : public test::DbTest {};

TEST_P(Indexes, RunStatementsNeverScanGrowingTables) {
    // An ordinary column index cannot serve a range on ANO || MES || PERIODO, so in those
    // statements the equality terms, such as CONVENIO and EMPLEADO, have to lead to the rows. When
    // a query changes, its text here has to follow, as the plan depends on its exact terms.
    const char* statements[] = {
        // earlier liquidation, deletion, administration fee check
        "SELECT * FROM MLC WHERE MLC.CONVENIO = ?1 AND MLC.ANO = ?2 AND MLC.MES = ?3 AND "
        "MLC.PERIODO = ?4 AND MLC.EMPLEADO = ?5",
        "DELETE FROM MLC WHERE MLC.CONVENIO = ?1 AND MLC.ANO = ?2 AND MLC.MES = ?3 AND "
        "MLC.PERIODO = ?4",
        " SELECT COUNT(*) FROM MLC  WHERE  MLC.CONVENIO = ?1 AND  MLC.CONCEPTO = ?2 AND  "
        "MLC.ANO = ?3 AND  MLC.MES = ?4 AND  MLC.PERIODO = ?5",
        // base accumulator scan
        "Select * FROM MLC  WHERE  MLC.CONVENIO = ?1 AND  MLC.EMPLEADO = ?2 AND  MLC.ANO || "
        "MLC.MES || MLC.PERIODO >= ?3 AND  MLC.ANO || MLC.MES || MLC.PERIODO <= ?4",
        // employees, novelties, third parties, payroll movements, salary history, concepts
        "Select * FROM EMPV  WHERE  EMPV.CONVENIO = ?1 ORDER BY EMPV.EMPLEADO",
        "Select * FROM EMPV  WHERE  EMPV.CONVENIO = ?1 AND  EMPV.ESTADO   = ?2 ORDER BY "
        "EMPV.EMPLEADO",
        "SELECT * FROM NVNV  WHERE NVNV.CONVENIO = ?1  AND NVNV.ANO = ?2  AND NVNV.MES = ?3  AND "
        "NVNV.PERIODO = ?4  AND NVNV.EMPLEADO = ?5 ORDER BY NVNV.CONCEPTO,NVNV.F_P_Liq",
        "SELECT * FROM NVNV  WHERE NVNV.CONVENIO = ?1  AND NVNV.ANO = ?2  AND NVNV.MES = ?3  AND "
        "NVNV.PERIODO = ?4  AND NVNV.TP_TERCERO = ?5  AND NVNV.MCPCNS <> ?6 ORDER BY "
        "NVNV.CCOSTO DESC,NVNV.CONCEPTO,NVNV.F_P_Liq",
        " SELECT * FROM PRO WHERE  PRO.IDTERCERO IN(SELECT DISTINCT  NVNV.EMPLEADO FROM NVNV "
        "WHERE  NVNV.CONVENIO = ?1  AND  NVNV.ANO = ?2  AND  NVNV.MES = ?3  AND  NVNV.PERIODO = "
        "?4  AND  NVNV.MCPCNS <> ?5)",
        "Select * FROM MLQ  WHERE  MLQ.EMPLEADO = ?1 AND  MLQ.ESTADO    = ?2 AND  MLQ.ANO || "
        "MLQ.MES || MLQ.PERIODO >= ?3 AND  MLQ.ANO || MLQ.MES || MLQ.PERIODO <= ?4",
        "Select * FROM HSL  WHERE  HSL.EMPLEADO = ?1",
        "SELECT * FROM CPTV  WHERE CPTV.CONVENIO = ?1 AND CPTV.CPTCNV = ?2",
        "SELECT * FROM EMP WHERE EMPLEADO = ?1",
        // vacations, social security, self-liquidation returns, vouchers
        "SELECT * FROM VAC WHERE VAC.EMPLEADO = ?1 ORDER BY VAC.ANO, VAC.CNS, VAC.F_SAL_R",
        "SELECT * FROM ESE WHERE ESE.DOCTO_IDENT = ?1 ORDER BY ESE.EMP_SS",
        "SELECT * FROM AMA WHERE AMA.DOCTO_IDENT = ?1 ORDER BY AMA.ANO, AMA.MES",
        "SELECT SUM(MCN.VALOR), SUM(MCN.BASE) FROM MCN WHERE MCN.EMPLEADO = ?1 AND MCN.ANO = ?2 "
        "AND MCN.MES = ?3",
        // the tax table's head count, the billing cap's earlier movements
        "Select DISTINCT MLQ.EMPLEADO FROM MLQ, EMPV  WHERE EMPV.CONVENIO = ?1 AND EMPV.ESTADO   "
        "= ?2 AND MLQ.EMPLEADO   = EMPV.EMPLEADO AND MLQ.ESTADO    = ?3 AND MLQ.Ano       = ?4 "
        "AND MLQ.Mes       = ?5 AND MLQ.Periodo   = ?6",
        " SELECT SUM(VALOR) FROM MLC  WHERE  MLC.CONVENIO = ?1 AND  MLC.ANO = ?2 AND  MLC.MES = "
        "?3 AND  MLC.PERIODO = ?4 AND  MLC.CONCEPTO = ?5",
    };
    // The reads ahead of a batch of employees (IN lists of their codes).
    const std::string ahead[] = {
        ahead::select(ahead::kEmp) + "  WHERE  EMP.EMPLEADO IN (?1,?2)",
        ahead::select(ahead::kNvnv) +
            "  WHERE NVNV.CONVENIO = ?1  AND NVNV.ANO = ?2  AND NVNV.MES = ?3  AND NVNV.PERIODO = "
            "?4  AND NVNV.EMPLEADO IN (?5,?6) ORDER BY NVNV.EMPLEADO,NVNV.CONCEPTO,NVNV.F_P_Liq",
        ahead::select(ahead::kHsl) + "  WHERE  HSL.EMPLEADO IN (?1,?2)",
        ahead::select(ahead::kMlq) +
            "  WHERE  MLQ.EMPLEADO IN (?1,?2) AND  MLQ.ESTADO    = ?3 AND  MLQ.ANO >= ?4 AND  "
            "MLQ.ANO <= ?5 AND  MLQ.ANO || MLQ.MES || MLQ.PERIODO >= ?6 AND  MLQ.ANO || MLQ.MES "
            "|| MLQ.PERIODO <= ?7",
    };
    // Only these tables are held to the rule: CPTV is queried above but not listed, so a scan of
    // it would pass. Names match as prefixes, so "EMP" covers EMPV too. A new table that grows has
    // to be added here.
    const std::string growing[] = {"MLC", "EMPV", "NVNV", "MLQ", "HSL", "VAC",
                                   "ESE", "AMA",  "MCN",  "EMP", "PRO"};
    sqlite3* db = nullptr;
    // The first seven characters of url() come off and the rest is the path given to SQLite.
    // Opened read-only, a missing file is an error instead of a new, empty database.
    ASSERT_EQ(sqlite3_open_v2(url().substr(7).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::vector<std::string> all(std::begin(statements), std::end(statements));
    all.insert(all.end(), std::begin(ahead), std::end(ahead));
    for (const std::string& s : all) {
        auto lines = plan(db, s);
        // Without this check, a statement with no plan lines would pass, since the loop below
        // would have nothing to test.
        EXPECT_FALSE(lines.empty()) << s;
        // rfind with position 0 matches only at the start of the line, so it returns 0 exactly
        // when the line begins with "SCAN " and the table. "SEARCH MLC USING INDEX ..." passes;
        // "SCAN MLC USING INDEX ..." fails, because it still walks the whole index.
        for (const auto& l : lines)
            for (const auto& t : growing)
                EXPECT_NE(l.rfind("SCAN " + t, 0), 0u) << l << " in: " << s;
    }
    sqlite3_close(db);
}

// TEST_P registers nothing to run until the suite is instantiated; one value is enough, as the
// plans are SQLite's own.
INSTANTIATE_TEST_SUITE_P(Db, Indexes, ::testing::Values("sqlite"));

// Data access on both backends: values stay data, period codes compare as text, NULLs read
// blank, bad dates and missing tables are clear errors, keys, the statement cache, streaming
// cursors and transactions.
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;

namespace {

void mlc_row(const char* key, const char* emp, const char* ano, const char* mes, const char* prd) {
    test::seed::mlc(key, "C1", emp, ano, mes, prd);
}

std::vector<std::string> keys(const Sql& s) {
    std::vector<std::string> r;
    EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
    while (db::next(MLC) == 0) r.push_back(MLC.MLCCNS.str());
    return r;
}

}  // namespace

class DataAccess : public test::DbTest {};

TEST_P(DataAccess, HostileValuesStayData) {
    const char* hostile[] = {"O'Brien", "'; DROP TABLE MLC; --", "back\\slash\\'", "\\'; --"};
    int n = 0;
    for (const char* v : hostile) {
        mlc_row(("k" + std::to_string(++n)).c_str(), "E", "2024", "01", "01");
        MLC.DETALLE = v;
        MLC.MLCCNS = "h" + std::to_string(n);
        ASSERT_EQ(db::add(MLC), 0) << db::error_text();
    }
    for (const char* v : hostile) {
        Sql s;
        s << "SELECT * FROM MLC  WHERE MLC.DETALLE = " << lit(v);
        auto got = keys(s);
        ASSERT_EQ(got.size(), 1u) << v;
        EXPECT_EQ(MLC.DETALLE, v);
        // The shown text carries the literal with its quotes doubled.
        EXPECT_NE(s.shown().find(sql_literal(v)), std::string::npos);
    }
    Sql del;
    del << "DELETE FROM MLC WHERE MLC.EMPLEADO = " << lit("x' OR '1'='1");
    ASSERT_EQ(db::run(MLC, del), 0) << db::error_text();
    EXPECT_EQ(mlc_rows(), 8);
    EXPECT_TRUE(db::table_exists("MLC"));
}

TEST_P(DataAccess, JoinedPeriodCodesCompareAsText) {
    mlc_row("a", "E", "2021", "01", "01");
    mlc_row("b", "E", "2021", "01", "02");
    mlc_row("c", "E", "2021", "02", "01");
    mlc_row("d", "E", "2020", "12", "02");
    Sql s;
    s << "SELECT * FROM MLC  WHERE  MLC.ANO || MLC.MES || MLC.PERIODO > " << lit("20210101")
      << " AND MLC.ANO || MLC.MES || MLC.PERIODO < " << lit("20210201") << " ORDER BY MLC.MLCCNS";
    EXPECT_EQ(keys(s), std::vector<std::string>{"b"});
}

TEST_P(DataAccess, CountsAndSumsOnTheGenericTables) {
    Sql c;
    c << " SELECT COUNT(*) FROM MLC  WHERE  MLC.CONVENIO = " << lit("none");
    ASSERT_EQ(db::run(WDUM, c), 0) << db::error_text();
    ASSERT_EQ(db::next(WDUM), 0);
    EXPECT_EQ(WDUM.C1, "0");
    mlc_row("a", "E", "2021", "01", "01");
    MLC.VALOR = 2.5;
    MLC.HORAS = 4;
    MLC.MLCCNS = "b";
    ASSERT_EQ(db::add(MLC), 0);
    Sql s;
    s << "SELECT SUM(MLC.VALOR), SUM(MLC.HORAS) FROM MLC WHERE MLC.CONVENIO = " << lit("C1");
    ASSERT_EQ(db::run(WQBS, s), 0) << db::error_text();
    ASSERT_EQ(db::next(WQBS), 0);
    EXPECT_EQ(WQBS.C1, 2.5);
    EXPECT_EQ(WQBS.C2, 4);
}

TEST_P(DataAccess, NullColumnsReadBlankOrZero) {
    db::exec(
        "INSERT INTO EMPV (CONVENIO, EMPLEADO, ESTADO, SALARIO, F_RETIRO) "
        "VALUES ('C1', 'E1', NULL, NULL, NULL)");
    EMPV.ESTADO = "R";
    EMPV.SALARIO = 9;
    EMPV.F_RETIRO = 5;
    EMPV.CONVENIO = "C1";
    EMPV.EMPLEADO = "E1";
    ASSERT_EQ(db::fetch(EMPV), 0) << db::error_text();
    EXPECT_TRUE(EMPV.ESTADO.blank());
    EXPECT_EQ(EMPV.SALARIO, 0);
    EXPECT_EQ(EMPV.F_RETIRO, 0);
}

TEST_P(DataAccess, TextsAreCutToTheirWidthAndCompareClipped) {
    mlc_row("k", "E1   ", "2024", "01", "01");
    MLC.CPTCNV = "ABCDEFG";
    EXPECT_EQ(MLC.CPTCNV, "ABCD");
    Sql s;
    s << "SELECT * FROM MLC WHERE MLC.EMPLEADO = " << lit("E1  ");  // bound clipped
    EXPECT_EQ(keys(s).size(), 1u);
    // A single blank is the empty text.
    Sql b;
    b << "SELECT * FROM MLC WHERE MLC.MCPCNS <> " << lit(" ");
    EXPECT_TRUE(keys(b).empty());
}

TEST_P(DataAccess, KeyedFetchAndTakenKeys) {
    test::seed::cptv("C1", "A1", "0100");
    EXPECT_NE(db::add(CPTV), 0);
    EXPECT_TRUE(db::duplicate());
    CPTV.clear();
    CPTV.CONCEPTO = "0100";
    CPTV.CONVENIO = "C1";
    ASSERT_EQ(db::fetch(CPTV), 0);
    EXPECT_EQ(CPTV.CPTCNV, "A1");
    CPTV.CONVENIO = "C2";
    EXPECT_NE(db::fetch(CPTV), 0);
    // A failed add inside a transaction leaves the transaction usable.
    db::begin();
    CPTV.CONVENIO = "C1";
    EXPECT_NE(db::add(CPTV), 0);
    EXPECT_TRUE(db::duplicate());
    CPTV.CONVENIO = "C3";
    EXPECT_EQ(db::add(CPTV), 0) << db::error_text();
    db::commit();
    EXPECT_EQ(db::records(CPTV), 2);
}

TEST_P(DataAccess, TheSameShapeIsPreparedOnce) {
    for (int i = 0; i < 3; ++i) mlc_row(("k" + std::to_string(i)).c_str(), "E", "2024", "01", "01");
    auto before = db::prepared_count();
    for (int i = 0; i < 50; ++i) {
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.EMPLEADO = " << lit("E" + std::to_string(i));
        ASSERT_EQ(db::run(MLC, s), 0);
        while (db::next(MLC) == 0) {
        }
    }
    EXPECT_EQ(db::prepared_count() - before, 1u);
}

TEST_P(DataAccess, CursorsStreamWhileOtherTablesAreRead) {
    db::begin();
    for (int i = 0; i < 700; ++i) {
        EMPV.clear();
        EMPV.CONVENIO = "C1";
        char b[16];
        std::snprintf(b, sizeof b, "E%04d", i);
        EMPV.EMPLEADO = b;
        ASSERT_EQ(db::add(EMPV), 0) << db::error_text();
    }
    Sql s;
    s << "Select * FROM EMPV  WHERE  EMPV.CONVENIO = " << lit("C1") << " ORDER BY EMPV.EMPLEADO";
    ASSERT_EQ(db::stream(EMPV, s), 0) << db::error_text();
    int n = 0;
    while (db::next(EMPV) == 0) {
        ++n;
        // An inner statement on another table, and an add, between two rows.
        Sql inner;
        inner << "SELECT * FROM MLC WHERE MLC.EMPLEADO = " << lit(EMPV.EMPLEADO.str());
        ASSERT_EQ(db::run(MLC, inner), 0);
        EXPECT_NE(db::next(MLC), 0);
        if (n % 100 == 0) mlc_row(EMPV.EMPLEADO.c_str(), EMPV.EMPLEADO.c_str(), "2024", "01", "01");
    }
    EXPECT_EQ(n, 700);
    db::commit();
    EXPECT_EQ(mlc_rows(), 7);
}

TEST_P(DataAccess, RollbackUndoesTheTransaction) {
    mlc_row("keep", "E", "2024", "01", "01");
    db::begin();
    db::lock_run("C1:2024:01:01");
    ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0);
    mlc_row("new", "E", "2024", "01", "01");
    db::rollback();
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC"), std::vector<std::string>{"keep"});
}

TEST_P(DataAccess, RefusedStatementsCarryTheDatabaseText) {
    ASSERT_NE(db::run(MLC, Sql("SELECT * FROM NOSUCHTABLE")), 0);
    EXPECT_NE(upper(db::error_text()).find("NOSUCHTABLE"), std::string::npos) << db::error_text();
    // A refusal that the database reports only at the first row still fails the run.
    EXPECT_NE(db::run(WDUM, Sql("SELECT abs(-9223372036854775807 - 1) FROM MLC UNION ALL "
                                "SELECT abs(-9223372036854775807 - 1)")),
              0);
    ASSERT_NE(db::run(MLC, Sql("SELECT * FROM NOSUCHTABLE")), 0);
    try {
        stop_db("MLC 1 ");
        FAIL();
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()), "MLC 1 " + db::error_code() + " " + db::error_text());
    }
}

TEST_P(DataAccess, SchemaIsIdempotentAndMissingTablesAreNamed) {
    db::create_schema();
    EXPECT_TRUE(db::missing_tables().empty());
    db::exec("DROP TABLE CCOV");
    EXPECT_EQ(db::missing_tables(), std::vector<std::string>{"CCOV"});
    if (pg()) {  // the key sequence of a database made before it existed
        db::exec("DROP SEQUENCE MLCCNS_SEGUNDOS");
        EXPECT_EQ(db::missing_tables(), (std::vector<std::string>{"CCOV", "MLCCNS_SEGUNDOS"}));
        db::create_schema();
        EXPECT_TRUE(db::missing_tables().empty());
    }
}

// Values of a sequence are taken, the ones before the last dropped; SQLite has none.
TEST_P(DataAccess, SequenceValues) {
    if (!pg()) {
        EXPECT_EQ(db::sequence_next(db::kKeySeconds), -1);
        EXPECT_EQ(db::error(), 0);
        return;
    }
    const int64_t first = db::sequence_next(db::kKeySeconds);
    EXPECT_EQ(db::sequence_next(db::kKeySeconds, 100), first + 100);
    EXPECT_EQ(db::sequence_next("NO_SUCH_SEQUENCE"), -1);
    EXPECT_NE(db::error(), 0);
}

LIQCNV_ON_BOTH_BACKENDS(DataAccess);

// SQLite stores whatever text it is given, so a date column can hold a non-date.
class SqliteOnly : public test::DbTest {};

TEST_P(SqliteOnly, ANonDateInADateColumnIsAFatalStopNamingIt) {
    if (pg()) GTEST_SKIP() << "a PostgreSQL DATE column only holds dates";
    db::exec(
        "INSERT INTO CPV (CONVENIO, ANO, MES, PERIODO, F_FIN) "
        "VALUES ('C1', '2024', '01', '01', 'yesterday')");
    CPV.clear();
    CPV.CONVENIO = "C1";
    CPV.ANO = "2024";
    CPV.MES = "01";
    CPV.PERIODO = "01";
    try {
        db::fetch(CPV);
        FAIL() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_NE(std::string(e.what()).find("CPV.F_FIN"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Db, SqliteOnly, ::testing::Values("sqlite"));

TEST(Urls, PasswordsAreNeverShown) {
    EXPECT_EQ(db::redact("postgresql://bob:s3cret@db.example/x"),
              "postgresql://bob:***@db.example/x");
    EXPECT_EQ(db::redact("postgresql:///x?user=bob&password=s3cret&port=1"),
              "postgresql:///x?user=bob&password=***&port=1");
    EXPECT_EQ(db::redact("demo/demo.db"), "demo/demo.db");
    try {
        db::open("postgresql://bob:s3cret@127.0.0.1:1/x?connect_timeout=2");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
}

// The session settles the formats it reads, whatever the server's defaults say.
class PgSession : public test::DbTest {};

TEST_P(PgSession, DatesAndDoublesReadBackExactlyUnderOtherServerDefaults) {
    if (!pg()) GTEST_SKIP() << "PostgreSQL only";
    db::close();
    db::open(url() + "%20-cDateStyle%3DSQL%2CDMY%20-cextra_float_digits%3D0");
    CPV.clear();
    CPV.CONVENIO = "C1";
    CPV.ANO = "2024";
    CPV.MES = "02";
    CPV.PERIODO = "01";
    CPV.F_INI = make_date(2024, 2, 1);
    CPV.F_FIN = make_date(2024, 2, 29);
    put(CPV);
    MLC.clear();
    MLC.MLCCNS = "k";
    MLC.VALOR = 0.1 + 0.2;  // 0.30000000000000004: needs 17 digits
    put(MLC);
    CPV.F_INI = CPV.F_FIN = 0;
    ASSERT_EQ(db::fetch(CPV), 0) << db::error_text();
    EXPECT_EQ(CPV.F_FIN, make_date(2024, 2, 29));
    MLC.VALOR = 0;
    ASSERT_EQ(db::fetch(MLC), 0) << db::error_text();
    EXPECT_EQ(MLC.VALOR, 0.1 + 0.2);
}

INSTANTIATE_TEST_SUITE_P(Db, PgSession, ::testing::Values("postgres"));

// Data access on both backends: values stay data, period codes compare as text, NULL texts
// and dates read blank, malformed values are refused on write and stop a read, missing tables
// are clear errors, keys, the statement cache, streaming cursors and transactions.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>

#include "liqcnv/fatal.hpp"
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

// Adds an MLC row of employee E1 by add_batched. Where rows go at once the taken key is the
// caller's to rename, as the writer does.
void add_renaming(const std::string& key, const db::Rekey& rekey) {
    test::seed::fill_mlc(key, "C1", "E1", "2024", "01", "01");
    while (db::add_batched(desc<MLC_t>(), &MLC, rekey, "MLC ") != 0) {
        ASSERT_TRUE(db::duplicate()) << db::error_text();
        MLC.MLCCNS = rekey(MLC.MLCCNS.str());
    }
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

// A missing text is blank and a missing date no date, as the module writes them; a missing
// number is no amount, and in a table that allows it the read stops, naming the row.
TEST_P(DataAccess, NullTextsAndDatesReadBlankANullNumberStops) {
    db::exec(
        "INSERT INTO EMPV (CONVENIO, EMPLEADO, ESTADO, F_RETIRO) "
        "VALUES ('C1', 'E1', NULL, NULL)");
    EMPV.ESTADO = "R";
    EMPV.SALARIO = 9;
    EMPV.F_RETIRO = 5;
    EMPV.CONVENIO = "C1";
    EMPV.EMPLEADO = "E1";
    ASSERT_EQ(db::fetch(EMPV), 0) << db::error_text();
    EXPECT_TRUE(EMPV.ESTADO.blank());
    EXPECT_EQ(EMPV.SALARIO, 0);  // the column's default
    EXPECT_EQ(EMPV.F_RETIRO, 0);

    as_other_program("EMPV");
    db::exec("UPDATE EMPV SET SALARIO = NULL");
    try {
        db::fetch(EMPV);
        FAIL() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()),
                  "EMPV.SALARIO of the row CONVENIO 'C1', EMPLEADO 'E1' holds NULL, which is not "
                  "a number");
    }
}

// The tables `init` creates refuse on write what the reading refuses: a text that is no number,
// a missing number, an impossible date, a byte out of range (SQLite: STRICT tables and checks).
TEST_P(DataAccess, InitTablesRefuseMalformedValues) {
    const char* refused[] = {
        "INSERT INTO NVNV (NVNVCNS, VALOR) VALUES ('N1', '1234,5')",
        "INSERT INTO NVNV (NVNVCNS, HORAS) VALUES ('N1', '12abc')",
        "INSERT INTO NVNV (NVNVCNS, VALOR) VALUES ('N1', NULL)",
        "INSERT INTO NVNV (NVNVCNS, CNSEMPZ) VALUES ('N1', '7x')",
        "INSERT INTO HSL (EMPLEADO, FECHA) VALUES ('E1', '2023-02-30')",
        "INSERT INTO HSL (EMPLEADO, FECHA) VALUES ('E1', '31/12/2023')",
        "INSERT INTO SER (SERVICIO, IND_CT) VALUES ('S1', 300)",
    };
    for (const char* sql : refused) EXPECT_ANY_THROW(db::exec(sql)) << sql;
    db::exec("INSERT INTO HSL (EMPLEADO, FECHA, SALARIO) VALUES ('E1', '2024-02-29', 10)");
    db::exec("INSERT INTO EMP (EMPLEADO, F_RETIRO) VALUES ('E1', NULL)");  // no date
    EXPECT_EQ(db::records(HSL), 1);
    EXPECT_EQ(db::records(EMP), 1);
}

TEST_P(DataAccess, TextsAreCutToTheirWidthAndCompareClipped) {
    mlc_row("k", "E1   ", "2024", "01", "01");
    MLC.CPTCNV = "ABCDEFG";
    EXPECT_EQ(MLC.CPTCNV, "ABCD");
    // Widths count characters: two-byte and four-byte ones, and a broken byte as one.
    const std::pair<const char*, const char*> cuts[] = {{"AÑO12", "AÑO1"},
                                                        {"ÑÑÑÑÑ", "ÑÑÑÑ"},
                                                        {"𝔼𝔼𝔼𝔼𝔼", "𝔼𝔼𝔼𝔼"},
                                                        {"\xC3\xC3"
                                                         "ABC",
                                                         "\xC3\xC3"
                                                         "AB"}};
    for (auto& [text, cut4] : cuts) {
        MLC.CPTCNV = text;
        EXPECT_EQ(MLC.CPTCNV.str(), cut4) << text;
    }
    MLC.CPTCNV = "ABCD";
    // Twenty accented characters fill a text 20 and come back whole.
    const std::string code(std::string("Ñ") + "ÁÉÍÓÚÜáéíóúüñ¿¡ÇçÀ" + "𝔼");
    ASSERT_EQ(chars(code), 20u);
    MLC.MLCCNS = "u";
    MLC.EMPLEADO = code;
    put(MLC);
    MLC.EMPLEADO = "";
    ASSERT_EQ(db::fetch(MLC), 0) << db::error_text();
    EXPECT_EQ(MLC.EMPLEADO.str(), code);
    MLC.MLCCNS = "k";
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

// A refusal the run tolerates undoes only what ran under its savepoint: the transaction, its
// rows and the employee cursor open across it go on (PostgreSQL would refuse every later
// statement of an aborted transaction).
TEST_P(DataAccess, ATolerateRefusalLeavesTheTransactionUsable) {
    db::begin();
    for (const char* e : {"E1", "E2", "E3"}) test::seed::empv("C1", e);
    ASSERT_EQ(db::stream(EMPV, Sql("Select * FROM EMPV ORDER BY EMPV.EMPLEADO")), 0);
    int n = 0;
    while (db::next(EMPV) == 0) {
        ++n;
        mlc_row(("kept" + EMPV.EMPLEADO).c_str(), EMPV.EMPLEADO.c_str(), "2024", "01", "01");
        const int rc = db::tolerated([] {
            mlc_row(("undone" + EMPV.EMPLEADO).c_str(), EMPV.EMPLEADO.c_str(), "2024", "01", "01");
            return db::run(WQBS, Sql("SELECT SUM(NOSUCHCOLUMN) FROM MLC"));
        });
        EXPECT_NE(rc, 0);
        EXPECT_NE(upper(db::error_text()).find("NOSUCHCOLUMN"), std::string::npos)
            << db::error_text();
        // A statement that runs is kept.
        EXPECT_EQ(db::tolerated([] { return db::run(WQBS, Sql("SELECT COUNT(*) FROM MLC")); }), 0);
        ASSERT_EQ(db::next(WQBS), 0);
        EXPECT_EQ(WQBS.C1, 2 * n - 1);
        mlc_row(("after" + EMPV.EMPLEADO).c_str(), EMPV.EMPLEADO.c_str(), "2024", "01", "01");
    }
    EXPECT_EQ(db::error(), 0) << db::error_text();
    EXPECT_EQ(n, 3);
    db::commit();
    EXPECT_EQ(
        column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS"),
        (std::vector<std::string>{"afterE1", "afterE2", "afterE3", "keptE1", "keptE2", "keptE3"}));
}

// The statements of a connection that shares its wait for locks (a run's) wait, together, no
// longer than one may: a second wait has only what the first left, and spare_lock_wait() gives a
// moment more. Another connection holds the write lock (SQLite) or a session lock (PostgreSQL).
TEST_P(DataAccess, StatementsShareTheWaitForLocks) {
    using Clock = std::chrono::steady_clock;
    const int64_t key = 3400000 + ::getpid();  // no other test process's
    const auto take = [this, key] { pg() ? void(db::lock_session(key, false)) : db::begin(); };
    const auto wait = [this, key] { pg() ? void(db::lock_session(key, true)) : db::begin(); };
    // How long a wait for the held lock took, in seconds; it must run out as locked.
    const auto waited = [&] {
        const auto t0 = Clock::now();
        EXPECT_THROW(wait(), std::runtime_error);
        EXPECT_TRUE(db::lock_refused()) << db::error_code() << " " << db::error_text();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    test::HeldLock lock(url(), take);
    db::wait_for_locks(600);
    EXPECT_GE(waited(), 0.55);  // each statement its own wait
    db::share_lock_wait();
    EXPECT_GE(waited(), 0.55);
    EXPECT_LT(waited(), 0.3);  // nothing left
    db::spare_lock_wait(300);
    const double spared = waited();
    EXPECT_GE(spared, 0.25);
    EXPECT_LT(spared, 0.5);
    lock.release();
    wait();
    EXPECT_FALSE(db::lock_refused());
    if (pg())
        db::unlock_session(key);
    else
        db::rollback();
}

// What must be kept with a transaction's rows runs inside the transaction that commits, once: a
// transaction rolled back leaves it for the next.
TEST_P(DataAccess, BeforeCommitRunsOnceInTheTransactionThatCommits) {
    int calls = 0;
    db::before_commit([&] {
        ++calls;
        mlc_row("with", "E", "2024", "01", "01");
    });
    db::begin();
    mlc_row("undone", "E", "2024", "01", "01");
    db::rollback();
    EXPECT_EQ(calls, 0);
    db::begin();
    mlc_row("kept", "E", "2024", "01", "01");
    db::commit();
    EXPECT_EQ(calls, 1);
    db::begin();
    db::commit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(column("SELECT MLCCNS FROM MLC ORDER BY MLCCNS"),
              (std::vector<std::string>{"kept", "with"}));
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

// Rows added one after another each store their own values, whatever the row before held in the
// same column (a long text, a blank, no date, another number) and also after a refused row.
TEST_P(DataAccess, RowsAddedInARowStoreEachTheirOwnValues) {
    const std::string long_text(110, 'x');
    struct Row {
        const char* key;
        std::string detalle;
        Date fecha;
        double valor;
        bool refused;
    } rows[] = {
        {"r1", long_text, make_date(2024, 1, 31), 10.5, false},
        {"r2", "", 0, 10.5, false},
        {"r1", "taken", make_date(2024, 2, 1), 7, true},  // the key of r1
        {"r3", "corto", make_date(2024, 2, 1), -3, false},
        {"r4", long_text + "y", make_date(2024, 2, 1), 0, false},
        {"r5", "corto", 0, -3, false},
    };
    std::map<std::string, std::string> want;
    for (const Row& r : rows) {
        test::seed::fill_mlc(r.key, "C1", "E1", "2024", "01", "01", "P1", r.valor, 1);
        MLC.DETALLE = r.detalle;
        MLC.FECHA = r.fecha;
        EXPECT_EQ(db::add(MLC) != 0, r.refused) << r.key << " " << db::error_text();
        if (!r.refused) want[r.key] = r.detalle + "|" + to_iso(r.fecha) + "|" + num(r.valor);
    }
    std::map<std::string, std::string> got;
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
    while (db::next(MLC) == 0)
        got[MLC.MLCCNS.str()] = MLC.DETALLE.str() + "|" + to_iso(MLC.FECHA) + "|" + num(MLC.VALOR);
    EXPECT_EQ(got, want);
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

    // In a transaction, values are also taken ahead when rows go on their way, and used first:
    // every value taken is a new one, in order, and skipping `count` still skips as many.
    db::begin();
    std::vector<int64_t> got = {db::sequence_next(db::kKeySeconds)};
    for (int batch = 0; batch < 3; ++batch) {
        test::seed::fill_mlc("B" + std::to_string(batch), "C1", "E1", "2024", "01", "01");
        ASSERT_EQ(db::add_batched(desc<MLC_t>(), &MLC, {}, "MLC "), 0) << db::error_text();
        db::send_batched();
        for (int i = 0; i < 5; ++i) got.push_back(db::sequence_next(db::kKeySeconds));
        const int64_t before = got.back();
        got.push_back(db::sequence_next(db::kKeySeconds, 4));
        EXPECT_GE(got.back(), before + 4);
    }
    db::commit();
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i], got[i - 1]) << i;
    EXPECT_EQ(mlc_rows(), 3);
}

LIQCNV_ON_BOTH_BACKENDS(DataAccess);

// SQLite stores whatever text it is given, so a date column can hold a non-date.
// Rows added in batches (sent on PostgreSQL while the caller goes on) are seen by the next read
// of any table, and a batch that meets a key another writer committed renames only that row.
TEST_P(DataAccess, BatchedRowsAreSeenByTheNextReadAndTakenKeysRenamed) {
    mlc_row("K1", "E0", "2024", "01", "01");  // committed before: another writer's
    const db::Rekey rekey = [](const std::string& k) { return k + "b"; };
    db::begin();
    for (const char* k : {"K1", "K2", "K3"}) add_renaming(k, rekey);
    db::send_batched();
    EXPECT_EQ(db::records(CPTV), 0);  // another table's statement waits for the rows
    Sql s;
    s << "SELECT * FROM MLC WHERE MLC.EMPLEADO = " << lit("E1") << " ORDER BY MLC.MLCCNS";
    EXPECT_EQ(keys(s), (std::vector<std::string>{"K1b", "K2", "K3"}));
    db::commit();
    EXPECT_EQ(mlc_rows(), 4);
}

// Other programs of the suite add columns to MLC. Rows added one by one, in batches and through
// the staging of a batch that met a taken key all name their columns, so an added column takes
// its default (or NULL) on both backends; a column the program needs and the table lacks is
// refused naming it.
TEST_P(DataAccess, ColumnsAddedByOtherProgramsTakeTheirDefaults) {
    const std::string text = pg() ? "VARCHAR(10)" : "TEXT";
    db::exec("ALTER TABLE MLC ADD COLUMN ORIGEN_X " + text + " DEFAULT 'suite'");
    db::exec("ALTER TABLE MLC ADD COLUMN LOTE_X INTEGER NOT NULL DEFAULT 7");
    db::exec("ALTER TABLE MLC ADD COLUMN NOTA_X " + text);
    mlc_row("K1", "E0", "2024", "01", "01");  // at once, outside a transaction
    const db::Rekey rekey = [](const std::string& k) { return k + "b"; };
    for (const auto& batch : {std::vector<std::string>{"K2", "K3"},     // straight in
                              std::vector<std::string>{"K1", "K4"}}) {  // K1 taken: staged
        db::begin();
        for (const std::string& k : batch) add_renaming(k, rekey);
        db::send_batched();
        db::commit();
    }
    EXPECT_EQ(column("SELECT MLCCNS || ' ' || ORIGEN_X || ' ' || LOTE_X || ' ' || "
                     "COALESCE(NOTA_X, 'null') FROM MLC ORDER BY MLCCNS"),
              (std::vector<std::string>{"K1 suite 7 null", "K1b suite 7 null", "K2 suite 7 null",
                                        "K3 suite 7 null", "K4 suite 7 null"}));
    // The table's own columns are read back by name, whatever else it has.
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC WHERE MLC.MLCCNS = 'K4'")), 0);
    ASSERT_EQ(db::next(MLC), 0);
    EXPECT_EQ(MLC.EMPLEADO, "E1");

    db::exec("ALTER TABLE MLC DROP COLUMN DETALLE");
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "at once");
        if (batched) db::begin();
        test::seed::fill_mlc("K9", "C1", "E1", "2024", "01", "01");
        std::string m;
        try {
            if (db::add_batched(desc<MLC_t>(), &MLC, rekey, "MLC ") != 0) m = db::error_text();
            if (batched) {
                db::send_batched();
                db::records(CPTV);
            }
        } catch (const FatalStop& e) {
            m = e.what();
        }
        for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(m.find("detalle"), std::string::npos) << m;
        if (batched && db::in_transaction()) db::rollback();
    }
    EXPECT_EQ(mlc_rows(), 5);
}

// A SQLite file that does not exist is not created unless asked for: a mistyped path must not
// leave an empty database behind.
TEST(OpenMode, AMissingSqliteFileIsCreatedOnlyWhenAsked) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("liqcnv_open_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "lqi.db").string();
    fs::remove(file);
    for (const std::string& url : {file, "sqlite:" + file}) {
        try {
            db::open(url);
            ADD_FAILURE() << "opened " << url;
        } catch (const db::NoDatabaseFile& e) {
            EXPECT_EQ(std::string(e.what()), "no database file " + file);
            EXPECT_EQ(e.path, file);
        }
        EXPECT_FALSE(db::is_open());
        EXPECT_FALSE(fs::exists(file));
    }
    db::open(file, db::OpenMode::Create);
    db::close();
    EXPECT_TRUE(fs::exists(file));
    db::open(file);  // now it exists
    EXPECT_TRUE(db::is_open());
    db::close();
    db::open(":memory:");  // an in-memory database has no file to miss
    db::close();
    fs::remove_all(dir);
}

class SqliteOnly : public test::DbTest {};

TEST_P(SqliteOnly, ANonDateInADateColumnIsAFatalStopNamingIt) {
    if (pg()) GTEST_SKIP() << "a PostgreSQL DATE column only holds dates";
    as_other_program("CPV");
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
        EXPECT_EQ(std::string(e.what()),
                  "CPV.F_FIN of the row CONVENIO 'C1', ANO '2024', MES '01', PERIODO '01' holds "
                  "'yesterday', which is not a date (YYYY-MM-DD, from 1801)");
    }
}

INSTANTIATE_TEST_SUITE_P(Db, SqliteOnly, ::testing::Values("sqlite"));

TEST(Urls, PasswordsAreNeverShown) {
    const std::pair<const char*, const char*> urls[] = {
        {"postgresql://bob:s3cret@db.example/x", "postgresql://bob:***@db.example/x"},
        {"postgresql:///x?user=bob&password=s3cret&port=1",
         "postgresql:///x?user=bob&password=***&port=1"},
        {"demo/demo.db", "demo/demo.db"},
        {"postgresql://bob@db.example/x", "postgresql://bob@db.example/x"},
        // The password runs to the last "@" before the host.
        {"postgresql://u:pw@secret@127.0.0.1:1/x", "postgresql://u:***@127.0.0.1:1/x"},
        {"postgresql://u:a:b@c@host/x", "postgresql://u:***@host/x"},
        {"postgresql://pw@secret@host/x", "postgresql://***@host/x"},
    };
    for (auto& [url, shown] : urls) EXPECT_EQ(db::redact(url), shown) << url;
    // A library's text about such a URL: the part it took for the host is masked too.
    EXPECT_EQ(db::redact("could not translate host name \"secret@127.0.0.1\" to address",
                         "postgresql://u:pw@secret@127.0.0.1:1/x"),
              "could not translate host name \"***@127.0.0.1\" to address");
    EXPECT_EQ(db::redact("cannot open postgresql://u:pw@h/x", "postgresql://u:pw@h/x"),
              "cannot open postgresql://u:***@h/x");
    // A tail that is also part of a word is masked only where it starts the host.
    EXPECT_EQ(db::redact("password failed for \"ss@h\"", "postgresql://u:pa@ss@h/x"),
              "password failed for \"***@h\"");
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

// A row the server refuses in a batch already on its way stops the run at the caller's next
// statement, whatever its table, naming the row; the rows before it are not kept either.
TEST_P(PgSession, ARefusedBatchedRowStopsAtTheNextStatementNamingIt) {
    if (!pg()) GTEST_SKIP() << "PostgreSQL only";
    db::exec("ALTER TABLE MLC ADD CONSTRAINT mlc_tope CHECK (VALOR < 1000000)");
    db::begin();
    for (const char* k : {"K1", "K2", "K3"}) {
        test::seed::fill_mlc(k, "C1", "E1", "2024", "01", "01");
        if (std::string(k) == "K2") MLC.VALOR = 2e6;
        ASSERT_EQ(db::add_batched(desc<MLC_t>(), &MLC, {}, "MLC "), 0) << db::error_text();
    }
    db::send_batched();
    try {
        db::records(CPTV);
        FAIL() << "the refused row went unnoticed";
    } catch (const FatalStop& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("MLC 23514 ", 0), 0u) << m;
        EXPECT_NE(m.find("row K2"), std::string::npos) << m;
    }
    db::rollback();
    EXPECT_EQ(mlc_rows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, PgSession, ::testing::Values("postgres"));

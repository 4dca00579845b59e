// O_GRABAMLC: the row it writes (mapping, rounding, owner, attributes, key) and its stops.
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "services_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class MovementWriter : public test::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        if (IsSkipped()) return;
        cptv("X001", "0100");
        GLO.W_VLR_LIQ = 1234.56;
        GLO.W_HRS_LIQ = 7.555;
        MODULE.BASELIQ = 1234.56;
        GLO.MLQPRO_BASE = 0.125;
        services::reset_key_clock();
    }
    void TearDown() override {
        services::set_key_clock(nullptr);
        services::reset_key_clock();
        test::ServicesTest::TearDown();
    }
    // 12:00:00.50, for every key written while it is frozen.
    static int64_t noon() { return 4320050; }
    // Writes one row and reads it back.
    MLC_t write_one() {
        O_GRABAMLC(GLO.CONVENIO.str());
        auto r = rows();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? MLC_t{} : r.back();
    }
    std::string today_digits() {
        Date t = today();
        char b[16];
        std::snprintf(b, sizeof b, "%04d%02d%02d", year_of(t), month_of(t), day_of(t));
        return b;
    }
};

TEST_P(MovementWriter, RowCarriesTheContextTheAttributesAndAFreshKey) {
    param("LCV:Debug", "2");
    CPV.F_FIN = make_date(2024, 1, 15);
    ATRIBMLC.MLCTIPO = "QUIN";
    ATRIBMLC.MLCCCOSTO = "CC-10";
    ATRIBMLC.MLCTP_CONTR = "FIJO";
    ATRIBMLC.MCLBASELIQ = 99;
    ATRIBMLC.MLCCOMPANIA = "CIA1";
    ATRIBMLC.MLCMCPCNS = "MCP-7";
    ATRIBMLC.MLCIDTERCERO = "PRO-5";
    ATRIBMLC.MLCFECHACTABLE = make_date(2024, 1, 20);
    ATRIBMLC.MLCLOTE_SUMINISTRO = "LOTE-1";
    int64_t before = MODULE.rows_added;

    MLC_t r = write_one();
    EXPECT_EQ(r.CONVENIO, "C1");
    EXPECT_EQ(r.EMPLEADO, "E1");
    EXPECT_EQ(r.NITCNV, "800999");
    EXPECT_EQ(r.ANO, "2024");
    EXPECT_EQ(r.MES, "01");
    EXPECT_EQ(r.PERIODO, "01");
    EXPECT_EQ(r.CPTCNV, "X001");
    EXPECT_EQ(r.CONCEPTO, "0100");
    EXPECT_EQ(r.FECHA, make_date(2024, 1, 15));
    EXPECT_EQ(r.HORAS, 7.555);  // hours are never rounded
    EXPECT_EQ(r.VALOR, 1235);
    EXPECT_EQ(r.BASELIQ, 1235);
    EXPECT_EQ(r.MLQPRO_BASE, 0.125);
    EXPECT_EQ(r.TIPO, "QUIN");
    EXPECT_EQ(r.CCOSTO, "CC-10");
    EXPECT_EQ(r.TP_CONTR, "FIJO");
    EXPECT_EQ(r.COMPANIA, "CIA1");
    EXPECT_EQ(r.MCPCNS, "MCP-7");
    EXPECT_EQ(r.IDTERCERO, "PRO-5");
    EXPECT_EQ(r.FECHACTABLE, make_date(2024, 1, 20));
    EXPECT_EQ(r.LOTE_SUMINISTRO, "LOTE-1");
    EXPECT_TRUE(r.TP_TERCERO.blank());
    // Today, the concept and the clock: 20 characters for a four-letter concept.
    EXPECT_EQ(r.MLCCNS.size(), 20u);
    EXPECT_EQ(r.MLCCNS.str().substr(0, 12), today_digits() + "X001");
    EXPECT_EQ(MODULE.rows_added, before + 1);
    EXPECT_EQ(MODULE.BASELIQ, 1235);  // the rounded base stays in the global

    EXPECT_TRUE(
        traced("---------3 Convenio C1 GLO:w_Vlr_P 0 Concepto X001 EMPLEADO E1 Politica "
               "LCV01 GLO:BASELIQ 1234.56 MCLBASELIQ 99"));
    EXPECT_TRUE(
        traced("GRABANDO MLC EMPLEADO E1 Concepto 0100 VALOR 1235 BASE 1235 GLO:BASELIQ "
               "1235 MCLBASELIQ 99"));
    EXPECT_FALSE(traced_part("NUEVA GLO:BASELIQ"));
}

TEST_P(MovementWriter, EveryAttributeGoesToTheColumnOfItsName) {
    // Each text attribute holds its own column's name, so a field copied to a neighbour shows.
    struct Field {
        TextField* attr;
        const char* column;
    } fields[] = {
        {&ATRIBMLC.MLCTIPO, "TIPO"},
        {&ATRIBMLC.MLCCLASE, "CLASE"},
        {&ATRIBMLC.MLCCCOSTO, "CCOSTO"},
        {&ATRIBMLC.MLCDPTO, "DPTO"},
        {&ATRIBMLC.MLCAREA, "AREA"},
        {&ATRIBMLC.MLCTURNO, "TURNO"},
        {&ATRIBMLC.MLCHORARIO, "HORARIO"},
        {&ATRIBMLC.MLCOFICIO, "OFICIO"},
        {&ATRIBMLC.MLCGRUPO, "GRUPO"},
        {&ATRIBMLC.MLCSUBGRUPO, "SUBGRUPO"},
        {&ATRIBMLC.MLCUBICACION, "UBICACION"},
        {&ATRIBMLC.MLCNIVEL, "NIVEL"},
        {&ATRIBMLC.MLCSECCION, "SECCION"},
        {&ATRIBMLC.MLCSUC_CIA, "SUC_CIA"},
        {&ATRIBMLC.MLCDIVISION, "DIVISION"},
        {&ATRIBMLC.MLCSUBDIVISION, "SUBDIVISION"},
        {&ATRIBMLC.MLCPROYECTO, "PROYECTO"},
        {&ATRIBMLC.MLCCLASE_EMP, "CLASE_EMP"},
        {&ATRIBMLC.MLCREL_LABORAL, "REL_LABORAL"},
        {&ATRIBMLC.MLCREL_SINDICAL, "REL_SINDICAL"},
        {&ATRIBMLC.MLCTP_CONTR, "TP_CONTR"},
        {&ATRIBMLC.MLCCOMPANIA, "COMPANIA"},
        {&ATRIBMLC.MLCMCPCNS, "MCPCNS"},
        {&ATRIBMLC.MLCNROASIENTO, "NROASIENTO"},
        {&ATRIBMLC.MLCIDTERCERO, "IDTERCERO"},
        {&ATRIBMLC.MLCREFERENCIA1, "REFERENCIA1"},
        {&ATRIBMLC.MLCREFERENCIA2, "REFERENCIA2"},
        {&ATRIBMLC.MLCDETALLE, "DETALLE"},
        {&ATRIBMLC.MLCCOMPROBANTE, "COMPROBANTE"},
        {&ATRIBMLC.MLCDOCUMENTO, "DOCUMENTO"},
        {&ATRIBMLC.MLCCOD_CONTABLE, "COD_CONTABLE"},
        {&ATRIBMLC.MLCDB_CR, "DB_CR"},
        {&ATRIBMLC.MLCLOTE_SUMINISTRO, "LOTE_SUMINISTRO"},
    };
    // Four-character fields get the first four letters, DB_CR two: still distinct.
    ATRIBMLC.MLCTIPO = "TIPO";
    ATRIBMLC.MLCCLASE = "CLAS";
    ATRIBMLC.MLCTURNO = "TURN";
    ATRIBMLC.MLCHORARIO = "HORA";
    ATRIBMLC.MLCTP_CONTR = "TPCO";
    ATRIBMLC.MLCDB_CR = "DC";
    for (auto& f : fields)
        if (f.attr->blank()) f.attr->assign(f.column, 40);
    ATRIBMLC.MLCTP_TERCERO = "X";
    ATRIBMLC.MLCFECHACTABLE = make_date(2024, 1, 20);
    ATRIBMLC.MCLBASELIQ = 55;  // the row's bases come from the globals
    ATRIBMLC.MCLMLQPRO_BASE = 66;
    MLC_t r = write_one();
    for (auto& f : fields) {
        SCOPED_TRACE(f.column);
        EXPECT_EQ(column(std::string("SELECT MLC.") + f.column + " FROM MLC"),
                  std::vector<std::string>{f.attr->str()});
    }
    EXPECT_EQ(r.TP_TERCERO, "X");
    EXPECT_EQ(r.FECHACTABLE, make_date(2024, 1, 20));
    EXPECT_EQ(r.BASELIQ, 1235);
    EXPECT_EQ(r.MLQPRO_BASE, 0.125);
}

// The rule of the concept's "Redondeo", whatever the spelling of its name. An unknown rule
// stores 0 and says so in a line written whatever the switches.
TEST_P(MovementWriter, RoundingByRedondeo) {
    struct Case {
        const char* code;
        double value, want_value, want_base;
        const char* name = "Redondeo";
    } cases[] = {
        {"", 1234.56, 1235, 1235},
        {"S", 1234.56, 1235, 1235},
        {"u", 1234.56, 1235, 1235},
        {"D", 1234.56, 1230, 1230},
        {"C", 1234.56, 1200, 1200},
        {"M", 1234.56, 1000, 1000},
        {"T", 1234.56, 1234.56, 1234.56},
        {"N", 1234.567, 1234.567, 1234.56},
        {"X", 1234.56, 0, 1234.56},
        {"d ", -1235, -1240, 1230},
        {"", 2.5, 3, 1235},
        {"", -2.5, -3, 1235},
        {"T", 1.005, 1.01, 1234.56},
        {"M", 499.99, 0, 1000},
        {"C", 1234.56, 1200, 1200, "REDONDEO"},
        {"d", 1234.56, 1230, 1230, "redondeo"},
        {"?", 1234.56, 0, 1234.56, "REDONDEO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.code + "' " + std::to_string(c.value));
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0) << db::error_text();
        ASSERT_EQ(db::run(VARCPTV, Sql("DELETE FROM VARCPTV")), 0) << db::error_text();
        if (*c.code) param(c.name, c.code);
        GLO.W_VLR_LIQ = c.value;
        MODULE.BASELIQ = 1234.56;
        const auto warned = trace::warnings();
        MLC_t r = write_one();
        EXPECT_EQ(r.VALOR, c.want_value);
        EXPECT_EQ(r.BASELIQ, c.want_base);
        EXPECT_EQ(MODULE.BASELIQ, c.want_base);
        EXPECT_EQ(r.HORAS, 7.555);
        const bool unknown = std::string("X?").find(c.code[0]) != std::string::npos && *c.code;
        EXPECT_EQ(trace::warnings() - warned, unknown ? 1 : 0);
    }
    EXPECT_TRUE(
        traced(" Redondeo no valido X VALOR 0 Convenio C1 Concepto X001 EMPLEADO E1 "
               "IDTERCERO  w_Vlr_Liq 1234.56"));
}

TEST_P(MovementWriter, NoConceptMappingWritesNothing) {
    param("LCV:Debug", "1", "X002");
    GLO.TAB_C.cur.CONCEPTO = "X002";
    cptv("X002", "0200", "C2");  // the same code mapped in another convenio only
    MODULE.BASELIQ = 10.4;
    O_GRABAMLC("C1");
    EXPECT_EQ(mlc_rows(), 0);
    EXPECT_EQ(MODULE.BASELIQ, 10.4);
    EXPECT_TRUE(trace_lines().empty());
}

TEST_P(MovementWriter, NoveltyBaseOnlyWithAPresetValue) {
    param("LCV:Debug", "1");
    QNVNVL.cur.CONCEPTO = "X001";
    QNVNVL.cur.BASE = 100;
    QNVNVL.add();
    struct Case {
        double preset, base_entry, want_base;
        bool line;
    } cases[] = {
        {0, 100, 1000, false}, {5, 100, 1100, true}, {5, 0, 1000, true}, {-1, 100, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0) << db::error_text();
        QNVNVL.rows[0].BASE = c.base_entry;
        GLO.W_VLR_P = c.preset;
        MODULE.BASELIQ = 1000;
        auto before = trace_lines().size();
        EXPECT_EQ(write_one().BASELIQ, c.want_base);
        bool line = false;
        auto lines = trace_lines();
        for (auto i = before; i < lines.size(); ++i)
            if (lines[i] == "NUEVA GLO:BASELIQ " + num(c.want_base)) line = true;
        EXPECT_EQ(line, c.line);
    }
}

TEST_P(MovementWriter, OwnerRule) {
    ATRIBMLC.MLCIDTERCERO = "PRO-5";
    struct Case {
        const char* tp_tercero;
        const char* tipoliqter;
        const char* empleado;
        const char* idtercero;
        bool line;
    } cases[] = {
        {"", "", "E1", "PRO-5", false},
        {"T", "", "800999", "PRO-5", false},
        {"", "E", "900123456-7", "900123456-7", true},
        {"T", "E", "900123456", "900123456", true},
        {"T", "e", "800999", "PRO-5", false},  // compared as stored
        {"t", "E", "900123456-7", "900123456-7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tp_tercero) + "/" + c.tipoliqter);
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0) << db::error_text();
        ASSERT_EQ(db::run(VARCPTV, Sql("DELETE FROM VARCPTV")), 0) << db::error_text();
        if (*c.tipoliqter) param("LCV:TipoLiqTer", c.tipoliqter);
        ATRIBMLC.MLCTP_TERCERO = c.tp_tercero;
        auto warned = trace::warnings();
        MLC_t r = write_one();
        EXPECT_EQ(r.EMPLEADO, c.empleado);
        EXPECT_EQ(r.IDTERCERO, c.idtercero);
        EXPECT_EQ(r.TP_TERCERO, c.tp_tercero);
        EXPECT_EQ(trace::warnings() - warned, c.line ? 1 : 0);
    }
    // The third party line is written with the concept's trace off.
    EXPECT_TRUE(
        traced(" ----LIQUIDAR CON IDTERCERO 900123456 CONVENIO C1 TBC:CONCEPTO X001 "
               "LCV:TipoLiqTer E MLC:EMPLEADO 900123456 NIT 900123456-7 LOC:NIT "
               "900123456"));
    EXPECT_FALSE(traced_part("GRABANDO MLC"));
}

// Two thousand rows of one concept within one hundredth: every key is unique, of the layout
// (today, the concept, eight digits of a clock not before the hundredth), and they follow the
// order the rows were written in. Nothing waits for the clock: it never moves.
TEST_P(MovementWriter, ManyRowsOfOneConceptInTheSameHundredth) {
    services::set_key_clock(noon);
    const int n = 2000;
    db::begin();  // as in a run
    for (int i = 0; i < n; ++i) {
        GLO.W_VLR_LIQ = i;
        O_GRABAMLC("C1");
    }
    db::commit();
    auto r = rows();  // by key
    ASSERT_EQ(r.size(), static_cast<std::size_t>(n));
    const std::string prefix = today_digits() + "X001";
    std::set<std::string> keys;
    for (int i = 0; i < n; ++i) {
        const std::string k = r[static_cast<std::size_t>(i)].MLCCNS.str();
        keys.insert(k);
        ASSERT_EQ(k.size(), 20u) << k;
        EXPECT_EQ(k.substr(0, 12), prefix) << k;
        const std::string clock = k.substr(12);
        ASSERT_EQ(clock.find_first_not_of("0123456789"), std::string::npos) << k;
        EXPECT_GE(std::stoll(clock), noon()) << k;
        EXPECT_EQ(r[static_cast<std::size_t>(i)].VALOR, i) << k;
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(n));
    // The first key is the clock's own hundredth.
    EXPECT_EQ(r[0].MLCCNS.str().substr(12), "04320050");
}

// Keys another writer committed are moved past, a hundredth at a time, without a stop.
TEST_P(MovementWriter, KeyTakenByAnotherProcessMovesOn) {
    services::set_key_clock(noon);
    const std::string prefix = today_digits() + "X001";
    db::begin();
    for (int64_t c = noon(); c < noon() + 150; ++c) {  // the rest of 12:00:00 and 12:00:01
        char b[16];
        std::snprintf(b, sizeof b, "%08lld", static_cast<long long>(c));
        seed::mlc(prefix + b, "OTRO");
    }
    db::commit();
    O_GRABAMLC("C1");
    EXPECT_EQ(column("SELECT MLC.MLCCNS FROM MLC WHERE MLC.CONVENIO = 'C1'"),
              std::vector<std::string>{prefix + "04320200"});
}

// Two writers of one PostgreSQL database in the same hundredth: the second never waits on the
// first one's uncommitted keys (it would run into the lock timeout), and no key is drawn twice.
// SQLite lets one writer at a time into the database, so there the question does not arise.
TEST_P(MovementWriter, ConcurrentWritersNeverWaitOnEachOther) {
    if (!pg()) GTEST_SKIP() << "SQLite writers take turns on the whole database";
    services::set_key_clock(noon);
    std::mutex m;
    std::condition_variable cv;
    bool written = false, done = false;
    std::string failed;
    std::thread other([&] {
        try {
            db::open(url());
            GLO.CONVENIO = "C1";
            GLO.TAB_C.cur.CONCEPTO = "X001";
            GLO.W_VLR_LIQ = 7;
            db::begin();
            for (int i = 0; i < 150; ++i) O_GRABAMLC("C1");
        } catch (const std::exception& e) {
            failed = e.what();
        }
        {
            std::unique_lock<std::mutex> l(m);
            written = true;
            cv.notify_all();
            cv.wait(l, [&] { return done; });
        }
        if (failed.empty()) db::commit();
        db::close();
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return written; });
    }
    db::exec("SET lock_timeout = '2s'");
    std::string mine;
    try {
        for (int i = 0; i < 150; ++i) O_GRABAMLC("C1");
    } catch (const std::exception& e) {
        mine = e.what();
    }
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
        cv.notify_all();
    }
    other.join();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(mine, "");
    EXPECT_EQ(mlc_rows(), 300);
    EXPECT_EQ(column("SELECT COUNT(DISTINCT MLC.MLCCNS) FROM MLC"),
              std::vector<std::string>{"300"});
}

// A refused statement or add ends in the fatal stop tagged with its table.
void expect_stop(const char* tag) {
    try {
        O_GRABAMLC("C1");
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()).rfind(tag, 0), 0u) << e.what();
    }
}

TEST_P(MovementWriter, RefusedAddStopsTheRun) {
    db::exec("DROP TABLE MLC");
    expect_stop("MLC ");
}

TEST_P(MovementWriter, RefusedConceptStatementStopsTheRun) {
    db::exec("DROP TABLE CPTV");
    expect_stop("CPTV ");
}

TEST_P(MovementWriter, NonFiniteAmountsStopBeforeTheRowIsStored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double* field;
        double v;
        const char* name;
    } cases[] = {{&GLO.W_VLR_LIQ, nan, "VALOR"},
                 {&GLO.W_HRS_LIQ, inf, "HORAS"},
                 {&MODULE.BASELIQ, -inf, "BASELIQ"},
                 {&GLO.MLQPRO_BASE, nan, "MLQPRO_BASE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GLO.W_VLR_LIQ = 1;
        GLO.W_HRS_LIQ = 1;
        MODULE.BASELIQ = 1;
        GLO.MLQPRO_BASE = 1;
        *c.field = c.v;
        try {
            O_GRABAMLC("C1");
            ADD_FAILURE() << "no stop";
        } catch (const FatalStop& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(c.name), std::string::npos) << m;
            EXPECT_NE(m.find("X001"), std::string::npos) << m;
            EXPECT_NE(m.find("E1"), std::string::npos) << m;
        }
    }
    EXPECT_EQ(mlc_rows(), 0);
}

TEST_P(MovementWriter, RunCacheKeepsTheMappingOnlyWhileOn) {
    // Off (the default): a mapping removed between two rows is seen at once.
    O_GRABAMLC("C1");
    ASSERT_EQ(db::run(CPTV, Sql("DELETE FROM CPTV")), 0) << db::error_text();
    O_GRABAMLC("C1");
    EXPECT_EQ(mlc_rows(), 1);

    // On: the run's mapping, a concept without one included, holds until the run ends.
    cptv("X001", "0100");
    services::start_run_cache();
    O_GRABAMLC("C1");
    GLO.TAB_C.cur.CONCEPTO = "X009";
    O_GRABAMLC("C1");
    cptv("X009", "0900");
    ASSERT_EQ(db::run(CPTV, Sql("DELETE FROM CPTV WHERE CPTV.CPTCNV = 'X001'")), 0)
        << db::error_text();
    O_GRABAMLC("C1");  // X009 still unmapped for this run
    GLO.TAB_C.cur.CONCEPTO = "X001";
    O_GRABAMLC("C1");  // X001 still mapped
    EXPECT_EQ(mlc_rows(), 3);
    EXPECT_EQ(column("SELECT COUNT(*) FROM MLC WHERE MLC.CONCEPTO = '0100'")[0], "3");
    services::end_run_cache();
    O_GRABAMLC("C1");
    GLO.TAB_C.cur.CONCEPTO = "X009";
    O_GRABAMLC("C1");
    EXPECT_EQ(column("SELECT COUNT(*) FROM MLC WHERE MLC.CONCEPTO = '0900'")[0], "1");
    EXPECT_EQ(mlc_rows(), 4);
}

}  // namespace

LIQCNV_ON_BOTH_BACKENDS(MovementWriter);

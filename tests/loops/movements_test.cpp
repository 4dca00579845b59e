// Payroll movement loading on both backends: which payroll periods are taken for each form,
// which states count, the convenio's criteria as an OR filter with bound codes, the calendar
// read once per process, and the employee without a payroll period.
#include <map>

#include "loops_fixture.hpp"

using namespace liqcnv;
using namespace liqcnv::run;
namespace seed = liqcnv::test::seed;

class MovementLoading : public test::LoopTest {
  protected:
    // The current employee, as the employee loop leaves it before CARGAMLQ.
    void make_current(const char* code) {
        EMPV.clear();
        EMPV.CONVENIO = "CNV1";
        EMPV.EMPLEADO = code;
        ASSERT_EQ(db::fetch(EMPV), 0);
        EMP.clear();
        EMP.EMPLEADO = code;
        ASSERT_EQ(db::fetch(EMP), 0);
    }
};

// Periods of the calendar (Q/N) around the convenio period 1..31 January 2024, one movement
// in each; which are loaded for each form.
TEST_P(MovementLoading, PeriodFormsChooseThePayrollPeriods) {
    employee("E1");
    calendar("2024", "01", "00", d(2023, 12, 16), d(2024, 1, 1));  // ends on the first day
    calendar("2024", "01", "05", d(2023, 12, 17), d(2024, 1, 2));  // ends a day later
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 15));
    calendar("2024", "01", "02", d(2024, 1, 16), d(2024, 2, 1));
    calendar("2024", "01", "09", d(2023, 12, 1), d(2024, 2, 29));           // contains the period
    calendar("2024", "01", "03", d(2024, 1, 1), d(2024, 1, 31), "Q", "X");  // other class
    calendar("2024", "01", "04", d(2024, 1, 1), d(2024, 1, 31), "W", "N");  // other type
    movement("E1", "00", "A", 1);
    movement("E1", "01", "B", 2);
    movement("E1", "02", "C", 3);
    movement("E1", "09", "D", 4);
    movement("E1", "03", "E", 5);
    movement("E1", "04", "F", 6);
    movement("E1", "05", "G", 7);
    make_current("E1");

    struct Case {
        const char* form;
        const char* prd;
        std::vector<std::string> loaded;
    } cases[] = {
        // "P": only the period whose code equals the run's, whatever its dates.
        {"P", "01", {"B=2"}},
        {"p", "09", {"D=4"}},
        // "M": overlapping; the period that ends on the first day is not taken.
        {"M", "01", {"B=2", "C=3", "D=4", "G=7"}},
        // Any other form: the convenio period lies inside the payroll period.
        {"N", "01", {"D=4"}},
    };
    for (const Case& c : cases) {
        st.LOC.TIPOLIQ = c.form;
        GLO.PRD = c.prd;
        CARGAMLQ();
        auto got = qmlq();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.loaded) << "form " << c.form;
    }
    // The calendar was read once, on the first call.
    EXPECT_EQ(GLO.BOTON[201], 'C');
    EXPECT_EQ(GLO.QCPR.records(), 7u);
}

// Movements of a period inside the range of the statement that was not itself taken are read
// and not loaded; the third amount and the hours travel with the concept and value. The debug
// trace of the whole load, line by line.
TEST_P(MovementLoading, PeriodsInsideTheRangeButNotTakenAreNotLoaded) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 15));
    calendar("2024", "01", "02", d(2024, 7, 1), d(2024, 7, 15));  // not overlapping
    calendar("2024", "01", "03", d(2024, 1, 16), d(2024, 1, 31));
    movement("E1", "01", "A", 10);
    movement("E1", "02", "B", 20);
    movement("E1", "03", "C", 30);
    make_current("E1");
    st.LOC.TIPOLIQ = "M";
    st.LOC.DEBUG = 1;
    CARGAMLQ();
    ASSERT_EQ(qmlq(), (std::vector<std::string>{"A=10", "C=30"}));
    EXPECT_EQ(GLO.QMLQ.rows[0].HORAS, 8);
    EXPECT_EQ(GLO.QMLQ.rows[0].CANTIDAD, 3);
    ASSERT_EQ(st.QCPRL.records(), 2u);
    EXPECT_EQ(st.QCPRL.rows.front().PRD, "01");
    EXPECT_EQ(st.QCPRL.rows.back().PRD, "03");
    const std::string stmt =
        "Select * FROM MLQ  WHERE  MLQ.EMPLEADO = 'E1' AND  MLQ.ESTADO    = '' AND  MLQ.ANO >= "
        "'2024' AND  MLQ.ANO <= '2024' AND  MLQ.ANO || MLQ.MES || MLQ.PERIODO >= '20240101' AND  "
        "MLQ.ANO || MLQ.MES || MLQ.PERIODO <= '20240103'";
    EXPECT_EQ(trace_lines(),
              (std::vector<std::string>{
                  " CARGACPR, GLO:BOTON[201]  ",
                  " FILTRADO CPR Select * from CPR  ORDER BY "
                  "CPR.TIPO_NOM,CPR.CLASE_NOM,CPR.ANO,CPR.MES,CPR.PERIODO",
                  " INICIO CARGAMLQ NRO DE GLO:QCPR 3 LOC:TIPOLIQ M GLO:QMLQ 0",
                  " GLOBAL TIPO Q EMPV TIPO Q GLO PERIODO 20240101 QCPR PERIODO 20240101",
                  " ADD QCPRL:ANO 2024 QCPRL:mes 01 QCPRL:Prd 01",
                  " GLOBAL TIPO Q EMPV TIPO Q GLO PERIODO 20240101 QCPR PERIODO 20240102",
                  " GLOBAL TIPO Q EMPV TIPO Q GLO PERIODO 20240101 QCPR PERIODO 20240103",
                  " ADD QCPRL:ANO 2024 QCPRL:mes 01 QCPRL:Prd 03",
                  " Lcv:LIQESP ",
                  " FILTRADO DEL MLQ " + stmt,
                  " AGREGANDO QMLQ CONCEPTO A HORAS 8 VALOR 10 PERIODO 01",
                  " AGREGANDO QMLQ CONCEPTO C HORAS 8 VALOR 30 PERIODO 03",
                  " REGISTROS DEL MLQ 2 PARA " + stmt,
              }));
}

// The movements read ahead for a batch of employees are those each employee's own statement
// loads (the debug run's), also where the payroll calendars differ between employees, a month
// is written with one digit, or, in a table of another program, a code is stored with a
// trailing blank, too wide, or NULL: the joined codes compare as the database compares them.
TEST_P(MovementLoading, MovementsReadAheadAreThoseOfEachEmployeesOwnStatement) {
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 15));
    calendar("2024", "01", "02", d(2024, 1, 16), d(2024, 1, 31));
    calendar("2024", "01", "03", d(2024, 2, 1), d(2024, 2, 15));      // outside the convenio period
    calendar("2024", "1", "01", d(2024, 1, 1), d(2024, 1, 31), "W");  // a month of one digit
    employee("E1");
    employee("E2", "", "", 0, "W");
    employee("E3");
    for (const char* e : {"E1", "E2", "E3"}) {
        movement(e, "01", "A", 1);
        movement(e, "02", "B", 2);
        movement(e, "03", "C", 3);
        movement(e, "01", "D", 4, "", "", "", "1");
        movement(e, "01", "E", 5, "2");  // a state that does not count
    }
    if (!pg()) {
        // Stored as no program of the suite writes them: the period code with a trailing blank
        // (the last period's joined code then sorts after the range), too wide, or missing.
        db::exec("CREATE TABLE loose_copy AS SELECT * FROM MLQ");
        db::exec("DROP TABLE MLQ");
        db::exec("ALTER TABLE loose_copy RENAME TO MLQ");
        struct Odd {
            const char *concepto, *ano, *mes, *periodo;
        } odd[] = {{"F", "2024", "01", "02 "},   {"G", "2024", "01", "01 "},
                   {"H", "2024", "011", "01"},   {"I", "2024 ", "01", "01"},
                   {"J", "2024", nullptr, "01"}, {"K", "2024", "1", "01 "}};
        for (const char* e : {"E1", "E2"})
            for (const Odd& o : odd) {
                // Literals in the text: a bound value is clipped.
                auto text = [](const char* v) { return v ? "'" + std::string(v) + "'" : "NULL"; };
                db::exec(
                    "INSERT INTO MLQ (EMPLEADO, ESTADO, ANO, MES, PERIODO, CONCEPTO, "
                    "CANTIDAD, HORAS, VALOR) VALUES (" +
                    text(e) + ", '', " + text(o.ano) + ", " + text(o.mes) + ", " + text(o.periodo) +
                    ", " + text(o.concepto) + ", 1, 1, 9)");
            }
    }
    auto own = [&](const char* e) {
        st.AHEAD.on = false;
        make_current(e);
        CARGAMLQ();
        auto got = qmlq();
        std::sort(got.begin(), got.end());
        return got;
    };
    for (const char* form : {"M", "N"}) {
        SCOPED_TRACE(std::string("form ") + form);
        st.LOC.TIPOLIQ = form;
        std::map<std::string, std::vector<std::string>> expected;
        for (const char* e : {"E1", "E2", "E3"}) expected[e] = own(e);
        ASSERT_FALSE(expected["E2"].empty());
        if (*form == 'M') {
            ASSERT_FALSE(expected["E1"].empty());
        }
        st.AHEAD.EMPV.clear();
        for (const char* e : {"E1", "E2", "E3"}) {
            make_current(e);
            st.AHEAD.EMPV.push_back(EMPV);
        }
        st.AHEAD.MLQ.clear();
        MLQ_ADELANTE();
        st.AHEAD.on = true;
        for (const char* e : {"E1", "E2", "E3"}) {
            make_current(e);
            CARGAMLQ();
            auto got = qmlq();
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected[e]) << e;
        }
        st.AHEAD.on = false;
    }
}

// State "2" movements count only with "LCV:LIQESP" = "S"; other states never.
TEST_P(MovementLoading, StateTwoCountsOnlyWithLiqEsp) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    movement("E1", "01", "A", 1);
    movement("E1", "01", "B", 2, "2");
    movement("E1", "01", "C", 3, "1");
    make_current("E1");
    for (auto [liqesp, loaded] : {std::pair<const char*, std::vector<std::string>>{"", {"A=1"}},
                                  {"N", {"A=1"}},
                                  {"s", {"A=1", "B=2"}}}) {
        st.LOC.LIQESP = liqesp;
        CARGAMLQ();
        auto got = qmlq();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, loaded) << "LIQESP '" << liqesp << "'";
    }
}

// Criteria in their order (kind, then code): "Area" A1 and A2, "DEPTO" D1, an unknown kind,
// "Producto", "Proyecto" PR1. The filter joins the valid clauses with OR (the unknown kind and
// the "Producto" row between valid rows add nothing), and the employee's rows carry the
// criteria's codes, the last one where a kind repeats.
TEST_P(MovementLoading, CriteriaJoinWithOrAndSetTheAttributes) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    criterion("Proyecto", "PR1");
    criterion("Producto", "P1");
    criterion("Area", "A2");
    criterion("Nada", "X1");
    criterion("DEPTO", "D1");
    criterion("Area", "A1");
    movement("E1", "01", "A", 1, "", "A1", "D9");
    movement("E1", "01", "B", 2, "", "A9", "D1");
    movement("E1", "01", "C", 3, "", "A9", "D9");
    movement("E1", "01", "D", 4, "", "A2", "D9");
    seed::fill_mlq("E1", "2024", "01", "01", "E", 8, 5, "");
    MLQ.PROYECTO = "PR1";
    put(MLQ);
    make_current("E1");
    st.LOC.DEBUG = 1;
    CARGAMLQ();
    auto got = qmlq();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"A=1", "B=2", "D=4", "E=5"}));
    EXPECT_EQ(ATRIBMLC.MLCAREA, "A2");
    EXPECT_EQ(ATRIBMLC.MLCDPTO, "D1");
    EXPECT_EQ(ATRIBMLC.MLCPROYECTO, "PR1");
    auto stmt = lines_with(" FILTRADO DEL MLQ ");
    ASSERT_EQ(stmt.size(), 1u);
    EXPECT_NE(stmt[0].find(" AND (MLQ.AREA='A1' OR MLQ.AREA='A2' OR MLQ.DPTO='D1' OR "
                           "MLQ.PROYECTO='PR1')"),
              std::string::npos)
        << stmt[0];
}

// A criterion's code is a value: a quote in it neither breaks nor widens the statement.
TEST_P(MovementLoading, CriterionCodesAreBoundValues) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    criterion("Area", "A' OR '1'='1");
    movement("E1", "01", "A", 1, "", "A' OR '1'='1");
    movement("E1", "01", "B", 2, "", "A9");
    make_current("E1");
    CARGAMLQ();
    EXPECT_EQ(qmlq(), (std::vector<std::string>{"A=1"}));
}

// Without criteria every movement of the chosen periods is loaded and the statement has no
// filter; without a payroll period the unconditional line is written and nothing is read.
TEST_P(MovementLoading, NoCriteriaAndNoPayrollPeriod) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    movement("E1", "01", "A", 1, "", "A1");
    movement("E1", "01", "B", 2, "", "A2");
    make_current("E1");
    st.LOC.DEBUG = 1;
    CARGAMLQ();
    EXPECT_EQ(GLO.QMLQ.records(), 2u);
    auto stmt = lines_with(" FILTRADO DEL MLQ ");
    ASSERT_EQ(stmt.size(), 1u);
    EXPECT_EQ(stmt[0].find(" AND ("), std::string::npos);

    st.LOC.DEBUG = 0;
    tab_c("C001", "Concepto uno", "LCV05");
    GLO.TAB_C.get(1);
    GLO.F_INICIAL = d(2024, 3, 1);
    GLO.F_FINAL = d(2024, 3, 31);
    trace::reset_counts();
    CARGAMLQ();
    EXPECT_TRUE(GLO.QMLQ.empty());
    EXPECT_EQ(trace::warnings(), 1);
    auto warn = lines_with(" No hay registros ");
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0],
              " Liquidando Concepto C001 Politica LCV05 No hay registros del cpr del qcpr "
              "records(glo:QCPR) 1 del 01.03.2024 al 31.03.2024 LOC:TIPOLIQ N");
}

// The calendar is kept for the process: rows added later are not seen until the flag is reset.
TEST_P(MovementLoading, CalendarIsReadOncePerProcess) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    make_current("E1");
    CARGAMLQ();
    calendar("2024", "01", "02", d(2024, 1, 1), d(2024, 1, 31));
    CARGAMLQ();
    EXPECT_EQ(GLO.QCPR.records(), 1u);
    GLO.BOTON[201] = ' ';
    CARGACPR();
    EXPECT_EQ(GLO.QCPR.records(), 2u);
}

// A refused movement statement stops the run with the statement, also put on the clipboard.
TEST_P(MovementLoading, RefusedStatementStopsWithTheStatement) {
    employee("E1");
    calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    make_current("E1");
    GLO.DRIVERPEGAR = "#";
    try {
        CARGAMLQ();
        FAIL() << "no stop";
    } catch (const FatalStop& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("MLQ ", 0), 0u) << msg;
        EXPECT_NE(msg.find(" Select * FROM MLQ  WHERE  MLQ.EMPLEADO = 'E1'"), std::string::npos)
            << msg;
        ASSERT_EQ(host_.copied.size(), 1u);
        EXPECT_EQ(host_.copied[0].rfind("Select * FROM MLQ", 0), 0u);
    }
}

LIQCNV_ON_BOTH_BACKENDS(MovementLoading);

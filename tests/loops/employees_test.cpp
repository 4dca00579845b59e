// Employee loop on both backends: who is liquidated (retired from the convenio, retired from
// the company, without master rows), what is counted in the progress, QEMPV, the per-employee
// lists, and the stop texts of its statements.
#include "liqcnv/params.hpp"
#include "loops_fixture.hpp"

using namespace liqcnv;
using namespace liqcnv::run;
namespace seed = liqcnv::test::seed;

class EmployeeLoop : public test::LoopTest {
  protected:
    void SetUp() override {
        test::LoopTest::SetUp();
        if (IsSkipped()) return;
        // One concept of no policy: its unconditional line marks each employee whose concepts
        // ran, its debug lines name the employee.
        tab_c("C001", "Concepto", "LCV99");
        parameter("C001", "LCV:Debug", "1");
        calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    }

    // Employees whose concepts ran, in order.
    std::vector<std::string> liquidated() const {
        std::vector<std::string> r;
        const std::string tag = "--------- FIN Convenio CNV1 Concepto C001 EMPLEADO ";
        for (auto& l : lines_with(tag)) {
            auto from = l.find(tag) + tag.size();
            r.push_back(l.substr(from, l.find(' ', from) - from));
        }
        return r;
    }

    void partial_run(const char* code) {
        GLO.TIPPRC = "P";
        GLO.E_D = code;
        LIQEMPLEADOS();
    }
};

// Retired from the convenio ("R" exactly): liquidated with a novelty, or when the run
// liquidates retired employees; with postponed concepts passed on (loc:Indpasaplz) it is
// counted and its movements are loaded, but its concepts run only with a novelty.
TEST_P(EmployeeLoop, RetiredFromTheConvenio) {
    struct Case {
        const char* code;
        const char* estado;
        bool with_novelty;
        const char* liquidaret;
        uint8_t indpasaplz;
        int64_t counted;
        bool concepts;
    } cases[] = {
        {"R1", "R", false, "n", 0, 0, false}, {"R2", "R", true, "N", 0, 1, true},
        {"R3", "R", false, "S", 0, 1, true},  {"R4", "R", false, "N", 1, 1, false},
        {"R5", "R", true, "N", 1, 1, true},   {"R6", "r", false, "N", 0, 1, true},
        {"R7", "", false, "N", 0, 1, true},
    };
    for (const Case& c : cases) {
        employee(c.code, c.estado);
        movement(c.code, "01", "M1", 10);
        if (c.with_novelty) novelty((std::string("N-") + c.code).c_str(), c.code, "C900", 5);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        st.LOC.LIQUIDARET = c.liquidaret;
        st.LOC.Indpasaplz = c.indpasaplz;
        const auto before = liquidated().size();
        partial_run(c.code);
        EXPECT_EQ(st.processed, c.counted);
        EXPECT_EQ(liquidated().size() - before, c.concepts ? 1u : 0u);
        if (c.counted && !c.concepts) {
            // Skipped after its movements were loaded; the closing passes bill no employee's
            // movements, so they are gone when those run.
            EXPECT_EQ(st.RetiradoAplz, 1);
            EXPECT_TRUE(GLO.QMLQ.empty());
        }
        if (c.concepts) {
            EXPECT_TRUE(GLO.QMLQ.empty());
            EXPECT_TRUE(GLO.TAB_N.empty());
            EXPECT_TRUE(QNVNVL.empty());
        }
    }
}

// Retired from the company: skipped when the state is set and the retirement date lies before
// the start of the period less the grace days; on the cut-off date itself it is liquidated.
TEST_P(EmployeeLoop, RetiredFromTheCompany) {
    const Date cutoff = d(2023, 12, 2);  // 1 January 2024 - 30 days
    employee("A1", "", "R", cutoff);
    employee("A2", "", "R", cutoff - 1);
    employee("A3", "", "", cutoff - 400);
    employee("A4", "", "R", 0);
    st.LOC.DEBUG = 1;
    LIQEMPLEADOS();
    EXPECT_EQ(liquidated(), (std::vector<std::string>{"A1", "A3", "A4"}));
    EXPECT_EQ(st.processed, 3);
    EXPECT_EQ(st.FCTROLRET, cutoff);
    auto skipped = lines_with(" No procesado por EMP:ESTADO ");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0],
              " EMPLEADO A2 No procesado por EMP:ESTADO R EMP:F_RETIRO 01.12.2023 "
              "FCTROLRET 02.12.2023 loc:limiteRetiro30");

    // A longer grace period keeps A2.
    st.LOC.limiteRetiro = 31;
    const auto before = liquidated().size();
    partial_run("A2");
    EXPECT_EQ(liquidated().size() - before, 1u);
}

// "LCV:limiteRetiro" of any stored size gives a cut-off within the calendar: a limit beyond it
// skips no retired employee, a negative one beyond it skips every one with a retirement date.
TEST_P(EmployeeLoop, ExtremeRetirementLimitsGiveADefinedCutoff) {
    employee("A1", "", "R", d(2023, 12, 1));
    employee("A2", "", "R", d(9000, 1, 1));
    struct Case {
        const char* limit;  // the stored run variable
        Date cutoff;
        std::vector<std::string> liquidated;
    } cases[] = {
        {"30", d(2023, 12, 2), {"A2"}},        {"2147483647", 0, {"A1", "A2"}},
        {"99999999999", 0, {"A1", "A2"}},      {"-2147483648", d(9999, 12, 31), {}},
        {"-99999999999", d(9999, 12, 31), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        st.LOC.limiteRetiro = param::as_whole(c.limit);
        const auto before = liquidated();
        LIQEMPLEADOS();
        const auto after = liquidated();
        EXPECT_EQ(
            std::vector<std::string>(after.begin() + static_cast<long>(before.size()), after.end()),
            c.liquidated);
        EXPECT_EQ(st.FCTROLRET, c.cutoff);
    }
}

// Codes compare without trailing blanks: an EMPV row "E1 " beside "E1" is the same employee,
// liquidated and counted once, with an unconditional line naming it.
TEST_P(EmployeeLoop, CodesThatDifferByTrailingBlanksAreOneEmployee) {
    employee("E1");
    employee("E2");
    db::exec(
        "INSERT INTO EMPV (CONVENIO, EMPLEADO, TIPO_NOM, CLASE_NOM) "
        "VALUES ('CNV1', 'E1  ', 'Q', 'N')");
    LIQEMPLEADOS();
    EXPECT_EQ(liquidated(), (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(st.processed, 2);
    std::vector<std::string> active;
    for (auto& e : QEMPV.rows) active.push_back(e.EMPLEADO.str());
    EXPECT_EQ(active, (std::vector<std::string>{"E1", "E2"}));
    EXPECT_EQ(lines_with(" EMPV EMPLEADO E1 CONVENIO CNV1 repeated (codes that differ only by "
                         "trailing blanks): liquidated once"),
              std::vector<std::string>(1,
                                       " EMPV EMPLEADO E1 CONVENIO CNV1 repeated (codes that "
                                       "differ only by trailing blanks): liquidated once"));
}

// A full run: QEMPV holds the active employees in order; employees without company master or
// payroll type are skipped silently; the progress counts the employees that are liquidated
// against every EMPV row of the table.
TEST_P(EmployeeLoop, FullRunProgressAndActiveEmployees) {
    employee("E3");
    employee("E1");
    employee("E2", "R");
    employee("E4", "", "", 0, "ZZ");
    ASSERT_EQ(db::run(TNM, Sql("DELETE FROM TNM WHERE TNM.TIPO_NOM = 'ZZ'")), 0);
    seed::empv("CNV1", "E5");  // no company master row
    seed::empv("OTRO", "E9");

    LIQEMPLEADOS();
    EXPECT_EQ(liquidated(), (std::vector<std::string>{"E1", "E2", "E3"}));
    std::vector<std::string> active;
    for (auto& e : QEMPV.rows) active.push_back(e.EMPLEADO.str());
    EXPECT_EQ(active, (std::vector<std::string>{"E1", "E3", "E4", "E5"}));
    EXPECT_EQ(st.total, 6);
    EXPECT_EQ(st.processed, 3);
    EXPECT_EQ(GLO.VALORES, 3);
    EXPECT_EQ(GLO.HORAS, 6);
    EXPECT_EQ(GLO.TREG, 500);
    EXPECT_EQ(GLO.VARIABLE, 0);
    EXPECT_EQ(GLO.NMBEMP, "Apellido E3 Nombre E3");
    EXPECT_TRUE(st.QFAC.empty());
    EXPECT_TRUE(st.QNVNV.empty());

    // A partial run for an employee of another convenio selects nothing; QEMPV is the
    // convenio's in a partial run too, also when an earlier run left another list.
    trace::reset_counts();
    QEMPV.free();
    QEMPV.add(QEMPV_t{"OTHER"});
    partial_run("E9");
    EXPECT_EQ(st.processed, 0);
    EXPECT_EQ(trace::warnings(), 0);
    active.clear();
    for (auto& e : QEMPV.rows) active.push_back(e.EMPLEADO.str());
    EXPECT_EQ(active, (std::vector<std::string>{"E1", "E3", "E4", "E5"}));
}

// The employee's novelties reach the concept loop; the attribute group is the employee's
// (the novelty's attributes and bases are replaced), with the convenio's criteria on top: the
// row its concept writes carries them. The closing passes start from a cleared group.
TEST_P(EmployeeLoop, NoveltiesAndAttributesOfTheEmployee) {
    employee("E1");
    fill_novelty("N1", "E1", "C001", 50, 700, 9);
    NVNV.AREA = "AREA-NOV";
    NVNV.MCPCNS = "MC";
    put(NVNV);
    tab_c("C002", "Fijo", "LCV05");
    seed::cptv("CNV1", "C002", "P002");
    novelty("N2", "E1", "C002", 40);
    criterion("Depto", "D-CNV");
    st.LOC.DEBUG = 1;
    partial_run("E1");
    EXPECT_EQ(lines_with(" --ADD GLO:Tab_N TBN:Concepto C001 TBN:Horas 2 TBN:Valor 50").size(), 1u);
    auto found = lines_with(" ENCONTRO EMP EMPLEADO E1 ");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(" RECORDS(GLO:Tab_N) 2"), std::string::npos) << found[0];
    // The concept ran with the employee's attributes, the criterion's department, no base.
    ASSERT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
    ASSERT_EQ(db::next(MLC), 0);
    EXPECT_EQ(MLC.EMPLEADO, "E1");
    EXPECT_EQ(MLC.VALOR, 40);
    EXPECT_EQ(MLC.AREA, "AREA-E1");
    EXPECT_EQ(MLC.DPTO, "D-CNV");
    EXPECT_EQ(MLC.TURNO, "T1");
    EXPECT_EQ(MLC.TP_CONTR, "IND");
    EXPECT_EQ(MLC.BASELIQ, 0);
    EXPECT_TRUE(MLC.MCPCNS.blank());
    EXPECT_NE(db::next(MLC), 0);
    EXPECT_EQ(lines_with("--------- FIN Convenio CNV1 Concepto C001 EMPLEADO E1 Politica LCV99 "
                         "GLO:BASELIQ ")
                  .size(),
              1u);
    EXPECT_TRUE(ATRIBMLC.MLCAREA.blank());
    EXPECT_TRUE(ATRIBMLC.MLCTP_CONTR.blank());
}

// The stop texts of the loop's statements and keyed fetches. "view" refuses a read of the
// employee selection once the active employees were read: E1 is not active, so only the
// selection reaches its row, which the database cannot compute.
TEST_P(EmployeeLoop, RefusedStatementsStopWithTheirTags) {
    struct Case {
        const char* drop;
        const char* tipprc;
        const char* starts;
        const char* contains;
    } cases[] = {
        {"EMPV", "P", "EPMV ", ""},  // the active employees are read first in both runs
        {"EMPV", "L", "EPMV ", ""},
        {"NVNV", "P", "NVNV 2 ", ""},
        {"CCOV", "P", "CCOV ", ""},
        {"CPR", "P", "CPR ", ""},
        // A refused master fetch is no missing row: skipping would end the run as done.
        {"EMP", "P", "EMP ", ""},
        {"TNM", "P", "TNM ", ""},
        {"view", "P", "EMPV ", " EMPV 1 "},
        {"view", "L", "EMPV ", " EMPV 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drop) + " " + c.tipprc);
        // Each case in a transaction of its own, which gives the dropped table back.
        const bool view = std::string(c.drop) == "view";
        db::rollback();
        if (view) {  // statements prepared on the table must not meet the view's extra column
            db::close();
            db::open(url());
        }
        db::begin();
        employee("E1", view ? "X" : "");
        calendar("2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
        if (view) {
            db::exec("ALTER TABLE EMPV RENAME TO EMPV_ROWS");
            db::exec(
                "CREATE VIEW EMPV AS SELECT *, CASE WHEN EMPLEADO = 'E1' THEN "
                "abs(-9223372036854775806 - length(EMPLEADO)) END AS BAD FROM EMPV_ROWS");
        } else {
            db::exec(std::string("DROP TABLE ") + c.drop);
        }
        GLO.BOTON[201] = ' ';
        GLO.TIPPRC = c.tipprc;
        GLO.E_D = "E1";
        try {
            LIQEMPLEADOS();
            ADD_FAILURE() << "no stop";
        } catch (const FatalStop& e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.rfind(c.starts, 0), 0u) << msg;
            EXPECT_NE(msg.find(c.contains), std::string::npos) << msg;
            EXPECT_GT(msg.size(), std::string(c.starts).size() + 2) << msg;
        }
    }
}

// The loop's own debug lines for one employee, up to its movements, and after them.
TEST_P(EmployeeLoop, DebugLinesOfAnEmployee) {
    employee("E1");
    EMPV.F_ULT_SALAR = d(2023, 6, 1);
    ASSERT_EQ(db::run(EMPV, Sql("DELETE FROM EMPV")), 0);
    put(EMPV);
    st.LOC.DEBUG = 1;
    partial_run("E1");
    auto lines = trace_lines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{
                  " FILTRADO EMPV CARGAR COLA Select * FROM EMPV  WHERE  EMPV.CONVENIO = 'CNV1' "
                  "AND  EMPV.ESTADO   = '' ORDER BY EMPV.EMPLEADO",
                  " FILTRADO EMPV Select * FROM EMPV  WHERE  EMPV.CONVENIO = 'CNV1' AND  "
                  "EMPV.EMPLEADO = 'E1' ORDER BY EMPV.EMPLEADO",
                  " EMPLEADO E1 EMPV:ESTADO  LOC:LIQUIDARET S EMPV:TIPO_NOM Q EMPV:F_Ult_Salar "
                  "01.06.2023",
                  " GLO:F_INICIAL 01.01.2024 FCTROLRET 02.12.2023 loc:limiteRetiro 30 "
                  "loc:Indpasaplz 0",
                  " FILTRADO NVNV SELECT * FROM NVNV  WHERE NVNV.CONVENIO = 'CNV1'  AND NVNV.ANO = "
                  "'2024'  AND NVNV.MES = '01'  AND NVNV.PERIODO = '01'  AND NVNV.EMPLEADO = 'E1' "
                  "ORDER BY NVNV.CONCEPTO,NVNV.F_P_Liq",
                  " ENCONTRO EMP EMPLEADO E1 EMPV:TIPO_NOM Q EMP:ESTADO  EMP:F_RETIRO 00.00.0000 "
                  "FCTROLRET 02.12.2023 RECORDS(GLO:Tab_N) 0",
                  " ENCONTRO TNM EMPLEADO E1 EMPV:TIPO Q EMPV:F_Ult_Salar 01.06.2023",
                  " EMPLEADO E1 HSL:SALARIO 1000000 TNM:TIPO_NOM Q",
              }));
    EXPECT_EQ(lines_with(" EMPLEADO E1 RetiradoAplz# 0 Records(GLO:Tab_N) 0").size(), 1u);

    // A full run names its selection of the active employees first.
    const std::size_t before = lines.size();
    GLO.TIPPRC = "L";
    LIQEMPLEADOS();
    lines = trace_lines();
    lines.erase(lines.begin(), lines.begin() + before);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              " FILTRADO EMPV CARGAR COLA Select * FROM EMPV  WHERE  EMPV.CONVENIO = 'CNV1' AND  "
              "EMPV.ESTADO   = '' ORDER BY EMPV.EMPLEADO");
    EXPECT_EQ(lines[1],
              " FILTRADO EMPV Select * FROM EMPV  WHERE  EMPV.CONVENIO = 'CNV1' ORDER BY "
              "EMPV.EMPLEADO");
}

LIQCNV_ON_BOTH_BACKENDS(EmployeeLoop);

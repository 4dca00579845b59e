// Whole runs through the employee and concept loops, the way the host starts them: database
// rows, load_run_globals, ZUNTAR, then the MLC rows, the progress globals and the trace.
#include <algorithm>
#include <cstring>
#include <map>

#include "liqcnv/decimal.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class LoopRun : public test::DbTest {
  protected:
    static Date d(int y, int m, int dd) { return make_date(y, m, dd); }

    void SetUp() override {
        test::DbTest::SetUp();
        if (IsSkipped()) return;
        seed::cnv("C1", "900777", "800123-4");
        seed::cpv("C1", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
        seed::tnm("Q", 30, 8, 240);
        seed::cpr("Q", "N", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    }

    void variable(const char* name, const char* value) { seed::vsv(name, value); }
    void param(const char* cpt, const char* name, const char* value) {
        seed::varcptv("C1", cpt, name, value);
    }
    void billing_concept(const char* cptcnv, const char* concepto, int orden, const char* policy) {
        seed::cptv("C1", cptcnv, concepto, std::string("Concepto ") + cptcnv, orden, policy);
        seed::cpt(concepto, "1");
        param(cptcnv, "Redondeo", "N");
    }
    void employee(const char* code, const char* empv_estado = "", const char* emp_estado = "",
                  Date retiro = 0) {
        seed::fill_empv("C1", code, "Q", "N", 1500000, empv_estado);
        EMPV.AREA = std::string("AREA-") + code;
        EMPV.DPTO = std::string("DPTO-") + code;
        EMPV.TURNO = "T1";
        EMPV.TP_CONTR = "IND";
        put(EMPV);
        seed::emp(code, "Apellido", code, emp_estado, retiro);
        seed::hsl(code, d(2023, 1, 1), 1500000);
    }
    void novelty(const char* cns, const char* emp, const char* cpt, const char* op, double valor,
                 double base = 0, double por_base = 0) {
        seed::fill_nvnv(cns, "C1", "2024", "03", "01", emp, cpt, valor, 1, op, d(2024, 3, 10), base,
                        por_base);
        NVNV.COMPANIA = "CIA-NOV";
        NVNV.AREA = "AREA-NOV";
        put(NVNV);
    }

    // One employee billed 100 for its novelty N1 by a run: the rows a stopped run must leave.
    std::map<std::string, double> one_employee_billed() {
        billing_concept("FIJO", "P100", 1, "LCV05");
        employee("E1");
        novelty("N1", "E1", "FIJO", "P", 100);
        seed::mlq("E1", "2024", "03", "01", "M1", 8, 10);
        run_full();
        const auto billed = values();
        EXPECT_EQ(billed, (std::map<std::string, double>{{"E1/FIJO", 100}}));
        return billed;
    }

    void run_full() {
        std::string why;
        ASSERT_EQ(load_run_globals({"C1", "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
        ZUNTAR();
    }

    // MLC values by employee/convenio concept.
    std::map<std::string, double> values() {
        std::map<std::string, double> r;
        EXPECT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
        while (db::next(MLC) == 0) r[MLC.EMPLEADO.str() + "/" + MLC.CPTCNV.str()] = MLC.VALOR;
        return r;
    }
    // The MLC row of an employee and convenio concept, left in the MLC buffer.
    bool row(const char* emp, const char* cptcnv) {
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.EMPLEADO = " << lit(emp)
          << " AND MLC.CPTCNV = " << lit(cptcnv);
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        return db::next(MLC) == 0;
    }
    std::vector<std::string> lines_with(const std::string& part) const {
        std::vector<std::string> r;
        for (auto& l : trace_lines())
            if (l.find(part) != std::string::npos) r.push_back(l);
        return r;
    }
};

// Who is billed: retired from the convenio only with a novelty when "LCV:LIQUIDARET" is "N";
// retired from the company on the cut-off date (1 March less 30 days) billed, a day before not.
TEST_P(LoopRun, RetiredEmployeesAreBilledByTheRules) {
    variable("LCV:LIQUIDARET", "N");
    billing_concept("FIJO", "P100", 1, "LCV05");
    employee("E1");
    employee("R1", "R");
    employee("R2", "R");
    employee("A1", "", "R", d(2024, 1, 31));
    employee("A2", "", "R", d(2024, 1, 30));
    for (const char* e : {"E1", "R2", "A1", "A2"})
        novelty((std::string("N-") + e).c_str(), e, "FIJO", "P", 100);
    run_full();
    EXPECT_EQ(values(), (std::map<std::string, double>{
                            {"E1/FIJO", 100}, {"R2/FIJO", 100}, {"A1/FIJO", 100}}));
    EXPECT_EQ(GLO.VALORES, 3);
    EXPECT_EQ(GLO.HORAS, 5);
    EXPECT_EQ(GLO.TREG, 600);
    EXPECT_EQ(GLO.NMBEMP, "Fin Liquidacion");
    std::vector<std::string> active;
    for (auto& e : QEMPV.rows) active.push_back(e.EMPLEADO.str());
    EXPECT_EQ(active, (std::vector<std::string>{"A1", "A2", "E1"}));
}

// With postponed concepts passed on (loc:Indpasaplz), a retired employee without novelties is
// counted but not billed; one with a novelty is billed.
TEST_P(LoopRun, PostponedRetiredEmployeesNeedANovelty) {
    variable("Lqe:AgrSalenAplz", "AG01");
    variable("LCV:DEBUG", "1");
    billing_concept("FIJO", "P100", 1, "LCV05");
    employee("R1", "R");
    employee("R2", "R");
    novelty("N-R2", "R2", "FIJO", "P", 80);
    run_full();
    EXPECT_EQ(values(), (std::map<std::string, double>{{"R2/FIJO", 80}}));
    EXPECT_EQ(GLO.VALORES, 2);
    EXPECT_EQ(lines_with(" EMPLEADO R1 RetiradoAplz# 1 Records(GLO:Tab_N) 0").size(), 1u);
    EXPECT_EQ(lines_with(" EMPLEADO R2 RetiradoAplz# 1 Records(GLO:Tab_N) 1").size(), 1u);
}

// The concept loop over a whole run: a lower-case policy name bills; an unknown one writes its
// line for each employee and bills nothing; "Origen" "N" bills nothing; the base comes from
// the novelty only when the novelties report the concept, never from another concept's
// novelty; the rows carry the employee's attributes with the convenio's criterion on top.
TEST_P(LoopRun, ConceptsDispatchAndBases) {
    billing_concept("FIJO", "P100", 1, "lcv05");
    billing_concept("BASE", "P200", 2, "LCV05");
    billing_concept("PRE", "P300", 3, "LCV05");
    billing_concept("UNKN", "P400", 4, "LCV77");
    billing_concept("ORIG", "P500", 5, "LCV05");
    param("ORIG", "Origen", "N");
    param("PRE", "LCV:Debug", "1");
    seed::ccov("C1", "Depto", "D-CNV");
    employee("E1");
    employee("E2");
    novelty("N1", "E1", "FIJO", "+", 50);
    novelty("N2", "E1", "ZBAS", "+", 1, 900);  // another concept's base, loaded last
    novelty("N3", "E1", "BASE", "+", 70, 700, 12);
    novelty("N4", "E1", "PRE", "P", 100, 300);
    novelty("N5", "E1", "ORIG", "+", 10);
    novelty("N6", "E2", "FIJO", "P", 40);
    run_full();

    EXPECT_EQ(values(), (std::map<std::string, double>{
                            {"E1/FIJO", 50}, {"E1/BASE", 70}, {"E1/PRE", 100}, {"E2/FIJO", 40}}));
    EXPECT_EQ(lines_with("Politica de Liquidacion de Convenios LCV77  No encontrada Liquidacion "
                         "Concepto UNKN")
                  .size(),
              2u);

    ASSERT_TRUE(row("E1", "FIJO"));
    EXPECT_EQ(MLC.BASELIQ, 0);  // not ZBAS's 900
    EXPECT_EQ(MLC.AREA, "AREA-E1");
    EXPECT_EQ(MLC.DPTO, "D-CNV");
    EXPECT_EQ(MLC.TURNO, "T1");
    EXPECT_EQ(MLC.TP_CONTR, "IND");
    EXPECT_TRUE(MLC.COMPANIA.blank());
    ASSERT_TRUE(row("E1", "BASE"));
    EXPECT_EQ(MLC.BASELIQ, 700);
    EXPECT_EQ(MLC.MLQPRO_BASE, 12);
    // A preset only: O_NOVREP reports nothing, the loop leaves the base at 0 (the writer then
    // adds the preset novelty's base to the row).
    EXPECT_EQ(lines_with("---------2 Convenio C1 w_Rep# 0 Concepto PRE EMPLEADO E1 Politica "
                         "LCV05 GLO:BASELIQ 0 ")
                  .size(),
              1u);
    ASSERT_TRUE(row("E1", "PRE"));
    EXPECT_EQ(MLC.BASELIQ, 300);
}

// A run inside a transaction the caller holds reads what the caller has not committed yet, its
// employees' rows too; a run in its own transaction bills the same.
TEST_P(LoopRun, TheEmployeesRowsAreReadWhereTheRunSeesThem) {
    billing_concept("FIJO", "P100", 1, "LCV05");
    const std::map<std::string, double> billed = {{"E1/FIJO", 100}, {"E2/FIJO", 250}};
    for (bool callers : {true, false}) {
        SCOPED_TRACE(callers ? "the caller's transaction" : "its own transaction");
        db::exec("DELETE FROM MLC");
        db::begin();
        for (const char* e : {"E1", "E2"}) {
            Sql s;
            s << "DELETE FROM EMPV WHERE EMPV.EMPLEADO = " << lit(e);
            ASSERT_EQ(db::run(EMPV, s), 0) << db::error_text();
        }
        db::exec("DELETE FROM EMP");
        db::exec("DELETE FROM HSL");
        db::exec("DELETE FROM NVNV");
        employee("E1");
        employee("E2");
        novelty("N1", "E1", "FIJO", "P", 100);
        novelty("N2", "E2", "FIJO", "P", 250);
        seed::mlq("E2", "2024", "03", "01", "M1", 8, 10);
        if (!callers) db::commit();
        run_full();
        EXPECT_EQ(values(), billed);
        if (callers) db::commit();
    }
}

// A stored value that does not read whole as its column's type, in any table a run reads, stops
// the run with the table, column, row and value, and the earlier liquidation stays. The tables
// are those of a database another program created, which store what they are given; on
// PostgreSQL only the values its types accept are tried (it refuses the others on insert).
TEST_P(LoopRun, MalformedStoredValuesStopTheRunAndKeepTheEarlierLiquidation) {
    const auto earlier = one_employee_billed();
    for (const char* t : {"NVNV", "HSL", "EMP", "MLQ", "CPTV", "EMPV"}) as_other_program(t);

    const std::string nvnv = "NVNV.VALOR of the row NVNVCNS 'N1' holds ";
    const std::string hsl = "HSL.FECHA of the row EMPLEADO 'E1', FECHA ";
    struct Case {
        bool on_pg;
        const char* table;
        const char* set;   // the column = its malformed value
        const char* good;  // the column = its value before
        std::string says;
    } cases[] = {
        // numbers
        {false, "NVNV", "VALOR = 'abc'", "VALOR = 100", nvnv + "'abc', which is not a number"},
        {false, "NVNV", "VALOR = '1234,5'", "VALOR = 100",
         nvnv + "'1234,5', which is not a number"},
        {false, "NVNV", "VALOR = '1.5e3xyz'", "VALOR = 100",
         nvnv + "'1.5e3xyz', which is not a number"},
        {false, "NVNV", "VALOR = X'0102'", "VALOR = 100", nvnv + "x'0102', which is not a number"},
        {false, "NVNV", "VALOR = ''", "VALOR = 100", nvnv + "'', which is not a number"},
        {true, "NVNV", "VALOR = NULL", "VALOR = 100", nvnv + "NULL, which is not a number"},
        {true, "NVNV", "VALOR = 'NaN'", "VALOR = 100", "which is not a number"},
        {true, "NVNV", "VALOR = 'Infinity'", "VALOR = 100", "which is not a number"},
        {false, "NVNV", "HORAS = '12abc'", "HORAS = 1",
         "NVNV.HORAS of the row NVNVCNS 'N1' holds '12abc', which is not a number"},
        {false, "EMPV", "SALARIO = '1.500.000'", "SALARIO = 1500000",
         "EMPV.SALARIO of the row CONVENIO 'C1', EMPLEADO 'E1' holds '1.500.000'"},
        {false, "MLQ", "VALOR = '10 pesos'", "VALOR = 10",
         "MLQ.VALOR of the row EMPLEADO 'E1', ANO '2024', MES '03', PERIODO '01' holds "
         "'10 pesos', which is not a number"},
        // whole numbers
        {false, "CPTV", "ORDEN = '1x'", "ORDEN = 1",
         "CPTV.ORDEN of the row CONCEPTO 'P100', CONVENIO 'C1' holds '1x', which is not a whole "
         "number of 32 bits"},
        {false, "CPTV", "ORDEN = 2.5", "ORDEN = 1", "CPTV.ORDEN of the row CONCEPTO 'P100'"},
        {false, "CPTV", "ORDEN = 3000000000", "ORDEN = 1",
         "holds '3000000000', which is not a whole"},
        {true, "CPTV", "ORDEN = NULL", "ORDEN = 1", "holds NULL, which is not a number"},
        // dates
        {false, "HSL", "FECHA = 'abc'", "FECHA = '2023-01-01'",
         hsl + "'abc' holds 'abc', which is not a date (YYYY-MM-DD, from 1801)"},
        {false, "HSL", "FECHA = '2023-02-30'", "FECHA = '2023-01-01'",
         hsl + "'2023-02-30' holds '2023-02-30', which is not a date"},
        {false, "HSL", "FECHA = '31/12/2023'", "FECHA = '2023-01-01'",
         "holds '31/12/2023', which is not a date"},
        {true, "HSL", "FECHA = '1500-01-01'", "FECHA = '2023-01-01'",
         "holds '1500-01-01', which is not a date"},
        {true, "HSL", "FECHA = 'infinity'", "FECHA = '2023-01-01'",
         "holds 'infinity', which is not a date"},
        {false, "EMP", "F_RETIRO = 45000", "F_RETIRO = NULL",
         "EMP.F_RETIRO of the row EMPLEADO 'E1' holds '45000', which is not a date"},
        {false, "NVNV", "F_P_LIQ = '2024-13-01'", "F_P_LIQ = '2024-03-10'",
         "NVNV.F_P_LIQ of the row NVNVCNS 'N1' holds '2024-13-01', which is not a date"},
    };
    for (const Case& c : cases) {
        if (pg() && !c.on_pg) continue;
        SCOPED_TRACE(std::string(c.table) + " " + c.set);
        db::exec(std::string("UPDATE ") + c.table + " SET " + c.set);
        try {
            run_full();
            ADD_FAILURE() << "the run was done";
        } catch (const FatalStop& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(values(), earlier);
        db::exec(std::string("UPDATE ") + c.table + " SET " + c.good);
    }
    // Mended, the same database liquidates again.
    run_full();
    EXPECT_EQ(values(), earlier);
}

// The rows of the employees are read ahead with the columns the run uses (docs/foundations.md):
// a malformed value in a column it never reads bills as before and stops only the debug run,
// which reads every employee's rows whole with the statements its trace shows; one in a column
// it reads stops both with the same message. Either stop keeps the earlier liquidation.
TEST_P(LoopRun, AMalformedValueStopsTheRunOnlyInAColumnItReads) {
    const auto earlier = one_employee_billed();
    as_other_program("NVNV");

    const std::string row = " of the row NVNVCNS 'N1' holds ";
    struct Case {
        bool on_pg;
        bool read;         // a column the run reads ahead
        const char* set;   // the column = its malformed value
        const char* good;  // the column = its value before
        std::string says;  // the stop, in the runs that stop
    } cases[] = {
        {false, false, "TASA = 'abc'", "TASA = 0",
         "NVNV.TASA" + row + "'abc', which is not a number"},
        {true, false, "TASA = NULL", "TASA = 0", "NVNV.TASA" + row + "NULL, which is not a number"},
        {false, false, "CNSEMPZ = '1x'", "CNSEMPZ = 0",
         "NVNV.CNSEMPZ" + row + "'1x', which is not a whole number of 32 bits"},
        {true, false, "CNSHSL = NULL", "CNSHSL = 0",
         "NVNV.CNSHSL" + row + "NULL, which is not a number"},
        {false, false, "FECHACTABLE = '2024-02-30'", "FECHACTABLE = NULL",
         "NVNV.FECHACTABLE" + row + "'2024-02-30', which is not a date"},
        {true, false, "FECHACTABLE = 'infinity'", "FECHACTABLE = NULL",
         "NVNV.FECHACTABLE" + row + "'infinity', which is not a date"},
        {false, true, "VALOR = 'abc'", "VALOR = 100",
         "NVNV.VALOR" + row + "'abc', which is not a number"},
        {true, true, "VALOR = NULL", "VALOR = 100",
         "NVNV.VALOR" + row + "NULL, which is not a number"},
        {true, true, "F_P_LIQ = 'infinity'", "F_P_LIQ = '2024-03-10'",
         "NVNV.F_P_LIQ" + row + "'infinity', which is not a date"},
    };
    const std::string no_debug = "DELETE FROM VSV WHERE VSV.NOMBRE = 'LCV:DEBUG'";
    for (const Case& c : cases) {
        if (pg() && !c.on_pg) continue;
        db::exec(std::string("UPDATE NVNV SET ") + c.set);
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.set) + (debug ? ", LCV:DEBUG on" : ""));
            db::exec(no_debug);
            if (debug) variable("LCV:DEBUG", "1");
            const bool stops = c.read || debug;
            try {
                run_full();
                if (stops) ADD_FAILURE() << "the run was done";
            } catch (const FatalStop& e) {
                if (!stops) ADD_FAILURE() << "the run stopped: " << e.what();
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
            EXPECT_EQ(values(), earlier);
        }
        db::exec(no_debug);
        db::exec(std::string("UPDATE NVNV SET ") + c.good);
    }
}

// Whatever the employees' rows hold in the columns the run does not read ahead, a plain run
// writes the rows a debug run writes, reading them whole: every text column of the novelties,
// masters, salaries and movements filled, every column of the rows compared.
TEST_P(LoopRun, ARunWritesTheRowsOfADebugRunWhateverTheUnreadColumnsHold) {
    billing_concept("FIJO", "P100", 1, "LCV05");
    billing_concept("REP", "P200", 2, "LCV05");
    billing_concept("PCT", "P300", 3, "LCV01");
    param("PCT", "LCV:AgrupCptAC", "GSAL");  // the payroll movements of P900
    param("PCT", "LCV:Debug", "1");
    seed::cad("GSAL", "P900", "+", 100);
    seed::ccov("C1", "Area", "AREA-E2");
    // A text column of the buffer filled with its own name, save the ones that select rows.
    auto fill = [](const TableDesc& t, void* buf, std::initializer_list<const char*> keep) {
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            const ColumnDesc& c = t.columns[k];
            if (c.kind != Kind::Text) continue;
            bool kept = false;
            for (const char* n : keep) kept |= std::strcmp(n, c.name) == 0;
            if (!kept) static_cast<TextField*>(c.field(buf))->assign(c.name, c.width);
        }
    };
    for (const char* e : {"E1", "E2"}) {
        employee(e);
        seed::fill_nvnv((std::string("NF-") + e).c_str(), "C1", "2024", "03", "01", e, "FIJO", 120,
                        2, "P", d(2024, 3, 10), 50, 5);
        fill(desc<NVNV_t>(), &NVNV,
             {"NVNVCNS", "CONVENIO", "ANO", "MES", "PERIODO", "EMPLEADO", "CONCEPTO", "OPERACION",
              "TP_TERCERO"});
        NVNV.CANTIDAD = 7;
        NVNV.TASA = 3;
        NVNV.F_NOVEDAD = d(2024, 3, 2);
        NVNV.FECHACTABLE = d(2024, 3, 31);
        put(NVNV);
        seed::fill_nvnv((std::string("NR-") + e).c_str(), "C1", "2024", "03", "01", e, "REP", 80, 1,
                        "", d(2024, 3, 12), 0, 0);
        fill(desc<NVNV_t>(), &NVNV,
             {"NVNVCNS", "CONVENIO", "ANO", "MES", "PERIODO", "EMPLEADO", "CONCEPTO", "OPERACION",
              "TP_TERCERO"});
        put(NVNV);
        for (const char* cpt : {"P900", "P901"}) {
            seed::fill_mlq(e, "2024", "03", "01", cpt, 8, 1000, "");
            fill(desc<MLQ_t>(), &MLQ,
                 {"EMPLEADO", "ESTADO", "ANO", "MES", "PERIODO", "CONCEPTO", "TIPO_NOM",
                  "CLASE_NOM"});
            MLQ.AREA = std::string("AREA-") + e;
            MLQ.CANTIDAD = 2;
            put(MLQ);
        }
    }
    auto rows = [] {
        std::vector<std::string> r;
        EXPECT_EQ(db::run(MLC, Sql("SELECT * FROM MLC")), 0) << db::error_text();
        const TableDesc& t = desc<MLC_t>();
        while (db::next(MLC) == 0) {
            std::string line;
            for (std::size_t k = 1; k < t.ncolumns; ++k) {  // all but the key, whose clock moves
                const ColumnDesc& c = t.columns[k];
                void* f = c.field(&MLC);
                line += std::string(c.name) + "=";
                if (c.kind == Kind::Text)
                    line += static_cast<TextField*>(f)->str();
                else if (c.kind == Kind::Real)
                    line += num(*static_cast<double*>(f));
                else if (c.kind == Kind::Date)
                    line += std::to_string(*static_cast<Date*>(f));
                line += " ";
            }
            r.push_back(line);
        }
        std::sort(r.begin(), r.end());
        return r;
    };
    run_full();
    const auto plain = rows();
    ASSERT_EQ(plain.size(), 5u);  // E1's movements are not of the convenio's area
    variable("LCV:DEBUG", "1");
    run_full();
    EXPECT_EQ(rows(), plain);
}

LIQCNV_ON_BOTH_BACKENDS(LoopRun);

}  // namespace

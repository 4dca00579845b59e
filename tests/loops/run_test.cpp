// Whole runs through the employee and concept loops, the way the host starts them: database
// rows, load_run_globals, ZUNTAR, then the MLC rows, the progress globals and the trace.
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

LIQCNV_ON_BOTH_BACKENDS(LoopRun);

}  // namespace

// A partial run against a full run of the same data, on both backends: after a full run, a
// partial run of any employee with unchanged data leaves exactly the rows of the full run; after
// that employee's novelties change, exactly the rows a full run of the changed data writes. The
// closing rows (third party novelties, aggregate concepts, administration fee) are written
// again by the partial run, never twice. Checked on the demo convenio and on two convenios with
// third party novelties, aggregate concepts and an administration fee.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

// The demo convenio of `liqcnv demo`.
void load_demo() {
    db::begin();
    cli::seed_demo();
    db::commit();
}

// A convenio with its period 2024/03/01 (the demo has its own legal values).
void convenio(const char* cnv, const char* nit, const char* nitcliente) {
    seed::esso("2024", "SALARIOS", 1300000);
    seed::cnv(cnv, nit, nitcliente);
    seed::cpv(cnv, "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
}
void billing(const char* cnv, const char* code, int orden) {
    seed::cptv(cnv, code, code, std::string("Concepto ") + code, orden, "LCV05");
}
// An employee of payroll type QUI, class N.
void employee(const char* cnv, const char* code, const char* estado = "") {
    seed::fill_empv(cnv, code, "QUI", "N", 2000000, estado);
    EMPV.CCOSTO = std::string("CC-") + code;
    seed::add(EMPV);
}
void novelty(const char* cns, const char* cnv, const char* empleado, const char* cpt, double valor,
             const char* operacion = "", double horas = 0) {
    seed::nvnv(cns, cnv, "2024", "03", "01", empleado, cpt, valor, horas, operacion,
               make_date(2024, 3, 10));
}
void third_party_novelty(const char* cns, const char* cnv, const char* tercero, const char* cpt,
                         double valor, const char* ccosto, const char* mcpcns, double base = 0) {
    seed::fill_nvnv(cns, cnv, "2024", "03", "01", tercero, cpt, valor, 1, "",
                    make_date(2024, 3, 10), base);
    NVNV.TP_TERCERO = "T";
    NVNV.IDTERCERO = tercero;
    NVNV.CCOSTO = ccosto;
    NVNV.MCPCNS = mcpcns;
    seed::add(NVNV);
}

// Third party novelties (merged by "LCV:Sumar" and not), one of a third party without PRO row,
// an aggregate concept with two novelties and the administration fee, billed by the aggregate
// pass; a retired employee without novelties and one without master row write nothing.
void third_parties_convenio() {
    convenio("CV", "900777", "800123-4");
    for (const char* c : {"SAL", "EXT", "TRN", "AGR", "ADM"}) seed::cpt(c, "1");
    billing("CV", "SAL", 1);
    billing("CV", "EXT", 2);
    billing("CV", "TRN", 3);
    billing("CV", "AGR", 4);
    billing("CV", "ADM", 5);
    seed::varcptv("CV", "EXT", "Redondeo", "C");
    seed::varcptv("CV", "TRN", "LCV:Sumar", "S");
    seed::varcptv("CV", "AGR", "Lcv:Agrup_Factor", "S");
    seed::varcptv("CV", "ADM", "Lcv:Agrup_Factor", "S");
    seed::vsv("LCV:LiqAdm", "S");
    seed::vsv("LCV:CPTADM", "ADM");
    seed::vsv("LCV:LIQUIDARET", "N");
    employee("CV", "E1");
    employee("CV", "E2");
    employee("CV", "E3", "R");  // retired, no novelties: not liquidated
    employee("CV", "E4");       // no EMP row: skipped
    for (const char* e : {"E1", "E2", "E3"}) {
        seed::emp(e, "Apellido", e);
        seed::hsl(e, make_date(2023, 1, 1), 2000000);
    }
    novelty("N1", "CV", "E1", "SAL", 1000000, "P", 240);
    novelty("N2", "CV", "E1", "EXT", 123456, "", 12);
    novelty("N3", "CV", "E2", "SAL", 1500000, "P", 240);
    seed::pro("P1", "Transportes");
    third_party_novelty("T1", "CV", "P1", "TRN", 350000, "CC10", "FAC-1");
    third_party_novelty("T2", "CV", "P1", "TRN", 50000, "CC10", "FAC-1");
    third_party_novelty("T3", "CV", "P1", "AGR", 100, "CC20", "FAC-2", 10);
    third_party_novelty("T4", "CV", "P1", "AGR", 50, "CC10", "FAC-3", 5);
    third_party_novelty("T5", "CV", "P1", "ADM", 300, "CC10", "FAC-4");
    third_party_novelty("T6", "CV", "P9", "TRN", 70, "CC10", "FAC-5");  // P9 has no PRO row
}

// The administration fee billed by its own pass: no third party novelty is liquidated, so the
// fee takes the queued novelty of its code there.
void fee_convenio() {
    convenio("CA", "900555", "800444");
    for (const char* c : {"SAL", "ADM"}) seed::cpt(c, "1");
    billing("CA", "SAL", 1);
    billing("CA", "ADM", 2);
    seed::varcptv("CA", "ADM", "Lcv:Agrup_Factor", "S");
    seed::vsv("LCV:LiqAdm", "S");
    seed::vsv("LCV:CPTADM", "ADM");
    for (const char* e : {"A1", "A2"}) {
        employee("CA", e);
        seed::emp(e, "Apellido", e);
        seed::hsl(e, make_date(2023, 1, 1), 2000000);
    }
    novelty("M1", "CA", "A1", "SAL", 900000, "P", 240);
    novelty("M2", "CA", "A2", "SAL", 800000, "", 240);
    third_party_novelty("F1", "CA", "P9", "ADM", 250, "CC10", "FAC-9");
}

class PartialRun : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        seed::tnm("QUI", 30, 8, 240);
        seed::cpr("QUI", "N", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
        host_.otherwise = true;  // every question answered OK
    }

    // As the host does for a run (a partial one for `empleado`); the rows it leaves.
    std::vector<std::string> liquidate(const std::string& cnv, const std::string& ano,
                                       const std::string& mes, const std::string& empleado = "") {
        std::string why;
        EXPECT_EQ(load_run_globals({cnv, ano, mes, "01", empleado}, &why), RUN_SETUP_OK) << why;
        ZUNTAR();
        return mlc_contents(cnv);
    }

    // The property for every employee of the convenio (or those given) and for a code that is
    // none of them.
    void check(const std::string& cnv, const std::string& ano, const std::string& mes,
               const std::string& concepto, std::vector<std::string> employees = {}) {
        if (employees.empty())
            employees = column("SELECT EMPLEADO FROM EMPV WHERE CONVENIO = '" + cnv +
                               "' ORDER BY EMPLEADO");
        employees.push_back("NOBODY");
        int n = 0;
        for (const auto& e : employees) {
            SCOPED_TRACE(cnv + " employee " + e);
            const auto full = liquidate(cnv, ano, mes);
            ASSERT_FALSE(full.empty());
            EXPECT_EQ(liquidate(cnv, ano, mes, e), full) << "unchanged data";

            // The employee's novelties change: one more, and the others' values.
            db::exec("UPDATE NVNV SET VALOR = VALOR + 1000 WHERE CONVENIO = '" + cnv +
                     "' AND EMPLEADO = '" + e + "'");
            seed::nvnv("X" + std::to_string(++n), cnv, ano, mes, "01", e, concepto, 4321, 2, "",
                       make_date(std::stoi(ano), std::stoi(mes), 20));
            const auto partial = liquidate(cnv, ano, mes, e);
            EXPECT_EQ(liquidate(cnv, ano, mes), partial) << "changed novelties";
        }
    }

    // Rows of a concept in the contents.
    static int count(const std::vector<std::string>& rows, const std::string& piece) {
        int n = 0;
        for (auto& r : rows) n += r.find(piece) != std::string::npos;
        return n;
    }
};

// Every policy, third party novelties, an aggregate concept and the administration fee. The
// property is checked for the first and the last employee, a new hire, a retired one and one
// on vacation (every employee would take hundreds of runs).
TEST_P(PartialRun, DemoConvenio) {
    load_demo();
    auto full = liquidate("DEMO", "2024", "01");
    // The closing rows, under the convenio's third party identifier, once each.
    const int closing = count(full, "EMPLEADO=800999111 ");
    EXPECT_GT(closing, 0);
    auto employees = column("SELECT EMPLEADO FROM EMPV WHERE CONVENIO = 'DEMO' ORDER BY EMPLEADO");
    ASSERT_GE(employees.size(), 5u);
    EXPECT_EQ(count(liquidate("DEMO", "2024", "01", employees[1]), "EMPLEADO=800999111 "), closing);
    auto retired = column(
        "SELECT EMPLEADO FROM EMPV WHERE CONVENIO = 'DEMO' AND ESTADO = 'R' "
        "ORDER BY EMPLEADO");
    auto hired = column(
        "SELECT EMPLEADO FROM EMPV WHERE CONVENIO = 'DEMO' AND F_ANTIGUEDAD >= "
        "'2024-01-01' ORDER BY EMPLEADO");
    auto vacation = column("SELECT DISTINCT EMPLEADO FROM VAC ORDER BY EMPLEADO");
    std::vector<std::string> some = {employees.front(), employees.back()};
    for (auto* list : {&retired, &hired, &vacation})
        if (!list->empty()) some.push_back(list->front());
    check("DEMO", "2024", "01", "0030", some);
}

TEST_P(PartialRun, ThirdPartiesAggregateAndFee) {
    third_parties_convenio();
    auto full = liquidate("CV", "2024", "03");
    EXPECT_EQ(count(full, "CPTCNV=TRN "), 1);  // merged; P9's novelty is not billed
    EXPECT_EQ(count(full, "VALOR=400000 "), 1);
    EXPECT_EQ(count(full, "CPTCNV=AGR "), 1);
    EXPECT_EQ(count(full, "VALOR=150 "), 1);
    EXPECT_EQ(count(full, "CPTCNV=ADM "), 1);
    EXPECT_EQ(count(full, "EMPLEADO=900777 "), 3);  // every closing row
    check("CV", "2024", "03", "EXT");
}

TEST_P(PartialRun, FeeOfItsOwnPass) {
    fee_convenio();
    auto full = liquidate("CA", "2024", "03");
    EXPECT_EQ(count(full, "CPTCNV=ADM "), 1);
    EXPECT_EQ(count(full, "EMPLEADO=900555 "), 1);
    check("CA", "2024", "03", "SAL");
}

// A concept billed under the client ("LCV:TipoLiqTer" "E") records every employee's row under
// the client's identifier: a partial run could not tell its employee's row from the others', so
// it is refused before its question, with MLC as it was; the full run bills every employee.
TEST_P(PartialRun, ConceptBilledUnderTheClientRefusesAPartialRun) {
    convenio("CE", "900666", "800321-7");
    for (const char* c : {"SAL", "T100"}) seed::cpt(c, "1");
    billing("CE", "SAL", 1);
    billing("CE", "T100", 2);
    seed::varcptv("CE", "T100", "LCV:TipoLiqTer", "E");
    for (const char* e : {"E1", "E2"}) {
        employee("CE", e);
        seed::emp(e, "Apellido", e);
        seed::hsl(e, make_date(2023, 1, 1), 2000000);
    }
    novelty("C1", "CE", "E1", "T100", 10, "P");
    novelty("C2", "CE", "E2", "T100", 20, "P");
    novelty("C3", "CE", "E1", "SAL", 1000, "P");
    const auto full = liquidate("CE", "2024", "03");
    EXPECT_EQ(count(full, "CPTCNV=T100 "), 2);
    EXPECT_EQ(count(full, "EMPLEADO=800321-7 "), 2);  // nothing in them names the employee

    std::string why;
    for (const char* e : {"E1", "E2", "NOBODY"}) {
        SCOPED_TRACE(e);
        host_.asked.clear();
        ASSERT_EQ(load_run_globals({"CE", "2024", "03", "01", e}, &why), RUN_SETUP_OK) << why;
        try {
            ZUNTAR();
            ADD_FAILURE() << "the partial run went on";
        } catch (const RunRefused& r) {
            EXPECT_STREQ(r.what(),
                         "concept T100 bills its rows under the client (LCV:TipoLiqTer E): a "
                         "partial run cannot replace them; liquidate the whole convenio");
        }
        EXPECT_TRUE(host_.asked.empty());
        EXPECT_FALSE(db::in_transaction());
        EXPECT_EQ(mlc_contents("CE"), full);
    }

    // Several such concepts are named together.
    seed::varcptv("CE", "SAL", "LCV:TipoLiqTer", "E ");
    ASSERT_EQ(load_run_globals({"CE", "2024", "03", "01", "E1"}, &why), RUN_SETUP_OK) << why;
    EXPECT_THROW(
        {
            try {
                ZUNTAR();
            } catch (const RunRefused& r) {
                EXPECT_STREQ(r.what(),
                             "concepts SAL, T100 bill their rows under the client "
                             "(LCV:TipoLiqTer E): a partial run cannot replace them; liquidate "
                             "the whole convenio");
                throw;
            }
        },
        RunRefused);
    db::exec("DELETE FROM VARCPTV WHERE CPTCNV = 'SAL'");

    // The full run of changed data bills both employees.
    db::exec("UPDATE NVNV SET VALOR = 25 WHERE NVNVCNS = 'C2'");
    const auto changed = liquidate("CE", "2024", "03");
    EXPECT_EQ(count(changed, "CPTCNV=T100 "), 2);
    EXPECT_EQ(count(changed, "VALOR=10 "), 1);
    EXPECT_EQ(count(changed, "VALOR=25 "), 1);

    // The owner rule reads "E" exactly: with "e" the rows are the employees' own, and the
    // property of every partial run holds.
    db::exec("UPDATE VARCPTV SET VALOR = 'e' WHERE CPTCNV = 'T100'");
    EXPECT_EQ(count(liquidate("CE", "2024", "03"), "EMPLEADO=800321-7 "), 0);
    check("CE", "2024", "03", "T100");
}

LIQCNV_ON_BOTH_BACKENDS(PartialRun);

}  // namespace

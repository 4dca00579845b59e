// The closing passes end to end: a convenio with one employee and third party novelties, loaded
// the way the host loads it and liquidated by ZUNTAR; the MLC rows and the trace are checked.
//
// Every concept bills with LCV05, which writes what the novelties report for it, so a row shows
// which novelty (or merged sum) a pass made current and under which owner it was recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/run_setup.hpp"
#include "seed.hpp"
#include "testdb.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

// CNV.NIT: owner of third party rows. CNV.NITCLIENTE (GLO:NIT) without check digit: the
// client under which pass "0" records its rows.
const char* const CNV_NIT = "900777";
const char* const CLIENTE = "800123";

class Closing : public test::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        seed::cnv("CV", CNV_NIT, "800123-4");
        seed::cpv("CV", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
        VSY.clear();
        VSY.SAL_MIN_LEGA = 1300000;
        put(VSY);

        seed::fill_empv("CV", "E1", "QUI", "N", 2000000);
        EMPV.CCOSTO = "EMPCC";
        put(EMPV);
        seed::emp("E1", "Perez", "Ana");
        seed::tnm("QUI", 15, 8, 240);
        seed::hsl("E1", make_date(2023, 1, 1), 2000000);
        seed::cpr("QUI", "N", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 15));

        var("LCV:DEBUG", "1");
    }

    // A billing concept of the convenio: its CPTV row (convenio code = payroll concept) and the
    // CPT row that gives its kind.
    void billing(const char* code, const char* kind, int orden, const char* pol = "LCV05") {
        seed::cptv("CV", code, code, std::string("Concepto ") + code, orden, pol);
        seed::cpt(code, kind);
    }
    void param(const char* code, const char* name, const char* value) {
        seed::varcptv("CV", code, name, value);
    }
    // A run variable, replacing an earlier value.
    void var(const char* name, const char* value) {
        Sql del;
        del << "DELETE FROM VSV WHERE VSV.NOMBRE = " << lit(name);
        ASSERT_EQ(db::run(VSV, del), 0) << db::error_text();
        seed::vsv(name, value);
    }
    void tercero(const char* id) { seed::pro(id, std::string("Tercero ") + id); }
    // A novelty of the period charged to a third party (TP_TERCERO "T").
    void novelty_t(const char* cns, const char* tercero, const char* cpt, double valor,
                   const char* ccosto, const char* mcpcns, const char* idtercero = "T9",
                   double base = 0, double por_base = 0, double horas = 0) {
        novelty(cns, tercero, cpt, valor);
        NVNV.HORAS = horas;
        NVNV.BASE = base;
        NVNV.POR_BASE = por_base;
        NVNV.TP_TERCERO = "T";
        NVNV.CCOSTO = ccosto;
        NVNV.MCPCNS = mcpcns;
        NVNV.IDTERCERO = idtercero;
        put(NVNV);
    }
    // A novelty of the employee E1.
    void novelty_e(const char* cns, const char* cpt, double valor) {
        novelty(cns, "E1", cpt, valor);
        put(NVNV);
    }
    void novelty(const char* cns, const char* empleado, const char* cpt, double valor) {
        seed::fill_nvnv(cns, "CV", "2024", "03", "01", empleado, cpt, valor, 0, "",
                        make_date(2024, 3, 10));
    }

    // The host's part: the run globals of the period (a partial run for `empleado`), then the
    // run. Earlier rows of the period are deleted on the scripted OK.
    void liquidate(const char* empleado = "") {
        reset_dictionary();
        std::string why;
        ASSERT_EQ(load_run_globals({"CV", "2024", "03", "01", empleado}, &why), RUN_SETUP_OK)
            << why;
        ZUNTAR();
    }

    // The rows of a convenio concept, by value.
    std::vector<MLC_t> rows(const char* cpt) {
        std::vector<MLC_t> r;
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.CPTCNV = " << lit(cpt);
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        while (db::next(MLC) == 0) r.push_back(MLC);
        std::sort(r.begin(), r.end(),
                  [](const MLC_t& a, const MLC_t& b) { return a.VALOR < b.VALOR; });
        return r;
    }
    std::vector<double> values(const char* cpt) {
        std::vector<double> v;
        for (auto& r : rows(cpt)) v.push_back(r.VALOR);
        return v;
    }
    // Trace lines written since the last mark() that contain a text.
    std::vector<std::string> lines_with(const std::string& text) {
        std::vector<std::string> r, all = trace_lines();
        for (std::size_t i = mark_; i < all.size(); ++i)
            if (all[i].find(text) != std::string::npos) r.push_back(all[i]);
        return r;
    }
    void mark() { mark_ = trace_lines().size(); }

  private:
    std::size_t mark_ = 0;
};

// "LCV:Sumar" "S" merges novelties of the same concept, third party identifier and accounting
// reference into one signed sum; without it each novelty is liquidated on its own. The kind of
// the payroll concept signs the value; a novelty without accounting reference is not queued.
TEST_P(Closing, ThirdPartyNoveltiesMergedOrKeptAndSigned) {
    billing("SUMA", "1", 1);  // kind "1", "LCV:Sumar" "S"
    billing("NEGS", "2", 2);  // another kind, "LCV:Sumar" "S"
    billing("SEPA", "1", 3);  // kind "1", no "LCV:Sumar"
    billing("NEG1", "2", 4);  // another kind, no "LCV:Sumar"
    param("SUMA", "LCV:Sumar", "S");
    param("NEGS", "LCV:Sumar", "s");
    for (const char* c : {"NEGS", "NEG1"}) param(c, "LCV:LiqNeg", "S");  // bill negatives
    tercero("P1");

    novelty_t("N01", "P1", "SUMA", 100, "CC1", "REF1");
    novelty_t("N02", "P1", "SUMA", 50, "CC1", "ref1");
    novelty_t("N03", "P1", "SUMA", 30, "CC1", "REF2");  // another reference: its own entry
    novelty_t("N04", "P1", "NEGS", 100, "CC1", "REF1");
    novelty_t("N05", "P1", "NEGS", 50, "CC1", "REF1");
    novelty_t("N06", "P1", "SEPA", 100, "CC1", "REF1");
    novelty_t("N07", "P1", "SEPA", 50, "CC1", "REF1");
    novelty_t("N08", "P1", "SEPA", 7, "CC1", "");  // no accounting reference: never queued
    novelty_t("N09", "P1", "NEG1", 100, "CC1", "REF1");
    liquidate();

    EXPECT_EQ(values("SUMA"), (std::vector<double>{30, 150}));
    EXPECT_EQ(values("NEGS"), (std::vector<double>{-150}));
    EXPECT_EQ(values("SEPA"), (std::vector<double>{50, 100}));
    EXPECT_EQ(values("NEG1"), (std::vector<double>{-100}));

    // Third party rows belong to the convenio's third party and carry the novelty's references.
    for (const char* c : {"SUMA", "NEGS", "SEPA", "NEG1"})
        for (auto& r : rows(c)) {
            SCOPED_TRACE(std::string(c) + " " + num(r.VALOR));
            EXPECT_EQ(r.EMPLEADO, CNV_NIT);
            EXPECT_EQ(r.IDTERCERO, "T9");
            EXPECT_EQ(r.TP_TERCERO, "T");
            EXPECT_EQ(r.CCOSTO, "CC1");
            EXPECT_EQ(r.MCPCNS, r.VALOR == 30 ? "REF2" : "REF1");
        }

    EXPECT_EQ(lines_with(" FILTRADO NVNV SELECT * FROM NVNV  WHERE NVNV.CONVENIO = 'CV'  AND "
                         "NVNV.ANO = '2024'  AND NVNV.MES = '03'  AND NVNV.PERIODO = '01'  AND "
                         "NVNV.TP_TERCERO = 'T'  AND NVNV.MCPCNS <> ' ' ORDER BY NVNV.CCOSTO "
                         "DESC,NVNV.CONCEPTO,NVNV.F_P_Liq")
                  .size(),
              1u);
    EXPECT_EQ(
        lines_with(" FILTRADO PRO  SELECT * FROM PRO WHERE  PRO.IDTERCERO IN(SELECT DISTINCT  "
                   "NVNV.EMPLEADO FROM NVNV WHERE  NVNV.CONVENIO = 'CV'  AND  NVNV.ANO = '2024'  "
                   "AND  NVNV.MES = '03'  AND  NVNV.PERIODO = '01'  AND  NVNV.MCPCNS <> ' ')")
            .size(),
        1u);
}

// A third party's novelties are liquidated by cost centre, highest first, whatever the concept
// order; a novelty of a third party without PRO row is queued but never liquidated. Each row
// carries the bases of its own novelty.
TEST_P(Closing, ThirdPartyNoveltiesByDescendingCostCentre) {
    billing("CPTA", "1", 1);
    billing("CPTB", "1", 2);
    tercero("P1");
    novelty_t("N1", "P1", "CPTA", 11, "A01", "R1", "T9", 500, 12);
    novelty_t("N2", "P1", "CPTB", 22, "C01", "R2");
    novelty_t("N3", "P1", "CPTA", 33, "B01", "R3");
    novelty_t("N4", "P9", "CPTA", 44, "Z01", "R4");  // no PRO row
    liquidate();

    std::vector<std::string> order;
    for (auto& l : lines_with(" --ADD GLO:Tab_N TBN:Concepto ")) order.push_back(l);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NE(order[0].find("CPTB"), std::string::npos) << order[0];
    EXPECT_NE(order[0].find(" TBN:Valor 22"), std::string::npos) << order[0];
    EXPECT_NE(order[1].find(" TBN:Valor 33"), std::string::npos) << order[1];
    EXPECT_NE(order[2].find(" TBN:Valor 11"), std::string::npos) << order[2];

    auto a = rows("CPTA");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].VALOR, 11);
    EXPECT_EQ(a[0].CCOSTO, "A01");
    EXPECT_EQ(a[0].BASELIQ, 500);
    EXPECT_EQ(a[0].MLQPRO_BASE, 12);
    EXPECT_EQ(a[1].VALOR, 33);
    EXPECT_EQ(a[1].CCOSTO, "B01");
    EXPECT_EQ(a[1].BASELIQ, 0);
    EXPECT_EQ(a[1].MLQPRO_BASE, 0);
    EXPECT_EQ(values("CPTB"), (std::vector<double>{22}));
    // The novelty that no pass liquidates is named whatever the switches.
    EXPECT_EQ(lines_with(" Tercero sin PRO").size(), 1u);
    EXPECT_EQ(lines_with(" Tercero sin PRO, novedad no liquidada Convenio CV Concepto CPTA Tercero "
                         "P9 Valor 44 NVNVCNS N4")
                  .size(),
              1u);
}

// A concept marked "Lcv:Agrup_Factor" "S" met in the third party pass is liquidated once, after
// it, by its own policy, with every queued novelty of its code (none lost), and recorded under
// the client.
TEST_P(Closing, AggregateConceptMetInThirdPartyPassLiquidatedOnce) {
    billing("AGR", "1", 1);
    billing("OTRO", "1", 2);
    billing("ZZZ", "1", 3, "LCV99");  // the table's last entry: its policy plays no part
    param("AGR", "Lcv:Agrup_Factor", "S");
    tercero("P1");
    novelty_t("N1", "P1", "AGR", 70, "A01", "R1");
    novelty_t("N2", "P1", "AGR", 30, "B01", "R2");
    novelty_t("N3", "P1", "OTRO", 5, "A01", "R3");
    novelty_e("N4", "AGR", 9);  // met in the employee loop too
    liquidate();

    // Queued by cost centre descending (B01 30, then A01 70): both are billed, with the last
    // one's attributes.
    auto r = rows("AGR");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 100);
    EXPECT_EQ(r[0].CCOSTO, "A01");
    EXPECT_EQ(r[0].IDTERCERO, CLIENTE);
    EXPECT_EQ(r[0].MCPCNS, "");
    EXPECT_EQ(r[0].EMPLEADO, CNV_NIT);  // the novelty made it a third party row
    EXPECT_EQ(values("OTRO"), (std::vector<double>{5}));
}

// 100 + 50: an aggregated concept bills every queued novelty of its code, hours and bases
// summed; none is lost.
TEST_P(Closing, AggregateConceptBillsTheSumOfItsNovelties) {
    billing("AGR", "1", 1);
    param("AGR", "Lcv:Agrup_Factor", "S");
    tercero("P1");
    novelty_t("N1", "P1", "AGR", 100, "A01", "R1", "T9", 10, 1, 2);
    novelty_t("N2", "P1", "AGR", 50, "A01", "R2", "T9", 5, 0.5, 1);
    liquidate();
    auto r = rows("AGR");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 150);
    EXPECT_EQ(r[0].HORAS, 3);
    EXPECT_EQ(r[0].BASELIQ, 15);
    EXPECT_EQ(r[0].MLQPRO_BASE, 1.5);
}

// "LCV:Sumar" belongs to the convenio as its code is written: with "dm" as with "DM" the
// novelties 100 and 50 bill as one row of 150.
TEST_P(Closing, SumarFoundUnderTheConvenioAsWritten) {
    seed::cpt("SUMA", "1");
    tercero("P1");
    for (const char* cnv : {"dm", "DM"}) {
        SCOPED_TRACE(cnv);
        seed::cnv(cnv, CNV_NIT, "800123-4");
        seed::cpv(cnv, "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
        seed::cptv(cnv, "SUMA", "SUMA", "Suma", 1, "LCV05");
        seed::varcptv(cnv, "SUMA", "LCV:Sumar", "S");
        for (double v : {100.0, 50.0}) {
            seed::fill_nvnv(std::string(cnv) + num(v), cnv, "2024", "03", "01", "P1", "SUMA", v);
            NVNV.TP_TERCERO = "T";
            NVNV.MCPCNS = "REF";
            put(NVNV);
        }
        reset_dictionary();
        std::string why;
        ASSERT_EQ(load_run_globals({cnv, "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
        ZUNTAR();
        Sql q;
        q << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(cnv);
        ASSERT_EQ(db::run(MLC, q), 0) << db::error_text();
        std::vector<double> billed;
        while (db::next(MLC) == 0) billed.push_back(MLC.VALOR);
        EXPECT_EQ(billed, std::vector<double>{150});
    }
}

// Each run starts from cleared buffers and lists: a convenio run after another one in the same
// process writes what it writes alone, and its employee without novelties never sees the
// other run's last (third party) novelty.
TEST_P(Closing, ConvenioRunAfterAnotherAsAlone) {
    billing("CPTA", "1", 1);
    tercero("P1");
    novelty_t("N1", "P1", "CPTA", 11, "A01", "R1");  // CV's last novelty read
    // CB: an employee without novelties, another payroll type, a third party novelty.
    seed::cnv("CB", "900888", "700111-2");
    seed::cpv("CB", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
    seed::cptv("CB", "CPTA", "CPTA", "Concepto CPTA", 1, "LCV05");
    seed::fill_empv("CB", "E2", "MEN", "N", 1500000);
    EMPV.TP_CONTR = "FIJ";
    put(EMPV);
    seed::emp("E2", "Lopez", "Luis");
    seed::tnm("MEN", 30, 8, 240);
    seed::hsl("E2", make_date(2023, 1, 1), 1500000);
    seed::fill_nvnv("NB", "CB", "2024", "03", "01", "P1", "CPTA", 22, 0, "", make_date(2024, 3, 9));
    NVNV.TP_TERCERO = "T";
    NVNV.MCPCNS = "RB";
    put(NVNV);

    struct Watch : test::ScriptedHost {
        std::vector<std::string> seen;  // the NVNV buffer when E2 is shown
        std::string shown;
        void redisplay() override {
            if (GLO.NMBEMP == "Lopez Luis" && shown != "Lopez Luis")
                seen.push_back(NVNV.NVNVCNS.str() + "/" + NVNV.TP_TERCERO.str());
            shown = GLO.NMBEMP.str();
        }
    } watch;
    set_host(&watch);
    // As the host does: the run globals and the CNV, CPV and VSY buffers, nothing else.
    auto run = [&](const char* cnv) {
        std::string why;
        ASSERT_EQ(load_run_globals({cnv, "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
        ZUNTAR();
    };

    // The run's trace, but for the payroll calendar: the host keeps that for the process.
    auto run_lines = [&] {
        std::vector<std::string> r;
        for (auto& l : lines_with(""))
            if (l.find("CARGACPR") == std::string::npos &&
                l.find("FILTRADO CPR") == std::string::npos)
                r.push_back(l);
        return r;
    };

    reset_dictionary();
    reset_module();
    mark();
    run("CB");
    const auto alone = mlc_contents("CB");
    const auto alone_lines = run_lines();
    ASSERT_EQ(alone.size(), 1u);
    db::exec("DELETE FROM MLC");

    run("CV");
    ASSERT_EQ(values("CPTA"), (std::vector<double>{11}));
    mark();
    run("CB");
    set_host(&host_);
    EXPECT_EQ(mlc_contents("CB"), alone);
    EXPECT_EQ(run_lines(), alone_lines);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"/", "/"}));
}

// Met only in the employee loop, an aggregated concept is not liquidated: the collection is
// dropped before the third party pass, even though a queued novelty would give it a value.
TEST_P(Closing, AggregateConceptMetOnlyInEmployeeLoopNotLiquidated) {
    billing("AGR", "1", 1);
    param("AGR", "Lcv:Agrup_Factor", "S");
    novelty_e("N1", "AGR", 9);
    novelty_t("N2", "P9", "AGR", 40, "A01", "R1");  // queued; P9 has no PRO row
    liquidate();
    EXPECT_TRUE(rows("AGR").empty());
}

// The administration fee. ADM is aggregated, so that in pass "0" LCV05 bills the queued novelty
// of its code (its third party has no PRO row, so no other pass bills it).
class AdminFee : public Closing {
  protected:
    void SetUp() override {
        Closing::SetUp();
        if (IsSkipped()) return;
        billing("C1", "1", 1);
        param("ADM", "Lcv:Agrup_Factor", "S");
        param("ADM", "LCV:Debug", "1");
        novelty_t("NA", "P9", "ADM", 300, "A01", "R1");
    }
};

TEST_P(AdminFee, BilledOnlyWhenAskedForAndNotLcv08) {
    struct Case {
        const char* liqadm;
        const char* cptadm;
        const char* pol;
        bool billed;
        bool checked;       // the MLC count ran
        bool debug = true;  // the run's "LCV:DEBUG"; the fee's own line follows the concept's
    } cases[] = {
        {"S", "ADM", "LCV05", true, true},   {"s", "ADM", "LCV05", true, true},
        {"N", "ADM", "LCV05", false, false}, {"S", "", "LCV05", false, false},
        {"S", "ADM", "LCV08", false, true},  {"S", "ADM", "LCV05", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.liqadm) + "/" + c.cptadm + "/" + c.pol +
                     (c.debug ? "" : " without LCV:DEBUG"));
        ASSERT_EQ(db::run(CPTV, Sql("DELETE FROM CPTV WHERE CPTV.CONCEPTO = 'ADM'")), 0);
        ASSERT_EQ(db::run(CPT, Sql("DELETE FROM CPT WHERE CPT.CONCEPTO = 'ADM'")), 0);
        billing("ADM", "1", 9, c.pol);
        var("LCV:LiqAdm", c.liqadm);
        var("LCV:CPTADM", c.cptadm);
        var("LCV:DEBUG", c.debug ? "1" : "0");
        mark();
        liquidate();

        auto r = rows("ADM");
        if (c.billed) {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].VALOR, 300);
            EXPECT_EQ(r[0].CONCEPTO, "ADM");
            EXPECT_EQ(r[0].IDTERCERO, CLIENTE);
            EXPECT_EQ(r[0].MCPCNS, "");
            EXPECT_EQ(r[0].EMPLEADO, CNV_NIT);
            EXPECT_EQ(lines_with("  Para sumar administracion Convenio CV Concepto ADM "
                                 "QFAC:concepto")
                          .size(),
                      2u);  // the employee loop's collection, then the fee's own line
        } else {
            EXPECT_TRUE(r.empty());
        }
        EXPECT_EQ(lines_with(" FILTRADO MLC VERIFICAMLC ").size(), c.checked && c.debug ? 1u : 0u);
        EXPECT_EQ(lines_with(" ENCONTROPOL$ 1").size(), std::string(c.pol) == "LCV08" ? 1u : 0u);
        EXPECT_TRUE(lines_with("No encontrada").empty());
        if (c.checked && c.debug) {
            EXPECT_EQ(lines_with(" FILTRADO MLC VERIFPOL08 "),
                      std::vector<std::string>{
                          " FILTRADO MLC VERIFPOL08  SELECT COUNT(*) FROM CPTV  WHERE  "
                          "CPTV.CONVENIO = 'CV' AND  CPTV.CONCEPTO = 'ADM' AND  CPTV.POL_FCT = "
                          "'LCV08'"});
        }
    }
}

// A fee already in MLC for the period is not billed again by the aggregate pass of the same
// run. A partial run after a full run replaces it, as it replaces every closing row: it is
// billed once.
TEST_P(AdminFee, AlreadyInMlcNotBilledAgain) {
    billing("ADM", "1", 9);
    var("LCV:LiqAdm", "S");
    var("LCV:CPTADM", "ADM");
    liquidate();
    ASSERT_EQ(values("ADM"), (std::vector<double>{300}));

    mark();
    liquidate("E1");
    EXPECT_EQ(values("ADM"), (std::vector<double>{300}));
    EXPECT_EQ(lines_with(" FILTRADO MLC VERIFICAMLC  SELECT COUNT(*) FROM MLC  WHERE  "
                         "MLC.CONVENIO = 'CV' AND  MLC.CONCEPTO = 'ADM' AND  MLC.ANO = '2024' AND  "
                         "MLC.MES = '03' AND  MLC.PERIODO = '01'")
                  .size(),
              1u);
    EXPECT_EQ(lines_with(" ENCONTROMLC$ 0").size(), 1u);  // deleted before the passes

    // With a PRO row the novelty runs in the third party pass, so the aggregate pass bills ADM
    // and the fee pass finds it.
    tercero("P9");
    mark();
    liquidate();
    EXPECT_EQ(values("ADM"), (std::vector<double>{300}));
    EXPECT_EQ(lines_with(" ENCONTROMLC$ 1").size(), 1u);
    EXPECT_TRUE(lines_with(" FILTRADO MLC VERIFPOL08 ").empty());
}

// A refused statement or keyed fetch of the closing passes stops the run with its tag; nothing
// is kept. Without the third party P9 nothing is collected for the aggregate pass, so the first
// statement on CPTV is the administration pass's count; with it, the aggregate pass's fetch.
TEST_P(AdminFee, RefusedStatementsStopTheRun) {
    var("LCV:LiqAdm", "S");
    var("LCV:CPTADM", "ADM");
    struct Case {
        const char* table;
        bool p9;
        const char* tag;
    } cases[] = {
        {"CPTV", false, "VERIFICAMLC MLC "},
        {"CPT", false, "CPT "},  // the sign of a queued third party novelty
        {"PRO", true, "PRO "},
        {"CPTV", true, "CPTV "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.p9 ? " with P9" : ""));
        // The rows of the tables a case drops (the schema comes back empty).
        for (const char* t : {"CPTV", "CPT", "PRO"}) db::exec(std::string("DELETE FROM ") + t);
        billing("C1", "1", 1);
        billing("ADM", "1", 9);
        if (c.p9) tercero("P9");
        reset_dictionary();
        std::string why;
        ASSERT_EQ(load_run_globals({"CV", "2024", "03", "01", ""}, &why), RUN_SETUP_OK) << why;
        db::exec(std::string("DROP TABLE ") + c.table);
        try {
            ZUNTAR();
            ADD_FAILURE() << "the run went on";
        } catch (const FatalStop& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.tag, 0), 0u) << e.what();
        }
        EXPECT_EQ(mlc_rows(), 0);
        db::create_schema();
    }
}

// A convenio that lacks an identifier its closing rows are recorded under stops before the
// question and the deletion, and the earlier liquidation stays: the convenio's third party
// (CNV.NIT) when the period has third party novelties, the client (GLO:NIT) when the
// administration fee is billed or the third party novelties bring aggregate concepts.
TEST_P(AdminFee, AConvenioWithoutTheIdentifiersOfItsClosingRowsStopsFirst) {
    billing("ADM", "1", 9);
    tercero("P9");
    liquidate();
    const auto earlier = values("ADM");
    ASSERT_EQ(earlier, (std::vector<double>{300}));
    const auto asked = host_.asked.size();
    struct Case {
        const char* nit;
        const char* nitcliente;
        const char* liqadm;
        const char* says;  // "" = the run is done
    } cases[] = {
        {"", "800123-4", "N",
         "convenio CV: the convenio's third party identifier CNV.NIT is blank"},
        {CNV_NIT, "", "N",
         "convenio CV: the client's tax identifier GLO:NIT (CNV.NITCLIENTE) is blank, and the "
         "rows of the aggregate concepts are recorded under it"},
        {CNV_NIT, "-4", "S",
         "convenio CV: the client's tax identifier GLO:NIT (CNV.NITCLIENTE) is blank, and the "
         "rows of the administration fee are recorded under it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nit) + "/" + c.nitcliente + "/" + c.liqadm);
        db::exec(std::string("UPDATE CNV SET NIT = '") + c.nit + "', NITCLIENTE = '" +
                 c.nitcliente + "'");
        var("LCV:LiqAdm", c.liqadm);
        var("LCV:CPTADM", "ADM");
        try {
            liquidate();
            ADD_FAILURE() << "the run was done";
        } catch (const FatalStop& e) {
            EXPECT_EQ(std::string(e.what()).find(c.says), 0u) << e.what();
        }
        EXPECT_EQ(values("ADM"), earlier);
        EXPECT_EQ(host_.asked.size(), asked);  // stopped before the question
    }
    // Without third party novelties nor the fee, neither identifier is needed.
    db::exec("DELETE FROM NVNV");
    var("LCV:LiqAdm", "N");
    db::exec("UPDATE CNV SET NIT = '', NITCLIENTE = ''");
    liquidate();
    EXPECT_TRUE(values("ADM").empty());
}

LIQCNV_ON_BOTH_BACKENDS(Closing);
LIQCNV_ON_BOTH_BACKENDS(AdminFee);

}  // namespace

// Concept loop and dispatch on both backends: policy names matched upper-cased, unknown names
// reported whatever the switches, "Origen" "N", aggregated concepts in both passes, novelty
// bases, the concept switch that follows the previous concept, and ADDTABN.
#include "loops_fixture.hpp"

using namespace liqcnv;
using namespace liqcnv::run;

class ConceptLoop : public test::LoopTest {
  protected:
    void SetUp() override {
        test::LoopTest::SetUp();
        if (IsSkipped()) return;
        EMP.clear();
        EMP.EMPLEADO = "E1";
        EMPV.clear();
        EMPV.EMPLEADO = "E1";
    }
    int64_t not_found_lines() const {
        return static_cast<int64_t>(lines_with("  No encontrada Liquidacion Concepto ").size());
    }
};

// "lcv05" is LCV05; a name of no policy writes its line whatever the switches and the run goes
// on with the next concept.
TEST_P(ConceptLoop, PolicyNamesAreMatchedUpperCased) {
    tab_c("C001", "Fijo", "lcv05");
    tab_c("C002", "Otro", "LCV99");
    tab_c("C003", "Otro mas", "Lcv05");
    LIQCONCEPTOS();
    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Politica de Liquidacion de Convenios LCV99  No encontrada "
              "Liquidacion Concepto C002");
    EXPECT_EQ(trace::warnings(), 1);
    EXPECT_EQ(st.cpt_started, 3);
    EXPECT_EQ(GLO.REGCPT, 1000);
    EXPECT_EQ(GLO.DSCCPT, "Otro mas");
}

// "Origen" "N" shows the concept and its progress but calls no policy; a blank policy name is
// skipped; GLO.N_CPT bounds the loop.
TEST_P(ConceptLoop, OrigenNAndBlankPolicyCallNothing) {
    tab_c("C001", "No origen", "LCV99");
    tab_c("C002", "Sin politica", "");
    tab_c("C003", "Fuera", "LCV98");
    parameter("C001", "Origen", "n");
    GLO.N_CPT = 2;
    LIQCONCEPTOS();
    EXPECT_EQ(not_found_lines(), 0);
    EXPECT_EQ(st.cpt_started, 2);
    EXPECT_EQ(GLO.REGCPT, 2 * 1000 / 3);
    EXPECT_EQ(GLO.DSCCPT, "Sin politica");
    EXPECT_GE(host_.redisplays, 2);

    GLO.N_CPT = 0;
    LIQCONCEPTOS();
    EXPECT_EQ(not_found_lines(), 0);
    EXPECT_EQ(st.cpt_started, 0);
}

// A policy context left by the previous concept is cleared before the next one.
TEST_P(ConceptLoop, PolicyContextIsResetBeforeEveryConcept) {
    tab_c("C001", "Uno", "LCV99");
    GLO.TAB_C.get(1);
    GLO.W_VLR_LIQ = 5;
    GLO.W_HRS_LIQ = 6;
    GLO.W_VLR_ASO = 7;
    GLO.MLQPRO_BASE = 8;
    MODULE.BASELIQ = 9;
    GLO.W_NVP_EST = "X";
    GLO.TBW.A = "A";
    GLO.VALOR_A = 3;
    LIQCONCEPTOS();
    EXPECT_EQ(GLO.W_VLR_LIQ, 0);
    EXPECT_EQ(GLO.W_HRS_LIQ, 0);
    EXPECT_EQ(GLO.W_VLR_ASO, 0);
    EXPECT_EQ(GLO.MLQPRO_BASE, 0);
    EXPECT_EQ(MODULE.BASELIQ, 0);
    EXPECT_TRUE(GLO.W_NVP_EST.blank());
    EXPECT_TRUE(GLO.TBW.A.blank());
    EXPECT_EQ(GLO.VALOR_A, 0);
}

// The concept's "LCV:Debug" turns its own lines on; the opening line of the next concept
// still follows it, the rest of that concept's lines follow the next concept's own switch.
TEST_P(ConceptLoop, ConceptSwitchFollowsThePreviousConceptAtFirst) {
    tab_c("C001", "Uno", "LCV99");
    tab_c("C002", "Dos", "LCV99");
    parameter("C001", "LCV:Debug", "2");
    LIQCONCEPTOS();
    auto inicia = lines_with("--------- Inicia Convenio CNV1 Concepto ");
    ASSERT_EQ(inicia.size(), 2u);
    EXPECT_EQ(inicia[0],
              "--------- Inicia Convenio CNV1 Concepto C001 EMPLEADO E1 Politica "
              "LCV99 Origen ");
    EXPECT_NE(inicia[1].find("Concepto C002"), std::string::npos);
    EXPECT_EQ(lines_with("---------1 Convenio CNV1 w_Rep# 0 Concepto C001").size(), 1u);
    EXPECT_EQ(lines_with("--------- FIN Convenio CNV1 Concepto C001").size(), 1u);
    EXPECT_EQ(lines_with("Concepto C002 EMPLEADO").size(), 1u);
    EXPECT_EQ(st.LOC.DEBUGCPT, 0);
}

// Pass "1": an aggregated concept is collected once, whatever the number of employees, and
// not liquidated now.
TEST_P(ConceptLoop, AggregatedConceptIsCollectedOnceInPassOne) {
    tab_c("c010", "Agrupado", "LCV99");
    parameter("c010", "Lcv:Agrup_Factor", "s");
    LIQCONCEPTOS();
    LIQCONCEPTOS();
    EXPECT_EQ(not_found_lines(), 0);
    ASSERT_EQ(st.QFAC.records(), 1u);
    EXPECT_EQ(st.QFAC.rows[0].CONCEPTO, "C010");
}

// Pass "0": an aggregated concept takes every queued novelty of its code, their bases summed;
// every pass "0" concept is a third party row recorded under the client, without the
// novelty's accounting references.
TEST_P(ConceptLoop, PassZeroTakesEveryNoveltyOfItsCodeAndRecordsUnderTheClient) {
    tab_c("C010", "Agrupado", "LCV99");
    parameter("C010", "Lcv:Agrup_Factor", "S");
    GLO.TAB_C.get(1);
    st.LOC.PASADA = "0";
    auto queue = [&](const char* cns, const char* cpt, double valor, const char* ccosto,
                     double base) {
        QNVNV_t e;
        e.NVNV.NVNVCNS = cns;
        e.NVNV.CONCEPTO = cpt;
        e.NVNV.VALOR = valor;
        e.NVNV.HORAS = valor / 100;
        e.NVNV.BASE = base;
        e.NVNV.POR_BASE = base / 10;
        e.NVNV.CCOSTO = ccosto;
        e.NVNV.MCPCNS = std::string("REF-") + cns;
        e.NVNV.TP_TERCERO = "T";
        st.QNVNV.add(e);
    };
    queue("N1", "C010", 100, "CC1", 10);  // queued codes are upper case (ADDQNVNV)
    queue("N2", "C020", 200, "CC2", 20);
    queue("N3", "C010", 50, "CC3", 30);
    ATRIBMLC.MLCDETALLE = "detalle";
    ATRIBMLC.MLCFECHACTABLE = d(2024, 1, 5);
    ATRIBMLC.MLCCOMPANIA = "CIA";
    LIQCONCEPTO();
    ASSERT_EQ(GLO.TAB_N.records(), 2u);
    EXPECT_EQ(GLO.N_NVN, 2);
    EXPECT_EQ(O_NOVREP("C010"), 2);
    EXPECT_EQ(GLO.W_VLR, 150);
    EXPECT_EQ(GLO.W_HRS, 1.5);
    ASSERT_EQ(QNVNVL.records(), 1u);
    EXPECT_EQ(QNVNVL.rows[0].BASE, 40);
    EXPECT_EQ(QNVNVL.rows[0].PORC, 4);
    EXPECT_EQ(MODULE.BASELIQ, 40);  // the policy's base
    EXPECT_EQ(GLO.MLQPRO_BASE, 4);
    EXPECT_EQ(ATRIBMLC.MLCCCOSTO, "CC3");  // the last novelty's attributes
    EXPECT_TRUE(ATRIBMLC.MLCMCPCNS.blank());
    EXPECT_TRUE(ATRIBMLC.MLCDETALLE.blank());
    EXPECT_EQ(ATRIBMLC.MLCFECHACTABLE, 0);
    EXPECT_EQ(ATRIBMLC.MLCIDTERCERO, "900123");
    EXPECT_EQ(ATRIBMLC.MLCTP_TERCERO, "T");
    EXPECT_EQ(not_found_lines(), 1);  // liquidated now
    EXPECT_TRUE(st.QFAC.empty());

    // A concept without novelties is a third party row too, whatever the attribute group held;
    // a client identifier without check digit is taken whole.
    GLO.NIT = "800999";
    parameter("C030", "Origen", "N");
    tab_c("C030", "Administracion", "LCV99");
    GLO.TAB_C.get(2);
    ATRIBMLC.MLCTP_TERCERO = "";
    LIQCONCEPTO();
    EXPECT_EQ(ATRIBMLC.MLCIDTERCERO, "800999");
    EXPECT_EQ(ATRIBMLC.MLCTP_TERCERO, "T");

    // The entry's code is taken as it stands: a lower-case code takes no novelty.
    parameter("c010", "Lcv:Agrup_Factor", "S");
    GLO.TAB_C.get(1);
    GLO.TAB_C.cur.CONCEPTO = "c010";
    LIQCONCEPTO();
    EXPECT_TRUE(GLO.TAB_N.empty());
    EXPECT_EQ(GLO.N_NVN, 0);
}

// O_NOVREP 0: the base stays 0 for the policy even when a novelty base for the concept is
// listed; the loop's own trace shows it.
TEST_P(ConceptLoop, NoReportedNoveltyLeavesTheBaseAtZero) {
    tab_c("C001", "Uno", "LCV99");
    parameter("C001", "LCV:Debug", "1");
    GLO.TAB_C.get(1);
    QNVNVL.cur.CONCEPTO = "C001";
    QNVNVL.cur.BASE = 500;
    QNVNVL.cur.PORC = 12;
    QNVNVL.add();
    ATRIBMLC.MCLBASELIQ = 400;
    LIQCONCEPTO();
    EXPECT_EQ(st.w_Rep, 0);
    EXPECT_EQ(MODULE.BASELIQ, 0);
    EXPECT_EQ(GLO.MLQPRO_BASE, 0);
    EXPECT_EQ(lines_with("---------2 Convenio CNV1 w_Rep# 0 Concepto C001 EMPLEADO E1 Politica "
                         "LCV99 GLO:BASELIQ 0 MCLBASELIQ 400")
                  .size(),
              1u);
}

// ADDTABN: the novelty joins GLO.TAB_N and QNVNVL in concept order and lends its attributes
// and references to the rows, except the payroll type, class and contract type.
TEST_P(ConceptLoop, AddTabNKeepsConceptOrderAndCopiesAttributes) {
    st.LOC.DEBUG = 1;
    ATRIBMLC.MLCTIPO = "Q";
    ATRIBMLC.MLCCLASE = "N";
    ATRIBMLC.MLCTP_CONTR = "IND";
    fill_novelty("N1", "E1", "C200", 20, 1000, 10);
    NVNV.TP_CONTR = "FIJ";
    NVNV.AREA = "AR";
    NVNV.MCPCNS = "MC";
    NVNV.FECHACTABLE = d(2024, 1, 9);
    NVNV.LOTE_SUMINISTRO = "LOTE";
    ADDTABN();
    fill_novelty("N2", "E1", "C100 ", 10, 0, 0);
    ADDTABN();
    ASSERT_EQ(GLO.TAB_N.records(), 2u);
    EXPECT_EQ(GLO.TAB_N.rows[0].CONCEPTO, "C100");
    EXPECT_EQ(GLO.TAB_N.rows[1].CONCEPTO, "C200");
    EXPECT_EQ(GLO.TAB_N.rows[1].HORAS, 2);
    EXPECT_EQ(GLO.TAB_N.rows[1].OPERACION, "+");
    EXPECT_EQ(GLO.TAB_N.rows[1].F_P_LIQ, d(2024, 1, 15));
    ASSERT_EQ(QNVNVL.records(), 2u);
    EXPECT_EQ(QNVNVL.rows[1].CONCEPTO, "C200");
    EXPECT_EQ(QNVNVL.rows[1].BASE, 1000);
    EXPECT_EQ(QNVNVL.rows[1].PORC, 10);
    EXPECT_EQ(GLO.N_NVN, 2);
    // The last novelty's attributes: its area is blank, its bases 0.
    EXPECT_TRUE(ATRIBMLC.MLCAREA.blank());
    EXPECT_EQ(ATRIBMLC.MCLBASELIQ, 0);
    EXPECT_EQ(ATRIBMLC.MLCTIPO, "Q");
    EXPECT_EQ(ATRIBMLC.MLCTP_CONTR, "IND");
    auto add = lines_with(" --ADD GLO:Tab_N TBN:Concepto ");
    ASSERT_EQ(add.size(), 2u);
    EXPECT_EQ(add[0], " --ADD GLO:Tab_N TBN:Concepto C200 TBN:Horas 2 TBN:Valor 20 Operacion +");

    fill_novelty("N3", "E1", "C300", 30, 5, 6);
    NVNV.MCPCNS = "MC";
    NVNV.FECHACTABLE = d(2024, 1, 9);
    NVNV.LOTE_SUMINISTRO = "LOTE";
    ADDTABN();
    EXPECT_EQ(ATRIBMLC.MLCMCPCNS, "MC");
    EXPECT_EQ(ATRIBMLC.MLCFECHACTABLE, d(2024, 1, 9));
    EXPECT_EQ(ATRIBMLC.MLCLOTE_SUMINISTRO, "LOTE");
    EXPECT_EQ(ATRIBMLC.MCLBASELIQ, 5);
    EXPECT_EQ(ATRIBMLC.MCLMLQPRO_BASE, 6);
}

LIQCNV_ON_BOTH_BACKENDS(ConceptLoop);

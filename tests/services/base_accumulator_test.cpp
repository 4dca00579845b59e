// O_BASEMLC: period selection and its cache, the grouping, the scan and the sums.
#include "services_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class BaseAccumulator : public test::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        if (IsSkipped()) return;
        cpv("2024", "01", "01", jan(1), jan(15));
        cpv("2024", "01", "02", jan(16), jan(31));
        cpv("2024", "02", "01", make_date(2024, 2, 1), make_date(2024, 2, 15));
        GLO.BOTON[202] = ' ';
    }
    static Date jan(int d) { return make_date(2024, 1, d); }
    double value(Date a, Date b, const char* g = "G1") { return O_BASEMLC("C1", g, a, b, 0); }
    double hours(Date a, Date b, const char* g = "G1") { return O_BASEMLC("C1", g, a, b, 1); }
    // Stops are expected to carry the statement's tag first.
    template <class F>
    void expect_stop(const char* tag, F f) {
        try {
            f();
            ADD_FAILURE() << "no stop";
        } catch (const FatalStop& e) {
            EXPECT_EQ(std::string(e.what()).rfind(tag, 0), 0u) << e.what();
        }
    }
};

TEST_P(BaseAccumulator, SignsAndPercentagesOfTheGrouping) {
    param("LCV:Debug", "1");
    param("LCV:TIPOLIQ", "P");
    seed::cad("G1", "0100", "+", 100);
    seed::cad("G1", "0200", "-", 50);
    seed::cad("G1", "0300", "", 100);
    seed::cad("G1", "0400", "+", 0);
    seed::cad("G1", "0600", "+", 50);
    mlc("0100", "20240101", 1000, 10);
    mlc("0200", "20240101", 200, 4);
    mlc("0300", "20240101", 30, 1);
    mlc("0400", "20240101", 999, 9);
    mlc("0600", "20240101", 3, 0.5);
    mlc("0500", "20240101", 7777, 77);        // not in the grouping
    mlc("0100", "20240101", 5000, 50, "E2");  // another employee
    mlc("0100", "20240101", 5000, 50, "E1", "C2");
    mlc("0100", "20240102", 400, 40);  // another period

    EXPECT_EQ(value(jan(1), jan(15)), 1000 - 100 - 30 + 1.5);
    EXPECT_EQ(hours(jan(1), jan(15)), 10 - 2 - 1 + 0.25);

    EXPECT_TRUE(traced("o_basemlc F_INI 01.01.2024 F_FIN 15.01.2024 LCV:TIPOLIQ P"));
    EXPECT_TRUE(traced(" GLO:BOTON[202]   LOC:TIPOLIQ P"));
    EXPECT_TRUE(traced(" CPV PERIODO 20240101 GLO PERIODO 20240101"));
    EXPECT_TRUE(traced("ADD CPV:ano cpV:mes cpV:periodo 20240101 01.01.2024 15.01.2024"));
    EXPECT_TRUE(traced(" RECORDS(LQCPV) 1 GLO:BOTON[202] C"));
    EXPECT_TRUE(traced(" GLO:BOTON[202] C LOC:TIPOLIQ P"));  // the second call reuses the list
    EXPECT_TRUE(
        traced(" FILTRADO MLC ESTO SUMA Select * FROM MLC  WHERE  MLC.CONVENIO = 'C1' "
               "AND  MLC.EMPLEADO = 'E1' AND  MLC.ANO || MLC.MES || MLC.PERIODO >= "
               "'20240101' AND  MLC.ANO || MLC.MES || MLC.PERIODO <= '20240101'"));
    EXPECT_TRUE(traced(" w_Base_V$ 871.5 w_Base_H$ 7.25"));
}

TEST_P(BaseAccumulator, FormOfPeriodSelection) {
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    mlc("0100", "20240102", 20, 2);
    GLO.PRD = "02";  // the run's period; the span passed is that of period 01
    struct Case {
        const char* concept_form;
        const char* system_form;
        double want;
    } cases[] = {{"P", nullptr, 20}, {"p", nullptr, 20}, {"N", "P", 100}, {"", nullptr, 100},
                 {"", "P", 20},      {"", "p", 20},      {"", "N", 100},  {"Per", nullptr, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.concept_form) + "/" + (c.system_form ? c.system_form : "-"));
        ASSERT_EQ(db::run(VARCPTV, Sql("DELETE FROM VARCPTV")), 0) << db::error_text();
        ASSERT_EQ(db::run(VSV, Sql("DELETE FROM VSV")), 0) << db::error_text();
        if (*c.concept_form) param("LCV:TIPOLIQ", c.concept_form);
        if (c.system_form) seed::vsv("LCV:TIPOLIQ", c.system_form);
        GLO.BOTON[202] = ' ';
        EXPECT_EQ(value(jan(1), jan(15)), c.want);
    }
}

TEST_P(BaseAccumulator, PeriodMustHoldTheWholeSpan) {
    param("LCV:Debug", "1");
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    mlc("0100", "20240102", 20, 2);
    struct Case {
        Date a, b;
        double want;
        std::size_t periods;
    } cases[] = {{jan(1), jan(15), 100, 1}, {jan(3), jan(10), 100, 1}, {jan(15), jan(15), 100, 1},
                 {jan(16), jan(31), 20, 1}, {jan(1), jan(31), 0, 0},   {jan(10), jan(20), 0, 0},
                 {jan(20), jan(10), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(date_dmy(c.a) + "-" + date_dmy(c.b));
        GLO.BOTON[202] = 'A';
        EXPECT_EQ(value(c.a, c.b), c.want);
        EXPECT_EQ(LQCPV.records(), c.periods);
        EXPECT_EQ(GLO.BOTON[202], 'C');  // cached, also when empty
    }
    EXPECT_TRUE(
        traced(" F_ini 01.01.2024 F_FIN 15.01.2024 CPV:f_ini 01.01.2024 CPV:f_fin "
               "15.01.2024"));
    EXPECT_TRUE(
        traced(" Liquidando Concepto X001 Politica LCV01 Periodos No encontrados EN "
               "ProcesoMLC LOC:TIPOLIQ N"));
    EXPECT_EQ(trace::warnings(), 0);  // no grouping read for an empty list
}

TEST_P(BaseAccumulator, StalePeriodListIsReusedUntilTheFlagIsReset) {
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    mlc("0100", "20240102", 20, 2);
    EXPECT_EQ(value(jan(1), jan(15)), 100);
    EXPECT_EQ(value(jan(16), jan(31)), 100);  // the flag is still "C": the first span
    EXPECT_EQ(hours(jan(16), jan(31)), 1);
    GLO.BOTON[202] = ' ';
    EXPECT_EQ(value(jan(16), jan(31)), 20);

    // Form "P" for a period without a row: 0, and the empty list is kept as well.
    param("LCV:TIPOLIQ", "P");
    GLO.PRD = "07";
    GLO.BOTON[202] = 'H';
    EXPECT_EQ(value(jan(1), jan(15)), 0);
    EXPECT_TRUE(LQCPV.empty());
    GLO.PRD = "01";
    EXPECT_EQ(value(jan(1), jan(15)), 0);
}

// A caller whose span changes asks LQCPV_PARA first: each span sums its own periods, and the
// list is read again only when the span (or, for form "P", the run's period) changes.
TEST_P(BaseAccumulator, ListIsRebuiltOnlyForAnotherSpan) {
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    mlc("0100", "20240102", 20, 2);
    auto value_for = [&](Date a, Date b) {
        LQCPV_PARA("C1", a, b);
        return value(a, b);
    };
    auto rebuilds = [&] {
        int n = 0;
        for (const auto& l : trace_lines())
            if (l.rfind(" RECORDS(LQCPV) ", 0) == 0) ++n;
        return n;
    };
    param("LCV:Debug", "1");
    EXPECT_EQ(value_for(jan(1), jan(15)), 100);
    EXPECT_EQ(value_for(jan(16), jan(31)), 20);
    EXPECT_EQ(value_for(jan(16), jan(31)), 20);
    EXPECT_EQ(value_for(jan(1), jan(15)), 100);
    EXPECT_EQ(rebuilds(), 3);
    EXPECT_EQ(GLO.BOTON[202], 'C');

    // Another convenio's list is not this one's, whatever the span.
    LQCPV_PARA("C2", jan(1), jan(15));
    EXPECT_EQ(GLO.BOTON[202], 'A');
    GLO.BOTON[202] = 'C';

    // Form "P": the list is the run's period whatever the span.
    param("LCV:TIPOLIQ", "P");
    EXPECT_EQ(value_for(jan(1), jan(15)), 100);
    EXPECT_EQ(value_for(jan(16), jan(31)), 100);
    EXPECT_EQ(rebuilds(), 4);
    GLO.PRD = "02";
    EXPECT_EQ(value_for(jan(1), jan(15)), 20);
    EXPECT_EQ(rebuilds(), 5);
}

TEST_P(BaseAccumulator, ScanReadsTheWholeTextualRangeBetweenFirstAndLast) {
    // A monthly period 01 and 03 hold the span; period 02, between them, does not.
    ASSERT_EQ(db::run(CPV, Sql("DELETE FROM CPV")), 0) << db::error_text();
    cpv("2024", "01", "01", jan(1), jan(31));
    cpv("2024", "01", "02", jan(20), jan(25));
    cpv("2024", "01", "03", jan(1), jan(31));
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 1, 0);
    mlc("0100", "20240102", 20, 0);
    mlc("0100", "20240103", 300, 0);
    mlc("0100", "20240201", 4000, 0);
    EXPECT_EQ(value(jan(1), jan(31)), 321);
    ASSERT_EQ(LQCPV.records(), 2u);
    EXPECT_EQ(LQCPV.rows[0].PRD, "01");
    EXPECT_EQ(LQCPV.rows[1].PRD, "03");
}

// A span of several periods (a base since the convenio's start): O_BASEMLC finds no period
// holding it; the inside rule takes every period inside it, and still the one holding a short
// span. A period that only overlaps the span stays out under both rules.
TEST_P(BaseAccumulator, InsideRuleTakesThePeriodsOfALongSpan) {
    param("LCV:Debug", "1");
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 1, 10);
    mlc("0100", "20240102", 20, 20);
    mlc("0100", "20240201", 300, 30);
    mlc("0100", "20240301", 4000, 40);  // after the last period of the list
    const Date feb15 = make_date(2024, 2, 15);
    auto inside = [](Date a, Date b, uint8_t horas = 0) {
        GLO.BOTON[202] = ' ';
        return services::base_mlc("C1", "G1", a, b, horas,
                                  services::SpanRule::holds_or_inside_span);
    };
    struct Case {
        Date a, b;
        double want;
        std::size_t periods;
    } cases[] = {{make_date(2023, 6, 1), feb15, 321, 3},  // from a start before the first period
                 {jan(1), feb15, 321, 3},
                 {jan(10), feb15, 320, 2},  // the first period only overlaps
                 {jan(1), jan(20), 1, 1},   // the second period only overlaps
                 {jan(3), jan(10), 1, 1},   // held by a period, as O_BASEMLC takes it
                 {jan(20), jan(10), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(date_dmy(c.a) + "-" + date_dmy(c.b));
        EXPECT_EQ(inside(c.a, c.b), c.want);
        EXPECT_EQ(LQCPV.records(), c.periods);
        EXPECT_EQ(GLO.BOTON[202], 'C');
    }
    EXPECT_EQ(inside(jan(1), feb15, 1), 60);
    EXPECT_TRUE(traced("ADD CPV:ano cpV:mes cpV:periodo 20240201 01.02.2024 15.02.2024"));

    // O_BASEMLC keeps the holding rule for the same span.
    GLO.BOTON[202] = ' ';
    EXPECT_EQ(value(jan(1), feb15), 0);
    EXPECT_TRUE(LQCPV.empty());

    // Form "P" takes the run's period whatever the rule.
    param("LCV:TIPOLIQ", "P");
    EXPECT_EQ(inside(jan(1), feb15), 1);
}

TEST_P(BaseAccumulator, GroupingFromTheRunsListFirstEntryWins) {
    seed::cad("G1", "0100", "-", 100);  // not read: the run's list is loaded
    GLO.QCAD.add(QCAD_t{"G1", "0100", "+", 100});
    GLO.QCAD.add(QCAD_t{"g1 ", "0100", "-", 100});
    GLO.QCAD.add(QCAD_t{"g1", "0200", "+", 50});
    GLO.QCAD.add(QCAD_t{"G2", "0300", "+", 100});
    mlc("0100", "20240101", 100, 10);
    mlc("0200", "20240101", 20, 2);
    mlc("0300", "20240101", 7, 1);
    EXPECT_EQ(value(jan(1), jan(15)), 110);
    EXPECT_EQ(hours(jan(1), jan(15)), 11);
    EXPECT_EQ(value(jan(1), jan(15), "G2"), 7);
}

TEST_P(BaseAccumulator, GroupingFromTheTableCountsAConceptOnce) {
    seed::cad("G1", "0100", "+", 100);
    seed::cad("G1", "0100", "+", 100);
    seed::cad("G1", "", "+", 100);  // an empty concept is no member
    mlc("0100", "20240101", 100, 10);
    mlc("", "20240101", 5, 1);
    EXPECT_EQ(value(jan(1), jan(15)), 100);
}

TEST_P(BaseAccumulator, GroupingWithoutConceptsIsReportedWhateverTheSwitch) {
    seed::cad("G9", "", "+", 100);
    mlc("0100", "20240101", 100, 10);
    EXPECT_EQ(value(jan(1), jan(15), "G9"), 0);  // from the table
    seed::cad("G8", "0100", "+", 100);
    GLO.QCAD.add(QCAD_t{"G1", "0100", "+", 100});
    EXPECT_EQ(value(jan(1), jan(15), "G8"), 0);  // the run's list lacks it: no table read
    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Agrupación G9 sin conceptos - Revise");
    EXPECT_EQ(lines[1], "Agrupación G8 sin conceptos - Revise");
    EXPECT_EQ(trace::warnings(), 2);
}

TEST_P(BaseAccumulator, ThirdPartyRowsAreThoseOfTheConveniosThirdParty) {
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    mlc("0100", "20240101", 50, 5, "800999");
    NVNV.TP_TERCERO = "T";
    EXPECT_EQ(value(jan(1), jan(15)), 50);
    NVNV.TP_TERCERO = "t";
    EXPECT_EQ(value(jan(1), jan(15)), 100);
}

TEST_P(BaseAccumulator, MovementDateIsPutBack) {
    seed::cad("G1", "0100", "+", 100);
    mlc("0100", "20240101", 100, 1);
    struct Case {
        Date a, b;
    } cases[] = {{jan(1), jan(15)}, {jan(1), jan(31)}};  // a list, then an empty one
    for (const auto& c : cases) {
        CPV.F_FIN = 777;
        GLO.BOTON[202] = ' ';
        value(c.a, c.b);
        EXPECT_EQ(CPV.F_FIN, 777);
    }
}

TEST_P(BaseAccumulator, BaseIncludesRowsTheWriterJustAdded) {
    cptv("X001", "0100");
    seed::cad("G1", "0100", "+", 100);
    GLO.W_VLR_LIQ = 1234.4;
    GLO.W_HRS_LIQ = 8;
    O_CPVCONPER("C1", 0);
    O_GRABAMLC("C1");
    O_GRABAMLC("C1");
    EXPECT_EQ(value(jan(1), jan(15)), 2468);
    EXPECT_EQ(hours(jan(1), jan(15)), 16);
    // The rows carry the date of the period the resolver left; the scan does not change it.
    EXPECT_EQ(CPV.F_FIN, jan(15));
    for (const auto& r : rows()) EXPECT_EQ(r.FECHA, jan(15));
}

TEST_P(BaseAccumulator, RefusedStatementsStopTheRun) {
    seed::cad("G1", "0100", "+", 100);
    db::exec("DROP TABLE MLC");
    expect_stop("MLC 3 ", [&] { value(jan(1), jan(15)); });
    db::exec("DROP TABLE CAD");
    expect_stop("CAD ", [&] { value(jan(1), jan(15)); });
    db::exec("DROP TABLE CPV");
    GLO.BOTON[202] = ' ';
    expect_stop("CPV ", [&] { value(jan(1), jan(15)); });
}

}  // namespace

LIQCNV_ON_BOTH_BACKENDS(BaseAccumulator);

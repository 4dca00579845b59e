// Steps the policies share: period days with February, the salary cap, the minimum control,
// the concept factor and the self-liquidation sums, on a real database (their parameters).
#include "policies/steps.hpp"

#include <gtest/gtest.h>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int day) {
    return make_date(y, m, day);
}

// GoogleTest fixture shared by the tests below. They set up global records such as GLO, EMPV, TNM
// and VSY directly and then call one step, so each test must set the fields its expected numbers
// depend on.
class Steps : public test::PolicyTest {
  protected:
    // Replaces every parameter of the current concept.
    void params(std::initializer_list<std::pair<const char*, const char*>> kv) {
        // Empties the table for whichever concept, so nothing a previous call stored can influence
        // the next check. A null or empty value is skipped rather than stored: in these tests ""
        // means the parameter has no row, not that it has a blank one.
        db::exec("DELETE FROM VARCPTV");
        for (auto& [k, v] : kv)
            if (v && *v) param(k, v);
    }
};

TEST_P(Steps, PeriodDaysByRuleDatesAndFebruary) {
    // One employee and period with the expected outcome. rule and revant are stored as LCV:DiasPrd
    // and LCV:RevAntMesC, while feb is passed straight to DIAS_PRD. A date of 0 means the employee
    // has none.
    struct Case {
        const char* what;
        DaysRules rules;
        Date from, to;
        const char* rule;
        const char* feb;
        const char* revant;
        Date start;
        const char* estado;
        Date retired;
        // Expected return value. The days and dates are compared even when it is false: "retired
        // in February" is out of the period, yet still expects 30 days.
        bool in;
        double days;
        Date fini, ffin;
    };
    const DaysRules L1 = DaysRules::LCV01, L4 = DaysRules::LCV04;
    const Date mar1 = d(2024, 3, 1), mar31 = d(2024, 3, 31);
    const Date aug1 = d(2021, 8, 1), aug31 = d(2021, 8, 31);
    // With feb "S", a span reaching the end of February counts 30 days: 28 + 2, or 29 + 1 in a
    // leap year. Ending on the 27th it stays at 27, and with "N" the full month stays at 28.
    const Date feb1 = d(2021, 2, 1), feb28 = d(2021, 2, 28);
    // Both ends of a span count: 11 to 30 March is 30 - 11 + 1 = 20. A period ending on the 31st
    // expects the 30th as its end date, even where LCV04 with rule F counts all 31 days of August.
    // A retirement on the 31st brings that count down to 30.
    const Case cases[] = {
        {"C in March", L1, mar1, mar31, "C", "", "", 0, "", 0, true, 30, mar1, d(2024, 3, 30)},
        {"P", L1, mar1, mar31, "P", "", "", 0, "", 0, true, 15, mar1, d(2024, 3, 30)},
        {"D", L1, mar1, mar31, "D", "", "", 0, "", 0, true, 15, mar1, d(2024, 3, 30)},
        {"FC of 16 days", L1, d(2024, 3, 16), mar31, "FC", "", "", 0, "", 0, true, 15,
         d(2024, 3, 16), d(2024, 3, 30)},
        {"blank: from the hours", L1, mar1, mar31, "", "", "", 0, "", 0, true, 30, mar1,
         d(2024, 3, 30)},
        {"C February", L1, feb1, feb28, "C", "S", "", 0, "", 0, true, 30, feb1, feb28},
        {"F February", L1, feb1, feb28, "F", "S", "", 0, "", 0, true, 30, feb1, feb28},
        {"C leap February", L1, d(2024, 2, 1), d(2024, 2, 29), "C", "S", "", 0, "", 0, true, 30,
         d(2024, 2, 1), d(2024, 2, 29)},
        {"to the 27th", L1, feb1, d(2021, 2, 27), "C", "S", "", 0, "", 0, true, 27, feb1,
         d(2021, 2, 27)},
        {"ManejFeb N", L1, feb1, feb28, "C", "N", "", 0, "", 0, true, 28, feb1, feb28},
        {"start 11 March", L1, mar1, mar31, "C", "", "", d(2024, 3, 11), "", 0, true, 20,
         d(2024, 3, 11), d(2024, 3, 30)},
        {"retired in February", L1, mar1, mar31, "C", "", "", 0, "R", d(2024, 2, 20), false, 30,
         mar1, d(2024, 3, 30)},
        {"retired 15 March", L1, mar1, mar31, "C", "", "", 0, "R", d(2024, 3, 15), true, 15, mar1,
         d(2024, 3, 15)},
        {"blank state, retirement date", L1, mar1, mar31, "C", "", "", 0, "", d(2024, 3, 15), true,
         30, mar1, d(2024, 3, 30)},
        {"month start moved back", L1, d(2024, 3, 16), mar31, "C", "", "S", d(2024, 3, 10), "", 0,
         true, 21, d(2024, 3, 10), d(2024, 3, 30)},
        // February's days only for a span that reaches its last day.
        {"retired 15 Feb", L1, feb1, feb28, "C", "S", "", 0, "R", d(2021, 2, 15), true, 15, feb1,
         d(2021, 2, 15)},
        {"retired 28 Feb", L1, feb1, feb28, "C", "S", "", 0, "R", feb28, true, 30, feb1, feb28},
        {"LCV04 retired 15 Feb", L4, feb1, feb28, "F", "S", "", 0, "R", d(2021, 2, 15), true, 15,
         feb1, d(2021, 2, 15)},
        {"LCV04 starts on the 31st", L4, aug1, aug31, "F", "", "", aug31, "", 0, false, 0, aug1,
         d(2021, 8, 30)},
        {"LCV04 start 10 Aug", L4, aug1, aug31, "F", "", "", d(2021, 8, 10), "", 0, true, 21,
         d(2021, 8, 10), d(2021, 8, 30)},
        {"LCV04 P", L4, aug1, aug31, "P", "", "", d(2010, 1, 1), "", 0, true, 15, aug1,
         d(2021, 8, 30)},
        {"LCV04 F: calendar days", L4, aug1, aug31, "F", "", "", d(2010, 1, 1), "", 0, true, 31,
         aug1, d(2021, 8, 30)},
        {"LCV04 other: from the hours", L4, aug1, aug31, "X", "", "", 0, "", 0, true, 30, aug1,
         d(2021, 8, 30)},
        // A retirement after the period's end leaves the whole period counted.
        {"retired after the period", L1, mar1, mar31, "C", "", "", 0, "R", d(2024, 4, 10), true, 30,
         mar1, d(2024, 3, 30)},
        {"LCV04 retired after the period P", L4, aug1, aug31, "P", "", "", d(2010, 1, 1), "R",
         d(2021, 9, 20), true, 15, aug1, d(2021, 8, 30)},
        {"LCV04 retired after the period F", L4, aug1, aug31, "F", "", "", d(2010, 1, 1), "R",
         d(2021, 9, 20), true, 31, aug1, d(2021, 8, 30)},
        {"LCV04 retired on the 31st", L4, aug1, aug31, "F", "", "", d(2010, 1, 1), "R", aug31, true,
         30, aug1, d(2021, 8, 30)},
        {"LCV04 retired in July", L4, aug1, aug31, "F", "", "", 0, "R", d(2021, 7, 20), false, 31,
         aug1, d(2021, 8, 30)},
        {"LCV04 retired 20 Aug F", L4, aug1, aug31, "F", "", "", 0, "R", d(2021, 8, 20), true, 20,
         aug1, d(2021, 8, 20)},
        {"LCV04 retired 20 Aug FC", L4, d(2021, 8, 16), aug31, "FC", "", "", 0, "R", d(2021, 8, 20),
         true, 5, d(2021, 8, 16), d(2021, 8, 20)},
        {"LCV04 fortnight, month start", L4, d(2021, 8, 16), aug31, "F", "", "S", d(2021, 8, 5), "",
         0, true, 26, d(2021, 8, 5), d(2021, 8, 30)},
        {"LCV04 fortnight", L4, d(2021, 8, 16), aug31, "F", "", "", d(2021, 8, 5), "", 0, true, 16,
         d(2021, 8, 16), d(2021, 8, 30)},
        {"LCV04 February", L4, feb1, feb28, "F", "S", "", 0, "", 0, true, 30, feb1, feb28},
        {"LCV04 leap February", L4, d(2024, 2, 1), d(2024, 2, 29), "FC", "S", "", 0, "", 0, true,
         30, d(2024, 2, 1), d(2024, 2, 29)},
        {"LCV04 ManejFeb blank", L4, feb1, feb28, "F", "", "", 0, "", 0, true, 28, feb1, feb28},
        {"LCV04 to the 15th", L4, feb1, d(2021, 2, 15), "F", "S", "", 0, "", 0, true, 15, feb1,
         d(2021, 2, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These records are global and outlive the iteration, so every field that varies between
        // cases is assigned again, including the zero dates. Otherwise a retirement from one case
        // would leak into the next.
        GLO.F_INICIAL = c.from;
        GLO.F_FINAL = c.to;
        EMPV.F_ANTIGUEDAD = c.start;
        EMPV.ESTADO = c.estado;
        EMPV.F_RETIRO = c.retired;
        params({{"LCV:DiasPrd", c.rule}, {"LCV:RevAntMesC", c.revant}});
        // A new result for each case, so values left by the previous one cannot satisfy the
        // checks.
        DIASPRD_t s;
        const bool in = DIAS_PRD(s, c.rules, Text<4>("C"), Text<4>(c.feb), false, {});
        EXPECT_EQ(in, c.in);
        EXPECT_EQ(s.diasprd, c.days);
        EXPECT_EQ(s.FINI, c.fini) << date_dmy(s.FINI);
        EXPECT_EQ(s.FFIN, c.ffin) << date_dmy(s.FFIN);
    }
}

TEST_P(Steps, PeriodDaysWithoutDailyHoursCountNone) {
    // With no LCV:DiasPrd stored, the days are derived from the hours. Zero hours a day must then
    // give 0 days, while the call still returns true.
    TNM.HRS_DIA = 0;
    params({});
    DIASPRD_t s;
    EXPECT_TRUE(DIAS_PRD(s, DaysRules::LCV01, Text<4>("C"), Text<4>(""), false, {}));
    EXPECT_EQ(s.diasprd, 0);
}

TEST_P(Steps, FebruaryLinesAndTheCorrectionItself) {
    GLO.F_INICIAL = d(2021, 2, 1);
    GLO.F_FINAL = d(2021, 2, 28);
    FEBRERO_t f;
    // The result is the number of days to add: 30 - 28 = 2. A lower-case "s" works like "S", and
    // the trace shows it as it was passed.
    EXPECT_EQ(MANEJOFEBRERO(f, Text<4>("s"), GLO.F_FINAL, GLO.F_INICIAL, true), 2);
    EXPECT_EQ(trace_lines(), (std::vector<std::string>{
                                 " GLO:F_Final 28.02.2021 Mes# 2 LCV:ManejFeb s",
                                 "--manejofebrero  DayF$ 28 FechaFeb$ 28.02.2021 VAC:F_Sal_R "
                                 "00.00.0000 VAC:F_Reg_R 00.00.0000"}));
    // The start stays at 1 February, so this shows that a period ending in March gets no
    // correction even when it begins in February.
    GLO.F_FINAL = d(2021, 3, 31);
    EXPECT_EQ(MANEJOFEBRERO(f, Text<4>("S"), GLO.F_FINAL, GLO.F_INICIAL, true), 0);
    // The trace accumulates over calls: these two lines are the ones from the first call.
    EXPECT_EQ(trace_lines().size(), 2u);  // not a February period: no line
}

TEST_P(Steps, SalaryCapAgainstTheMonthlySalary) {
    // Hours of the month equal to the period's hours; an integral salary keeps 70 %.
    seed::fill_tnm("QUI", 30, 8, 240);
    // The relation matches VSY.REL_SALIN, so 30 % is taken off: 200 x (100 - 30) / 100 = 140. That
    // is above the cap of 130, so CONTINUA is 1.
    HSL.SALARIO = 200;
    VSY.PORC_SAL_INT = 30;
    VSY.REL_SALIN = "INT";
    EMPV.REL_LABORAL = "INT";
    TOPE_t t;
    TOPE_SALARIAL(t, 130, false, false);
    EXPECT_EQ(t.SalHoraMES, 140);
    EXPECT_EQ(t.CONTINUA, 1);
    TOPE_SALARIAL(t, 140, false, false);
    EXPECT_EQ(t.CONTINUA, 0);  // a cap equal to the salary stops

    EMPV.REL_LABORAL = "ORD";
    HSL.SALARIO = 0;  // the salary history has none: the employee's salary
    EMPV.SALARIO = 500;
    // The cap is one hundredth under the salary of 500, the closest case that still continues.
    TOPE_SALARIAL(t, 499.99, false, false);
    EXPECT_DOUBLE_EQ(t.SalHoraMES, 500);
    EXPECT_EQ(t.CONTINUA, 1);

    // Both relations are blank and therefore equal. A blank setting must still not make the
    // employee integral, or the salary would be cut by the 30 % configured above.
    VSY.REL_SALIN = "";  // no integral-salary relation configured
    EMPV.REL_LABORAL = "";
    EXPECT_FALSE(SALARIO_INTEGRAL());
    EXPECT_EQ(FACTOR_INTEGRAL(), 1);

    TNM.DIAS_P = 0;  // no monthly salary can be computed
    TOPE_SALARIAL(t, 100, false, false);
    EXPECT_EQ(t.SalHoraMES, 0);
    EXPECT_EQ(t.CONTINUA, 0);
    // The same uncomputable salary, but with the third argument true the step continues instead of
    // stopping.
    TOPE_SALARIAL(t, 100, true, false);
    EXPECT_EQ(t.CONTINUA, 1);
}

TEST_P(Steps, MinimumControlDifference) {
    seed::fill_tnm("QUI", 30, 8, 240);
    VSY.SAL_MIN_LEGA = 130;
    Text<4> rule = "C";
    double days = 30;
    // rule and days are handed over by address, so the assignments between the calls below change
    // what the next control sees. Each call starts from a new MINIMO_t holding only the base.
    auto control = [&](double base, double rate) {
        MINIMO_t m;
        m.w_sal = base;
        CTRLMIN(m, {.rate = rate,
                    .prorated = {"P", "FC", "C", "F", "D"},
                    .raise_on_D = true,
                    .diferencia = {"S"},
                    .DIASPRD = &rule,
                    .diasprd = &days});
        return m;
    };
    params({{"LCV:CtrolMin", "VSY"}, {"LCV:DiferMin", "S"}});
    // The minimum contribution is 130 x 4 % = 5.2 and the paid one is 100 x 4 % = 4, which leaves
    // 1.2 missing.
    MINIMO_t m = control(100, 4);
    EXPECT_EQ(m.VLRMINIMO, 130);
    EXPECT_DOUBLE_EQ(m.APORTE_MINIMO, 5.2);
    EXPECT_EQ(m.APORTE_PAGADO, 4);
    EXPECT_DOUBLE_EQ(m.DIFERENCIA, 1.2);

    // 150 x 4 % = 6 exceeds 5.2: the difference is 0, not negative, and the base is left as it
    // was.
    m = control(150, 4);  // above the minimum
    EXPECT_EQ(m.DIFERENCIA, 0);
    EXPECT_EQ(m.w_sal, 150);

    // Rule C is in the prorated list, so the minimum becomes 130 x 15 / 30 = 65, and a base of 100
    // now covers it.
    days = 15;  // prorated to half a month
    m = control(100, 4);
    EXPECT_EQ(m.VLRMINIMO, 65);
    EXPECT_EQ(m.DIFERENCIA, 0);

    // D is prorated too, and raise_on_D lifts the base from 50 to 65, so both contributions come
    // out equal.
    rule = "D";  // the base is raised to the minimum: nothing is missing
    m = control(50, 4);
    EXPECT_EQ(m.w_sal, 65);
    EXPECT_EQ(m.DIFERENCIA, 0);

    // params drops the earlier rows, so the first two have to be given again. 15 days is under the
    // 20 required, and the minimum is 0.
    params({{"LCV:CtrolMin", "VSY"}, {"LCV:DiferMin", "S"}, {"LCV:TopeDiasMin", "20"}});
    m = control(50, 4);  // too few days
    EXPECT_EQ(m.VLRMINIMO, 0);

    // Here the minimum comes from the parameter, which is in hundredths: 100000 gives 1000. days
    // is still 15, but a blank rule is not in the prorated list, so the amount is not halved. The
    // contributions are 100 and 60.
    params({{"LCV:CtrolMin", "VAR"}, {"LCV:VlrMinimo", "100000"}, {"LCV:DiferMin", "S"}});
    rule = "";
    m = control(600, 10);
    EXPECT_EQ(m.VLRMINIMO, 1000);
    EXPECT_EQ(m.APORTE_MINIMO, 100);
    EXPECT_EQ(m.APORTE_PAGADO, 60);
    EXPECT_EQ(m.DIFERENCIA, 40);

    params({{"LCV:CtrolMin", ""}});
    m = control(50, 4);  // off
    EXPECT_EQ(m.VLRMINIMO, 0);
    EXPECT_EQ(m.DIFERENCIA, 0);
}

// The stored text is divided by 10 to the power pow10: 250 / 10^4 = 0.025 and 150000 / 10^5 = 1.5.
// Missing, zero, negative or non-numeric text falls back to 1, which leaves amounts unchanged.
TEST_P(Steps, ConceptFactor) {
    struct Case {
        const char* text;
        int pow10;
        double factor;
    } cases[] = {{"", 4, 1},      {"0", 4, 1},        {"-5", 4, 1}, {"250", 4, 0.025},
                 {"10000", 4, 1}, {"150000", 5, 1.5}, {"abc", 4, 1}};
    for (const auto& c : cases) {
        params({{"LCV:factor", c.text}});
        EXPECT_EQ(FACTOR_CONCEPTO(c.pow10), c.factor) << c.text;
        // The factor is also left in the current concept's global record, not just returned.
        EXPECT_EQ(GLO.TAB_C.cur.FACTOR, c.factor);
    }
}

TEST_P(Steps, SelfLiquidationSumsTheMonthsOfTheSpan) {
    auto ama = [](const char* emp_ss, const char* ano, const char* mes, double ibc, double dias,
                  double aporte, const char* ct) {
        AMA.clear();
        AMA.DOCTO_IDENT = "77";
        AMA.EMP_SS = emp_ss;
        AMA.SUCURSAL = "S1";
        AMA.SERVICIO = "SA";
        AMA.ANO = ano;
        AMA.MES = mes;
        AMA.IBC = ibc;
        AMA.DIAS_COT = dias;
        AMA.APORTE = aporte;
        AMA.CODIGO_CT = ct;
        seed::add(AMA);
    };
    ama("E1", "2021", "06", 600, 30, 60, "A");
    // As text, "7" sorts after "08", so this July row comes after August's. Months must be
    // compared as numbers, and reading must not stop at the first month past the span.
    ama("E1", "2021", "7", 700, 30, 70, "B");  // a month stored with one digit (read last)
    ama("E2", "2021", "07", 50, 5, 5, "C");
    ama("E1", "2021", "08", 800, 30, 80, "D");
    AMA_SUMAS_t s;
    // With no ESE record the document and service select the rows, so both employers' July rows
    // count: 700 + 50 = 750. CODIGO_CT is that of the last matching row read, "B".
    SUMA_AMA(s, d(2021, 7, 1), d(2021, 7, 30), nullptr, "77", "SA", true, false);
    EXPECT_EQ(s.IBC, 750);
    EXPECT_EQ(s.DIAS, 35);
    EXPECT_EQ(s.APORTE, 75);
    EXPECT_EQ(s.CODIGO_CT, "B");

    ESE_t ese;
    ese.DOCTO_IDENT = "77";
    ese.EMP_SS = "E1";
    ese.SUCURSAL = "S1";
    ese.SERVICIO = "SA";
    std::string shown;
    // The blank document and service are taken from ese, whose employer also leaves out E2: 600 +
    // 700 = 1300. s is reused, so this also shows that the sums restart instead of adding to 750.
    SUMA_AMA(s, d(2021, 6, 1), d(2021, 7, 30), &ese, "", "", false, false,
             [&](const std::string& q) { shown = q; });
    EXPECT_EQ(s.IBC, 1300);
    // The query has no condition on year or month: the span is applied to the rows after they are
    // read.
    EXPECT_EQ(shown,
              " SELECT * FROM AMA  WHERE  AMA.DOCTO_IDENT = '77' AND  AMA.EMP_SS = 'E1' AND  "
              "AMA.SUCURSAL = 'S1' AND  AMA.SERVICIO = 'SA' ORDER BY AMA.ANO,AMA.MES");

    // A span that starts after it ends (an employee who started later) takes nothing.
    SUMA_AMA(s, d(2021, 8, 10), d(2021, 7, 30), nullptr, "77", "SA", false, false);
    // s held 1300 from the call before, so 0 proves that an empty span clears the sums.
    EXPECT_EQ(s.IBC, 0);
}

// Parameterised tests need an instantiation to run; this one supplies the backends.
LIQCNV_ON_BOTH_BACKENDS(Steps);

}  // namespace

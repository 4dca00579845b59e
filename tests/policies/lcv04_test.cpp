// LCV04 social-security contributions, called the way the concept loop calls it, on a real
// database: each case is checked on the MLC rows written, the concept's row (value, base, rate)
// and the adjustment row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int day) {
    return make_date(y, m, day);
}

using Params = std::map<std::string, std::string>;

// The row of a concept: value, base and rate.
struct Row {
    // The rate comes from MLC.MLQPRO_BASE and is a percentage: 8.5 there means 8.5 % of the base,
    // so a base of 1,000 gives a value of 85.
    double valor = 0, base = 0, tasa = 0;
};

// Each case sets the global record buffers (EMPV, HSL, VSY, TNM, GLO), replaces the concept's
// parameters, calls LCV04 and reads back the MLC rows. The buffers are shared by all cases of one
// test and nothing resets them between cases, so a case that depends on a salary, a hire date or a
// span has to set it again. Parameters and the rows of FIJO and AJ01 are the part that fresh()
// renews.
class Lcv04 : public test::PolicyTest {
  protected:
    // The base fixture goes first because it prepares the database the seeds below write to. A
    // skip raised there only returns from that function, so IsSkipped() has to be asked before
    // going on.
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        GLO.DRIVERPEGAR = "||";
        GLO.TAB_C.cur.POLITICA = "LCV04";
        GLO.TAB_C.rows[0] = GLO.TAB_C.cur;
        // This is the key that ties the employee to the entity and self-liquidation rows: ese()
        // and ama() write the same document "77" by default.
        EMP.DOCTO_IDENT = "77";
        // Hired years before the periods used here, so that the start date cuts no days unless a
        // case moves it into the period.
        EMPV.F_ANTIGUEDAD = d(2015, 1, 1);
        // A month of 30 days of 8 hours: the monthly salary of the "SM" base is HSL.SALARIO.
        seed::fill_tnm("Q30", 30, 8, 240);
        // With the buffer blank there is no legal minimum and no integral-salary relation. Tests
        // that need either set SAL_MIN_LEGA, REL_SALIN and PORC_SAL_INT themselves.
        VSY.clear();

        // The employee's entities: two for health ("SA", the lowest entity code wins), one for
        // occupational risk rated by work-centre class ("RP", class CT5) and one such service
        // without a class ("RN").
        ese("B2", "SA", "");
        // Added after B2 on purpose: a choice by order of insertion would give B2, so finding A1
        // shows that the entity code decides.
        ese("A1", "SA", "");
        ese("A1", "RP", "CT5");
        ese("A1", "RN", "");
        // SER.APORTE is per mille: 85 is 8.5 %. With IND_CT 1 the rate is taken from the work
        // centre's class instead, which is why RP can hold 0 here and why RN, whose entity row has
        // no class, ends with rate 0 despite its 30.
        ser("SA", 85, 0);
        ser("RP", 0, 1);
        ser("RN", 30, 1);
        // No entity row is seeded for XX, so that it stands for a service that exists but that the
        // employee does not have.
        ser("XX", 20, 0);
        CTR.clear();
        CTR.CODIGO_CT = "CT5";
        // Per mille as well: class CT5 contributes 0.522 %, or 5.22 on a base of 1,000.
        CTR.APORTE = 5.22;
        seed::add(CTR);

        // The adjustment row is written under a concept of its own, which therefore needs its own
        // payroll concept and its own rounding parameter. fresh() deletes only FIJO's parameters,
        // so this setting lasts for the whole test.
        seed::cptv("C1", "AJ01", "P950", "Ajuste");
        param("Redondeo", "N", "AJ01");
    }

    void ese(const char* emp_ss, const char* servicio, const char* ct, const char* docto = "77") {
        ESE.clear();
        ESE.DOCTO_IDENT = docto;
        ESE.EMP_SS = emp_ss;
        ESE.SUCURSAL = "S1";
        ESE.SERVICIO = servicio;
        ESE.CODIGO_CT = ct;
        seed::add(ESE);
    }
    void ser(const char* servicio, double aporte, uint8_t ind_ct) {
        SER.clear();
        SER.SERVICIO = servicio;
        SER.APORTE = aporte;
        SER.IND_CT = ind_ct;
        seed::add(SER);
    }
    // A self-liquidation row of entity A1 (or another) of the employee.
    void ama(const char* ano, const char* mes, double ibc, double dias, double aporte,
             const char* servicio = "SA", const char* emp_ss = "A1", const char* ct = "") {
        // Every field is set again after the clear, so nothing of an earlier row is carried into
        // this one. IBC with DIAS_COT serves the cases that take their base from the return,
        // APORTE those that compare what was paid, and CODIGO_CT those that find the work-centre
        // class without an entity row.
        AMA.clear();
        AMA.DOCTO_IDENT = "77";
        AMA.EMP_SS = emp_ss;
        AMA.SUCURSAL = "S1";
        AMA.SERVICIO = servicio;
        AMA.ANO = ano;
        AMA.MES = mes;
        AMA.IBC = ibc;
        AMA.DIAS_COT = dias;
        AMA.APORTE = aporte;
        AMA.CODIGO_CT = ct;
        seed::add(AMA);
    }

    // The parameters of a plain case: health at 10 % on the monthly salary, no cap.
    static Params plain() {
        // LCV:FactorSS is in thousandths of a percent: 10000 is 10 %. LCV:TipoSal "X" switches the
        // salary cap off, and LCV:TPBASE "SM" makes the base HSL.SALARIO whatever the grouping
        // adds up to, so a salary of 1,000 gives 100.
        return {{"LCV:EssSrv", "SA"},     {"LCV:FactorSS", "10000"}, {"LCV:TipoSal", "X"},
                {"LCV:BuscarAMA", "AGR"}, {"LCV:AgrupCptAC", "GS"},  {"LCV:TPBASE", "SM"}};
    }
    // A fresh call: none of the policy's rows, the concept's parameters replaced (a blank value
    // is not set). Rows seeded as billed earlier stay.
    void fresh(const Params& p) {
        // Several cases run inside one test. A row left by the case before would be counted by
        // row() as a second one for the same code.
        db::exec("DELETE FROM MLC WHERE CPTCNV IN ('FIJO', 'AJ01')");
        db::exec("DELETE FROM VARCPTV WHERE CPTCNV = 'FIJO'");
        // Has to follow the delete, which removed it too. Without this "N" the value is rounded to
        // whole pesos and results such as 0.85 or 5.22 could not be checked.
        param("Redondeo", "N");
        // Skipping blanks is what lets a case take a parameter away: with(plain(),
        // {{"LCV:FactorSS", ""}}) leaves FactorSS absent, and the service's own rate applies.
        for (auto& [k, v] : p)
            if (!v.empty()) param(k.c_str(), v.c_str());
        // Reported novelties and preset amounts would otherwise reach the next case, since the
        // policy adds its contribution to the value it finds: 70 preset and 100 calculated give
        // 170. For the same reason tests call preset() and report() after fresh(), not before it.
        GLO.TAB_N.free();
        GLO.W_VLR_LIQ = GLO.W_HRS_LIQ = 0;
        // The base and the rate of a row are read from these two globals' columns, so both start
        // at zero and a case cannot pass on the figures of the previous one.
        MODULE.BASELIQ = 0;
        GLO.MLQPRO_BASE = 0;
    }
    static Params with(Params p, const Params& more) {
        // Entries of `more` replace those of the same name and the rest are kept. `p` is a copy,
        // so a constant set shared by many cases stays as it was.
        for (auto& [k, v] : more) p[k] = v;
        return p;
    }

    // The rows written for a code (the concept's "FIJO" or the adjustment's "AJ01").
    std::optional<Row> row(const char* code) {
        std::optional<Row> r;
        for (const MLC_t& m : rows())
            if (m.CPTCNV == code) {
                // Not an ASSERT, because the function returns a value. The test is marked as
                // failed and the last row found is returned.
                EXPECT_FALSE(r.has_value()) << "two rows for " << code;
                r = Row{m.VALOR, m.BASELIQ, m.MLQPRO_BASE};
            }
        return r;
    }
    // Runs LCV04 on fresh parameters and expects the concept's row (nullopt: none).
    void expect(const Params& p, std::optional<double> valor, std::optional<double> base = {},
                std::optional<double> tasa = {}) {
        // Parameters are replaced here, so anything a case needs in the buffers (salary, dates,
        // working day) must be set before the call, while a preset or a novelty needs fresh() and
        // LCV04() called separately.
        fresh(p);
        LCV04();
        std::optional<Row> r = row("FIJO");
        // A failed ASSERT leaves only this helper: the caller's loop goes on with its remaining
        // cases, each named by its SCOPED_TRACE.
        ASSERT_EQ(r.has_value(), valor.has_value()) << (r ? num(r->valor) : "no row");
        if (!r) return;
        EXPECT_NEAR(r->valor, *valor, 1e-9);
        // Base and rate are compared only when the case gives them, so an omitted one says nothing
        // about the row's column.
        if (base) {
            EXPECT_NEAR(r->base, *base, 1e-9);
        }
        if (tasa) {
            EXPECT_NEAR(r->tasa, *tasa, 1e-12);
        }
    }
};

using V = std::optional<double>;
const V none = std::nullopt;

TEST_P(Lcv04, RateOfTheConceptOfTheServiceAndOfTheWorkCentre) {
    HSL.SALARIO = 1000;
    // Only the last case reads this row: with LCV:SoloAma the class CT5 comes from it, and with a
    // blank LCV:BuscarAMA so does the base. Its IBC equals the salary, which lets all cases share
    // the expected base of 1,000.
    ama("2024", "03", 1000, 30, 0, "RP", "A1", "CT5");
    struct Case {
        const char* what;
        Params p;
        V valor, tasa;
    };
    // The rates add up in the same unit. "Added to the work-centre rate" is 500 / 1000 = 0.5 %
    // plus 5.22 per mille = 0.522 %, together 1.022 %, or 10.22 on 1,000. Without LCV:PorEssAdc
    // the concept's rate replaces the service's and is not added to it.
    const Case cases[] = {
        {"8500 is 8.5 %", {{"LCV:FactorSS", "8500"}}, 85, 8.5},
        {"85 is 0.085 %", {{"LCV:FactorSS", "85"}}, 0.85, 0.085},
        {"the concept's rate wins over the service's", {{"LCV:FactorSS", "3000"}}, 30, 3},
        {"blank: the service's 85 per mille", {{"LCV:FactorSS", ""}}, 85, 8.5},
        {"added to the work-centre rate",
         {{"LCV:FactorSS", "500"}, {"LCV:PorEssAdc", "S"}, {"LCV:EssSrv", "RP"}},
         10.22,
         1.022},
        {"work-centre service without class: rate 0 ends",
         {{"LCV:FactorSS", ""}, {"LCV:EssSrv", "RN"}},
         none,
         none},
        {"no entity row for the service ends", {{"LCV:EssSrv", "XX"}}, none, none},
        {"tolerated with PorEssAdc, service rate added",
         {{"LCV:EssSrv", "XX"}, {"LCV:PorEssAdc", "s"}, {"LCV:FactorSS", ""}},
         20,
         2},
        {"only the return: the class comes from its rows",
         {{"LCV:SoloAma", "S"}, {"LCV:EssSrv", "RP"}, {"LCV:FactorSS", ""}, {"LCV:BuscarAMA", ""}},
         5.22,
         0.522},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The base of 1,000 is passed for the cases without a row too; expect() returns before
        // comparing it.
        expect(with(plain(), c.p), c.valor, 1000, c.tasa);
    }
}

TEST_P(Lcv04, TwoEntityRowsTakeTheLowestEntity) {
    ama("2024", "03", 1000, 30, 0, "SA", "A1");
    ama("2024", "03", 5000, 30, 0, "SA", "B2");
    // The blank LCV:BuscarAMA takes the declared base, which differs by entity: A1's 1,000 gives
    // 100, while B2's 5,000 would give 500 and both together 600.
    expect(with(plain(), {{"LCV:BuscarAMA", ""}, {"LCV:Debug", "1"}}), 100, 1000);
    EXPECT_TRUE(traced(" SERVICIO SA LCV:EssSrv SA EMPRESA A1 encont# 1 TBC:PorEssAdc "));
}

// The cap works as a floor for being liquidated: only a salary strictly above it contributes, and
// one equal to it does not. Whoever passes contributes on the whole salary, not on the part above
// the cap.
TEST_P(Lcv04, SalaryCapInMinimumSalariesOrAsAnAmount) {
    // Ten minimum salaries of 1,160,000.25, truncated: 11,600,002.
    VSY.SAL_MIN_LEGA = 1160000.25;
    struct Case {
        const char* what;
        Params p;
        double salario;
        bool liquidated;
    };
    // A blank LCV:TipoSal is read as "SM" and a missing LCV:TopeSal as "VSY", so this cap is a
    // number of legal minimum salaries.
    const Params ten = {{"LCV:TipoSal", ""}, {"LCV:Tope", "10"}};
    // The case of 2,000 minimum salaries has a cap of 2,320,000,500, more than a signed 32-bit
    // integer holds (2,147,483,647). The salary of 2,200,000,000 is below it and must stay out; a
    // cap that wrapped to a negative number would let it in.
    const Case cases[] = {
        {"equal to the cap", ten, 11600002, false},
        {"a cent above", ten, 11600002.01, true},
        {"below", ten, 1000, false},
        {"2,000 minimum salaries, past a LONG",
         {{"LCV:TipoSal", ""}, {"LCV:Tope", "2000"}},
         2200000000.0,
         false},
        {"no cap", {{"LCV:TipoSal", ""}}, 1000, true},
        {"cap 0", {{"LCV:TipoSal", "sm"}, {"LCV:Tope", "0"}}, 1000, true},
        {"another salary kind: no cap", {{"LCV:TipoSal", "X"}, {"LCV:Tope", "10"}}, 1000, true},
        {"an amount, equal",
         {{"LCV:TipoSal", ""}, {"LCV:TopeSal", "VAL"}, {"LCV:Tope", "5000"}},
         5000,
         false},
        {"an amount, above",
         {{"LCV:TipoSal", ""}, {"LCV:TopeSal", "VAL"}, {"LCV:Tope", "5000"}},
         5000.01,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSL.SALARIO = c.salario;
        // At 10 % the contribution is a tenth of the salary.
        expect(with(plain(), c.p), c.liquidated ? V(c.salario / 10) : none);
    }

    // An integral salary is compared on its salary share (70 %).
    VSY.REL_SALIN = "INT";
    // 30 is the percentage left out, so 70 % is compared: 7,143 × 0.7 = 5,000.10 passes the cap of
    // 5,000 and 7,142 × 0.7 = 4,999.40 does not. The reduction serves the comparison only; without
    // LCV:FactPrest the contribution is still on the full 7,143, hence 714.3.
    VSY.PORC_SAL_INT = 30;
    EMPV.REL_LABORAL = "INT";
    const Params amount =
        with(plain(), {{"LCV:TipoSal", ""}, {"LCV:TopeSal", "VAL"}, {"LCV:Tope", "5000"}});
    HSL.SALARIO = 7143;  // 5,000.10
    expect(amount, 714.3);
    HSL.SALARIO = 7142;  // 4,999.40
    expect(amount, none);

    // A payroll type without days gives no salary to compare: the employee passes.
    EMPV.REL_LABORAL = "";
    TNM.DIAS_P = 0;
    // The base comes from the return in this case, so the expected 100 does not depend on a
    // payroll type that now has no days.
    ama("2024", "03", 1000, 30, 0);
    expect(with(amount, {{"LCV:BuscarAMA", ""}}), 100);
}

TEST_P(Lcv04, PartTimeControlAndServiceGate) {
    HSL.SALARIO = 1000;
    struct Case {
        const char* ctrol;
        const char* liq;
        const char* jornada;
        bool liquidated;
    };
    // With control "S", "N" leaves out the part-time employees (JORNADA "P") and "S" takes only
    // them. The letters are compared as written: a lower-case "s" or "n", or another letter such
    // as "X", filters nothing and the "P" employee is liquidated.
    const Case cases[] = {
        {"S", "N", "P", false}, {"S", "N", "C", true}, {"S", "S", "C", false},
        {"S", "S", "P", true},  {"S", "X", "P", true}, {"s", "N", "P", true},
        {"S", "n", "P", true},  {"", "N", "P", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ctrol) + "/" + c.liq + "/" + c.jornada);
        EMPV.JORNADA = c.jornada;
        expect(with(plain(), {{"LCV:CtrolParc", c.ctrol}, {"LCV:LiqParc", c.liq}}),
               c.liquidated ? V(100) : none);
    }

    // No service: not liquidated, and no line after the cap's.
    EMPV.JORNADA = "J8";
    // Debug is on so that the missing trace line proves something: the policy stopped before the
    // service stage and was not just silent.
    expect(with(plain(), {{"LCV:EssSrv", ""}, {"LCV:Debug", "1"}}), none);
    EXPECT_FALSE(traced(" LCV:EssSrv "));
}

// Covers what decides whether the calculation runs at all, and that the value found on entry
// survives when it does not.
TEST_P(Lcv04, EntryPresetNpagAndPeriodCondition) {
    HSL.SALARIO = 1000;
    // "S" ends the calculation; the preset is still written.
    fresh(with(plain(), {{"LCV:Npag", "S"}, {"LCV:Debug", "1"}}));
    // Comes after fresh(), which sets the value and hours to zero.
    preset(70, 3);
    LCV04();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].VALOR, 70);
    EXPECT_EQ(r[0].HORAS, 3);
    EXPECT_TRUE(traced(" Concepto no Liquidado  por S"));
    EXPECT_TRUE(traced(" glo:w_Vlr_Liq 70"));

    // A lower-case "s" goes on: the preset plus the contribution.
    fresh(with(plain(), {{"LCV:Npag", "s"}}));
    // "s" is not "S": the calculation goes on and its 100 is added to the 70 already there.
    preset(70, 3);
    LCV04();
    EXPECT_EQ(row("FIJO")->valor, 170);

    // A reported novelty skips the calculation.
    fresh(plain());
    // The row keeps the reported 50; had the calculation run as well, its 100 would show in the
    // value.
    report(50, 2);
    LCV04();
    EXPECT_EQ(row("FIJO")->valor, 50);

    // Period condition 3 not set in the period: not liquidated.
    expect(with(plain(), {{"LCV:N_Con_Per", "3"}}), none);
    // The condition is set in the buffer and in the stored row alike, so the result is the same
    // whether the period is read again or not.
    CPV.CONDPER3 = "X";
    db::exec("UPDATE CPV SET CONDPER3 = 'X'");
    expect(with(plain(), {{"LCV:N_Con_Per", "3"}}), 100);
}

// Days counted reach the row through the minimum, prorated to them: with a minimum of 3,000 for
// 30 days, 100 a day, a base of 1,000 and 10 %, the difference billed is 10 × days - 100 and the
// row's base is the prorated minimum.
TEST_P(Lcv04, FebruaryAndCommercialCalendarDays) {
    HSL.SALARIO = 1000;
    // LCV:DiferMin "S" computes the difference against the minimum and LCV:Diferencia "S" bills
    // that alone. LCV:VlrMinimo is in hundredths: 300000 is 3,000. For 28 days the minimum is
    // 2,800, its contribution 280, less the 100 on the salary: 180 billed on a base of 2,800.
    const Params min = with(plain(), {{"LCV:CtrolMin", "VAR"},
                                      {"LCV:VlrMinimo", "300000"},
                                      {"LCV:DiferMin", "S"},
                                      {"LCV:Diferencia", "S"},
                                      {"LCV:DiasPrd", "FC"},
                                      {"LCV:ManejFeb", "S"}});
    // A date of 0 means not set: `start` then falls back to 2015 and `retired` leaves the employee
    // active. `days` without a value means that no row is expected.
    struct Case {
        const char* what;
        Date from, to;
        Params p;
        Date start;
        Date retired;
        V days;
    };
    const Date feb1 = d(2021, 2, 1), feb28 = d(2021, 2, 28);
    const Date aug1 = d(2021, 8, 1), aug31 = d(2021, 8, 31);
    // On the commercial calendar a month ends on day 30: from 10 August it counts 21 days, and
    // starting on the 31st leaves none. February gains the days missing to 30 only when the
    // employee is there to its end, so retiring on the 15th counts 15 and on the 28th counts 30.
    const Case cases[] = {
        {"February with its two days", feb1, feb28, {}, 0, 0, 30},
        {"February as it is", feb1, feb28, {{"LCV:ManejFeb", ""}}, 0, 0, 28},
        {"leap February with its day", d(2024, 2, 1), d(2024, 2, 29), {}, 0, 0, 30},
        {"retired on the 15th: no February days", feb1, feb28, {}, 0, d(2021, 2, 15), 15},
        {"retired on the 28th", feb1, feb28, {}, 0, feb28, 30},
        {"a period to the 15th", feb1, d(2021, 2, 15), {}, 0, 0, 15},
        {"started on 10 August, 31st not counted", aug1, aug31, {}, d(2021, 8, 10), 0, 21},
        {"the same on the calendar",
         aug1,
         aug31,
         {{"LCV:TpCalendario", "N"}},
         d(2021, 8, 10),
         0,
         22},
        {"the payroll type's days", aug1, aug31, {{"LCV:DiasPrd", "P"}}, 0, 0, 30},
        {"from the hours", aug1, aug31, {{"LCV:DiasPrd", "C"}}, 0, 0, 30},
        {"started on the 31st", aug1, aug31, {}, aug31, 0, none},
        {"retired in July", aug1, aug31, {}, 0, d(2021, 7, 20), none},
        // Not the 51 days to the retirement date: September's are billed in September.
        {"retired in September", aug1, aug31, {{"LCV:DiasPrd", "P"}}, 0, d(2021, 9, 20), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLO.F_INICIAL = c.from;
        GLO.F_FINAL = c.to;
        // Start, state and retirement date are written for every case, also when unset, because
        // the buffer still holds those of the case before.
        EMPV.F_ANTIGUEDAD = c.start ? c.start : d(2015, 1, 1);
        EMPV.ESTADO = c.retired ? "R" : "";
        EMPV.F_RETIRO = c.retired;
        if (c.days)
            expect(with(min, c.p), 10 * *c.days - 100, 100 * *c.days);
        else
            expect(with(min, c.p), none);
    }

    // "F" does not prorate the minimum, whatever the days.
    GLO.F_INICIAL = aug1;
    GLO.F_FINAL = aug31;
    EMPV.ESTADO = "";
    EMPV.F_RETIRO = 0;
    EMPV.F_ANTIGUEDAD = d(2021, 8, 10);
    // The full minimum applies: 300 less 100 is 200 on 3,000. Prorated to the 21 days from 10
    // August it would be 110 on 2,100.
    expect(with(min, {{"LCV:DiasPrd", "F"}}), 200, 3000);
}

TEST_P(Lcv04, SelfLiquidationOfTheMonthOrOfTheMonthBefore) {
    // Each month declares a different base, so the value tells which month was read: 120 is
    // December, 200 February and 300 March. January's 1,100 is the answer of no case and would
    // show up as 110.
    ama("2020", "12", 1200, 30, 0);
    ama("2021", "01", 1100, 30, 0);
    ama("2021", "2", 2000, 28, 0);  // a month stored with one digit
    ama("2021", "03", 3000, 30, 0);
    // LCV:SinBasico "S" stops the fallback to the basic salary. Without it, an employee with no
    // usable return would still get a contribution, and the last case could not expect none.
    const Params declared = with(plain(), {{"LCV:BuscarAMA", ""}, {"LCV:SinBasico", "S"}});
    struct Case {
        const char* what;
        Date from, to;
        const char* tipomes;
        Date start;
        V valor;
    };
    // The month before is taken across the year end: January 2021 reads December 2020. An employee
    // who started on 5 March was not yet there in February, so nothing is billed for it even
    // though a February row exists.
    const Case cases[] = {
        {"March, the month before: February", d(2021, 3, 1), d(2021, 3, 31), "A", 0, 200},
        {"March itself", d(2021, 3, 1), d(2021, 3, 31), "", 0, 300},
        {"March, second fortnight", d(2021, 3, 16), d(2021, 3, 31), "", 0, 300},
        {"January, the month before: December", d(2021, 1, 1), d(2021, 1, 31), "a", 0, 120},
        {"started after the month before", d(2021, 3, 1), d(2021, 3, 31), "A", d(2021, 3, 5), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLO.F_INICIAL = c.from;
        GLO.F_FINAL = c.to;
        EMPV.F_ANTIGUEDAD = c.start ? c.start : d(2015, 1, 1);
        // At 10 % the base is ten times the value. The 0 given when there is no value is not
        // compared.
        expect(with(declared, {{"LCV:TipoMes", c.tipomes}}), c.valor, c.valor ? *c.valor * 10 : 0);
    }
}

TEST_P(Lcv04, BaseBySource) {
    // Salary 2,000,000 a month, 2,000,000 / 240 an hour.
    seed::cpr("QUI", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    // Hours and value differ, 16 against 800, so the base shows which of the two was summed.
    seed::mlq("E1", "2024", "03", "01", "P600", 16, 800);
    seed::cad("GM", "P600", "+", 100);
    // P601 has no movements, which gives a grouping that exists but adds up to zero.
    seed::cad("GZ", "P601", "+", 100);
    seed::cad("GC", "P500", "+", 100);
    // Stays through every fresh() call, which deletes only rows of FIJO and AJ01. LCV:TPBASE "C"
    // takes the base from rows like this one instead of from the payroll movements.
    seed::mlc("M1", "C1", "E1", "2024", "03", "01", "P500", 700, 0);
    // 3,000 over 30 days is 100 a day. The case that combines it with the grouping turns 16 hours
    // into 2 days of 8 and gets a base of 200.
    ama("2024", "03", 3000, 30, 0);
    const Params agr = {{"LCV:EssSrv", "SA"},
                        {"LCV:FactorSS", "10000"},
                        {"LCV:TipoSal", "X"},
                        {"LCV:BuscarAMA", "agr"}};
    struct Case {
        const char* what;
        Params p;
        V base;
    };
    // The order of the sources shows here: the grouping or the return is tried first, and a base
    // of zero falls back to the basic salary unless LCV:SinBasico is "S" or "s". The hourly salary
    // is 2,000,000 / 240, about 8,333.33.
    const Case cases[] = {
        {"billed earlier to the convenio", {{"LCV:AgrupCptAC", "GC"}, {"LCV:TPBASE", "C"}}, 700},
        {"payroll value", {{"LCV:AgrupCptAC", "GM"}}, 800},
        {"payroll hours", {{"LCV:AgrupCptAC", "GM"}, {"LCV:TPBASE", "SH"}}, 16},
        {"monthly salary", {{"LCV:AgrupCptAC", "GM"}, {"LCV:TPBASE", "SM"}}, 2000000},
        {"hourly salary", {{"LCV:AgrupCptAC", "GM"}, {"LCV:TPBASE", "h"}}, 2000000.0 / 240},
        {"the return per day for the grouping's days",
         {{"LCV:BuscarAMA", "AMA"}, {"LCV:AgrupCptAC", "GM"}, {"LCV:TPBASE", "SH"}},
         100 * 16 / 8},
        {"a grouping without hours: no base, then the basic salary",
         {{"LCV:BuscarAMA", "AMA"}, {"LCV:AgrupCptAC", "GZ"}, {"LCV:TPBASE", "SH"}},
         2000000},
        {"the same without the basic salary",
         {{"LCV:BuscarAMA", "AMA"},
          {"LCV:AgrupCptAC", "GZ"},
          {"LCV:TPBASE", "SH"},
          {"LCV:SinBasico", "S"}},
         none},
        {"blank source: the declared base", {{"LCV:BuscarAMA", ""}}, 3000},
        {"no grouping: the basic salary for the hours counted", {}, 2000000},
        {"no grouping, no basic salary", {{"LCV:SinBasico", "s"}}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect(with(agr, c.p), c.base ? V(*c.base / 10) : none, c.base);
    }
    // The basic salary counts the hours of the days counted: started on 21 March, 10 days.
    EMPV.F_ANTIGUEDAD = d(2024, 3, 21);
    // From the 21st to the 30th are 10 days of 8 hours: 80 hours at 2,000,000 / 240 make a base of
    // about 666,666.67, of which 10 % is billed.
    expect(with(agr, {{"LCV:DiasPrd", "F"}}), 2000000.0 / 240 * 80 / 10);
}

// Minimum 1,000 ("LCV:VlrMinimo" in hundredths), base 600, 10 %: 100 on the minimum, 60 paid,
// 40 missing.
TEST_P(Lcv04, MinimumControl) {
    seed::cpr("QUI", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::cad("GO", "P700", "+", 100);
    seed::cad("GP", "P701", "+", 100);
    // GO adds 500 and GP 300 to the base of 600. The first reaches 1,100, over the minimum of
    // 1,000; the second only 900, still below it.
    seed::mlq("E1", "2024", "03", "01", "P700", 0, 500);
    seed::mlq("E1", "2024", "03", "01", "P701", 0, 300);
    // Equal to the amount in LCV:VlrMinimo, so the case that takes the legal minimum must give the
    // same 100 on 1,000.
    VSY.SAL_MIN_LEGA = 1000;
    const Params var = with(plain(), {{"LCV:CtrolMin", "VAR"}, {"LCV:VlrMinimo", "100000"}});
    struct Case {
        const char* what;
        double salario;
        Params p;
        V valor, base;
    };
    // The other grouping counts for good only below the minimum. With GO the base passes it, no
    // difference arises and the contribution stays 60 on 600. With GP the contribution is 10 % of
    // 900 = 90, plus the 10 missing to 100. When there is no difference, Diferencia "S" has
    // nothing to bill and writes no row.
    const Case cases[] = {
        {"M: contribution and difference",
         600,
         {{"LCV:DiferMin", "S"}, {"LCV:Diferencia", "M"}},
         100,
         1000},
        {"C as M", 600, {{"LCV:DiferMin", "c"}, {"LCV:Diferencia", "C"}}, 100, 1000},
        {"S: the difference only", 600, {{"LCV:DiferMin", "S"}, {"LCV:Diferencia", "S"}}, 40, 1000},
        {"blank: the difference, the base kept", 600, {{"LCV:DiferMin", "S"}}, 40, 600},
        {"no difference computed, M", 600, {{"LCV:Diferencia", "M"}}, 60, 600},
        {"no difference computed, S", 600, {{"LCV:Diferencia", "S"}}, none, none},
        {"above the minimum, M", 1200, {{"LCV:DiferMin", "S"}, {"LCV:Diferencia", "M"}}, 120, 1200},
        {"above the minimum, S",
         1200,
         {{"LCV:DiferMin", "S"}, {"LCV:Diferencia", "S"}},
         none,
         none},
        {"no control", 600, {{"LCV:CtrolMin", ""}, {"LCV:DiferMin", "S"}}, 60, 600},
        {"the legal minimum",
         600,
         {{"LCV:CtrolMin", "vsy"}, {"LCV:DiferMin", "S"}, {"LCV:Diferencia", "M"}},
         100,
         1000},
        {"another grouping lifts the base over the minimum",
         600,
         {{"LCV:DiferMin", "S"},
          {"LCV:Diferencia", "M"},
          {"LCV:OtraBASE", "S"},
          {"LCV:AgrupOtrCptAC", "GO"}},
         60,
         600},
        {"another grouping, still below: its value stays in the base",
         600,
         {{"LCV:DiferMin", "S"},
          {"LCV:Diferencia", "M"},
          {"LCV:OtraBASE", "S"},
          {"LCV:AgrupOtrCptAC", "GP"}},
         90 + 10,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSL.SALARIO = c.salario;
        // The rate stays 10 in every case, also where only the difference is billed and value
        // divided by base would not give it.
        expect(with(var, c.p), c.valor, c.base, 10);
    }

    // Without a grouping base the other grouping is summed over no span: nothing is added.
    HSL.SALARIO = 0;
    ama("2024", "03", 600, 30, 0);
    // The 40 is 100 on the minimum less 60 on the declared 600. Had GO's 500 been added, the base
    // would be 1,100 and no difference would be left.
    expect(with(var, {{"LCV:BuscarAMA", ""},
                      {"LCV:DiferMin", "S"},
                      {"LCV:Diferencia", "S"},
                      {"LCV:OtraBASE", "S"},
                      {"LCV:AgrupOtrCptAC", "GO"}}),
           40, 1000);

    // Too few days for the minimum: started on 21 March, 10 days against 15.
    HSL.SALARIO = 600;
    EMPV.F_ANTIGUEDAD = d(2024, 3, 21);
    // LCV:TopeDiasMin 15 is more than the 10 days counted, so the minimum control does not apply
    // and the plain 60 on 600 remains. Without that limit the result would be 100 on 1,000.
    expect(with(var, {{"LCV:DiferMin", "S"},
                      {"LCV:Diferencia", "M"},
                      {"LCV:TopeDiasMin", "15"},
                      {"LCV:DiasPrd", "F"}}),
           60, 600);
}

TEST_P(Lcv04, IntegralSalaryContributesOnItsSalaryShare) {
    HSL.SALARIO = 1000;
    VSY.REL_SALIN = "INT";
    VSY.PORC_SAL_INT = 30;
    EMPV.REL_LABORAL = "INT";
    // The contribution is 10 % of 700, but the row keeps the unreduced base of 1,000. The
    // reduction needs both LCV:FactPrest and an employee whose relation is VSY.REL_SALIN; the next
    // two checks take away one at a time.
    expect(with(plain(), {{"LCV:FactPrest", "S"}}), 70, 1000);
    expect(plain(), 100, 1000);
    EMPV.REL_LABORAL = "ORD";
    expect(with(plain(), {{"LCV:FactPrest", "S"}}), 100, 1000);
}

// The convenio billed the grouping GAJ (payroll concept P900) for the month; the employee's
// return shows the contribution paid. What is billed beyond it is one more row under AJ01.
class Lcv04Adjustment : public Lcv04 {
  protected:
    // The parent's skip must be asked about again here: its return does not stop this function,
    // and the seed needs a database.
    void SetUp() override {
        Lcv04::SetUp();
        if (IsSkipped()) return;
        HSL.SALARIO = 1000;
        // Only P900 belongs to the grouping, so the contribution FIJO writes in the same call does
        // not count as already billed.
        seed::cad("GAJ", "P900", "+", 100);
    }
    // `more` is applied last, so a test can blank one of the three parameters and switch the
    // adjustment off.
    static Params adjusted(const Params& more = {}) {
        return with(
            with(plain(),
                 {{"LCV:BuscarAjuste", "S"}, {"LCV:AgrupCptAJ", "GAJ"}, {"LCV:CptAjuste", "AJ01"}}),
            more);
    }
    // The convenio's earlier rows of the grouping, in place of any seeded before.
    void billed(std::initializer_list<std::tuple<const char*, const char*, double>> months) {
        // Empties the whole table, rows of FIJO and AJ01 included, so it must run before LCV04()
        // and not between the call and the checks.
        db::exec("DELETE FROM MLC");
        for (auto& [ano, mes, v] : months)
            seed::mlc(std::string("B") + ano + mes, "C1", "E1", ano, mes, "01", "P900", v, 0);
    }
    // Runs LCV04 with the run's month billed; the adjustment row's value, or nullopt.
    std::optional<double> adjustment(const Params& p, double ya_facturado) {
        // The order matters: clear the old case, put the earlier billing in place, then call the
        // policy, which reads that billing when it looks for the adjustment.
        fresh(p);
        billed({{"2024", "03", ya_facturado}});
        LCV04();
        // The concept's code and value are back as they were.
        EXPECT_EQ(GLO.TAB_C.cur.CONCEPTO, "FIJO");
        auto a = row("AJ01");
        return a ? std::optional<double>(a->valor) : std::nullopt;
    }
};

TEST_P(Lcv04Adjustment, WhatTheReturnShowsShort) {
    ama("2024", "03", 0, 30, 1000);
    // 1,200 billed less 1,000 paid. The declared base is 0 and plays no part, since the concept's
    // own base is the salary.
    EXPECT_EQ(adjustment(adjusted(), 1200), 200);
    auto own = row("FIJO");
    ASSERT_TRUE(own);
    EXPECT_DOUBLE_EQ(own->valor, 100);
    // The policy writes the adjustment with a value of its own and must then put the concept's
    // back: the caller goes on with 100, not with 200.
    EXPECT_DOUBLE_EQ(GLO.W_VLR_LIQ, 100);
    // The adjustment row carries the concept's base and its own payroll concept.
    for (const MLC_t& m : rows())
        if (m.CPTCNV == "AJ01") {
            EXPECT_EQ(m.CONCEPTO, "P950");
            EXPECT_DOUBLE_EQ(m.BASELIQ, 1000);
        }

    // Billing equal to or below the payment gives no row, so there is no negative adjustment.
    EXPECT_EQ(adjustment(adjusted(), 1000), std::nullopt);
    EXPECT_EQ(adjustment(adjusted(), 900), std::nullopt);
    EXPECT_EQ(adjustment(adjusted({{"LCV:BuscarAjuste", ""}}), 1200), std::nullopt);
    EXPECT_EQ(adjustment(adjusted({{"LCV:BuscarAjuste", "n"}}), 1200), std::nullopt);
    EXPECT_EQ(adjustment(adjusted({{"LCV:AgrupCptAJ", ""}}), 1200), std::nullopt);
    EXPECT_EQ(adjustment(adjusted({{"LCV:CptAjuste", ""}}), 1200), std::nullopt);
    // Period condition 4 is not set in the period, which holds back the adjustment alone; the
    // trace line tells this apart from an adjustment of zero.
    EXPECT_EQ(adjustment(adjusted({{"LCV:NConPerAJ", "4"}, {"LCV:Debug", "1"}}), 1200),
              std::nullopt);
    EXPECT_TRUE(traced(" Ajuste No Buscado por Condicionador del Perioso (LCV:NConPerAJ) 4"));
}

TEST_P(Lcv04Adjustment, AlsoWhenTheCalculationEndedEarlyOrDidNotRun) {
    ama("2024", "03", 0, 30, 1000);
    // The ESE buffer holds another person's entity, as an earlier employee's call leaves it.
    ESE.clear();
    // The adjustment has to find the employee's own entity again, since no service stage ran to
    // load it. With document 99 and entity Z9 left in the buffer, the return seeded for 77 and A1
    // would not be matched.
    ESE.DOCTO_IDENT = "99";
    ESE.EMP_SS = "Z9";
    EXPECT_EQ(adjustment(adjusted({{"LCV:Npag", "S"}}), 1200), 200);
    // Nothing was preset, so the early end leaves the concept at zero and without a row, while the
    // adjustment is still written.
    EXPECT_FALSE(row("FIJO"));

    fresh(adjusted());
    billed({{"2024", "03", 1200}});
    report(50, 2);
    ESE.clear();
    LCV04();
    EXPECT_EQ(row("FIJO")->valor, 50);
    EXPECT_EQ(row("AJ01")->valor, 200);
    // The reported 50 is given back to the caller after the adjustment's 200 has been written.
    EXPECT_EQ(GLO.W_VLR_LIQ, 50);

    // Only the return: the document and the service's rows, with no entity row needed.
    db::exec("DELETE FROM ESE");
    EXPECT_EQ(adjustment(adjusted({{"LCV:Npag", "S"}, {"LCV:SoloAma", "S"}}), 1200), 200);
}

TEST_P(Lcv04Adjustment, AgainstTheMonthBefore) {
    // A run for January compares December's billing with December's return.
    GLO.ANO = "2024";
    // Year, month and both dates move together, since the run's month is held in all of them.
    GLO.MES = "01";
    GLO.F_INICIAL = d(2024, 1, 1);
    GLO.F_FINAL = d(2024, 1, 31);
    // Both periods are seeded so that the billing of either month can be found, with the
    // adjustment parameter alone choosing between them.
    seed::cpv("C1", "2023", "12", "01", d(2023, 12, 1), d(2023, 12, 31));
    seed::cpv("C1", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    // The two returns differ as the two billings do: December gives 1,300 - 1,000 = 300 and
    // January 9,000 - 5,000 = 4,000. Mixing the months would give neither.
    ama("2023", "12", 0, 30, 1000);
    ama("2024", "01", 0, 30, 5000);
    fresh(adjusted({{"LCV:TipoMesAj", "A"}, {"LCV:Debug", "1"}}));
    billed({{"2023", "12", 1300}, {"2024", "01", 9000}});
    LCV04();
    EXPECT_EQ(row("AJ01")->valor, 300);
    EXPECT_TRUE(
        traced(" Valor Liquidado 1300 Valor Autoliquidacion 1000 Ajuste = GLO:w_vlr_liq 300 "
               "TBC:Concepto AJ01 del  01.12.2023 al 30.12.2023"));
    // Without "A" the run's own month: 9,000 billed against 5,000.
    fresh(adjusted());
    // Seeded again because the first call left its own rows in the table.
    billed({{"2023", "12", 1300}, {"2024", "01", 9000}});
    LCV04();
    EXPECT_EQ(row("AJ01")->valor, 4000);
}

// The policy's trace lines of one call that passes every stage, in order: the entry, the cap,
// the days, the service, the return per day for the grouping's hours, the minimum with another
// grouping, the integral salary, the value and the adjustment.
TEST_P(Lcv04, TraceOfACallThroughEveryStage) {
    seed::cpr("QUI", "", "2024", "03", "01", d(2024, 3, 1), d(2024, 3, 31));
    seed::mlq("E1", "2024", "03", "01", "P600", 16, 800);
    seed::mlq("E1", "2024", "03", "01", "P700", 0, 100);
    seed::cad("GM", "P600", "+", 100);
    seed::cad("GO", "P700", "+", 100);
    // P100 is the concept's own payroll concept, so the 91 written by this very call is what
    // counts as billed. Against the 41 paid it leaves an adjustment of 50.
    seed::cad("GAJ", "P100", "+", 100);
    ama("2024", "03", 3000, 30, 41);
    HSL.SALARIO = 2400;
    // The salary share of 70 % is used twice: for the cap, where 2,400 becomes 1,680 against 2 ×
    // 100 = 200, and for the contribution, where 300 becomes 210.
    VSY.REL_SALIN = "INT";
    VSY.PORC_SAL_INT = 30;
    VSY.SAL_MIN_LEGA = 100;
    EMPV.REL_LABORAL = "INT";
    fresh({{"LCV:Debug", "1"},
           {"LCV:EssSrv", "SA"},
           {"LCV:FactorSS", "10000"},
           {"LCV:Tope", "2"},
           {"LCV:BuscarAMA", "AMA"},
           {"LCV:AgrupCptAC", "GM"},
           {"LCV:TPBASE", "SH"},
           {"LCV:CtrolMin", "VAR"},
           {"LCV:VlrMinimo", "100000"},
           {"LCV:OtraBASE", "S"},
           {"LCV:AgrupOtrCptAC", "GO"},
           {"LCV:DiferMin", "S"},
           {"LCV:Diferencia", "M"},
           {"LCV:FactPrest", "S"},
           {"LCV:BuscarAjuste", "S"},
           {"LCV:AgrupCptAJ", "GAJ"},
           {"LCV:CptAjuste", "AJ01"},
           {"LCV:ManejFeb", "S"},
           {"LCV:RevAntMesC", "N"}});
    LCV04();
    // The return gives 100 a day and 16 hours are 2 days, so the base is 200, and P700 adds 100 to
    // make 300. The minimum of 1,000 contributes 100 against 30, a difference of 70. The integral
    // share leaves 210, which contributes 21, and 21 + 70 = 91.
    EXPECT_DOUBLE_EQ(row("FIJO")->valor, 91);
    EXPECT_DOUBLE_EQ(row("AJ01")->valor, 50);

    // The writer's and the base accumulator's own lines are theirs.
    const char* others[] = {
        "---------3 ", "GRABANDO ", "o_basemlc ",     " GLO:BOTON[202] ", " F_ini ",
        "ADD CPV:",    " RECORDS(", " FILTRADO MLC ", " w_Base_V$ "};
    std::vector<std::string> got;
    for (const auto& l : trace_lines()) {
        bool theirs = false;
        // rfind with position 0 matches only at the start of the line, so a policy line that
        // merely contains one of these texts is kept.
        for (const char* o : others) theirs = theirs || l.rfind(o, 0) == 0;
        if (!theirs) got.push_back(l);
    }
    const std::vector<std::string> want = {
        " w_Rep# 0 GLO:w_Vlr_P 0 GLO:w_Hrs_P 0",
        " w_Rep# 0 GLO:w_vlr_liq 0 GLO:w_Hrs_Liq 0",
        " --Inicia Convenio Concepto C1 FIJO EMPLEADO E1",
        " LCV:CtrolParc  LCV:LiqParc  EMPV:JORNADA J8",
        " LCV:TipoSal SM LCV:TopeSal VSY",
        " TOPE_SALARIAL LCV:Tope 2 LCV:TopeSal VSY",
        " LCV:Tope 200 VSY:SAL_MIN_LEGA 100",
        " SalHoraMES$ 2400 EMPV:REL_LABORAL INT VSY:REL_SALIN INT VSY:PORC_SAL_INT 30",
        " LCV:Tope 200 SalHoraMES$ 1680 FACT_PREST$ 0.7 CONTINUA# 1",
        " EMPV E1 LCV:EssSrv SA",
        " EMPV E1 TIPO_NOM QUI EMPV:F_ULT_SALAR 15.01.2024 EMPV:F_ANTIGUEDAD 01.01.2015 "
        "GLO:F_INICIAL 01.03.2024 GLO:F_Final 31.03.2024 LCV:SoloAma  LCV:ManejFeb S "
        "LCV:DIFERENCIA M lcv:TpCalendario C",
        " tbc:RevAntMesC N",
        " LOC:FINI 01.03.2024 LOC:FFIN 30.03.2024 EMPV:F_ANTIGUEDAD 01.01.2015 "
        "lcv:TpCalendario C",
        " EMPLEADO E1 diasprd$ 30 horasMes$ 240 TNM:Hrs_Dia 8 LCV:DiasPrd  EMPV:F_ANTIGUEDAD "
        "01.01.2015 LOC:F_INICIAL 01.03.2024 LCV:DiasPrd ",
        " EMPLEADO E1 EMPV:ESTADO  EMPV:F_RETIRO 00.00.0000 LOC:F_INICIAL 01.03.2024 Año Mes "
        "retiro 000 Año Mes fecha Inicial 202403 LCV:DiasPrd  FEC# 0",
        " FEC# 0 LOC:FINI 01.03.2024 LOC:FFIN 30.03.2024 diasprd$ 30 horasMes$ 240 TNM:Hrs_Dia 8 "
        "LCV:DiasPrd ",
        " EMPLEADO E1 diasprd$ 30 DIASFEB# 0",
        " SERVICIO SA LCV:EssSrv SA EMPRESA A1 encont# 1 TBC:PorEssAdc ",
        " LOC:SERVICIO SA ESE:SERVICIO SA TBC:EssSrv SA",
        "AGRUPACION GM TIPO BASE SH F_INI$ 01.03.2024 F_FIN$ 31.03.2024 GLO:F_Inicial "
        "01.03.2024 LOC:F_INICIAL 01.03.2024",
        "AGRUPACION GM TIPO BASE SH F_INI$ 01.03.2024 F_FIN$ 31.03.2024 w_sal$ 16 w_OTRABASE$ 0 "
        "LCV:AgrupOtrCptAC ",
        "EMPLEADO E1202403 202403",
        " 0 W_promibc$ 3000 w_promdias$ 30 ama:ibc 3000 ama:dias_cot 30 ama:ano 2024 ama:mes 03 "
        "ama:emp_ss A1 ama:sucursal S1 ama:servicio SA",
        " 1 w_sal$ 3000 W_promibc$ 3000 w_promdias$ 30 W_IBC$ 100 W_promdias$ 30",
        " AMA SERVICIO SA APORTE$ 85 WHRS 16 w_sal$ 3000 W_IBC$ 100 TNM:Hrs_Dia 8 Fact$ 1",
        " w_sal$ 200 W_IBC$ 100 TNM:Hrs_Dia 8 Fact$ 1",
        " LOC:SERVICIO SA APORTE$ 85 SER:IND_CT 0 ESE:CODIGO_CT  LOC:CODIGO_CT  LCV:SoloAma ",
        " Tbc:FactorSS 10 TBC:PorEssAdc  APORTE$ 85",
        " ANTES DE AL BASICO  w_sal$ 200 LCV:SinBasico ",
        " DESPUES DE AL BASICO  w_sal$ 200 LCV:SinBasico  LCV:BuscarAMA AMA",
        " TBC:TopeDiasMin 0 diasprd$ 30 LCV:OtraBASE S LCV:CtrolMin VAR",
        " LCV:CtrolMin VAR LCV:VlrMinimo 1000 w_sal$ 200 LCV:DIASPRD  diasprd$ 30",
        " SalarioOk$ 200 w_sal$ 300 w_OTRABASE$ 100 LCV:AgrupOtrCptAC GO",
        " w_sal$ 300 TBC:VLRMINIMO 1000 diasprd$ 30",
        " APORTE AL MINIMO 100 VALOR MINIMO 1000 PORCENTAJE APLICAR 10",
        " APORTE AL PAGADO 30 w_sal$ 300 PORCENTAJE APLICAR 10",
        " TBC:DiferMin S",
        " LOC:DIFERENCIA 70 LOC:APORTEMIN 100 LOC:APORTEPAG 30",
        " EMPV:REL_LABORAL INT VSY:REL_SALIN INT w_sal$ 300 LCV:FactPrest S",
        " w_sal$ 210 FACT_PREST$ 0.7 CONTINUA# 1",
        " glo:w_Vlr_Liq 0 LOC:DIFERENCIA 70 TBC:CtrolMin VAR LCV:DIFERENCIA M",
        " glo:w_Vlr_Liq 21 w_sal$ 210 Tbc:FactorSS 10 LOC:DIFERENCIA 70",
        " glo:w_Vlr_Liq 91 LOC:DIFERENCIA 70",
        " glo:w_Vlr_Liq 91",
        " 0 W_promibc$ 3000 w_promdias$ 30 ama:ibc 3000 ama:dias_cot 30 ama:ano 2024 ama:mes 03 "
        "ama:emp_ss A1 ama:sucursal S1 ama:servicio SA",
        " Valor Liquidado 91 Valor Autoliquidacion 41 Ajuste = GLO:w_vlr_liq 50 TBC:Concepto "
        "AJ01 del  01.03.2024 al 01.03.2024",
    };
    // Compares the complete list: a line added, dropped, moved or spaced differently fails the
    // test, blanks around empty values included.
    EXPECT_EQ(got, want);
}

// The lines of the other paths: a work-centre rate, the basic salary, no minimum, February.
TEST_P(Lcv04, TraceOfTheOtherPaths) {
    GLO.F_INICIAL = d(2021, 2, 1);
    GLO.F_FINAL = d(2021, 2, 28);
    HSL.SALARIO = 2400;
    // No LCV:FactorSS, LCV:BuscarAMA or LCV:TPBASE: the rate is the work centre's 0.522 % alone
    // and the base falls through to the basic salary. The 28 days of February plus 2 make 30, or
    // 240 hours, which gives the full 2,400.
    fresh({{"LCV:Debug", "1"},
           {"LCV:EssSrv", "RP"},
           {"LCV:PorEssAdc", "S"},
           {"LCV:TipoSal", "X"},
           {"LCV:DiasPrd", "F"},
           {"LCV:ManejFeb", "s"},
           {"LCV:RevAntMesC", "S"},
           {"LCV:TipoMes", "A"}});
    LCV04();
    // About 12.528. The trace prints the same double with all its digits as 12.527999999999999, so
    // a change in the order of the arithmetic can break the text below while this check still
    // holds.
    EXPECT_DOUBLE_EQ(row("FIJO")->valor, 2400 * 0.522 / 100);
    const std::vector<std::string> lines = trace_lines();
    // Here each line only has to be present, in any order and among others, unlike the exact list
    // of the test before.
    for (const char* l : {
             " LOC:F_INICIAL 01.02.2021",
             " GLO:F_Final 28.02.2021 Mes# 2 LCV:ManejFeb s",
             "--manejofebrero  DayF$ 28 FechaFeb$ 28.02.2021 VAC:F_Sal_R 00.00.0000 VAC:F_Reg_R "
             "00.00.0000",
             " EMPLEADO E1 diasprd$ 30 DIASFEB# 2",
             "EMPLEADO E1202101 202101",
             " LOC:SERVICIO RP APORTE$ 5.22 CTR:APORTE 5.22 ESE:CODIGO_CT CT5",
             " Tbc:FactorSS 0.522 TBC:PorEssAdc S APORTE$ 5.22",
             "AL BASICO 2400 HSL:Salario 2400 Fact$ 1 TNM:Dias_P 30 TNM:Hrs_Dia 8 horasMes$ 240",
             " w_sal$ 2400 Tbc:FactorSS 0.522 amaf_ini$ 01/01/2021 amaF_FIN$ 30.01.2021 "
             "glo:w_Vlr_Liq  12.527999999999999 EMPLEADO E1",
         })
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), l) != lines.end()) << l;
}

// A TEST_P suite runs only once it is instantiated. The derived fixture is a suite of its own and
// needs its own line, and it does not repeat the tests of Lcv04.
LIQCNV_ON_BOTH_BACKENDS(Lcv04);
LIQCNV_ON_BOTH_BACKENDS(Lcv04Adjustment);

}  // namespace

// Steps shared by the liquidation policies: period days and February, salary cap, integral
// salary, minimum contribution, concept factor and self-liquidation sums.
//
// Divisions by a payroll type's days or hours go through quotient(): a type configured without
// them yields 0 for that quotient (and its trace line as usual) instead of an infinity that the
// movement writer would refuse.
#include "policies/steps.hpp"

#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/calendar.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"

namespace liqcnv {

using explain::amount, explain::date, explain::hours, explain::number, explain::text,
    explain::words;
using trace::cat;
using trace::D;

namespace {

// A hook the caller left unset is skipped; calling an empty std::function would throw
// std::bad_function_call.
void run(const std::function<void()>& hook) {
    if (hook) hook();
}

// Exact, case-sensitive match. An empty set matches nothing, so in CTRLMIN a caller that lists no
// rules gets neither proration nor difference.
bool one_of(const std::string& v, const std::vector<const char*>& set) {
    for (const char* s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

// Days that bring February up to 30: 2 when its last day is the 28th, 1 when it is the 29th, 0 in
// the other cases. The month tested is that of GLO.F_FINAL whatever the arguments are; february_of
// only gives the year of the date that span_end must equal. The result is both returned and left
// in f.DiasFeb, and callers use either.
int32_t MANEJOFEBRERO(FEBRERO_t& f, const TextField& MANEJFEB, Date span_end, Date february_of,
                      bool debug) {
    // Cleared before the early returns: DIAS_PRD can call this twice on the same f, and the second
    // answer must not keep the days of the first.
    f.DiasFeb = 0;
    f.Mes = month_of(GLO.F_FINAL);
    if (f.Mes != 2) return 0;
    if (debug)
        trace::line(
            cat(" GLO:F_Final ", D{GLO.F_FINAL}, " Mes# ", f.Mes, " LCV:ManejFeb ", MANEJFEB));
    if (opt(MANEJFEB.str()) != "S") return 0;
    f.DayF = O_LASTDAY(GLO.F_FINAL);
    const Date feb = make_date(year_of(february_of), 2, static_cast<int>(f.DayF));
    f.FechaFeb = feb;
    if (debug)
        trace::line(cat("--manejofebrero  DayF$ ", f.DayF, " FechaFeb$ ", D{feb}, " VAC:F_Sal_R ",
                        D{VAC.F_SAL_R}, " VAC:F_Reg_R ", D{VAC.F_REG_R}));
    // Counted only for a span that reaches February's last day.
    if (span_end == feb) f.DiasFeb = static_cast<int32_t>(30 - f.DayF);
    return f.DiasFeb;
}

// Fills d with the days and hours to liquidate, in stages: the days of the rule, then a start
// inside the period, then a retirement, then one recount if either date applied. False means that
// the employee has no days in the period, and d then holds only what the stages reached so far
// have set. The hooks in lines run between the stages and see d as it stands at that point, so
// moving one changes what it reports.
bool DIAS_PRD(DIASPRD_t& d, DaysRules rules, const TextField& TPCALENDARIO,
              const TextField& MANEJFEB, bool debug, const DIASPRD_LINES& lines) {
    const bool lcv01 = rules == DaysRules::LCV01;
    const bool commercial = opt(TPCALENDARIO.str()) == "C";

    d.FINI = GLO.F_INICIAL;
    d.FFIN = GLO.F_FINAL;
    if (commercial) d.FFIN = calendar::without_31st(d.FFIN);

    d.F_INICIAL = GLO.F_INICIAL;
    param::text(d.REVANTMESC, "LCV:RevAntMesC");
    run(lines.start_rule);
    // Moving the start back to the 1st also widens the seniority test below. For a period from the
    // 16th to the 30th and an employee who started on the 5th, the start now falls inside and the
    // count is 30 - 5 + 1 = 26 days.
    if (opt(d.REVANTMESC.str()) == "S") {
        d.F_INICIAL = calendar::first_of_month(GLO.F_INICIAL);
        run(lines.start_moved);
    }

    d.FEC = 0;
    run(lines.before_start_test);
    // FFIN has already lost its 31st under calendar "C", so an employee who starts on the 31st is
    // left out here. The LCV01 rules do not make this test.
    if (!lcv01 && EMPV.F_ANTIGUEDAD > d.FFIN) return false;

    // Starting values, kept when no rule below matches, as with a blank "LCV:DiasPrd": 240 hours a
    // month at 8 a day give 30 days. The rules replace only the days; the hours stay those of the
    // month unless the recount at the end runs.
    d.horasMes = TNM.HRS_MES;
    d.diasprd = quotient(d.horasMes, TNM.HRS_DIA);
    param::text(d.DIASPRD, "LCV:DiasPrd");
    run(lines.rule_read);

    // Days of the run's period by the rule; the commercial calendar does not enter d.
    const std::string rule = opt(d.DIASPRD.str());
    // Both ends count, hence the + 1: the 1st to the 15th is 15 days.
    const double days = GLO.F_FINAL - GLO.F_INICIAL + 1;
    // For the 16th to the 28th of February with "LCV:ManejFeb" "S", 13 days become 15.
    auto with_february = [&](double n) {
        return n + MANEJOFEBRERO(d.FEB, MANEJFEB, d.FFIN, GLO.F_INICIAL, debug);
    };
    auto* x = explain::on();
    // The same letter can mean different things in the two rule sets. For a 31-day period "C"
    // gives 30 here, "F" gives 31, and "FC" gives at most TNM.DIAS_P with no February days.
    if (lcv01) {
        if (rule == "P" || rule == "D")
            d.diasprd = TNM.DIAS_P;
        else if (rule == "C")
            d.diasprd = with_february(days > 30 ? 30 : days);
        else if (rule == "FC")
            d.diasprd = days > TNM.DIAS_P ? TNM.DIAS_P : days;
        else if (rule == "F")
            d.diasprd = with_february(days);
    } else {
        // Here "FC" counts like "F", with February days and no cap, while "C" and "D" match
        // nothing and keep the days derived from the hours.
        if (rule == "P")
            d.diasprd = TNM.DIAS_P;
        else if (rule == "F" || rule == "FC")
            d.diasprd = with_february(days);
    }
    run(lines.counted);
    if (x)
        x->step("period days",
                {{"LCV:DiasPrd", text(d.DIASPRD.str())},
                 {N_("from"), date(GLO.F_INICIAL)},
                 {N_("to"), date(GLO.F_FINAL)},
                 {N_("calendar days"), number(days)},
                 {N_("commercial calendar"), explain::flag(commercial)},
                 {N_("payroll type days"), number(TNM.DIAS_P)},
                 {N_("hours a day"), hours(TNM.HRS_DIA)},
                 {N_("hours a month"), hours(TNM.HRS_MES)},
                 {N_("February days"), number(d.FEB.DiasFeb)}},
                {{N_("days"), number(d.diasprd)}, {N_("hours"), hours(d.horasMes)}});

    // An employee who starts inside the period counts from the start.
    if (EMPV.F_ANTIGUEDAD >= d.F_INICIAL) {
        // These figures are what the seniority hook sees. FEC = 1 makes the block further down
        // count again from FINI, because a retirement may still move FFIN.
        d.diasprd = d.FFIN - EMPV.F_ANTIGUEDAD + 1;
        d.horasMes = d.diasprd * TNM.HRS_DIA;
        d.FINI = EMPV.F_ANTIGUEDAD;
        d.FEC = 1;
    }
    run(lines.seniority);

    // A retired employee counts to the retirement date. One who retires after the period ends
    // worked all of it: counting to that later date would bill days of the next period here
    // (51 for December when the retirement is on 20 January) and bill them again there.
    if (!EMPV.ESTADO.blank() && EMPV.F_RETIRO > 0) {
        // Compared by month, not by day: an employee who retired earlier in the same month is not
        // turned away here and goes on to the next test.
        if (calendar::year_month(EMPV.F_RETIRO) < calendar::year_month(d.F_INICIAL)) {
            if (x)
                x->step("retirement before the period's month",
                        {{N_("state"), text(EMPV.ESTADO.str())},
                         {N_("retirement date"), date(EMPV.F_RETIRO)},
                         {N_("period start"), date(d.F_INICIAL)}},
                        {{N_("days"), number(d.diasprd)}});
            return false;
        }
    }
    if (!EMPV.ESTADO.blank() && EMPV.F_RETIRO > 0 && EMPV.F_RETIRO <= GLO.F_FINAL) {
        d.FFIN = EMPV.F_RETIRO;
        // Decides where a retired employee's count begins. For a period from the 16th to the 30th
        // and a retirement on the 20th, the rules listed count from the 16th, 5 days; the others
        // count from the 1st, 20 days.
        const bool from_start =
            lcv01 ? (rule == "P" || rule == "F") : (rule == "P" || rule == "FC");
        d.FINI = from_start ? d.F_INICIAL : calendar::first_of_month(EMPV.F_RETIRO);
        // A start inside the period takes precedence over both choices, so days before the
        // employee joined are not counted.
        if (EMPV.F_ANTIGUEDAD >= d.F_INICIAL) d.FINI = EMPV.F_ANTIGUEDAD;
        // Repeated because FFIN has just been replaced by the retirement date, which may itself be
        // a 31st.
        if (commercial) d.FFIN = calendar::without_31st(d.FFIN);
        d.FEC = 1;
    }

    // The single recount for a start, a retirement or both; it discards the rule's days. Hours are
    // taken before the February days are added, so they cover only the days between the two dates.
    // Starting on 16 February with the period ending on the 28th gives 13 days and, at 8 hours a
    // day, 104 hours; "S" then raises the days to 15 and leaves the hours at 104.
    if (d.FEC == 1) {
        d.diasprd = d.FFIN - d.FINI + 1;
        d.horasMes = d.diasprd * TNM.HRS_DIA;
        d.diasprd += MANEJOFEBRERO(d.FEB, MANEJFEB, d.FFIN, GLO.F_INICIAL, debug);
        if (x)
            x->step("seniority and retirement inside the period",
                    {{N_("start date"), date(EMPV.F_ANTIGUEDAD)},
                     {N_("state"), text(EMPV.ESTADO.str())},
                     {N_("retirement date"), date(EMPV.F_RETIRO)},
                     {N_("period start"), date(d.F_INICIAL)}},
                    {{N_("first day counted"), date(d.FINI)},
                     {N_("last day counted"), date(d.FFIN)},
                     {N_("days"), number(d.diasprd)},
                     {N_("hours"), hours(d.horasMes)},
                     {N_("February days"), number(d.FEB.DiasFeb)}});
    }
    run(lines.done);
    return true;
}

// The blank test matters: without it, an unconfigured VSY.REL_SALIN would match an employee whose
// REL_LABORAL is blank too.
bool SALARIO_INTEGRAL() {
    return !VSY.REL_SALIN.blank() && EMPV.REL_LABORAL == VSY.REL_SALIN;
}

// PORC_SAL_INT is the percentage taken off, so 30 gives a factor of 0.7.
double FACTOR_INTEGRAL() {
    return SALARIO_INTEGRAL() ? 1 - VSY.PORC_SAL_INT / 100 : 1;
}

// Sets t.CONTINUA to 1 when the employee's monthly salary is above TOPE and to 0 when it is equal
// or below. The salary is brought to a month through the hours of the payroll type: 1,000,000 for
// 15 days of 8 hours, at 240 hours a month and a workday factor of 1, is 2,000,000. HSL, EMPV,
// EMP, TNM and VSY are used as they stand in their buffers, so they must already hold this
// employee's rows.
void TOPE_SALARIAL(TOPE_t& t, double TOPE, bool pass_without_salary, bool debug) {
    t.CONTINUA = 1;
    t.Fact = O_FACTOR(EMP.JORNADA.str());
    t.HslsSalalrio = HSL.SALARIO;
    // The history row comes first; the employee's own row serves when the history has no salary
    // above 0.
    if (!(t.HslsSalalrio > 0)) t.HslsSalalrio = EMPV.SALARIO;
    const double horas_prd = TNM.DIAS_P * TNM.HRS_DIA;
    t.SalHoraMES = quotient(t.HslsSalalrio, horas_prd) * TNM.HRS_MES * t.Fact;
    t.FACT_PREST = 1;
    if (debug)
        trace::line(cat(" SalHoraMES$ ", t.SalHoraMES, " EMPV:REL_LABORAL ", EMPV.REL_LABORAL,
                        " VSY:REL_SALIN ", VSY.REL_SALIN, " VSY:PORC_SAL_INT ", VSY.PORC_SAL_INT));
    t.FACT_PREST = FACTOR_INTEGRAL();
    t.SalHoraMES = t.SalHoraMES * t.FACT_PREST;
    if (debug)
        trace::line(cat(" LCV:Tope ", TOPE, " SalHoraMES$ ", t.SalHoraMES, " FACT_PREST$ ",
                        t.FACT_PREST, " CONTINUA# ", t.CONTINUA));
    // With no days or hours in the payroll type the monthly salary comes out as 0, which any cap
    // from 0 up would stop. pass_without_salary lets the employee through in that case.
    const bool unknown = pass_without_salary && horas_prd == 0;
    if (!unknown && TOPE >= t.SalHoraMES) {
        t.CONTINUA = 0;
        if (debug) trace::line(cat(" CONTINUA# ", t.CONTINUA));
    }
    if (auto* x = explain::on()) {
        // The same test that chose the salary above, so the source shown is the row whose amount
        // was used.
        FUENTE_SALARIO(HSL.SALARIO > 0);
        x->step("salary cap",
                {{N_("cap"), amount(TOPE)},
                 {N_("salary"), amount(t.HslsSalalrio)},
                 {N_("payroll type days"), number(TNM.DIAS_P)},
                 {N_("hours a day"), hours(TNM.HRS_DIA)},
                 {N_("hours a month"), hours(TNM.HRS_MES)},
                 {N_("workday factor"), number(t.Fact)},
                 {N_("integral-salary share"), number(t.FACT_PREST)}},
                {{N_("monthly salary"), amount(t.SalHoraMES)},
                 {N_("passes"), explain::flag(t.CONTINUA != 0)}});
    }
}

// Only records where the salary came from; it changes no result.
void FUENTE_SALARIO(bool history) {
    auto* x = explain::on();
    if (!x) return;
    if (history)
        x->source({"HSL",
                   HSL.EMPLEADO.str() + "/" + to_iso(HSL.FECHA),
                   "",
                   HSL.SALARIO,
                   0,
                   {},
                   -1,
                   HSL.EMPLEADO.str()});
    else
        x->source({"EMPV",
                   EMPV.CONVENIO.str() + "/" + EMPV.EMPLEADO.str(),
                   "",
                   EMPV.SALARIO,
                   0,
                   {{N_("column"), text("SALARIO")}},
                   -1,
                   EMPV.EMPLEADO.str()});
}

// Compares the base in m.w_sal, set by the caller, with the minimum for the days counted and
// leaves the contributions and their difference in m. Each early return records its outcome
// through note and leaves the amounts not yet reached as the caller had them. The hooks in r run
// between the steps and must keep their places, since the values they see change from step to
// step.
void CTRLMIN(MINIMO_t& m, const MINIMO_RULES& r) {
    param::text(m.CTROLMIN, "LCV:CtrolMin");
    m.TOPEDIASMIN = param::number("LCV:TopeDiasMin");
    auto* x = explain::on();
    double diasprd = 0;
    // Explaining: the control as it stands when it ends, with its outcome.
    auto note = [&](explain::Words outcome) {
        if (!x) return;
        x->step("minimum-contribution control",
                {{"LCV:CtrolMin", text(m.CTROLMIN.str())},
                 {N_("base"), amount(m.SalarioOk != 0 ? m.SalarioOk : m.w_sal)},
                 {N_("other grouping"), amount(m.w_OTRABASE)},
                 {N_("base compared"), amount(m.w_sal)},
                 {N_("days counted"), number(diasprd)},
                 {"LCV:TopeDiasMin", number(m.TOPEDIASMIN)},
                 {N_("minimum of the period"), amount(m.VLRMINIMO)},
                 {N_("rate"), number(r.rate)}},
                {{N_("outcome"), text(std::move(outcome))},
                 {N_("contribution on the minimum"), amount(m.APORTE_MINIMO)},
                 {N_("contribution paid"), amount(m.APORTE_PAGADO)},
                 {N_("difference"), amount(m.DIFERENCIA)}});
    };
    if (!(m.w_sal > 0)) return note(words("not applied: the base is not above 0"));

    param::text(m.OTRABASE, "LCV:OtraBASE");
    run(r.base_read);
    run(r.days);
    run(r.days_counted);
    // Read only after the hooks above, so a count they store through the pointer's target is the
    // one used. Without a pointer the days are 0, which ends the control whenever
    // "LCV:TopeDiasMin" is above 0.
    diasprd = r.diasprd ? *r.diasprd : 0;
    if (m.TOPEDIASMIN > 0 && diasprd < m.TOPEDIASMIN)
        return note(words("not applied: fewer days counted than LCV:TopeDiasMin"));

    const std::string ctrl = opt(m.CTROLMIN.str());
    if (ctrl.empty()) return note(words("off (LCV:CtrolMin blank)"));
    // Another value of "LCV:CtrolMin" leaves VLRMINIMO as it came in, and the control then goes on
    // only if it is above 0 after the hook.
    if (ctrl == "VSY")
        m.VLRMINIMO = VSY.SAL_MIN_LEGA;
    else if (ctrl == "VAR")
        m.VLRMINIMO = param::number("LCV:VlrMinimo", 2);
    run(r.minimum);
    if (!(m.VLRMINIMO > 0))
        return note(
            words("not applied: no minimum (VSY takes VSY:SAL_MIN_LEGA, VAR LCV:VlrMinimo)"));

    // Keeps the concept's own base, because w_sal may grow by the other grouping just below.
    m.SalarioOk = m.w_sal;
    m.w_OTRABASE = 0;
    if (opt(m.OTRABASE.str()) == "S") {
        param::text(m.AGRUPOTRCPTAC, "LCV:AgrupOtrCptAC");
        m.w_OTRABASE = O_BASEMLQCNV(GLO.CONVENIO.str(), m.AGRUPOTRCPTAC.str(), r.other_from,
                                    r.other_to, 0, EMPV.EMPLEADO.str());
        // The sum decides the comparison: 600,000 here plus 500,000 in the other grouping clears a
        // minimum of 1,000,000. If it does not clear it, w_sal keeps the sum and the contribution
        // paid is worked out on both.
        m.w_sal = m.w_OTRABASE > 0 ? m.SalarioOk + m.w_OTRABASE : m.SalarioOk;
        run(r.other_base);
    }

    // The minimum per hour of the month times the hours of the days counted.
    const std::string rule = r.DIASPRD ? opt(r.DIASPRD->str()) : std::string();
    const double monthly = m.VLRMINIMO;
    if (one_of(rule, r.prorated)) {
        // A minimum of 1,200,000 at 240 hours a month is 5,000 an hour; 15 days of 8 hours make it
        // 600,000. A payroll type without month hours yields a minimum of 0.
        m.VLRMINIMO = quotient(m.VLRMINIMO, TNM.HRS_MES) * diasprd * TNM.HRS_DIA;
        if (x)
            x->step("proration of the minimum",
                    {{N_("monthly minimum"), amount(monthly)},
                     {"LCV:DiasPrd", text(rule)},
                     {N_("hours a month"), hours(TNM.HRS_MES)},
                     {N_("days counted"), number(diasprd)},
                     {N_("hours a day"), hours(TNM.HRS_DIA)}},
                    {{N_("minimum of the period"), amount(m.VLRMINIMO)}});
    }
    run(r.prorated_line);

    // Strictly above: a base equal to the minimum goes on and ends with a difference of 0.
    if (m.VLRMINIMO < m.w_sal) {
        m.w_sal = m.SalarioOk;  // above the minimum: the other grouping only served to compare
        return note(words("the base is above the minimum: nothing owed"));
    }
    run(r.below_minimum);
    // Under rule "D" the base itself is raised to the minimum, so both contributions below are
    // worked out on the same amount.
    if (r.raise_on_D && rule == "D") {
        if (m.VLRMINIMO > m.w_sal) m.w_sal = m.VLRMINIMO;
        run(r.raised);
    }

    // The rate is a percentage. At 4, a minimum of 1,000,000 gives 40,000 and a base of 700,000
    // gives 28,000, so the difference is 12,000.
    m.APORTE_MINIMO = r.rate / 100 * m.VLRMINIMO;
    run(r.aporte_minimo);
    m.APORTE_PAGADO = r.rate / 100 * m.w_sal;
    run(r.aporte_pagado);
    param::text(m.DIFERMIN, "LCV:DiferMin");
    run(r.difermin);
    // The caller lists which values of "LCV:DiferMin" ask for the difference; with another value
    // DIFERENCIA is not touched.
    if (one_of(opt(m.DIFERMIN.str()), r.diferencia)) {
        m.DIFERENCIA = m.APORTE_MINIMO - m.APORTE_PAGADO;
        run(r.diferencia_line);
        return note(words("the base is at or below the minimum: the difference is owed"));
    }
    note(words("the base is at or below the minimum; no difference asked for (LCV:DiferMin)"));
}

// Only explains a decision the caller has already taken. A conditioner of 0 means that no
// condition was set, so nothing is recorded.
void CONDICIONADOR(uint8_t n, bool met) {
    auto* x = explain::on();
    if (!x || n == 0) return;
    x->step("period condition", {{"LCV:N_Con_Per", number(n)}},
            {{N_("set in the period"), explain::flag(met)}});
    if (!met)
        x->stop(
            words("conditioner {} of the period (LCV:N_Con_Per) is not set: the concept is not "
                  "liquidated in this period",
                  n));
}

// A missing, zero or negative factor becomes 1, which leaves a product unchanged. The factor is
// also stored in the current concept, so the call has an effect beyond its return value.
double FACTOR_CONCEPTO(int pow10) {
    double f = param::number("LCV:factor", pow10);
    if (!(f > 0)) {
        f = 1;
        if (auto* x = explain::on()) x->used("LCV:factor", number(1));
    }
    GLO.TAB_C.cur.FACTOR = f;
    return f;
}

void NO_LIQUIDA_NPAG() {
    if (auto* x = explain::on()) x->stop(words("LCV:Npag is \"S\": the concept is not liquidated"));
}

// True tells the caller to leave the concept at once; the liquidated value is not touched here.
// The parameter is read again into NPAG, replacing what the caller had there.
bool NPAG_NO_LIQUIDA(Text<1>& NPAG, bool debug) {
    param::text(NPAG, "LCV:Npag");
    if (!(NPAG == "S")) return false;
    if (debug) trace::line(cat(" Concepto no Liquidado  por ", NPAG));
    NO_LIQUIDA_NPAG();
    return true;
}

// Adds up AMA for the whole months from one date to the other, both included: 15 March to 10 May
// takes in all of March, April and May. With ese the rows are those of its document, EMP_SS,
// SUCURSAL and SERVICIO; without it, those of docto and servicio whatever their EMP_SS and
// SUCURSAL.
void SUMA_AMA(AMA_SUMAS_t& s, Date from, Date to, const ESE_t* ese, std::string_view docto,
              std::string_view servicio, bool keep_ct, bool debug,
              const std::function<void(const std::string&)>& statement) {
    // CODIGO_CT is not cleared with the sums, so it keeps the caller's value when no row falls in
    // the span.
    s.IBC = s.DIAS = s.APORTE = 0;
    Sql q;
    if (ese)
        q << " SELECT * FROM AMA  WHERE  AMA.DOCTO_IDENT = " << lit(ese->DOCTO_IDENT) << " AND "
          << " AMA.EMP_SS = " << lit(ese->EMP_SS) << " AND "
          << " AMA.SUCURSAL = " << lit(ese->SUCURSAL) << " AND "
          << " AMA.SERVICIO = " << lit(ese->SERVICIO) << " ORDER BY AMA.ANO,AMA.MES";
    else
        q << " SELECT * FROM AMA  WHERE  AMA.DOCTO_IDENT = " << lit(docto) << " AND "
          << " AMA.SERVICIO = " << lit(servicio) << " ORDER BY AMA.ANO,AMA.MES";
    // Handed over before the statement runs, so the caller has its text even if the database
    // refuses it.
    if (statement) statement(q.shown());
    const std::string first = calendar::year_month(from), last = calendar::year_month(to);
    if (db::run(AMA, q) != 0) stop_db("");
    while (db::next(AMA) == 0) {
        // The month is stored as a number: "7" and "07" are the same month.
        const std::string key =
            calendar::year_month(param::as_whole(AMA.ANO.str()), param::as_whole(AMA.MES.str()));
        // The keys are compared as text, which relies on year_month putting the year first and
        // padding the month. The statement brings every month of the document, and this line alone
        // applies the span.
        if (key < first || key > last) continue;
        s.IBC += AMA.IBC;
        s.DIAS += AMA.DIAS_COT;
        s.APORTE += AMA.APORTE;
        // Each row in the span overwrites the last, so the class of the final one read is kept.
        if (keep_ct) s.CODIGO_CT = AMA.CODIGO_CT;
        if (auto* x = explain::on())
            x->source({"AMA",
                       AMA.DOCTO_IDENT.str() + "/" + AMA.EMP_SS.str() + "/" + AMA.SERVICIO.str() +
                           "/" + AMA.ANO.str() + "/" + AMA.MES.str(),
                       AMA.SERVICIO.str(),
                       AMA.IBC,
                       0,
                       {{N_("days contributed"), number(AMA.DIAS_COT)},
                        {N_("contribution"), amount(AMA.APORTE)},
                        {N_("work-centre class"), text(AMA.CODIGO_CT.str())}},
                       -1,
                       ""});
        if (debug)
            trace::line(cat(" 0 W_promibc$ ", s.IBC, " w_promdias$ ", s.DIAS, " ama:ibc ", AMA.IBC,
                            " ama:dias_cot ", AMA.DIAS_COT, " ama:ano ", AMA.ANO, " ama:mes ",
                            AMA.MES, " ama:emp_ss ", AMA.EMP_SS, " ama:sucursal ", AMA.SUCURSAL,
                            " ama:servicio ", AMA.SERVICIO));
    }
    // The loop ends in the same way on the last row and on a failed read; this check keeps a
    // partial sum from passing as complete.
    if (db::error() != 0) stop_db("");
}

}  // namespace liqcnv

// LCV01's minimum contribution and the period days it is prorated by.
//
// A contribution billed as a percentage of the base must not fall below the same percentage of
// the minimum salary for the days the employee counts in the period. CTRLMIN runs the shared
// control with this policy's rules (every day rule prorates, "D" raises the base to the
// minimum, "LCV:DiferMin" "S" computes the missing contribution) and its trace lines;
// APLICA_MINIMO then puts the result into the value and the stored base by "LCV:DIFERENCIA".
// DIAS_PRD runs the shared period days with LCV01's day rules and lines; REV_ANT_MES (lines R1,
// R2) and MANEJOFEBRERO are part of it.
#include "foundations/recorder.hpp"
#include "liqcnv/calendar.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/params.hpp"
#include "policies/lcv01/lcv01.hpp"

namespace liqcnv::lcv01 {

using explain::words;

using trace::D;

// Nothing is returned: the shared step writes its results into S.DIAS, where CTRLMIN's day
// pointers and trace lines read them. What this wrapper adds is LCV01's rule set, its calendar and
// February parameters, and the trace hooks.
void DIAS_PRD(LCV01_t& S) {
    // A read-only reference, not a copy, so each hook prints the values S.DIAS holds at the moment
    // it runs.
    const DIASPRD_t& d = S.DIAS;
    // The hooks capture locals by reference, so they are valid only until this function returns;
    // they must not be kept beyond the shared call at the end.
    DIASPRD_LINES lines;
    lines.start_rule = [&] { debug(S, " tbc:RevAntMesC ", d.REVANTMESC); };
    lines.start_moved = [&] { debug(S, " LOC:F_INICIAL ", D{d.F_INICIAL}); };
    lines.rule_read = [&] {
        debug(S, " ");
        debug(S, " EN DIAS_PRD EMPLEADO ", EMPV.EMPLEADO, " LCV:DiasPrd ", d.DIASPRD,
              "  TNM:DIAS_P ", TNM.DIAS_P, " GLO:F_Final ", D{GLO.F_FINAL}, " GLO:F_INICIAL ",
              D{GLO.F_INICIAL, '/'}, " diasprd$ ", d.diasprd);
    };
    lines.counted = [&] {
        debug(S, " ");
        debug(S, " EN DIAS_PRD EMPLEADO ", EMPV.EMPLEADO, " diasprd$ ", d.diasprd, "  TNM:DIAS_P ",
              TNM.DIAS_P, " horasMes$ ", d.horasMes, " TNM:Hrs_Dia ", TNM.HRS_DIA, " LCV:DiasPrd ",
              d.DIASPRD, " GLO:F_Final ", D{GLO.F_FINAL}, " LOC:FFIN ", D{d.FFIN, '/'},
              " GLO:F_INICIAL ", D{GLO.F_INICIAL});
    };
    // Both year_month calls are evaluated whenever this hook runs, even with tracing off, because
    // debug checks its switch only after its arguments are computed.
    lines.seniority = [&] {
        debug(S, "     EMPLEADO ", EMPV.EMPLEADO, " EMPV:ESTADO ", EMPV.ESTADO, " EMPV:F_RETIRO ",
              D{EMPV.F_RETIRO}, " LOC:F_INICIAL ", D{d.F_INICIAL}, " Año Mes retiro ",
              calendar::year_month(EMPV.F_RETIRO), " Año Mes fecha Inicial ",
              calendar::year_month(d.F_INICIAL), " LCV:DiasPrd ", d.DIASPRD);
    };
    lines.done = [&] {
        debug(S, " EN FIN DIAS_PRD FEC# ", d.FEC, " LOC:FINI ", D{d.FINI}, " LOC:FFIN ", D{d.FFIN},
              " diasprd$ ", d.diasprd, " horasMes$ ", d.horasMes, " TNM:Hrs_Dia ", TNM.HRS_DIA,
              " LCV:DiasPrd ", d.DIASPRD);
    };
    // An employee retired before the period's month keeps the days counted so far.
    liqcnv::DIAS_PRD(S.DIAS, DaysRules::LCV01, S.TBC.TPCALENDARIO, S.TBC.MANEJFEB, S.TBC.DEBUG != 0,
                     lines);
}

// Builds the rule set for the shared minimum control and runs it on S.MIN. The caller must already
// have loaded CTROLMIN and w_sal, as APLICA_MINIMO does. The payroll value is not written here;
// the outcome stays in S.MIN for the caller to apply.
void CTRLMIN(LCV01_t& S) {
    const MINIMO_t& m = S.MIN;
    // Read once, so the rate given to the control and the percentage shown in its trace lines are
    // the same number.
    const double f = factor();
    // This must stay a reference: DIAS_PRD writes the days while the control is running, and a
    // copy taken here would trace the old count.
    const double& diasprd = S.DIAS.diasprd;
    const Text<4>& rule = S.DIAS.DIASPRD;

    MINIMO_RULES r;
    r.rate = f;
    r.prorated = {"P", "FC", "C", "F", "D"};
    r.raise_on_D = true;
    r.diferencia = {"S"};
    // The day rule and the day count live in S.DIAS, outside S.MIN, so the control gets pointers
    // to them and sees what DIAS_PRD stores there.
    r.DIASPRD = &S.DIAS.DIASPRD;
    r.diasprd = &S.DIAS.diasprd;
    // The period limits are copied at this point, so F_INI and F_FIN have to be set before CTRLMIN
    // is called.
    r.other_from = static_cast<Date>(S.F_INI);
    r.other_to = static_cast<Date>(S.F_FIN);
    // Passed as a callback, so the count runs when the control asks for it and lands behind the
    // two pointers above.
    r.days = [&] { DIAS_PRD(S); };
    r.base_read = [&] {
        debug(S, " ");
        debug(S, " EN CTRLMIN TBC:TopeDiasMin ", m.TOPEDIASMIN, " diasprd$ ", diasprd,
              " LCV:OtraBASE ", m.OTRABASE, " w_sal$ ", m.w_sal);
    };
    r.days_counted = [&] {
        debug(S, "      despues de DIAS_PRD ", m.TOPEDIASMIN, " diasprd$ ", diasprd,
              " LCV:OtraBASE ", m.OTRABASE, " w_sal$ ", m.w_sal);
    };
    r.minimum = [&] {
        debug(S, "      LCV:CtrolMin ", m.CTROLMIN, " LCV:VlrMinimo ", m.VLRMINIMO, " w_sal$ ",
              m.w_sal, " LCV:DIASPRD ", rule, " diasprd$ ", diasprd);
    };
    r.other_base = [&] {
        debug(S, " SalarioOk$ ", m.SalarioOk, " w_sal$ ", m.w_sal, " w_OTRABASE$ ", m.w_OTRABASE,
              " LCV:AgrupOtrCptAC ", m.AGRUPOTRCPTAC);
    };
    r.prorated_line = [&] {
        debug(S, "      w_sal$ ", m.w_sal, " TBC:VLRMINIMO ", m.VLRMINIMO, " SalarioOk$ ",
              m.SalarioOk, " LCV:DIASPRD ", rule);
    };
    r.below_minimum = [&] {
        debug(S, "      w_sal$ ", m.w_sal, " TBC:VLRMINIMO ", m.VLRMINIMO, " LCV:DIASPRD ", rule);
    };
    r.raised = [&] { debug(S, "      w_sal$ ", m.w_sal, " TBC:VLRMINIMOO ", m.VLRMINIMO); };
    r.aporte_minimo = [&] {
        debug(S, "      APORTE AL MINIMO ", m.APORTE_MINIMO, " TBC:VLRMINIMOO ", m.VLRMINIMO,
              " PORCENTAJE APLICAR ", f, " w_sal$ ", m.w_sal, " Tbc:Factor ", f);
    };
    r.aporte_pagado = [&] {
        debug(S, "      APORTE PAGADO ", m.APORTE_PAGADO, " w_sal$ ", m.w_sal,
              " PORCENTAJE APLICAR ", f);
    };
    r.difermin = [&] { debug(S, "      LCV:DiferMin ", m.DIFERMIN); };
    liqcnv::CTRLMIN(S.MIN, r);
}

// Works on two values: GLO.W_VLR_LIQ, the payroll value, and S.w_Vlr_Liq, the base value. It loads
// the base into the control, runs CTRLMIN, then combines the outcome with them according to
// CTROLMIN and DIFERENCIA.
void APLICA_MINIMO(LCV01_t& S) {
    MINIMO_t& m = S.MIN;
    param::text(m.CTROLMIN, "LCV:CtrolMin");
    // With no control set, the payroll value and BASELIQ stay exactly as they were.
    if (m.CTROLMIN.blank()) return;

    // The base goes in as the amount to compare. After CTRLMIN, w_sal holds the amount the
    // percentage is applied to, so this assignment has to come first.
    m.w_sal = S.w_Vlr_Liq;
    MODULE.BASELIQ = S.w_Vlr_Liq;
    CTRLMIN(S);

    const double f = factor();
    const std::string ctrl = opt(m.CTROLMIN.str());
    // Copies taken before the branches overwrite either value, so the explanation below can show
    // both sides of the change.
    const double value = GLO.W_VLR_LIQ, base = S.w_Vlr_Liq;
    if (ctrl == "VSY" || ctrl == "VAR") {
        const std::string dif = opt(S.TBC.DIFERENCIA.str());
        if (dif == "M") {
            // The percentage of the salary compared, replacing what the value held.
            GLO.W_VLR_LIQ = m.w_sal * f / 100;
            // The stored base moves to the minimum only when a difference is owed. With w_sal
            // 800000, factor 4 and a difference of 8000, the value becomes 32000 here and 40000
            // after the shared addition below.
            if (m.DIFERENCIA > 0) MODULE.BASELIQ = m.VLRMINIMO;
            debug(S, " POR DIFERENCIA EN M glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " LOC:DIFERENCIA ",
                  m.DIFERENCIA, " w_sal$ ", m.w_sal, " GLO:BASELIQ ", MODULE.BASELIQ,
                  " LCV:Factor ", f);
        } else if (dif == "C") {
            // The payroll value is left alone in this branch; the difference reaches it only
            // through the addition below.
            if (m.DIFERENCIA > 0) MODULE.BASELIQ = m.VLRMINIMO;
            debug(S, " POR DIFERENCIA EN C glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " LOC:DIFERENCIA ",
                  m.DIFERENCIA, " w_sal$ ", m.w_sal, " GLO:BASELIQ ", MODULE.BASELIQ);
        } else if (dif == "N") {
            // The percentage of the raised salary replaces the base; nothing is added.
            S.w_Vlr_Liq = m.w_sal * f / 100;
            MODULE.BASELIQ = m.w_sal;
            // Zeroed so that the addition below leaves the payroll value unchanged. With w_sal
            // 1000000 and factor 4, S.w_Vlr_Liq becomes 40000 and BASELIQ 1000000.
            m.DIFERENCIA = 0;
            debug(S, " POR DIFERENCIA EN M glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " w_Vlr_Liq$ ",
                  S.w_Vlr_Liq, " LOC:DIFERENCIA ", m.DIFERENCIA, " w_sal$ ", m.w_sal,
                  " GLO:BASELIQ ", MODULE.BASELIQ, " LCV:Factor ", f);
        }
        // Reached for every DIFERENCIA code, including a blank or unlisted one, which therefore
        // just adds the difference.
        GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + m.DIFERENCIA;
        debug(S, " SUMANDO DIFERENCIA glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " LOC:DIFERENCIA ",
              m.DIFERENCIA, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " GLO:BASELIQ ", MODULE.BASELIQ);
    } else {
        // Here the percentage is added to the existing value and DIFERENCIA is not used: 5000 with
        // w_sal 1000000 and factor 4 gives 45000.
        GLO.W_VLR_LIQ = m.w_sal * f / 100 + GLO.W_VLR_LIQ;
        debug(S, " w_sal$ ", m.w_sal, " Tbc:Factor ", f, " amaf_ini$ ", D{S.amaf_ini, '/'},
              " amaF_FIN$ ", D{S.amaF_FIN}, " glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ, " EMPLEADO ",
              EMPV.EMPLEADO);
    }
    // Recorded after the branches, so the results are final; under "N" the difference shows as 0.
    if (auto* x = explain::on()) {
        const std::string dif = opt(S.TBC.DIFERENCIA.str());
        // The conditions repeat the branches above in the same order, so a change to one has to be
        // made in the other or the explanation will describe a different rule.
        const explain::Words how =
            ctrl != "VSY" && ctrl != "VAR"
                ? words(
                      "value + base compared x factor / 100 (LCV:CtrolMin neither VSY "
                      "nor VAR)")
            : dif == "M" ? words(
                               "value = base compared x factor / 100, + difference "
                               "(LCV:DIFERENCIA M); base the minimum when owed")
            : dif == "C" ? words(
                               "value + difference (LCV:DIFERENCIA C); base the minimum "
                               "when owed")
            : dif == "N" ? words(
                               "base value = base compared x factor / 100, base the "
                               "base compared, no difference (LCV:DIFERENCIA N)")
                         : words("value + difference");
        x->step("minimum into the value",
                {{N_("rule"), explain::text(how)},
                 {N_("value before"), explain::amount(value)},
                 {N_("base value before"), explain::amount(base)},
                 {N_("base compared"), explain::amount(m.w_sal)},
                 {N_("factor"), explain::number(f)},
                 {N_("difference"), explain::amount(m.DIFERENCIA)}},
                {{N_("value"), explain::amount(GLO.W_VLR_LIQ)},
                 {N_("base value"), explain::amount(S.w_Vlr_Liq)},
                 {N_("base"), explain::amount(MODULE.BASELIQ)}});
    }
}

}  // namespace liqcnv::lcv01

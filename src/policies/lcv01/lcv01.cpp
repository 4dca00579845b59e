// LCV01: a percentage of a base of earlier movements, with caps, a minimum contribution, the
// period days and the employee's vacations.
//
// The entry is the shared frame with this policy's particulars: its switches and opening lines,
// the period condition (a concept tied to a conditioner the period leaves empty is not
// liquidated, and no novelty is asked for), the calculation CALCULA_LCV01 when no novelty
// reports the concept, the vacation search either way, and its base hours added when the row is
// written. The calculation finds the base (convenio movements, payroll movements or the
// employee's salary, by "LCV:TPBASE"), values the hours, adds the not-billed concepts, applies
// the caps, the minimum control and the integral-salary share, and adds the base times the
// concept factor to the value.
#include "policies/lcv01/lcv01.hpp"

#include "foundations/recorder.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "policies/frame.hpp"

namespace liqcnv {

namespace lcv01 {

using explain::amount, explain::hours, explain::number, explain::text, explain::words;
using trace::D;

double factor() {
    return GLO.TAB_C.cur.FACTOR;
}

namespace {

// The current GLO.TAB_N entry as the trace shows a whole entry: its fields in order, texts at
// their width, numbers in plain text, dates day.month.year, one blank between fields.
std::string tab_n_raw() {
    const TAB_N_t& n = GLO.TAB_N.cur;
    auto padded = [](const TextField& t, std::size_t w) {
        std::string s = t.str();
        if (s.size() < w) s.append(w - s.size(), ' ');
        return s;
    };
    return trace::cat(padded(n.CONCEPTO, 4), " ", n.HORAS, " ", n.VALOR, " ",
                      padded(n.OPERACION, 1), " ", D{n.F_P_LIQ}, " ", D{n.F_NOVEDAD});
}

// Sums of the base grouping over the period: convenio movements (MLC) and payroll movements
// (MLQ), value (selector 0) or hours (1).
double mlc(const LCV01_t& S, uint8_t selector) {
    return O_BASEMLC(GLO.CONVENIO.str(), S.TBC.AGRUPCPTAC.str(), static_cast<int32_t>(S.F_INI),
                     static_cast<int32_t>(S.F_FIN), selector);
}
double mlq(const LCV01_t& S, const TextField& agrupacion, uint8_t selector) {
    return O_BASEMLQCNV(GLO.CONVENIO.str(), agrupacion.str(), static_cast<Date>(S.F_INI),
                        static_cast<Date>(S.F_FIN), selector, EMPV.EMPLEADO.str());
}

// The hourly salary of a monthly salary: per hour of the payroll period, by the workday factor.
void hourly_salary(LCV01_t& S, double salario, bool history) {
    S.TOP.Fact = O_FACTOR(EMPV.JORNADA.str());
    S.SalHora = quotient(salario, TNM.DIAS_P * TNM.HRS_DIA) * S.TOP.Fact;
    if (auto* x = explain::on()) {
        FUENTE_SALARIO(history);
        x->step("hourly salary",
                {{N_("monthly salary"), amount(salario)},
                 {N_("payroll type days"), number(TNM.DIAS_P)},
                 {N_("hours a day"), hours(TNM.HRS_DIA)},
                 {N_("workday factor"), number(S.TOP.Fact)}},
                {{N_("hourly salary"), amount(S.SalHora)}});
    }
}

// Hours valued at the hourly salary, the hours rounded to the cent for the product only; a
// value not above 0 falls back to the payroll value (the hours stay).
void valued_hours(LCV01_t& S, bool salary_line) {
    S.w_Vlr_Liq = round_decimal(S.LOC.w_HRS_liq, -2) * S.SalHora;
    if (auto* x = explain::on())
        x->step("hours at the hourly salary",
                {{N_("hours"), hours(S.LOC.w_HRS_liq)},
                 {N_("hours to the cent"), hours(round_decimal(S.LOC.w_HRS_liq, -2))},
                 {N_("hourly salary"), amount(S.SalHora)}},
                {{N_("value"), amount(S.w_Vlr_Liq)}});
    if (salary_line)
        debug(S, " SalHora$ ", S.SalHora, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " loc:w_HRS_liq ",
              S.LOC.w_HRS_liq, " EMPV:SALARIO ", EMPV.SALARIO);
    else
        debug(S, " SalHora$ ", S.SalHora, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " loc:w_HRS_liq ",
              S.LOC.w_HRS_liq, " LCV:AgrupCptAC ", S.TBC.AGRUPCPTAC, " HSL:SALARIO ", HSL.SALARIO);
    if (!(S.w_Vlr_Liq > 0)) {
        S.w_Vlr_Liq = mlq(S, S.TBC.AGRUPCPTAC, 0);
        if (auto* x = explain::on())
            x->step("the salary gives no value: the payroll value instead", {},
                    {{N_("value"), amount(S.w_Vlr_Liq)}, {N_("hours"), hours(S.LOC.w_HRS_liq)}});
    }
}

// The base value w_Vlr_Liq$ and hours loc:w_HRS_liq by "LCV:TPBASE".
void BASE(LCV01_t& S) {
    const std::string tp = opt(S.TBC.TPBASE.str());
    const bool payroll_only =
        !(tp == "C" || tp == "A" || tp == "V" || tp == "S" || tp == "D" || tp == "H" || tp == "J");
    // A new span for the base accumulator: its period list is rebuilt at its next call.
    if (!payroll_only) GLO.BOTON[202] = ' ';
    double& w = S.w_Vlr_Liq;
    double& h = S.LOC.w_HRS_liq;

    if (tp == "C") {
        w = mlc(S, 0);
        h = mlc(S, 1);
    } else if (tp == "A") {
        w = mlc(S, 0);
        h = mlc(S, 1);
        if (!(w > 0)) {
            w = mlq(S, S.TBC.AGRUPCPTAC, 0);
            h = mlq(S, S.TBC.AGRUPCPTAC, 1);
            if (auto* x = explain::on())
                x->step("the convenio value is not above 0: the payroll movements instead", {},
                        {{N_("value"), amount(w)}, {N_("hours"), hours(h)}});
        }
    } else if (tp == "V") {
        w = mlc(S, 0);
        h = mlc(S, 1);
        w += mlq(S, S.TBC.AGRUPCPTAC, 0);
        h += mlq(S, S.TBC.AGRUPCPTAC, 1);
    } else if (tp == "S") {
        hourly_salary(S, EMPV.SALARIO, false);
        h = mlq(S, S.TBC.AGRUPCPTAC, 1);
        valued_hours(S, true);
    } else if (tp == "D") {
        S.VLRMLQ = 0;
        S.HRSMLQ = 0;
        w = mlc(S, 0);
        h = mlc(S, 1);
        debug(S, " VALOR MLC ", w, " HORAS MLC ", h, " AGRUPACION ", S.TBC.AGRUPCPTAC,
              " FECHA INICIAL ", D{static_cast<Date>(S.F_INI)}, " FECHA FINAL ",
              D{static_cast<Date>(S.F_FIN)});
        param::text(S.TBC.AGRUPCPTBA, "LCV:AgrupCptBA");
        debug(S, " LCV:AgrupCptBA ", S.TBC.AGRUPCPTBA);
        if (!S.TBC.AGRUPCPTBA.blank()) {
            S.VLRMLQ = mlq(S, S.TBC.AGRUPCPTBA, 0);
            S.HRSMLQ = mlq(S, S.TBC.AGRUPCPTBA, 1);
            debug(S, " VALOR MLQ ", S.VLRMLQ, " HORAS MLQ ", S.HRSMLQ, " AGRUPACION ",
                  S.TBC.AGRUPCPTBA, " FECHA INICIAL ", D{static_cast<Date>(S.F_INI)},
                  " FECHA FINAL ", D{static_cast<Date>(S.F_FIN)});
        }
        w += S.VLRMLQ;
        h += S.HRSMLQ;
        debug(S, " VALOR TOTAL ", w, " HORAS TOTAL ", h);
    } else if (tp == "H") {
        // A full period's hours scaled by the workday factor: no movement is read unless the
        // salary gives nothing.
        hourly_salary(S, HSL.SALARIO, true);
        h = TNM.DIAS_P * TNM.HRS_DIA * S.TOP.Fact;
        if (auto* x = explain::on())
            x->step("hours of a full period by the workday factor",
                    {{N_("payroll type days"), number(TNM.DIAS_P)},
                     {N_("hours a day"), hours(TNM.HRS_DIA)},
                     {N_("workday factor"), number(S.TOP.Fact)}},
                    {{N_("hours"), hours(h)}});
        valued_hours(S, false);
    } else if (tp == "J") {
        hourly_salary(S, HSL.SALARIO, true);
        h = mlq(S, S.TBC.AGRUPCPTAC, 1);
        valued_hours(S, false);
    } else {
        w = mlq(S, S.TBC.AGRUPCPTAC, 0);
        h = mlq(S, S.TBC.AGRUPCPTAC, 1);
        debug(S, " LCV:AgrupCptAC ", S.TBC.AGRUPCPTAC, " w_Vlr_Liq$ ", w, " del ",
              D{static_cast<Date>(S.F_INI)}, " al ", D{static_cast<Date>(S.F_FIN)},
              " loc:w_HRS_liq ", h);
    }
    if (auto* x = explain::on()) {
        const explain::Words source =
            tp == "C"   ? words("earlier convenio movements")
            : tp == "A" ? words("earlier convenio movements, else payroll movements")
            : tp == "V" ? words("earlier convenio movements and payroll movements")
            : tp == "S" ? words("payroll hours at the hourly salary of EMPV.SALARIO")
            : tp == "D" ? words(
                              "earlier convenio movements and the payroll movements "
                              "of LCV:AgrupCptBA")
            : tp == "H" ? words("a full period at the hourly salary of the salary history")
            : tp == "J" ? words("payroll hours at the hourly salary of the salary history")
                        : words("payroll movements");
        x->step("base", {{"LCV:TPBASE", text(S.TBC.TPBASE.str())}, {N_("source"), text(source)}},
                {{N_("value"), amount(w)}, {N_("hours"), hours(h)}});
    }
}

// The base times the concept factor, added to the value, by "LCV:OPERACION"; the rate stored
// with the row is the factor as applied.
void OPERACION(LCV01_t& S) {
    const std::string op = opt(S.TBC.OPERACION.str());
    const double f = factor();
    const double before = GLO.W_VLR_LIQ;
    if (op.empty() || op == "*") {
        GLO.W_VLR_LIQ = S.w_Vlr_Liq * f + GLO.W_VLR_LIQ;
        GLO.MLQPRO_BASE = f;
    } else if (op == "%" || op == "P") {
        GLO.W_VLR_LIQ = (f / 100) * S.w_Vlr_Liq + GLO.W_VLR_LIQ;
        GLO.MLQPRO_BASE = f / 100;
    } else if (op == "/") {
        GLO.W_VLR_LIQ = quotient(S.w_Vlr_Liq, f) + GLO.W_VLR_LIQ;
        GLO.MLQPRO_BASE = f;
    }
    if (auto* x = explain::on()) {
        const explain::Words how = op.empty() || op == "*"  ? words("value + base x factor")
                                   : op == "%" || op == "P" ? words("value + base x factor / 100")
                                   : op == "/"              ? words("value + base / factor")
                                               : words("nothing added (not an operation)");
        x->step("percentage or factor",
                {{"LCV:OPERACION", text(S.TBC.OPERACION.str())},
                 {N_("how"), text(how)},
                 {N_("base value"), amount(S.w_Vlr_Liq)},
                 {N_("factor"), number(f)},
                 {N_("value before"), amount(before)}},
                {{N_("value"), amount(GLO.W_VLR_LIQ)}, {N_("rate"), number(GLO.MLQPRO_BASE)}});
    }
}

}  // namespace

void CALCULA_LCV01(LCV01_t& S) {
    auto& T = S.TBC;

    // Compared as stored: only the upper-case letter stops the concept.
    param::text(T.NPAG, "LCV:Npag");
    if (T.NPAG == "S") {
        debug(S, " Concepto no Liquidado  por ", T.NPAG);
        return NO_LIQUIDA_NPAG();
    }
    param::text(T.AGRUPCPTAC, "LCV:AgrupCptAC", 1);
    param::text(T.AGRUPCPTNF, "LCV:AgrupCptNF");
    auto* x = explain::on();
    if (T.AGRUPCPTAC.blank()) {
        if (x) x->stop(words("LCV:AgrupCptAC is blank: nothing is liquidated"));
        return;
    }

    param::text(T.OPERACION, "LCV:OPERACION");
    param::text(T.TPBASE, "LCV:TPBASE");
    FACTOR_CONCEPTO(4);
    param::text(T.MANEJATOPE, "LCV:ManejaTope");
    param::text(T.FTEBASE, "LCV:FteBASE");
    param::text(T.TPHSLSALARIO, "LCV:TpHslSalario");
    param::text(T.TIPOFACT, "LCV:TipoFact");
    param::text(S.MIN.CTROLMIN, "LCV:CtrolMin");
    param::text(T.DIFERENCIA, "LCV:DIFERENCIA");
    param::text(T.TPCALENDARIO, "LCV:TpCalendario");
    param::text(T.FACTPREST, "LCV:FactPrest");
    if (T.TPCALENDARIO.blank()) {
        T.TPCALENDARIO = "C";
        if (x) x->used("LCV:TpCalendario", text("C"));
    }

    S.F_INI = GLO.F_INICIAL;
    S.F_FIN = GLO.F_FINAL;
    debug(S, " INICIANDO EL PROCESO  LCV:TPBASE ", T.TPBASE, " LCV:AgrupCptAC ", T.AGRUPCPTAC,
          " del ", D{static_cast<Date>(S.F_INI)}, " al ", D{static_cast<Date>(S.F_FIN)},
          " LCV:DIFERENCIA ", T.DIFERENCIA, " GLO:BOTON[202] ", GLO.BOTON[202], " Lcv:TipoFact ",
          T.TIPOFACT, " LCV:CtrolMin ", S.MIN.CTROLMIN);

    // A salary not above the cap stops before any base is read.
    if (opt(T.TIPOFACT.str()) == "TS") {
        TOPE_SALARIAL(S);
        if (S.TOP.CONTINUA == 0) {
            if (x)
                x->stop(
                    words("the monthly salary does not exceed the cap (LCV:TipoFact \"TS\"): "
                          "nothing is liquidated"));
            return;
        }
    }

    BASE(S);

    // A base not above the cap is no base.
    if (opt(T.TIPOFACT.str()) == "DV") {
        TOPE_SALARIAL_AGR(S);
        if (S.TOP.CONTINUA == 0) {
            S.w_Vlr_Liq = 0;
            S.LOC.w_HRS_liq = 0;
            if (x)
                x->stop(
                    words("the base does not exceed the cap (LCV:TipoFact \"DV\"): value and "
                          "hours 0"));
            return;
        }
    }

    const std::string fte = opt(T.FTEBASE.str());
    if (fte == "H") {
        T.VLRHORA = param::number("LCV:VlrHora", 2);
        S.w_Vlr_Liq = S.LOC.w_HRS_liq * T.VLRHORA;
        if (x)
            x->step("hourly value (LCV:FteBASE H)",
                    {{N_("hours"), hours(S.LOC.w_HRS_liq)},
                     {N_("value of an hour"), amount(T.VLRHORA)}},
                    {{N_("value"), amount(S.w_Vlr_Liq)}});
        debug(S, " Tbc:FteBASE ", T.FTEBASE, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " loc:w_HRS_liq ",
              S.LOC.w_HRS_liq, " Tbc:VlrHora ", T.VLRHORA);
    }
    debug(S, " Antes de Conceptos No Facturados ", S.w_Vlr_Liq, " loc:w_HRS_liq ", S.LOC.w_HRS_liq,
          " del ", D{static_cast<Date>(S.F_INI)}, " al ", D{static_cast<Date>(S.F_FIN)},
          " w_Vlr_Liq$ ", S.w_Vlr_Liq, " LCV:TPBASE ", T.TPBASE, " LCV:AgrupCptNF ", T.AGRUPCPTNF);

    // The employee's payroll concepts that are not billed on their own.
    if (!T.AGRUPCPTNF.blank()) {
        const double v = S.w_Vlr_Liq, h = S.LOC.w_HRS_liq;
        S.w_Vlr_Liq += mlq(S, T.AGRUPCPTNF, 0);
        S.LOC.w_HRS_liq += mlq(S, T.AGRUPCPTNF, 1);
        if (x)
            x->step("not-billed concepts added (LCV:AgrupCptNF)",
                    {{N_("value before"), amount(v)}, {N_("hours before"), hours(h)}},
                    {{N_("value"), amount(S.w_Vlr_Liq)}, {N_("hours"), hours(S.LOC.w_HRS_liq)}});
    }
    debug(S, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " LCV:AgrupCptAC ", T.AGRUPCPTAC, " del ",
          D{static_cast<Date>(S.F_INI)}, " al ", D{static_cast<Date>(S.F_FIN)}, " LCV:TPBASE ",
          T.TPBASE, " LCV:AgrupCptNF ", T.AGRUPCPTNF, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ,
          " LCV:OPERACION ", T.OPERACION, " LCV:DIFERENCIA ", T.DIFERENCIA);

    MANEJATOPE_(S);
    APLICA_MINIMO(S);
    FACTOR_PREST(S);
    OPERACION(S);

    // The base stored with the row.
    if (fte == "H")
        MODULE.BASELIQ = T.VLRHORA;
    else if (fte == "E")
        S.TOP.HslsSalalrio = EMPV.SALARIO;  // shown by the vacation search's line
    else
        MODULE.BASELIQ = S.w_Vlr_Liq;

    const std::string dif = opt(T.DIFERENCIA.str());
    if (dif == "C") {
        // The base is at least the minimum of the period.
        if (S.MIN.VLRMINIMO >= MODULE.BASELIQ) MODULE.BASELIQ = S.MIN.VLRMINIMO;
    } else if (dif == "N") {
        GLO.W_VLR_LIQ = S.w_Vlr_Liq;
    } else {
        MODULE.BASELIQ = S.w_Vlr_Liq;
    }
    if (x) {
        const explain::Words base = fte == "H"   ? words("the value of an hour (LCV:FteBASE H)")
                                    : fte == "E" ? words("the base as it stood (LCV:FteBASE E)")
                                                 : words("the base value");
        const explain::Words how =
            dif == "C"   ? words("{}, at least the minimum of the period (LCV:DIFERENCIA C)", base)
            : dif == "N" ? words("{}; the value is the base value (LCV:DIFERENCIA N)", base)
                         : words("the base value (LCV:DIFERENCIA neither C nor N)");
        x->step("base stored with the row",
                {{"LCV:FteBASE", text(T.FTEBASE.str())},
                 {"LCV:DIFERENCIA", text(T.DIFERENCIA.str())},
                 {N_("rule"), text(how)},
                 {N_("base value"), amount(S.w_Vlr_Liq)},
                 {N_("minimum of the period"), amount(S.MIN.VLRMINIMO)}},
                {{N_("base"), amount(MODULE.BASELIQ)}, {N_("value"), amount(GLO.W_VLR_LIQ)}});
    }
    debug(S, " AL FINAL Valor Liquidado (w_Vlr_Liq$) = ", S.w_Vlr_Liq, " * LCV:factor ", factor(),
          " =  ", GLO.W_VLR_LIQ, " GLO:BASELIQ ", MODULE.BASELIQ, " LCV:DIFERENCIA ", T.DIFERENCIA,
          " TBC:VLRMINIMO ", S.MIN.VLRMINIMO);
}

}  // namespace lcv01

// LCV01: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee as a percentage of a base.
// Reads: GLO.CONVENIO, GLO.ANO / MES / PRD, GLO.F_INICIAL, GLO.F_FINAL, GLO.TAB_C.cur,
// GLO.TAB_N and QNVNVL (counted in the trace), GLO.BASELIQ and GLO.MLQPRO_BASE as the concept
// loop set them; the concept parameters "LCV:..." of the concept; the EMPV, EMP, HSL, TNM and
// VSY buffers as the run left them; the employee's MLC rows (O_BASEMLC), payroll movements
// (O_BASEMLQCNV) and vacations (VAC); the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ, GLO.BASELIQ, GLO.MLQPRO_BASE, the factor of
// GLO.TAB_C.cur, GLO.BOTON[202]; the CPV buffer (O_CPVCONPER), the MLC, CAD, MLQ, JOR and VAC
// buffers; at most one MLC row through O_GRABAMLC(GLO.CONVENIO); trace lines when "LCV:Debug"
// is on. Stops the run when the database refuses a statement.
void LCV01() {
    lcv01::LCV01_t S;
    auto& T = S.TBC;
    using lcv01::debug;
    const auto& concepto = GLO.TAB_C.cur.CONCEPTO;

    auto opening = [&] {
        T.DEBUG = param::byte("LCV:Debug");
        param::text(T.MANEJFEB, "LCV:ManejFeb");
        debug(S, "++++++++++ Inicia Concepto ", concepto, " EMPLEADO ", EMP.EMPLEADO,
              " LOC:LIQNEG ", S.LOC.LIQNEG, " ANTES DEL REPORTADO", " LCV:ManejFeb ", T.MANEJFEB,
              " RECORDS(GLO:Tab_N) ", GLO.TAB_N.records(), " RECORDS(QNVNVL) ", QNVNVL.records());
        T.N_CON_PER = param::byte("LCV:N_Con_Per");
        debug(S, " LCV:N_Con_Per ", T.N_CON_PER);
        if (O_CPVCONPER(GLO.CONVENIO.str(), T.N_CON_PER) == 0) {
            debug(S, " Concepto no Liquidado  por Condicionador del Perioso ", T.N_CON_PER);
            CONDICIONADOR(T.N_CON_PER, false);
            return false;
        }
        CONDICIONADOR(T.N_CON_PER, true);
        return true;
    };
    auto opened = [&] {
        debug(S, "w_Rep# ", S.w_Rep, " Records(GLO:Tab_N) ", GLO.TAB_N.records());
    };
    auto reported = [&] {
        debug(S, "----------- Inicia Concepto ", concepto, " EMPLEADO ", EMP.EMPLEADO, " w_Rep# ",
              S.w_Rep, " LOC:LIQNEG ", S.LOC.LIQNEG, " GLO:w_Hrs_Liq ", GLO.W_HRS_LIQ,
              " GLO:w_vlr_liq ", GLO.W_VLR_LIQ, " GLO:Tab_N ", lcv01::tab_n_raw());
    };

    POLFRAME(S.LOC.LIQNEG, S.w_Rep,
             {.opening = opening,
              .opened = opened,
              .reported = reported,
              .calculation = [&] { lcv01::CALCULA_LCV01(S); },
              .settled = [&] { lcv01::BUSCAR_VAC(S); },
              .hours = &S.LOC.w_HRS_liq});
}

}  // namespace liqcnv

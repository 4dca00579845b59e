// LCV03 payment value: concepts paid per period to the employees that qualify, such as an
// allowance granted only below a salary cap or above a number of worked hours.
//
// The entry is the policy frame with the hours of the calculation (w_HRSLiq$) added to the row
// when it is written. The calculation checks the employee's hire and retirement dates, an
// hours threshold of the payroll movements and a cap on the monthly salary, then pays the
// fixed value "LCV:VALORPAG" or, with "LCV:TipoPL" "A", the computed payment (pago.cpp).
// Every failed check ends the calculation silently; the write rule then applies to what the
// preset and the reported novelties left.
#include "policies/lcv03/lcv03.hpp"

#include "foundations/recorder.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::amount, explain::flag, explain::hours, explain::number, explain::text,
    explain::words;
using lcv03::LCV03_t;
using trace::cat;
using trace::D;

namespace {

// w_HRSTOPE$: the payroll hours of "LCV:AgrupCptHrs" in the run's span; 0 without a grouping or
// when "LCV:TPBASEHrs" names another source.
void HRS_TOPE(LCV03_t& s) {
    auto& TBC = s.TBC;
    s.w_HRSTOPE = 0;
    param::text(TBC.AGRUPCPTHRS, "LCV:AgrupCptHrs");
    if (TBC.AGRUPCPTHRS.blank()) return;
    param::folded(TBC.TPBASEHRS, "LCV:TPBASEHrs");
    s.F_INI = GLO.F_INICIAL;
    s.F_FIN = GLO.F_FINAL;
    const Date ini = static_cast<Date>(s.F_INI), fin = static_cast<Date>(s.F_FIN);
    if (TBC.DEBUG)
        trace::line(cat(" LCV:AgrupCptHrs  ", TBC.AGRUPCPTHRS, " LCV:TPBASEHrs ", TBC.TPBASEHRS,
                        " F_INI$ ", D{ini}, " F_FIN$ ", D{fin}));
    const std::string fuente = opt(TBC.TPBASEHRS.str());
    if (fuente.empty() || fuente == "S")
        s.w_HRSTOPE = O_BASEMLQCNV(GLO.CONVENIO.str(), TBC.AGRUPCPTHRS.str(), ini, fin, 1,
                                   EMPV.EMPLEADO.str());
    if (TBC.DEBUG)
        trace::line(cat(" w_HRSTOPE$ ", s.w_HRSTOPE, " Para LCV:AgrupCptHrs ", TBC.AGRUPCPTHRS,
                        " F_INI$ ", D{ini}, " F_FIN$ ", D{fin}));
}

// The hours threshold: false when the employee has worked fewer hours than "LCV:TOPEHrs"
// scaled by the workday factor. No threshold (not above 0) lets everybody pass.
bool TOPE_HORAS(LCV03_t& s) {
    if (!(s.TBC.TOPEHRS > 0)) return true;
    const double topehrs = s.TBC.TOPEHRS;
    s.TBC.TOPEHRS = s.TBC.TOPEHRS * s.Fact;
    HRS_TOPE(s);
    const bool passes = !(s.TBC.TOPEHRS > s.w_HRSTOPE);
    if (auto* x = explain::on()) {
        x->step("hours threshold (LCV:TOPEHrs)",
                {{"LCV:TOPEHrs", hours(topehrs)},
                 {N_("workday factor"), number(s.Fact)},
                 {N_("threshold"), hours(s.TBC.TOPEHRS)},
                 {N_("hours worked (LCV:AgrupCptHrs)"), hours(s.w_HRSTOPE)}},
                {{N_("passes"), flag(passes)}});
        if (!passes) x->stop(words("fewer hours worked than the hours threshold: not paid"));
    }
    return passes;
}

// The salary cap: false when the monthly salary is above "LCV:TOPE". No cap (not above 0) lets
// everybody pass.
bool TOPE_SALARIO(const LCV03_t& s) {
    const bool passes = !(s.TBC.TOPE > 0 && s.SalMES > s.TBC.TOPE);
    if (auto* x = explain::on(); x && s.TBC.TOPE > 0) {
        x->step("salary cap (LCV:TOPE)",
                {{N_("cap"), amount(s.TBC.TOPE)}, {N_("monthly salary"), amount(s.SalMES)}},
                {{N_("passes"), flag(passes)}});
        if (!passes) x->stop(words("the monthly salary is above the cap: not paid"));
    }
    return passes;
}

// CALCULA_LCV03: the calculation, run when no novelty reports the concept.
void CALCULA_LCV03(LCV03_t& s) {
    auto& TBC = s.TBC;
    const auto& concepto = GLO.TAB_C.cur.CONCEPTO;

    TBC.DEBUG = param::byte("LCV:Debug");
    param::text(TBC.SCTROLFANT, "LCV:SCtrolFAnt");
    auto* x = explain::on();
    if (TBC.SCTROLFANT.blank()) {
        TBC.SCTROLFANT = "N";
        if (x) x->used("LCV:SCtrolFAnt", text("N"));
    }
    if (TBC.DEBUG)
        trace::line(cat(" Inicia Convenio Concepto ", GLO.CONVENIO, " ", concepto, " EMPLEADO ",
                        EMPV.EMPLEADO, " tbc:SCtrolFAnt ", TBC.SCTROLFANT));

    // Compared as stored: only the upper-case letter stops the concept.
    param::text(TBC.NPAG, "LCV:Npag");
    if (TBC.NPAG == "S") {
        if (TBC.DEBUG) trace::line(cat(" Concepto no Liquidado  por ", TBC.NPAG));
        return NO_LIQUIDA_NPAG();
    }

    if (TBC.DEBUG)
        trace::line(cat(" EMPV:ESTADO ", EMPV.ESTADO, " ", concepto, " EMPV:F_RETIRO ",
                        D{EMPV.F_RETIRO}, " GLO:F_iNICIAL ", D{GLO.F_INICIAL},
                        " EMPV:F_ANTIGUEDAD ", D{EMPV.F_ANTIGUEDAD}, " GLO:F_FINAL ",
                        D{GLO.F_FINAL}, " EMPLEADO ", EMPV.EMPLEADO));
    // Not paid: an inactive employee retired before the run's span, an active one hired after.
    if (!EMPV.ESTADO.blank()) {
        if (EMPV.F_RETIRO > 0 && EMPV.F_RETIRO < GLO.F_INICIAL) {
            if (x)
                x->stop(words("retired on {} (EMPV.ESTADO not blank), before the period: not paid",
                              explain::day(EMPV.F_RETIRO)));
            return;
        }
    } else if (EMPV.F_ANTIGUEDAD > 0 && EMPV.F_ANTIGUEDAD > GLO.F_FINAL) {
        if (x)
            x->stop(
                words("hired on {}, after the period: not paid", explain::day(EMPV.F_ANTIGUEDAD)));
        return;
    }

    TBC.VALORPAG = param::number("LCV:VALORPAG", 2);
    TBC.TOPE = param::number("LCV:TOPE", 2);
    param::folded(TBC.TIPOPL, "LCV:TipoPL");
    param::folded(TBC.TIPOMES, "LCV:TipoMes");
    param::folded(TBC.ESSSRV, "LCV:EssSrv");
    TBC.TOPEHRS = param::number("LCV:TOPEHrs", 2);
    param::folded(TBC.TIPOTOPE, "LCV:TipoTope");
    param::folded(TBC.TPHSLSALARIO, "LCV:TpHslSalario");
    if (TBC.DEBUG)
        trace::line(cat(EMP.EMPLEADO, " EMPV ", EMPV.EMPLEADO, " TIPO_NOM ", EMPV.TIPO_NOM,
                        " EMPV:F_Ult_Salar ", D{EMPV.F_ULT_SALAR}, " CONCEPTO ", concepto,
                        " LCV:TipoMes ", TBC.TIPOMES, " LCV:EssSrv ", TBC.ESSSRV, " LCV:TipoTope ",
                        TBC.TIPOTOPE, " LCV:TOPE ", TBC.TOPE, " LCV:TOPEHrs ", TBC.TOPEHRS,
                        " LCV:TpHslSalario ", TBC.TPHSLSALARIO, " EMPV:Salario ", EMPV.SALARIO));

    // The monthly salary: the salary per hour of the payroll period times the hours of the
    // month, scaled by the workday factor. A payroll type without days or hours gives 0.
    s.Fact = O_FACTOR(EMPV.JORNADA.str());
    s.HslsSalalrio = HSL.SALARIO;
    const std::string fuente = opt(TBC.TPHSLSALARIO.str());
    if (fuente == "E")
        s.HslsSalalrio = EMPV.SALARIO;
    else if (fuente == "M")
        s.HslsSalalrio = quotient(EMPV.SALARIO, TNM.HRS_DIA) * TNM.HRS_MES;
    s.SalMES = quotient(s.HslsSalalrio, TNM.DIAS_P * TNM.HRS_DIA) * TNM.HRS_MES * s.Fact;
    if (x) {
        FUENTE_SALARIO(fuente != "E" && fuente != "M");
        x->step("monthly salary",
                {{"LCV:TpHslSalario", text(TBC.TPHSLSALARIO.str())},
                 {N_("salary"), amount(s.HslsSalalrio)},
                 {N_("payroll type days"), number(TNM.DIAS_P)},
                 {N_("hours a day"), hours(TNM.HRS_DIA)},
                 {N_("hours a month"), hours(TNM.HRS_MES)},
                 {N_("workday factor"), number(s.Fact)}},
                {{N_("monthly salary"), amount(s.SalMES)}});
    }
    if (TBC.DEBUG)
        trace::line(cat(" EMPV Empleado ", EMPV.EMPLEADO, " SalMES$ ", s.SalMES, " Tbc:TOPE ",
                        TBC.TOPE, " LCV:TipoTope ", TBC.TIPOTOPE));

    const std::string tope = opt(TBC.TIPOTOPE.str());
    if (tope == "H") {
        if (!TOPE_HORAS(s)) return;
    } else if (tope == "A") {
        if (!TOPE_HORAS(s) || !TOPE_SALARIO(s)) return;
    } else if (!TOPE_SALARIO(s)) {
        return;
    }
    if (TBC.DEBUG)
        trace::line(cat(" EMPV Empleado ", EMPV.EMPLEADO, " SalMES$ ", s.SalMES, " Tbc:TOPE ",
                        TBC.TOPE, " Lcv:TipoPl ", TBC.TIPOPL, " LCV:TpHslSalario ",
                        TBC.TPHSLSALARIO, " HslsSalalrio$ ", s.HslsSalalrio, " w_HRSTOPE$ ",
                        s.w_HRSTOPE));

    if (opt(TBC.TIPOPL.str()) == "A") {
        lcv03::PAGO_LCV03(s);
    } else {
        s.w_Vlr_Liq = TBC.VALORPAG;
        MODULE.BASELIQ = TBC.VALORPAG;
        if (x)
            x->step("fixed value (LCV:VALORPAG)", {{"LCV:TipoPL", text(TBC.TIPOPL.str())}},
                    {{N_("value"), amount(s.w_Vlr_Liq)}, {N_("base"), amount(MODULE.BASELIQ)}});
    }

    const double before = GLO.W_VLR_LIQ;
    GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + s.w_Vlr_Liq;
    if (x)
        x->step("payment added to the value",
                {{N_("value before"), amount(before)}, {N_("payment"), amount(s.w_Vlr_Liq)}},
                {{N_("value"), amount(GLO.W_VLR_LIQ)},
                 {N_("hours of the payment"), hours(s.w_HRSLiq)}});
    // F_INI$ and F_FIN$ as the day numbers they hold (0 when no step set them).
    if (TBC.DEBUG)
        trace::line(cat(" SalMES$ ", s.SalMES, " w_HRSLiq$ ", s.w_HRSLiq, " F_INI$ ", s.F_INI,
                        " F_FIN$ ", s.F_FIN, " LCV:VALORPAG  ", TBC.VALORPAG, " w_Vlr_Liq$ ",
                        s.w_Vlr_Liq, " EMPLEADO ", EMPV.EMPLEADO, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ,
                        " Tbc:TPBASE ", TBC.TPBASE, " Tbc:TipoPl ", TBC.TIPOPL, " LCV:FACTOR ",
                        GLO.TAB_C.cur.FACTOR));
}

}  // namespace

// LCV03: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee.
// Reads: GLO.CONVENIO, GLO.F_INICIAL, GLO.F_FINAL, GLO.TAB_C.cur; the concept parameters
// "LCV:LiqNeg", "LCV:Debug", "LCV:SCtrolFAnt", "LCV:Npag", "LCV:VALORPAG", "LCV:TOPE",
// "LCV:TipoPL", "LCV:TipoMes", "LCV:EssSrv", "LCV:TOPEHrs", "LCV:TipoTope", "LCV:TpHslSalario",
// "LCV:AgrupCptHrs", "LCV:TPBASEHrs" and, for the computed payment, "LCV:AgrupCptAC",
// "LCV:TPBASE", "LCV:FormaPago", "LCV:factor"; the EMPV, EMP, HSL, TNM, VSY and CNV buffers as
// the run left them; the novelty globals through O_NOVREP; the payroll movements (O_BASEMLQCNV),
// the convenio movements (the base accumulator) and the AMA rows (form "A").
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ (w_HRSLiq$ added when a row is written), MODULE.BASELIQ;
// for the computed payment GLO.BOTON[202] (bases "V" and "U") and the factor of GLO.TAB_C.cur
// (forms "C", "B", "P", "A"); the AMA, MLQ, MLC, CPV and CAD buffers; at most one MLC row
// through O_GRABAMLC(GLO.CONVENIO); trace lines when "LCV:Debug" is on. Stops the run on a
// refused statement of its bases or of the self-liquidation search.
void LCV03() {
    LCV03_t s;
    POLFRAME(s.LOC.LIQNEG, s.w_Rep,
             {.calculation = [&] { CALCULA_LCV03(s); }, .hours = &s.w_HRSLiq});
}

}  // namespace liqcnv

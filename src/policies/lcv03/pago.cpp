// LCV03's computed payment ("LCV:TipoPL" "A"): a base of a concept grouping and a payment
// form that turns it into the concept's value.
//
// The base is a value (the grouping's convenio movements: of the run's span, of the span the
// period list already holds, or since the convenio's start) or hours (of the convenio
// movements or of the payroll movements). The forms pay the fixed value or not by the value
// base, scale the value base by the concept factor, or price the hours at the net hourly
// value of the monthly salary or of the self-liquidation return's declared income.
//
// The base since the convenio's start spans many periods, which no single period holds: the
// accumulator is asked to take the periods inside the span as well (services::base_mlc).
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/calendar.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/trace.hpp"
#include "policies/lcv03/lcv03.hpp"
#include "policies/steps.hpp"
#include "services/services.hpp"

namespace liqcnv::lcv03 {

using explain::amount, explain::hours, explain::number, explain::text, explain::words;
using trace::cat;
using trace::D;

namespace {

Date day(double d) {
    return static_cast<Date>(d);
}

// The integral-salary percentage p: the non-salary share of an integral salary, 0 otherwise.
double PORC_INTEGRAL() {
    return SALARIO_INTEGRAL() ? VSY.PORC_SAL_INT : 0;
}

// The hours base priced at the net hourly value of SalMES$ (forms "B" and "A").
void VALOR_HORAS(LCV03_t& s, double f) {
    s.VlrHora = quotient(s.SalMES, TNM.HRS_MES * s.Fact);
    s.VlrHoraNeto = (1 - s.PORC_INT / 100) * s.VlrHora;
    s.w_Vlr_Liq = s.w_HRSLiq * s.VlrHoraNeto * f;
    if (auto* x = explain::on())
        x->step("hours at the net hourly value",
                {{N_("monthly salary"), amount(s.SalMES)},
                 {N_("hours a month"), hours(TNM.HRS_MES)},
                 {N_("workday factor"), number(s.Fact)},
                 {N_("hourly value"), amount(s.VlrHora)},
                 {N_("integral-salary percentage"), number(s.PORC_INT)},
                 {N_("net hourly value"), amount(s.VlrHoraNeto)},
                 {N_("hours"), hours(s.w_HRSLiq)},
                 {N_("factor"), number(f)}},
                {{N_("value"), amount(s.w_Vlr_Liq)}});
}

// BUSCAR_AMA: SalMES$ becomes the income the employee declared for "LCV:EssSrv" in the month of
// the run's start, or in the month before with "LCV:TipoMes" "A", from the hire date on.
// Nothing happens without a service (blank or "N").
void BUSCAR_AMA(LCV03_t& s) {
    auto& TBC = s.TBC;
    const std::string srv = opt(TBC.ESSSRV.str());
    if (srv.empty() || srv == "N") return;

    s.amaf_ini = s.amaF_FIN = GLO.F_INICIAL;
    if (opt(TBC.TIPOMES.str()) == "A") {
        Date first = 0, last = 0;
        calendar::previous_month(GLO.F_INICIAL, &first, &last);
        s.amaf_ini = first;
        s.amaF_FIN = last;
    }
    if (EMPV.F_ANTIGUEDAD > s.amaf_ini) s.amaf_ini = EMPV.F_ANTIGUEDAD;
    if (TBC.DEBUG)
        trace::line(cat("buscar fechas EMPLEADO ", EMPV.EMPLEADO, " amaf_ini$ ", D{day(s.amaf_ini)},
                        " amaF_FIN$ ", D{day(s.amaF_FIN)}, " Lcv:TipoMes ", TBC.TIPOMES));

    AMA_SUMAS_t sumas;
    SUMA_AMA(sumas, day(s.amaf_ini), day(s.amaF_FIN), nullptr, EMP.DOCTO_IDENT.str(),
             TBC.ESSSRV.str(), false, TBC.DEBUG != 0, [&](const std::string& statement) {
                 if (TBC.DEBUG) trace::line(statement);
             });
    s.W_promibc = sumas.IBC;
    s.w_promdias = sumas.DIAS;
    s.SalMES = s.W_promibc;
    if (auto* x = explain::on())
        x->step("self-liquidation search",
                {{N_("service (LCV:EssSrv)"), text(TBC.ESSSRV.str())},
                 {N_("from"), explain::date(day(s.amaf_ini))},
                 {N_("to"), explain::date(day(s.amaF_FIN))}},
                {{N_("declared income"), amount(s.W_promibc)},
                 {N_("days contributed"), number(s.w_promdias)},
                 {N_("monthly salary"), amount(s.SalMES)}});
    if (TBC.DEBUG)
        trace::line(
            cat(" SalMES$ ", s.SalMES, " W_promibc$ ", s.W_promibc, " w_promdias$ ", s.w_promdias));
}

}  // namespace

void PAGO_LCV03(LCV03_t& s) {
    auto& TBC = s.TBC;
    param::text(TBC.AGRUPCPTAC, "LCV:AgrupCptAC", 1);
    auto* x = explain::on();
    if (TBC.AGRUPCPTAC.blank()) {
        if (x) x->stop(words("LCV:AgrupCptAC is blank: the computed payment pays nothing"));
        return;
    }
    param::folded(TBC.TPBASE, "LCV:TPBASE");
    s.F_INI = GLO.F_INICIAL;
    s.F_FIN = GLO.F_FINAL;
    if (TBC.DEBUG)
        trace::line(cat(" Tbc:AgrupCptAC ", TBC.AGRUPCPTAC, " Tbc:TPBASE ", TBC.TPBASE, " F_INI$ ",
                        D{day(s.F_INI)}, " F_FIN$ ", D{day(s.F_FIN)}));

    // The base: a value or hours of the grouping, never both.
    const std::string convenio = GLO.CONVENIO.str(), grupo = TBC.AGRUPCPTAC.str();
    const std::string base = opt(TBC.TPBASE.str());
    if (base == "V") {
        GLO.BOTON[202] = ' ';
        s.F_INI = CNV.FECHA_INI;
        s.wVALORLIQ = services::base_mlc(convenio, grupo, day(s.F_INI), day(s.F_FIN), 0,
                                         services::SpanRule::holds_or_inside_span);
    } else if (base == "R") {
        // The period list of the previous caller is reused.
        s.wVALORLIQ = O_BASEMLC(convenio, grupo, day(s.F_INI), day(s.F_FIN), 0);
    } else if (base == "U") {
        GLO.BOTON[202] = ' ';
        if (TBC.DEBUG) trace::line(cat(" F_INI$ ", D{day(s.F_INI)}, " F_FIN$ ", D{day(s.F_FIN)}));
        s.wVALORLIQ = O_BASEMLC(convenio, grupo, day(s.F_INI), day(s.F_FIN), 0);
    } else if (base == "C") {
        s.w_HRSLiq = O_BASEMLC(convenio, grupo, day(s.F_INI), day(s.F_FIN), 1);
    } else {
        s.w_HRSLiq =
            O_BASEMLQCNV(convenio, grupo, day(s.F_INI), day(s.F_FIN), 1, EMPV.EMPLEADO.str());
    }
    if (TBC.DEBUG)
        trace::line(cat(" w_HRSLiq$ ", s.w_HRSLiq, " wVALORLIQ$ ", s.wVALORLIQ, " F_INI$ ",
                        D{day(s.F_INI)}, " F_FIN$ ", D{day(s.F_FIN)}));

    if (x)
        x->step("base of the computed payment",
                {{"LCV:TPBASE", text(TBC.TPBASE.str())}, {N_("grouping"), text(grupo)}},
                {{N_("value base"), amount(s.wVALORLIQ)}, {N_("hours base"), hours(s.w_HRSLiq)}});
    param::folded(TBC.FORMAPAGO, "LCV:FormaPago");
    if (TBC.DEBUG)
        trace::line(cat(" lcv:FormaPago ", TBC.FORMAPAGO, " w_HRSLiq$ ", s.w_HRSLiq,
                        " LCV:VALORPAG ", TBC.VALORPAG, " wVALORLIQ$ ", s.wVALORLIQ));
    MODULE.BASELIQ = TBC.VALORPAG;

    // Divisions by a month without hours or a zero workday factor give 0 (quotient()).
    const std::string forma = opt(TBC.FORMAPAGO.str());
    if (forma == "I") {
        if (!(s.wVALORLIQ > 0)) s.w_Vlr_Liq = TBC.VALORPAG;
    } else if (forma == "R") {
        if (s.wVALORLIQ > 0) s.w_Vlr_Liq = TBC.VALORPAG;
    } else if (forma == "C") {
        s.w_Vlr_Liq = s.wVALORLIQ * FACTOR_CONCEPTO(5);
    } else if (forma == "B") {
        const double f = FACTOR_CONCEPTO(5);
        s.PORC_INT = PORC_INTEGRAL();
        VALOR_HORAS(s, f);
        MODULE.BASELIQ = s.VlrHoraNeto * TNM.HRS_MES;
    } else if (forma == "P") {
        FACTOR_CONCEPTO(5);  // stored with the concept, not applied to this form
        s.w_Vlr_Liq = s.w_Vlr_Liq + quotient(s.w_HRSLiq * TBC.VALORPAG, TNM.HRS_MES);
        MODULE.BASELIQ = TBC.VALORPAG;
    } else if (forma == "A") {
        const double f = FACTOR_CONCEPTO(5);
        s.PORC_INT = PORC_INTEGRAL();
        // The search's span is not computed yet: the line shows its dates as zero.
        if (TBC.DEBUG)
            trace::line(cat("--Inicia Buscar AMA  LCV:EssSrv ", TBC.ESSSRV, " Lcv:TipoMes ",
                            TBC.TIPOMES, " GLO:F_Inicial ", D{GLO.F_INICIAL}, " amaf_ini$ ",
                            D{day(s.amaf_ini)}, " amaF_FIN$ ", D{day(s.amaF_FIN)}));
        BUSCAR_AMA(s);
        VALOR_HORAS(s, f);
        MODULE.BASELIQ = s.VlrHoraNeto * s.w_HRSLiq;
    } else {
        s.w_Vlr_Liq = s.w_Vlr_Liq + quotient(s.w_HRSLiq * TBC.VALORPAG, TNM.HRS_MES * s.Fact);
    }
    if (x) {
        const explain::Words how =
            forma == "I"   ? words("the fixed value while the value base is not above 0")
            : forma == "R" ? words("the fixed value while the value base is above 0")
            : forma == "C" ? words("value base x factor")
            : forma == "B" ? words("hours x net hourly value x factor")
            : forma == "P" ? words("hours x fixed value / hours a month")
            : forma == "A" ? words(
                                 "hours x net hourly value of the declared income x "
                                 "factor")
                           : words("hours x fixed value / (hours a month x workday factor)");
        x->step("payment form (LCV:FormaPago)",
                {{"LCV:FormaPago", text(TBC.FORMAPAGO.str())},
                 {N_("how"), text(how)},
                 {N_("value base"), amount(s.wVALORLIQ)},
                 {N_("hours"), hours(s.w_HRSLiq)},
                 {N_("fixed value"), amount(TBC.VALORPAG)}},
                {{N_("value"), amount(s.w_Vlr_Liq)}, {N_("base"), amount(MODULE.BASELIQ)}});
        if ((forma == "I" || forma == "R") && s.w_Vlr_Liq == 0)
            x->stop(forma == "I" ? words("the value base is above 0: form I pays nothing")
                                 : words("the value base is not above 0: form R pays nothing"));
    }
}

}  // namespace liqcnv::lcv03

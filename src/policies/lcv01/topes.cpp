// LCV01's caps and integral-salary share.
//
// The cap "LCV:Tope" is a threshold from below: the concept is billed only for an employee whose
// monthly salary is above it (TOPE_SALARIAL, "LCV:TipoFact" "TS"), for a base above it
// (TOPE_SALARIAL_AGR, "DV"), and for a value that reaches it (MANEJATOPE_, "LCV:ManejaTope").
// A cap that is blank, 0 or negative is no cap. FACTOR_PREST keeps only the salary share of an
// integral salary ("LCV:FactPrest").
#include "foundations/recorder.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/params.hpp"
#include "policies/lcv01/lcv01.hpp"

namespace liqcnv::lcv01 {

namespace {

// The cap, read again by each step that compares with it; true when there is one.
bool read_tope(LCV01_t& S) {
    S.TBC.TOPE = param::number("LCV:Tope");
    debug(S, " LCV:Tope ", S.TBC.TOPE);
    return S.TBC.TOPE > 0;
}

}  // namespace

void TOPE_SALARIAL(LCV01_t& S) {
    S.TOP.CONTINUA = 1;
    debug(S, " LCV:TipoFact ", S.TBC.TIPOFACT);
    if (opt(S.TBC.TIPOFACT.str()) != "TS") return;
    if (!read_tope(S)) return;
    // A payroll type without days or hours a day gives a salary of 0, which no cap lets pass.
    liqcnv::TOPE_SALARIAL(S.TOP, S.TBC.TOPE, false, S.TBC.DEBUG != 0);
}

void TOPE_SALARIAL_AGR(LCV01_t& S) {
    S.TOP.CONTINUA = 1;
    debug(S, " TOPE_SALARIAL_AGR Lcv:TipoFact ", S.TBC.TIPOFACT);
    if (opt(S.TBC.TIPOFACT.str()) != "DV") return;
    if (!read_tope(S)) return;
    S.TOP.SalHoraMES = S.w_Vlr_Liq;
    debug(S, " LCV:Tope ", S.TBC.TOPE, " SalHoraMES$ ", S.TOP.SalHoraMES, " w_Vlr_Liq$ ",
          S.w_Vlr_Liq, " CONTINUA# ", S.TOP.CONTINUA);
    if (S.TBC.TOPE >= S.TOP.SalHoraMES) {
        S.TOP.CONTINUA = 0;
        debug(S, " CONTINUA# ", S.TOP.CONTINUA);
    }
    if (auto* x = explain::on())
        x->step("cap on the base (LCV:TipoFact DV)",
                {{N_("cap"), explain::amount(S.TBC.TOPE)},
                 {N_("base value"), explain::amount(S.w_Vlr_Liq)}},
                {{N_("passes"), explain::flag(S.TOP.CONTINUA != 0)}});
}

void MANEJATOPE_(LCV01_t& S) {
    if (opt(S.TBC.MANEJATOPE.str()) != "S") return;
    S.TBC.TOPE = param::number("LCV:Tope");
    if (!(S.TBC.TOPE > 0)) return;
    debug(S, " EN MANEJATOPE_ Valor  ", S.w_Vlr_Liq, " Tbc:Tope ", S.TBC.TOPE);
    // A value equal to the cap reaches it.
    const double value = S.w_Vlr_Liq;
    if (S.TBC.TOPE > S.w_Vlr_Liq) {
        S.w_Vlr_Liq = 0;
        debug(S, " MANEJATOPE_  despues del tope Valor ", S.w_Vlr_Liq, " Tbc:Tope ", S.TBC.TOPE);
    }
    if (auto* x = explain::on())
        x->step("cap on the value (LCV:ManejaTope): a value below it is 0",
                {{N_("cap"), explain::amount(S.TBC.TOPE)}, {N_("value"), explain::amount(value)}},
                {{N_("applied"), explain::flag(S.w_Vlr_Liq != value)},
                 {N_("value"), explain::amount(S.w_Vlr_Liq)}});
}

void FACTOR_PREST(LCV01_t& S) {
    debug(S, " EMPV:REL_LABORAL ", EMPV.REL_LABORAL, " VSY:REL_SALIN ", VSY.REL_SALIN,
          " w_Vlr_Liq$ ", S.w_Vlr_Liq, " LCV:FactPrest ", S.TBC.FACTPREST);
    S.TOP.FACT_PREST = 0;
    if (opt(S.TBC.FACTPREST.str()) == "S" && SALARIO_INTEGRAL()) {
        S.TOP.FACT_PREST = FACTOR_INTEGRAL();
        if (auto* x = explain::on())
            x->step("integral-salary share (LCV:FactPrest)",
                    {{N_("value"), explain::amount(S.w_Vlr_Liq)},
                     {N_("labour relation"), explain::text(EMPV.REL_LABORAL.str())},
                     {N_("benefit percentage"), explain::number(VSY.PORC_SAL_INT)},
                     {N_("salary share"), explain::number(S.TOP.FACT_PREST)}},
                    {{N_("value"), explain::amount(S.w_Vlr_Liq * S.TOP.FACT_PREST)}});
        S.w_Vlr_Liq = S.w_Vlr_Liq * S.TOP.FACT_PREST;
        debug(S, " w_Vlr_Liq$ ", S.w_Vlr_Liq, " FACT_PREST$ ", S.TOP.FACT_PREST, " CONTINUA# ",
              S.TOP.CONTINUA);
        S.TOP.FACT_PREST = 0;
    }
}

}  // namespace liqcnv::lcv01

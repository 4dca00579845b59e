// LCV03's per-call state and the routines of its calculation, shared by its two files: the
// entry, eligibility and caps (lcv03.cpp) and the computed payment of "LCV:TipoPL" "A" with
// the self-liquidation search (pago.cpp).
//
// One LCV03 call owns one LCV03_t, cleared at the call's start and discarded at its end; its
// routines read and write it directly, as routines of one procedure.
#pragma once

#include <cstdint>

#include "liqcnv/text.hpp"

namespace liqcnv::lcv03 {

struct LCV03_t {
    // The parameter group, cleared at every call. The options from TIPOPL to TPHSLSALARIO,
    // TPBASEHRS, TPBASE and FORMAPAGO are held upper-cased (param::folded), so the
    // self-liquidation statement and the trace carry "SA" for a stored "sa"; the other texts
    // are held as stored (clipped).
    struct {
        uint8_t DEBUG = 0;     // "LCV:Debug"
        Text<4> SCTROLFANT;    // "LCV:SCtrolFAnt", "N" when blank; printed only
        Text<1> NPAG;          // "LCV:Npag": "S" exactly = not liquidated
        double VALORPAG = 0;   // "LCV:VALORPAG" / 100: the concept's fixed value
        double TOPE = 0;       // "LCV:TOPE" / 100: cap on SalMES$
        Text<4> TIPOPL;        // "LCV:TipoPL": "A" = computed payment
        Text<4> TIPOMES;       // "LCV:TipoMes": "A" = self-liquidation of the previous month
        Text<20> ESSSRV;       // "LCV:EssSrv": self-liquidation service; blank or "N" = none
        double TOPEHRS = 0;    // "LCV:TOPEHrs" / 100: hours threshold (then times Fact$)
        Text<4> TIPOTOPE;      // "LCV:TipoTope": "H", "A" or the salary cap
        Text<4> TPHSLSALARIO;  // "LCV:TpHslSalario": "E", "M" or the salary history
        Text<20> AGRUPCPTHRS;  // "LCV:AgrupCptHrs": grouping of the threshold's hours
        Text<4> TPBASEHRS;     // "LCV:TPBASEHrs": blank or "S" = payroll hours
        Text<4> AGRUPCPTAC;    // "LCV:AgrupCptAC" (flag 1): grouping of the computed base
        Text<4> TPBASE;        // "LCV:TPBASE": kind of base
        Text<4> FORMAPAGO;     // "LCV:FormaPago": payment form
    } TBC;
    struct {
        Text<4> LIQNEG;  // "LCV:LiqNeg"
    } LOC;
    int32_t w_Rep = 0;

    // Working values (standard dates held as day counts, like the amounts).
    double Fact = 0;          // Fact$: workday factor
    double HslsSalalrio = 0;  // HslsSalalrio$: salary used
    double SalMES = 0;        // SalMES$: monthly salary, or the self-liquidation base
    double w_HRSTOPE = 0;     // w_HRSTOPE$: hours compared with the threshold
    double F_INI = 0;         // F_INI$, F_FIN$: span of the bases
    double F_FIN = 0;
    double wVALORLIQ = 0;    // wVALORLIQ$: value base
    double w_HRSLiq = 0;     // w_HRSLiq$: hours base, added to the row's hours when written
    double w_Vlr_Liq = 0;    // w_Vlr_Liq$: the calculation's value
    double PORC_INT = 0;     // the integral-salary percentage p
    double VlrHora = 0;      // the hourly value
    double VlrHoraNeto = 0;  // the net hourly value
    double amaf_ini = 0;     // amaf_ini$, amaF_FIN$: span of the self-liquidation search
    double amaF_FIN = 0;
    double W_promibc = 0;   // W_promibc$: declared income of the span
    double w_promdias = 0;  // w_promdias$: contribution days of the span
};

// The computed payment of "LCV:TipoPL" "A": the base of "LCV:AgrupCptAC" by "LCV:TPBASE" and
// the value by "LCV:FormaPago". Sets w_Vlr_Liq, w_HRSLiq and MODULE.BASELIQ; may set the factor of
// GLO.TAB_C.cur, GLO.BOTON[202] and SalMES (form "A").
void PAGO_LCV03(LCV03_t& s);

}  // namespace liqcnv::lcv03

// The per-call state of policy LCV01 and its local routines.
//
// LCV01 bills a percentage of a base of earlier movements. One call liquidates one concept for
// one employee; its parameter group, working values and locals live in one LCV01_t that the
// entry creates cleared and hands by reference to every routine of the call, so the routines
// read and write the same values the way the steps of one procedure do. The parameters and
// values of the shared steps (period days, minimum control, salary cap) are kept in the steps'
// own structs inside it, so the policy's trace lines and later steps see what the step left.
#pragma once

#include <cstdint>
#include <string>

#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "policies/steps.hpp"

namespace liqcnv::lcv01 {

struct LCV01_t {
    // Parameter group, cleared at every call. The parameters the shared steps read are theirs:
    // "LCV:DiasPrd" and "LCV:RevAntMesC" in DIAS; "LCV:CtrolMin", "LCV:TopeDiasMin",
    // "LCV:OtraBASE", "LCV:AgrupOtrCptAC", "LCV:DiferMin" and the minimum of the period
    // (TBC:VLRMINIMO) in MIN.
    struct {
        uint8_t DEBUG = 0;      // "LCV:Debug"
        Text<4> AGRUPCPTAC;     // "LCV:AgrupCptAC" (flag 1)
        Text<4> AGRUPCPTNF;     // "LCV:AgrupCptNF"
        Text<1> NPAG;           // "LCV:Npag"
        Text<4> TPBASE;         // "LCV:TPBASE"
        Text<1> OPERACION;      // "LCV:OPERACION"
        Text<1> MANEJATOPE;     // "LCV:ManejaTope"
        double TOPE = 0;        // "LCV:Tope"
        Text<4> FTEBASE;        // "LCV:FteBASE"
        double VLRHORA = 0;     // "LCV:VlrHora" / 100
        Text<4> BUSCAVAC;       // "LCV:BuscaVac"
        Text<4> TPHSLSALARIO;   // "LCV:TpHslSalario"
        Text<4> TIPOFACT;       // "LCV:TipoFact"
        Text<4> DIFERENCIA;     // "LCV:DIFERENCIA"
        Text<4> MANEJFEB;       // "LCV:ManejFeb"
        Text<4> TPCALENDARIO;   // "LCV:TpCalendario", blank read as "C"
        Text<20> AGRUPCPTBA;    // "LCV:AgrupCptBA"
        Text<5> FACTPREST;      // "LCV:FactPrest"
        uint8_t N_CON_PER = 0;  // "LCV:N_Con_Per"
    } TBC;

    struct {
        Text<4> LIQNEG;        // "LCV:LiqNeg": the write rule
        double w_HRS_liq = 0;  // loc:w_HRS_liq: hours of the base, added when the row is written
    } LOC;

    int32_t w_Rep = 0;  // novelties that report the concept

    // Working values of the calculation.
    double F_INI = 0, F_FIN = 0;    // the period's first and last day as day numbers
    double w_Vlr_Liq = 0;           // value of the base, then the value before the factor
    double SalHora = 0;             // hourly salary
    double VLRMLQ = 0, HRSMLQ = 0;  // payroll value and hours of "LCV:AgrupCptBA"

    // Shared steps' state. TOP holds Fact$, HslsSalalrio$, SalHoraMES$, FACT_PREST$ and
    // CONTINUA# for every step of the call, not only for the salary cap.
    DIASPRD_t DIAS;  // LOC:F_INICIAL, LOC:FINI, LOC:FFIN, diasprd$, horasMes$, FEC#, February
    MINIMO_t MIN;  // w_sal$, SalarioOk$, w_OTRABASE$, LOC:DIFERENCIA, APORTE_MINIMO, APORTE_PAGADO
    TOPE_t TOP;

    // Vacation search.
    double ValorLiqudado = 0;
    double locwHRSliq = 0;
    double FchFnlVac = 0;
    double hrsvac = 0;
    int32_t caso = 0;
    double NewhrsLiq = 0;
    double NewVlrLiq = 0;

    // Date slots of line N5; no dates in this policy.
    const Date amaf_ini = 0, amaF_FIN = 0;

    Sql SQL;  // the call's one statement (the vacation search)

    LCV01_t() {
        TOP.CONTINUA = 0;  // every working value starts at 0; the cap steps set it to 1
    }
};

// A trace line of the concept, composed only when "LCV:Debug" is on.
template <class... A>
void debug(const LCV01_t& S, const A&... a) {
    if (S.TBC.DEBUG) trace::line(trace::cat(a...));
}

// The concept factor as the calculation left it in the current GLO.TAB_C entry.
double factor();

// Local routines of LCV01, in the order the call reaches them.
void CALCULA_LCV01(LCV01_t& S);
void TOPE_SALARIAL(LCV01_t& S);
void TOPE_SALARIAL_AGR(LCV01_t& S);
void MANEJATOPE_(LCV01_t& S);
void APLICA_MINIMO(LCV01_t& S);
void CTRLMIN(LCV01_t& S);
void DIAS_PRD(LCV01_t& S);
void FACTOR_PREST(LCV01_t& S);
void BUSCAR_VAC(LCV01_t& S);

}  // namespace liqcnv::lcv01

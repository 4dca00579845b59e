// Steps that several liquidation policies share, written once with their differences as
// arguments: the period days of an employee and February's missing days (LCV01, LCV04, LCV08),
// the salary cap and the integral-salary share (LCV01, LCV03, LCV04), the minimum-contribution
// control (LCV01, LCV04), the concept factor (LCV01, LCV03, LCV06) and the self-liquidation
// month and scan (LCV03, LCV04).
//
// Each step works on a small state struct that the calling policy keeps among its per-call
// working values, so the policy's trace lines and later steps read the same values. Where the
// policies print different trace lines at the same point of a step, the step takes them as
// hooks: local routines of the policy that compose the line from the shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv {

// ---- February ----

// Mes#, DayF$, FechaFeb$, DiasFeb#.
struct FEBRERO_t {
    int32_t Mes = 0;
    double DayF = 0;
    double FechaFeb = 0;
    int32_t DiasFeb = 0;
};

// MANEJOFEBRERO: the days February lacks to 30, counted when the run's period ends in February,
// MANEJFEB is "S" (upper-cased) and the counted span ends on February's last day. A span that
// ends earlier (an employee retired on the 15th) gets none.
// span_end: the last day the caller counts (LOC:FFIN; the run period's end when the caller
// counts the whole period). february_of: the date whose year February is taken from
// (GLO.F_INICIAL in LCV01 and LCV04, GLO.F_FINAL in LCV08).
// Reads GLO.F_FINAL and, for its line, the VAC buffer. Writes f (f.DiasFeb is also returned).
// Trace (debug): " GLO:F_Final ... Mes# ... LCV:ManejFeb ..." when the period ends in February,
// then "--manejofebrero  DayF$ ..." when MANEJFEB is "S".
int32_t MANEJOFEBRERO(FEBRERO_t& f, const TextField& MANEJFEB, Date span_end, Date february_of,
                      bool debug);

// ---- Period days ----

// LOC:F_INICIAL, LOC:FINI, LOC:FFIN, diasprd$, horasMes$, FEC#, the day rule and the start rule
// read by the step, and its February correction.
struct DIASPRD_t {
    Text<4> DIASPRD;     // "LCV:DiasPrd"
    Text<4> REVANTMESC;  // "LCV:RevAntMesC"
    Date F_INICIAL = 0;  // start of the period as the employee's dates are compared with it
    Date FINI = 0;       // first day counted
    Date FFIN = 0;       // last day counted
    double diasprd = 0;
    double horasMes = 0;
    int32_t FEC = 0;  // 1 when the employee's own dates decided the days counted
    FEBRERO_t FEB;
};

// How the policies count days differently (the day rules of "LCV:DiasPrd", which rules keep the
// period start for a retired employee, whether a start after the period ends the calculation).
enum class DaysRules { LCV01, LCV04 };

// Trace lines of the policy at the points of the step; each may be empty.
struct DIASPRD_LINES {
    std::function<void()> start_rule = {};   // after "LCV:RevAntMesC" is read (R1)
    std::function<void()> start_moved = {};  // the period start moved to the month's first day (R2)
    std::function<void()> before_start_test = {};  // LCV04: B1
    std::function<void()> rule_read = {};          // LCV01: P1
    std::function<void()> counted = {};            // P2 / B2
    std::function<void()> seniority = {};          // P3 / B3
    std::function<void()> done = {};               // P4 / B4 and B5
};

// DIAS_PRD: the days and hours of the run's period that count for the current employee: the
// days by "LCV:DiasPrd", cut by the employee's start (EMPV.F_ANTIGUEDAD) and retirement
// (EMPV.ESTADO not blank, EMPV.F_RETIRO), with the commercial calendar (TPCALENDARIO "C": the
// 31st is not counted) and February's missing days (MANEJFEB "S").
// Reads: GLO.F_INICIAL, GLO.F_FINAL, EMPV, TNM (DIAS_P, HRS_DIA, HRS_MES), the concept
// parameters "LCV:DiasPrd" and "LCV:RevAntMesC". Writes d.
// Returns false when the employee is outside the period: for LCV04 one who starts after the
// period's last counted day or retired before the period's month (its calculation ends); for
// LCV01 one retired before the period's month (the step ends there without its last line, and
// the days stay as counted so far).
// A payroll type without hours a day counts 0 days where the days come from the hours.
bool DIAS_PRD(DIASPRD_t& d, DaysRules rules, const TextField& TPCALENDARIO,
              const TextField& MANEJFEB, bool debug, const DIASPRD_LINES& lines);

// ---- Salary cap and integral salary ----

// True when the employee is on an integral salary: EMPV.REL_LABORAL equals VSY.REL_SALIN (both
// clipped). A system without an integral-salary relation (VSY.REL_SALIN blank) has none.
bool SALARIO_INTEGRAL();
// The salary share of the employee's salary: 1 - VSY.PORC_SAL_INT / 100 on an integral salary,
// 1 otherwise.
double FACTOR_INTEGRAL();

// Fact$, HslsSalalrio$, SalHoraMES$, FACT_PREST$, CONTINUA#.
struct TOPE_t {
    double Fact = 0;
    double HslsSalalrio = 0;
    double SalHoraMES = 0;
    double FACT_PREST = 0;
    int32_t CONTINUA = 1;
};

// TOPE_SALARIAL, the comparison of the cap with the monthly salary: the salary (HSL.SALARIO, or
// EMPV.SALARIO when that is not above 0) per hour of the payroll period times the hours of the
// month, scaled by the workday factor of EMP.JORNADA and by the integral-salary share; a cap
// TOPE not below it stops the employee (CONTINUA 0).
// pass_without_salary: what a payroll type without days or hours a day gives, whose monthly
// salary cannot be computed: true lets the employee pass, false compares a salary of 0.
// Reads: HSL, EMPV, EMP.JORNADA, TNM, VSY. Writes t. Trace (debug): " SalHoraMES$ ...",
// " LCV:Tope ... SalHoraMES$ ... FACT_PREST$ ... CONTINUA# ..." and, when stopped, " CONTINUA# 0".
void TOPE_SALARIAL(TOPE_t& t, double TOPE, bool pass_without_salary, bool debug);

// Explaining: the salary a step takes as a source of the next step recorded, the salary history
// row in the HSL buffer (`history`) or the employee's EMPV.SALARIO. Nothing otherwise.
void FUENTE_SALARIO(bool history);

// ---- Minimum contribution ----

// The values of the minimum control: the base compared and its parts, the minimum, the two
// contributions and their difference, and the parameters the control reads.
struct MINIMO_t {
    Text<4> CTROLMIN;        // "LCV:CtrolMin"
    double TOPEDIASMIN = 0;  // "LCV:TopeDiasMin"
    Text<4> OTRABASE;        // "LCV:OtraBASE"
    Text<20> AGRUPOTRCPTAC;  // "LCV:AgrupOtrCptAC"
    double VLRMINIMO = 0;    // the minimum of the period
    Text<4> DIFERMIN;        // "LCV:DiferMin"
    double w_sal = 0;        // the base compared with the minimum
    double SalarioOk = 0;    // the base before the other grouping is added
    double w_OTRABASE = 0;   // the other grouping's value
    double APORTE_MINIMO = 0;
    double APORTE_PAGADO = 0;
    double DIFERENCIA = 0;  // contribution missing to the minimum's (0 unless computed)
};

// How LCV01 and LCV04 differ, and their trace lines at the points of the control.
struct MINIMO_RULES {
    double rate = 0;                           // contribution rate in percent
    std::vector<const char*> prorated = {};    // "LCV:DiasPrd" values that prorate the minimum
    bool raise_on_D = false;                   // "LCV:DiasPrd" "D" raises the base to the minimum
    std::vector<const char*> diferencia = {};  // "LCV:DiferMin" values that compute the difference
    const Text<4>* DIASPRD = nullptr;   // the day rule and the days counted, as the days step
    const double* diasprd = nullptr;    // leaves them (read after `days` runs)
    Date other_from = 0, other_to = 0;  // span of the other grouping's payroll movements
    std::function<void()> days = {};    // LCV01: counts the period days (DIAS_PRD)
    // Lines; each may be empty.
    std::function<void()> base_read = {}, days_counted = {}, minimum = {}, other_base = {},
                          prorated_line = {}, below_minimum = {}, raised = {}, aporte_minimo = {},
                          aporte_pagado = {}, difermin = {}, diferencia_line = {};
};

// CTRLMIN: compares the base m.w_sal (set by the caller) with the minimum of the period ("VSY":
// VSY.SAL_MIN_LEGA; "VAR": "LCV:VlrMinimo" / 100) prorated to the hours of the days counted,
// optionally with another grouping's payroll value added to the base, and computes the
// contribution missing to the minimum's when "LCV:DiferMin" asks for it. Nothing happens for a
// base not above 0, a blank "LCV:CtrolMin", too few days ("LCV:TopeDiasMin") or a minimum not
// above 0. When the base is above the minimum, m.w_sal is the base without the other grouping.
// Reads: the concept parameters named above, VSY, TNM, EMPV.EMPLEADO (the other grouping's
// movements, through O_BASEMLQCNV of GLO.CONVENIO). Writes m.
void CTRLMIN(MINIMO_t& m, const MINIMO_RULES& rules);

// ---- Period condition ----

// Explaining: the period condition "LCV:N_Con_Per" (number n, 0 = none) as O_CPVCONPER answered
// it; not met ends the concept.
void CONDICIONADOR(uint8_t n, bool met);

// ---- Concept factor ----

// "LCV:factor" divided by 10^pow10 in decimal, 1 when that is not above 0, stored as the factor
// of the current GLO.TAB_C entry and returned.
double FACTOR_CONCEPTO(int pow10);

// ---- Not liquidated by "LCV:Npag" ----

// NPAG := "LCV:Npag" (its first character). True when it is the upper-case "S", compared as
// stored ("s" goes on): the concept is not liquidated, and with the trace on the line
// " Concepto no Liquidado  por S" says so (LCV02, LCV06, LCV07, LCV08).
bool NPAG_NO_LIQUIDA(Text<1>& NPAG, bool debug);
// Explaining: the concept ends because "LCV:Npag" is "S" (the policies that test it themselves).
void NO_LIQUIDA_NPAG();

// ---- Self-liquidation ----

// The sums of the self-liquidation rows of a span of months.
struct AMA_SUMAS_t {
    double IBC = 0;      // W_promibc$
    double DIAS = 0;     // w_promdias$
    double APORTE = 0;   // the self-liquidated contribution
    Text<20> CODIGO_CT;  // the work-centre class of the last row taken, when asked for
};

// The employee's self-liquidation (AMA) rows whose month lies between the months of `from` and
// `to`, summed: declared base, days contributed and contribution paid. The rows are those of
// the entity row `ese` (identity document, entity, branch and service) or, without one, those
// of the identity document `docto` and the service `servicio`. keep_ct: the sums keep the
// work-centre class of the last row taken. A refused statement stops the run with the error
// code and text. Trace (debug): one " 0 W_promibc$ ..." line per row taken. `statement`, when
// given, sees the statement as shown before it runs. Overwrites AMA.
void SUMA_AMA(AMA_SUMAS_t& s, Date from, Date to, const ESE_t* ese, std::string_view docto,
              std::string_view servicio, bool keep_ct, bool debug,
              const std::function<void(const std::string&)>& statement = {});

}  // namespace liqcnv

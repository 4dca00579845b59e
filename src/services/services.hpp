// Internal hooks of the movement services for the run, the policies and tests.
//
// The base accumulator keeps one period list for the process (LQCPV, valid while
// GLO.BOTON[202] is "C"), which a call for another span would otherwise reuse. A policy whose
// spans differ between calls asks LQCPV_PARA first, so the list is rebuilt only when the span
// changes, not for every call.
//
// The writer may keep the convenio-concept to payroll-concept mapping of CPTV for the length of
// one run instead of reading it for every row. The cache is off unless a run turns it on, so a
// caller outside a run (another module, a policy test) always reads CPTV as it stands. The key
// clock can be frozen, so tests write many rows within one hundredth.
//
// The base accumulator's date form has a second period rule for a span of several periods.
#pragma once

#include <cstdint>
#include <string_view>

namespace liqcnv {
// LQCPV_PARA(convenio, F_INI, F_FIN): makes the next O_BASEMLC call rebuild its period list
// (GLO.BOTON[202] := "A") unless the list in force was built for this convenio and, under the
// current concept's liquidation form ("LCV:TIPOLIQ" as O_BASEMLC reads it), for the run's
// period (form "P") or this span (date form). Reads GLO.BOTON[202], GLO.ANO/MES/PRD, the
// list's record in MODULE; writes only GLO.BOTON[202].
void LQCPV_PARA(std::string_view convenio, int32_t F_INI, int32_t F_FIN);
}  // namespace liqcnv

namespace liqcnv::services {

// Whether a concept's "LCV:TipoLiqTer" text records its rows under the client's tax identifier
// (owner rule): "E", cut to the writer's four characters, clipped and case-sensitive.
bool bills_under_client(std::string_view tipoliqter);

// Turns the writer's CPTV mapping cache on, empty: the run entry calls it at its start.
void start_run_cache();
// Empties the cache and turns it off: the run entry calls it at its end, fatal stop included.
void end_run_cache();

// The clock movement keys are built from (hundredths since midnight): tests freeze it;
// nullptr puts the system clock back. Process-wide.
void set_key_clock(int64_t (*clock)());
// Forgets the second this thread holds for its keys, as a new process starts (tests).
void reset_key_clock();

// Which convenio periods the base accumulator's date form takes for a span.
enum class SpanRule {
    holds_span,            // a period that holds the whole span (O_BASEMLC)
    holds_or_inside_span,  // that, and every period that lies inside the span
};

// O_BASEMLC with the date form's period rule given: the same arguments, state read and
// written, trace and stops. With holds_or_inside_span a span of several periods (from the
// convenio's start to the end of the run) takes the periods inside it, so their rows are
// summed; O_BASEMLC itself is this call with holds_span. Form "P" ignores the rule.
double base_mlc(std::string_view convenio, std::string_view agrupacion, int32_t F_INI,
                int32_t F_FIN, uint8_t horas, SpanRule rule);

}  // namespace liqcnv::services

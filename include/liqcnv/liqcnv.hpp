// The exported entry points of the convenio liquidation module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/trace.hpp"

namespace liqcnv {

// The run: liquidates GLO.CONVENIO for GLO.ANO / GLO.MES / GLO.PRD.
// Reads: the run globals (GLO.CONVENIO ... GLO.TAB_C) and the CNV, CPV and VSY buffers.
// Writes: MLC rows, the progress globals, trace lines. The whole run is one transaction:
// a FatalStop rolls it back and propagates to the caller. Besides a refused statement, a
// stored value that does not read as its column's type, a trace that cannot be written and a
// convenio without the identifiers its closing rows need (checked before anything is
// deleted) are fatal stops. A partial run (GLO.TIPPRC not "L") of a convenio with a CPTV
// concept whose "LCV:TipoLiqTer" is "E" throws RunRefused naming the concepts, before its
// question and before anything is deleted: those rows carry the client's identifier, not the
// employee's, and a partial run could not put back the other employees'. A run of a period
// recorded as invoiced (the table LCVCIERRE, `liqcnv close`) throws PeriodInvoiced, before its
// question and again under its lock inside its transaction (a close that committed meanwhile),
// nothing deleted or written. A run while parameter values are set for a what-if
// (set_parameter_values) that its caller does not roll back (rehearse) throws RunRefused.
void ZUNTAR();

// The next ZUNTAR on this thread is rolled back by its caller whatever it does (a dry run): the
// caller holds the transaction it runs in and rolls it back. Such a run also liquidates a period
// recorded as invoiced, and may read parameter values set for a what-if. ZUNTAR ignores it when
// no transaction is open (the run would commit its own). Set it for one call and clear it after.
void rehearse(bool on);

// Key of the lock a run takes inside its transaction, from GLO.CONVENIO, GLO.ANO, GLO.MES and
// GLO.PRD. A caller that opens the transaction itself and reads the period before ZUNTAR takes
// the same lock first, so that no other run of the period changes the rows in between.
std::string run_lock_key();
// The same key for any convenio and period: what a close of the period takes too.
std::string run_lock_key(std::string_view convenio, std::string_view ano, std::string_view mes,
                         std::string_view prd);

// Movement writer: one MLC row from the policy context globals for the current concept.
void O_GRABAMLC(std::string_view convenio);

// Base accumulator: signed, weighted sum of the employee's MLC value (horas 0) or hours over
// a grouping and a span of the convenio's periods.
double O_BASEMLC(std::string_view convenio, std::string_view agrupacion, int32_t F_INI,
                 int32_t F_FIN, uint8_t horas);

// Period resolver: 1 = liquidate, 0 = the period's conditioner forbids it; leaves the run
// period's CPV row in the CPV buffer.
int O_CPVCONPER(std::string_view convenio, uint8_t condicionador);

// Liquidation policies of the current concept for the current employee.
void LCV01();
void LCV02();
void LCV03();
void LCV04();
void LCV05();

}  // namespace liqcnv

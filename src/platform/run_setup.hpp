// What the host does before it calls ZUNTAR: load the run globals of one convenio and period.
//
// The host window selects a convenio, a period and perhaps one employee, then fills the run
// globals and the CNV, CPV and VSY buffers from the database. The liqcnv command does the same
// through load_run_globals(), and so can any test that wants to run the whole liquidation the
// way an operator would.
#pragma once

#include <string>
#include <vector>

namespace liqcnv {

struct RunRequest {
    std::string convenio;  // CNV.CONVENIO (at most 12 characters)
    std::string ano;       // "2024"
    std::string mes;       // "01" .. "12"
    std::string prd;       // period number, 2 characters ("01")
    std::string empleado;  // empty: full run; otherwise the one employee of a partial run
};

enum : int {
    RUN_SETUP_OK = 0,
    RUN_SETUP_MISSING = 2,  // no CNV row or no CPV row, or a request field that cannot be stored
};

// Loads the run globals for a request, as the host does before ZUNTAR.
// Reads: CNV (key r.convenio), CPV (key convenio, year, month, period), the convenio's CPTV
// rows, the CPT row of each of their payroll concepts, the VSY row.
// Writes: GLO.CONVENIO, GLO.ANO, GLO.MES, GLO.PRD, GLO.F_INICIAL / GLO.F_FINAL (CPV.F_INI /
// CPV.F_FIN), GLO.NIT (CNV.NITCLIENTE), GLO.DRIVERPEGAR ("||"), GLO.TIPPRC ("L" without an
// employee, "P" with one) and GLO.E_D, GLO.TAB_C (one entry per CPTV row, ordered by
// CPTV.ORDEN then CPTV.CPTCNV); the CNV, CPV and VSY buffers keep their rows (VSY cleared when
// the table is empty).
// Returns RUN_SETUP_OK, or RUN_SETUP_MISSING with the reason in *why (when why is given).
// A statement the database refuses throws FatalStop ("CNV ", "CPV ", "CPTV ", "CPT ", "VSY ").
int load_run_globals(const RunRequest& r, std::string* why);

// The convenios that have the period in CPV, in code order, a code that differs from another
// only by trailing blanks once: the convenios a period's runs are for. Reads CPV (through the
// WDUM buffer). Throws std::runtime_error with the database's text when it is refused.
std::vector<std::string> convenios_of_period(const std::string& ano, const std::string& mes,
                                             const std::string& prd);

}  // namespace liqcnv

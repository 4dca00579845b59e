// The payroll library of the suite: the functions the module calls.
//
// Concept parameters and system variables are read once per run into memory (load_run_cache)
// so that asking a concept's parameters again for every employee is a lookup, not a statement.
// A statement the database refuses ends in the fatal stop with the table's code as its tag
// ("VARCPTV ", "VSV ", "HSL ", "MLQ " ...). The tables each function reads are listed in
// docs/payroll-library.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv {

// The SQL literal of a text: quoted, inner quotes doubled.
std::string FNSQLFMT(std::string_view text);

// Concept parameter `nombre` of concept `concepto` (CPTV.CPTCNV) of `convenio`; "" when not set.
// Names match without regard to (ASCII) letter case: "LCV:TOPE" finds "LCV:Tope". When the
// concept has the name stored in several spellings, the spelling asked for wins, else the first
// in byte order; a blank value is unset and hides no other spelling. Convenio and concept codes
// match exactly: a parameter of one convenio never answers for another. The flag is accepted
// and changes nothing. With the run cache loaded for `convenio` it is a lookup; otherwise it
// reads VARCPTV (the VARCPTV buffer is overwritten).
std::string VARCPTVGEN(std::string_view convenio, std::string_view concepto,
                       std::string_view nombre, uint8_t flag = 0);

// What-if values of concept parameters (`liqcnv run --dry-run --set`): while they are set,
// VARCPTVGEN answers for each (convenio, concept, name) with its value, as if VARCPTV stored it
// so, before it looks at the run's cache or the database, so that every reading of the
// parameter (its folding, its number, its checks) takes it as it takes a stored value. A value
// is kept as the column VARCPTV.VALOR keeps one (cut to its width); a blank one reads as unset,
// and hides whatever is stored. Names match as in VARCPTVGEN, without regard to letter case;
// codes exactly, without trailing blanks. ZUNTAR refuses to run while values are set unless its
// caller rolls the run back (rehearse). An empty list clears them.
struct ParameterValue {
    std::string convenio, concepto, nombre, valor;
};
void set_parameter_values(std::vector<ParameterValue> values);
const std::vector<ParameterValue>& parameter_values();
// The value set for the parameter, or null when none is.
const std::string* parameter_value_set(std::string_view convenio, std::string_view concepto,
                                       std::string_view nombre);

// System variable `nombre` as text, or `defecto` when it has no row or a blank value. Names match
// as in VARCPTVGEN: without regard to letter case, the spelling asked for first. The
// description and the type word are not used (nothing is recorded). With the run cache loaded it
// is a lookup; otherwise it reads VSV (the VSV buffer is overwritten).
std::string LEERVSV(std::string_view nombre, uint8_t omitted, std::string_view descripcion,
                    std::string_view tipo, std::string_view defecto);

// Legal value `clave` of year `ano` from ESSO; with "SALARIOS" the legal minimum monthly salary.
// 0 when the year has no row; `found` (when given) tells a missing row from a stored 0. The
// third argument is not used. Overwrites the ESSO buffer.
double LEERESSO_P(std::string_view ano, std::string_view clave, int n, bool* found = nullptr);

// O_CARGARCVRV: empties GLO.QCVR and fills it with the CVR rows of GLO.CONVENIO, by variable.
// O_CARGARCAD: empties GLO.QCAD and fills it with every CAD row that has a concept (CAD has no
// convenio column, so all groupings are loaded), by grouping and concept.
void O_CARGARCVRV();
void O_CARGARCAD();

// Salary in force at the end of the run's period for the current employee (EMPV.EMPLEADO): the
// HSL row with the latest FECHA not after GLO.F_FINAL (any date when GLO.F_FINAL is 0), left in
// the HSL buffer. Returns 0 when found; 1 otherwise, with the HSL buffer cleared. Every row of
// the employee is read, so one whose date does not read stops the run (FatalStop).
int O_CNSHSL();

// Novelties of the concept in GLO.TAB_N. An entry whose operation is "P" (clipped, upper case)
// is a preset: its value and hours add to GLO.W_VLR_P and GLO.W_HRS_P. Any other entry is a
// report: it adds to GLO.W_VLR and GLO.W_HRS and is counted. Returns the count of reports
// (at most 255). The four globals are set to 0 first. When the concept has entries, the last of
// them is left as the list's current entry (GLO.TAB_N.cur).
int O_NOVREP(std::string_view concepto);

// Sum of the value (selector 0) or hours (any other selector) of employee `empleado`'s payroll
// movements (EMPV.EMPLEADO when omitted) whose concept is in grouping `agrupacion`, each with the
// grouping's sign ("+" adds, else subtracts) and percentage / 100. The grouping comes from
// GLO.QCAD when it holds entries, else from CAD. The movements are those the run's movement
// loading takes for the span f_ini..f_fin: within a run (cache loaded), for the run's own span,
// convenio and the current employee, the ones it loaded in GLO.QMLQ; for any other span, the
// MLQ rows in state "" (and "2" when the system variable "LCV:LIQESP" is "S") of the payroll
// periods of the employee's type and class (its EMPV row in the convenio) that the run's
// liquidation form takes for that span, restricted to the convenio's CCOV criteria. A span
// without both dates, or reversed, gives 0. Reads CPR unless the run's calendar GLO.QCPR is
// loaded, CCOV once per run, EMPV when the current buffer is not the employee's row in the
// convenio. Overwrites the CAD buffer.
double O_BASEMLQCNV(std::string_view convenio, std::string_view agrupacion, Date f_ini, Date f_fin,
                    uint8_t selector, std::string_view empleado = {});

// Workday factor of a workday type from JOR; 1 when the type has no row. Overwrites JOR (cleared
// when the type has no row). Within a run (cache loaded) each type is read once.
double O_FACTOR(std::string_view jornada);

// Number of the last day of the date's month.
int O_LASTDAY(Date d);

// Tax table row of `tabla` whose range DESDE..HASTA (inclusive) holds `cantidad`, left in the
// TIM buffer (the lowest DESDE when ranges overlap). Returns 1 when found; 0 otherwise, with the
// TIM buffer cleared.
int O_TABIMP(std::string_view tabla, double cantidad);

// The employee's value of a variable from VEM, as text; "" when not set. The third argument is
// not used. Overwrites VEM.
std::string O_VAREMP(std::string_view empleado, std::string_view variable,
                     std::string_view tercero = {});

// The current employee's (EMPV.EMPLEADO) worker variable by number from VTR; 0 when not set.
// Overwrites VTR.
double LEERVRBTRB(int32_t numero);

// Vacation service: touches neither the queue nor the database; returns 0.
uint8_t O_VACACI(Queue<GLOQVAC_t>& q);

namespace payroll {
// Reads every VARCPTV row of GLO.CONVENIO and every VSV row into memory for one run (called by
// the run entry after the run globals are set). Replaces a cache loaded before.
void load_run_cache();
// Drops the run's cache: the next call reads the database again.
void drop_run_cache();
// Reads the salary history (HSL) of a batch of employees of the run in one statement for each
// 128 of them, the columns of its read ahead (foundations/ahead_columns.hpp); O_CNSHSL then
// answers for those employees from memory, with the same rule. The
// next call replaces the batch. Only while a run's cache is loaded; overwrites the HSL buffer.
void hsl_ahead(const std::vector<std::string>& employees);
// True while a run's cache is loaded.
bool run_cache_loaded();
// A number that changes with every load_run_cache(): rows a routine keeps for the length of one
// run are valid while run_cache_loaded() holds and this number stays the same.
uint64_t run_generation();
}  // namespace payroll

}  // namespace liqcnv

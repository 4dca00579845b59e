// The payroll library of the suite: the functions the module calls.
//
// Concept parameters and system variables are read once per run into memory (load_run_cache)
// so that asking a concept's parameters again for every employee is a lookup, not a statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv {

// The SQL literal of a text: quotes doubled.
std::string FNSQLFMT(std::string_view text);

// Concept parameter of a concept of a convenio; "" when not set. Names match exactly.
std::string VARCPTVGEN(std::string_view convenio, std::string_view concepto,
                       std::string_view nombre, uint8_t flag = 0);

// System variable as text, or the default when it is not set.
std::string LEERVSV(std::string_view nombre, uint8_t omitted, std::string_view descripcion,
                    std::string_view tipo, std::string_view defecto);

// Legal value of a year; with "SALARIOS" the legal minimum monthly salary.
double LEERESSO_P(std::string_view ano, std::string_view clave, int n);

// Fill GLO.QCVR and GLO.QCAD for GLO.CONVENIO.
void O_CARGARCVRV();
void O_CARGARCAD();

// 0 when the current employee's salary in force at the end of the run's period is found and
// left in the HSL buffer; not 0 otherwise.
int O_CNSHSL();

// Count (0..255) of the current employee's novelties reported for the concept; sets
// GLO.W_VLR, GLO.W_HRS, GLO.W_VLR_P, GLO.W_HRS_P.
int O_NOVREP(std::string_view concepto);

// Sum of value (selector 0) or hours (1) of the employee's payroll movements whose concept is
// in the grouping, over the payroll periods of the span.
double O_BASEMLQCNV(std::string_view convenio, std::string_view agrupacion, Date f_ini, Date f_fin,
                    uint8_t selector, std::string_view empleado = {});

// Workday factor of a workday type (1 when the type has no row).
double O_FACTOR(std::string_view jornada);

// Number of the last day of the date's month.
int O_LASTDAY(Date d);

// > 0 when the tax table has a row for the count, left in the TIM buffer.
int O_TABIMP(std::string_view tabla, double cantidad);

// The employee's value of a variable, as text.
std::string O_VAREMP(std::string_view empleado, std::string_view variable,
                     std::string_view tercero = {});

// The current employee's worker variable by number.
double LEERVRBTRB(int32_t numero);

// Vacation service; the module ignores its result.
uint8_t O_VACACI(Queue<GLOQVAC_t>& q);

namespace payroll {
// Reads concept parameters of GLO.CONVENIO and system variables into memory for one run.
void load_run_cache();
// Drops the run's cache (the next call reads the database again).
void drop_run_cache();
}  // namespace payroll

}  // namespace liqcnv

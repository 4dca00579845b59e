// Which payroll movements of an employee belong to a convenio and a span: the payroll periods
// taken by the liquidation form and the convenio's filter criteria on the movements'
// attributes.
//
// The run's movement loading (CARGAMLQ, FILTROCCOV) and the payroll library's movement bases
// (O_BASEMLQCNV) both select through these, so a base over any span takes the movements the run
// would load for it: none of another client's area, and the same payroll periods.
#pragma once

#include <string_view>
#include <vector>

#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv {

// PERIODO_CONVENIO: true when the payroll period `code` (year, month and period run together),
// from day a to day b, belongs to the span I..F under the liquidation form `form` (compared
// clipped and upper-cased): "P" when its code equals `run_code` (the dates play no part); "M"
// when it overlaps the span (a period that ends on the span's first day does not); any other
// form when it holds the whole span.
bool PERIODO_CONVENIO(std::string_view form, std::string_view code, Date a, Date b,
                      std::string_view run_code, Date I, Date F);

// CRITERIOS_CCOV: appends to `filter` one clause per criterion of `rows` (the convenio's CCOV
// rows in their order), the movement column "=" the criterion's code, joined with " OR "; a
// kind that is "Producto" or none of the known words (compared clipped and upper-cased) adds
// nothing. `clause` is the buffer each clause is composed in. With set_attributes, each
// criterion's code also goes into its ATRIBMLC field (the rows written for the employee then
// carry the convenio's criterion). Codes travel as bound values.
void CRITERIOS_CCOV(Sql& filter, Sql& clause, const std::vector<CCOV_t>& rows, bool set_attributes);

}  // namespace liqcnv

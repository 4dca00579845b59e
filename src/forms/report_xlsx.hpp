// The report as an XLSX workbook (libxlsxwriter) for operators who hand it on or work on it in
// a spreadsheet: sheets "Rows", "By employee" and "By concept", numbers stored as numbers.
#pragma once

#include <string>

#include "review/report.hpp"

namespace liqcnv::cli {

// Writes the workbook of the report to `path` in libxlsxwriter's constant-memory mode (each
// row goes to a temporary file as it is written, so memory does not grow with the period).
// Every sheet has its headers frozen, an autofilter over its table, columns as wide as their
// contents, and a total line of SUBTOTAL formulas whose cached values are the report's sums.
// Throws std::runtime_error with the library's text when the file cannot be written, or when
// the period has more rows than a sheet holds.
void write_xlsx(const PeriodReport& r, const std::string& path);

}  // namespace liqcnv::cli

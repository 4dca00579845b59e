// What the workbooks of forms/ share (libxlsxwriter): a call checked, a column's width.
#pragma once

#include <xlsxwriter.h>

#include <cstddef>
#include <string>

namespace liqcnv::cli {

// Throws std::runtime_error "what: the library's text" when the call failed.
void check(lxw_error e, const std::string& what);

// A column as wide as its widest cell in characters, as a spreadsheet sizes it: a little more
// than the text, within limits that keep a sheet readable.
double width_of(std::size_t chars);

}  // namespace liqcnv::cli

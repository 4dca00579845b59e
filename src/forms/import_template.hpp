// The file an operator fills in for `liqcnv import`: a table's columns from the schema as the
// header, as CSV or as a workbook formatted for what each column takes.
#pragma once

#include <functional>
#include <string>

#include "liqcnv/records.hpp"

namespace liqcnv::cli {

enum class TemplateForm { Csv, Xlsx };

// Writes the header of the table to `path`, as CSV (`delimiter`, CRLF) or as a workbook: one
// sheet named after the table, the header row frozen and bold, each column formatted for its
// type (text, so that typed codes keep their zeros; number; whole number; date) and carrying its
// type and width as a comment in the command's language. `next_row`, when given, fills the
// table's record buffer with one row after another (false when there are no more) and each
// becomes a row of the file, as the import reads it back (blank texts, zeros and no date are left
// empty). Throws std::runtime_error when the file cannot be written.
void write_template(const TableDesc& t, TemplateForm form, const std::string& path,
                    char delimiter = ',', const std::function<bool(void*)>& next_row = {});

}  // namespace liqcnv::cli

// The two forms of an explanation (liqcnv explain): a tree of text an operator reads, and JSON
// for other programs. Both render the same plain structure (liqcnv/explain.hpp); docs/explain.md
// gives the JSON schema.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "liqcnv/explain.hpp"

namespace liqcnv::cli {

// A tree per row: the concept and its policy, the figures written, the parameters (stored and
// used), the steps in order with their inputs and result and, indented under the step that
// read them, the source rows; the rounding; then the concepts that wrote no row, one line each.
// Amounts and hours with thousands separators and two decimals.
std::string explain_text(const explain::Explanation& e);

// The JSON document of docs/explain.md, indented by two blanks, with a final line break.
std::string explain_json(const explain::Explanation& e);

// The same tree as sections of a page (liqcnv serve): a table of the rows, then per row its
// figures, parameters, steps with their sources, and rounding, then the concepts that wrote no
// row and the messages. Every text escaped. Each row's section has the id row_anchor(i), the
// first of each concept also concept_anchor(code). `note`, when given, adds markup under a
// row's figures and a cell to the table of rows (a check against the stored row).
std::string explain_html(const explain::Explanation& e,
                         const std::function<std::string(std::size_t row)>& note = {});
std::string row_anchor(std::size_t row);
std::string concept_anchor(std::string_view cptcnv);

}  // namespace liqcnv::cli

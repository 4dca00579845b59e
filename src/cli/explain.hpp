// The two forms of an explanation (liqcnv explain): a tree of text an operator reads, and JSON
// for other programs. Both render the same plain structure (liqcnv/explain.hpp); docs/explain.md
// gives the JSON schema.
#pragma once

#include <string>

#include "liqcnv/explain.hpp"

namespace liqcnv::cli {

// A tree per row: the concept and its policy, the figures written, the parameters (stored and
// used), the steps in order with their inputs and result and, indented under the step that
// read them, the source rows; the rounding; then the concepts that wrote no row, one line each.
// Amounts and hours with thousands separators and two decimals.
std::string explain_text(const explain::Explanation& e);

// The JSON document of docs/explain.md, indented by two blanks, with a final line break.
std::string explain_json(const explain::Explanation& e);

}  // namespace liqcnv::cli

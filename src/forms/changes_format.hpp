// What a run changes in the period's billing (review/changes.hpp) as the text `liqcnv run
// --dry-run` and `--show-changes` print.
#pragma once

#include "review/changes.hpp"

namespace liqcnv::cli {

// Prints on stdout, for a dry run, the rows the run would store, and then the differences
// between the rows before and after it with their totals.
void print_comparison(const RunComparison& c, bool dry);

}  // namespace liqcnv::cli

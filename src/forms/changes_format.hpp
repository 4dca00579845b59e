// What a run changes in the period's billing (review/changes.hpp) as the text and the JSON
// document `liqcnv run --dry-run` and `--show-changes` print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "review/changes.hpp"

namespace liqcnv::cli {

// Prints on stdout, for a dry run, the rows the run would store, and then the differences
// between the rows before and after it with their totals.
void print_comparison(const RunComparison& c, bool dry);

// The same as one JSON document (docs/cli.md "Dry run and shown changes"): the period, whether
// it was a dry run, the what-if values set (`set`: "0900:LCV:factor=120000" texts), the period's
// close when it is invoiced, the run's figures (`rows_written`, `employees`, `warnings`), the
// rows a dry run would store, the changed keys and the totals.
struct RunFigures {
    PeriodRef period;
    std::string description;
    std::vector<std::string> set;
    int64_t rows_written = 0, employees = 0, warnings = 0;
};
std::string comparison_json(const RunComparison& c, bool dry, const RunFigures& f);

// The line a run ends with: "convenio C1 period 2024/01/01: 12 rows written, 3 employees
// liquidated, 0.06 s" (dry: "... rows would be written (dry run: rolled back)").
std::string run_summary(const std::string& what, int64_t rows, int64_t employees, double seconds,
                        bool dry);

}  // namespace liqcnv::cli

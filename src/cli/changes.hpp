// What a run changes in the period's billing: `liqcnv run --dry-run` (run, compare, roll back)
// and `liqcnv run --show-changes` (run, compare, commit).
//
// Operators re-run a period after correcting its data and must see what moves before they
// bill: rows added, removed and changed (value, hours, base) per employee and concept, and the
// totals before and after.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/report.hpp"

namespace liqcnv::cli {

struct RunComparison {
    std::vector<PeriodRow> before, after;
    bool done = false;  // false: the run stopped at its question and changed nothing
};

// Runs ZUNTAR for the run globals already loaded, inside a transaction opened here that ZUNTAR
// joins: takes the run lock, reads the period's rows, runs, reads them again, then rolls back
// (dry, or a run that stopped at its question) or commits. So a dry run writes nothing and no
// lock outlives it; the rows of a real run are compared with the very rows it replaced.
// Reads and writes what ZUNTAR and read_period_rows do. A fatal stop or any other error rolls
// the transaction back and propagates.
RunComparison run_comparing(const PeriodRef& p, bool dry);

// The same inside a transaction the caller holds and ends (the import's preview of the billing
// a file changes, whose rows the run must see): the run lock, the rows before, ZUNTAR, the rows
// after. Nothing is committed or rolled back here.
RunComparison compare_within(const PeriodRef& p);

// Prints on stdout, for a dry run, the rows the run would store, and then the differences
// between the rows before and after it with their totals.
void print_comparison(const RunComparison& c, bool dry);

// The changes print_comparison prints (dry false), as JSON for programs: every key that was
// added, removed or changed with its figures before and after, the counts and the totals.
nlohmann::ordered_json changes_json(const RunComparison& c);

// The line a run ends with: "convenio C1 period 2024/01/01: 12 rows written, 3 employees
// liquidated, 0.06 s" (dry: "... rows would be written (dry run: rolled back)").
std::string run_summary(const std::string& what, int64_t rows, int64_t employees, double seconds,
                        bool dry);

}  // namespace liqcnv::cli

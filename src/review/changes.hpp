// What a run changes in the period's billing: `liqcnv run --dry-run` (run, compare, roll back)
// and `liqcnv run --show-changes` (run, compare, commit).
//
// Operators re-run a period after correcting its data and must see what moves before they
// bill: rows added, removed and changed (value, hours, base) per employee and concept, and the
// totals before and after. This is the run and its two readings; forms/changes_format.hpp
// prints what they differ by.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/invoice.hpp"
#include "review/period.hpp"

namespace liqcnv::cli {

struct RunComparison {
    std::vector<PeriodRow> before, after;
    bool done = false;  // false: the run stopped at its question and changed nothing
    // The period's close when it is invoiced (read under the run's lock): a dry run of it is
    // allowed, and says so.
    std::optional<invoice::Event> invoiced;
};

// Runs ZUNTAR for the run globals already loaded, inside a transaction opened here that ZUNTAR
// joins: takes the run lock, reads the period's rows, runs, reads them again, then rolls back
// (dry, or a run that stopped at its question) or commits. So a dry run writes nothing and no
// lock outlives it; the rows of a real run are compared with the very rows it replaced.
// Reads and writes what ZUNTAR and read_period_rows do. A dry run is ZUNTAR's rehearsal (it may
// liquidate an invoiced period and read what-if values); a real one of an invoiced period throws
// PeriodInvoiced. A fatal stop or any other error rolls the transaction back and propagates.
RunComparison run_comparing(const PeriodRef& p, bool dry);

// The same inside a transaction the caller holds and ends (the import's preview of the billing
// a file changes, whose rows the run must see): the run lock, the close, the rows before, ZUNTAR
// (a rehearsal when `dry`), the rows after. Nothing is committed or rolled back here.
RunComparison compare_within(const PeriodRef& p, bool dry);

}  // namespace liqcnv::cli

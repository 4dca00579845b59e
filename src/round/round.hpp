// `liqcnv run --all`: every convenio with a period in CPV liquidated for that period, each by a
// `liqcnv run` of its own in a child process (the run's module state is per process) and its
// own transaction, several at a time on a server.
#pragma once

#include <string>

namespace liqcnv::cli {

struct AllOptions {
    std::string db;                   // the database URL, handed to the children by LIQCNV_DB
    std::string year, month, period;  // checked and padded already
    std::string answer;               // "--yes" or "--no", given to every child
    std::string trace;                // the base trace file: each convenio writes its own beside
    int jobs = 1;                     // at most this many runs at a time (1 on SQLite)
    int wait = -1;                    // --wait for the children; -1 leaves it out
    bool quiet = false, stats = false;
};

// Lists the convenios with the period in CPV, runs `liqcnv run` for each (this program again,
// at most `jobs` at a time on PostgreSQL, one at a time on SQLite, which has one writer),
// prints one line per convenio as it ends and a summary of the convenios liquidated, failed and
// skipped (no CNV row, an invalid code, answered No), as the run log has them where it has the
// runs' rows (each child's row names this invocation's round). Each trace goes to the base trace
// name with the convenio before its extension (RRU.txt: RRU-C1.txt). On PostgreSQL each child
// claims its convenio first (the period's session lock, without waiting): one claimed elsewhere
// is come back to after the others, and one whose full run of the round (started since this
// invocation did) has ended is counted as that run left it: taken by another worker, failed or
// skipped, with a line of its own. Returns 0 when none failed, 1 when one did (here or elsewhere)
// or the database cannot be read (the others stay committed), 2 when no convenio has the period.
// The caller has not opened the database.
int command_run_all(const AllOptions& o);

// The trace file of one convenio's run: `base` with "-" and the convenio before its extension,
// the convenio's characters that a file name should not carry replaced by "_".
std::string convenio_trace(const std::string& base, const std::string& convenio);

}  // namespace liqcnv::cli

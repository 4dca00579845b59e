// `liqcnv demo`: a demo convenio in a fresh SQLite database, liquidated and reported, so that a
// newcomer sees the whole system work with one command and without any file but the binary.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "review/period.hpp"

namespace liqcnv::cli {

// The periods of the demo convenio, in the order the demo liquidates them: December 2023, then
// January 2024, the period it reports and reviews against December.
std::vector<PeriodRef> demo_periods();
// The last of them, January 2024.
PeriodRef demo_period();

// Adds the demo convenio to the open database, whose tables exist: a staffing firm's client
// with two monthly periods (December 2023, January 2024), 40 employees with payroll types, salaries
// and salary history, payroll movements and calendar, novelties (presets, reports, third party),
// vacations, social-security entities and self-liquidation returns, accounting vouchers, a tax
// table, and billing concepts for the eight policies with their parameters and run variables.
// Every row goes through db::add; the caller holds the transaction. Throws std::runtime_error
// naming the table when a row is refused. Overwrites the record buffers of the tables it fills.
// Returns how many employees and billing concepts it added.
// Without `january_novelties` January's novelties are left out: `liqcnv demo` loads them from
// the workbook it writes of them (january_novelties()), as an operator loads a client's file.
struct DemoSize {
    std::size_t employees, concepts;
};
DemoSize seed_demo(bool january_novelties = true);

// January's novelties as seed_demo adds them, in the same order: each call fills the NVNV
// record buffer it is given with the next one, false after the last.
std::function<bool(void*)> january_novelties();

struct DemoFiles {
    std::string db;         // the SQLite file
    std::string trace;      // the run's trace file, beside it
    std::string novelties;  // January's novelties as a client sends them, beside it
};

// Creates the demo database in `file` (a file path, "sqlite:" allowed): refuses (status 2) a
// file that exists unless `force`, which replaces it; builds the tables and seed_demo() without
// January's novelties in one transaction; writes those novelties beside it as the workbook
// novedades-2024-01.xlsx (the import's template with rows); starts a fresh trace file beside
// it. Returns 0 with the paths in *out, 2 for a usage error, 1 when the database or the
// workbook cannot be built (the partial file is removed). Messages on stderr; one line on
// stdout telling what the database holds.
int build_demo(const std::string& file, bool force, DemoFiles* out);

}  // namespace liqcnv::cli

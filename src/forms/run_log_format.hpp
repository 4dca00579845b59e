// The run log as `liqcnv status` and `liqcnv history` show it: a run's fields under the names
// other programs read (JSON and CSV), and the documents of both commands.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "forms/documents.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::cli {

// A run as one JSON object: id, convenio, year, month, period, employee, kind, round, started,
// ended (null until it ends), host, pid, user, version, exit_status (null until it ends),
// message, rows_deleted, rows_written, employees, warnings, value, hours (amounts to the cent)
// and running (whether a run that has not ended still goes on).
nlohmann::ordered_json run_json(const runlog::Run& r, bool running);

// The same fields for CSV, in the same order: their names, and one run's fields (the counts and
// amounts as numbers, amounts plain, "1234567.89"; a missing end and status empty).
std::vector<std::string> run_csv_names();
std::vector<CsvField> run_csv_fields(const runlog::Run& r, bool running);

// The documents of `liqcnv status --format json` (the period, each convenio with its state,
// detail and last run, the count per state) and of `liqcnv history --format json` (the
// convenio and its runs, newest first, each with whether it still goes on).
std::string status_json(const runlog::PeriodStatus& st);
struct ShownRun {
    runlog::Run run;
    bool running = false;
};
std::string history_json(const std::string& convenio, const std::vector<ShownRun>& runs);

// How a run ended, for a table: "exit 0", or "running" / "interrupted" while it has no end.
std::string run_end_text(const runlog::Run& r, bool running);

}  // namespace liqcnv::cli

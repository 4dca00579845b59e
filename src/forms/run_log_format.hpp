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

// A period's close as JSON: id, invoice, note, closed (the time), closed_by (the system's
// user), database_user, host, rows, value, hours, checksum (at the close); with its rows now,
// changed (they no longer match) and now {rows, value, hours, checksum}.
nlohmann::ordered_json invoiced_json(const invoice::Invoiced& inv);
// A close or a reopen of LCVCIERRE as JSON: id, action ("close", "reopen"), year, month,
// period, at, user, database_user, host, pid, version, invoice, note (the reason of a reopen),
// rows, value, hours, checksum.
nlohmann::ordered_json event_json(const invoice::Event& e);

// The same fields for CSV, in the same order: their names, and one run's fields (the counts and
// amounts as numbers, amounts plain, "1234567.89"; a missing end and status empty).
std::vector<std::string> run_csv_names();
std::vector<CsvField> run_csv_fields(const runlog::Run& r, bool running);

// The documents of `liqcnv status --format json` (the period, each convenio with its state,
// detail, last run and close, the count per state) and of `liqcnv history --format json` (the
// convenio, its runs, newest first, each with whether it still goes on, and its closes and
// reopens).
std::string status_json(const runlog::PeriodStatus& st);
struct ShownRun {
    runlog::Run run;
    bool running = false;
};
// `invoicing`: the convenio's closes and reopens, newest first (event_json).
std::string history_json(const std::string& convenio, const std::vector<ShownRun>& runs,
                         const std::vector<invoice::Event>& invoicing);

// A period's close for a person: "INV-123, closed by ana on 2024-02-03 10:00" (without the
// reference when it has none; the time in this machine's time zone, as the language writes
// dates).
std::string close_words(const std::string& invoice, const std::string& closed_by,
                        const std::string& closed_at);

// A convenio's line in a person's table of its period (`status`, the period's page): the rows
// and value its state stands on (its last run's; its close's once it is invoiced, since a run
// of it since was refused and wrote nothing) and the detail in the reader's words and figures.
struct StatusLine {
    bool figures = false;  // no run and no close: nothing to show
    int64_t rows = 0, value = 0;
    std::string detail;
};
StatusLine status_line(const runlog::ConvenioStatus& c);

// How a run ended, for a table: "exit 0", or "running" / "interrupted" while it has no end.
std::string run_end_text(const runlog::Run& r, bool running);

}  // namespace liqcnv::cli

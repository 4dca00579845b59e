// The report's forms: an aligned table, RFC 4180 CSV and one JSON document here, the page and
// the workbook beside (report_html.hpp, report_xlsx.hpp), each rendering the PeriodReport as it
// is read (review/report.hpp); write_report writes any of them where they go. The words the
// text forms share (a row count, a group's sums, an owner, the period line) are here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "review/report.hpp"

namespace liqcnv::cli {

enum class Format { Table, Csv, Json, Html, Xlsx };

// "E1", or "800999111 / 811222333" for a third party row recorded under the convenio's.
std::string owner_label(const std::string& empleado, const std::string& tercero);
// "1 row", "2 rows".
std::string rows_text(int64_t n);
// "395 rows, 36,960.00 hours, value 196,011,727.00".
std::string sums_text(const Sums& s);
// "Period 2024/01/01  2024-01-01 - 2024-01-31" (no dates without a CPV row): the label, then
// the period and its dates as date_text writes them.
std::string period_line(const std::string& label, const PeriodHeading& h);
// When rows were written, for a person: "31.12.2026 18:49" (the date as date_text writes it),
// "from ... to ..." when they were written on different days; "" when no key tells.
std::string written_text(const WrittenWhen& w);
// The same, of the rows' keys.
std::string liquidated_text(const std::vector<PeriodRow>& rows);

// One form of the report and where it goes: a file, or stdout when `file` is "" (not for xlsx).
struct ReportOutput {
    Format format = Format::Table;
    std::string file;
};

// The report as one JSON document (`report --format json`): version, convenio, period, by,
// rows, employees, concepts, total; and the page when it is one.
std::string report_json(const PeriodReport& r);

// Writes the report in each of the forms; a file is written whole or not at all, an earlier
// file of that name replaced only once the new one is complete. Returns 0, or 1 with a message
// when a file cannot be written (the forms before it are written).
int write_report(const PeriodReport& r, const std::vector<ReportOutput>& outputs);

}  // namespace liqcnv::cli

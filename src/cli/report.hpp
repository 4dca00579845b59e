// The period's billing rows as an operator reads them: the MLC rows of one convenio and period
// with the names of their owners and the descriptions of their concepts, amounts in cents.
//
// Amounts are the stored doubles rounded once to the cent and summed as whole hundredths, so a
// total is exactly the sum of the amounts printed above it: no second rounding, no drift.
// `liqcnv report` prints them; `liqcnv run --dry-run` and `--show-changes` compare two readings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/records.hpp"

namespace liqcnv::cli {

struct PeriodRef {
    std::string convenio, ano, mes, prd;
};

// One MLC row. Third party rows (MLC.TP_TERCERO "T") are recorded under the convenio's third
// party; `tercero` names the third party the row is for, so two of them never merge.
struct PeriodRow {
    std::string key;       // MLC.MLCCNS
    std::string empleado;  // MLC.EMPLEADO, the row's owner
    std::string tercero;   // MLC.IDTERCERO of a third party row, else ""
    std::string nombre;    // EMP, or PRO for third party rows, or the identifier itself
    std::string cptcnv;    // MLC.CPTCNV
    std::string concepto;  // MLC.CONCEPTO, the payroll concept
    std::string descripcion;
    int64_t horas = 0, valor = 0, base = 0;  // hundredths
};

// A stored amount in hundredths: rounded once to the cent, half away from zero, from its
// shortest decimal form. Throws std::runtime_error for a value that is not a finite amount.
int64_t to_cents(double v);
// "1234567.89" (plain) or "1,234,567.89" (grouped).
std::string cents_text(int64_t cents, bool grouped = false);

// "1010123456", or "800999111 / 811222333" for a third party's rows under their owner.
std::string owner_label(const std::string& empleado, const std::string& tercero);

// The MLC rows of the period with names and descriptions, ordered by owner, third party,
// concept and key. Reads MLC, EMP, PRO and CPTV (their buffers are overwritten; CNV, CPV and
// VSY, which a run takes from its caller, are not touched). Throws std::runtime_error when a
// statement is refused or a stored amount is not finite.
std::vector<PeriodRow> read_period_rows(const PeriodRef& p);

// Columns of text lined up for a terminal: widths counted in characters on the screen, not in
// bytes, so accented names line up; numbers right-aligned. Control characters in a cell become
// blanks; cells longer than a column's maximum are cut with "…".
struct Column {
    std::string title;
    bool right = false;
    std::size_t max = 0;  // 0: no limit
};

class TextTable {
  public:
    explicit TextTable(std::vector<Column> columns) : cols_(std::move(columns)) {}
    void row(std::vector<std::string> cells);
    std::string str() const;

  private:
    std::vector<Column> cols_;
    std::vector<std::vector<std::string>> rows_;
};

// The text cut to `width` characters on the screen, with "…" where it was cut.
std::string cut_to_width(std::string_view s, std::size_t width);

// Characters a text takes on a terminal (UTF-8; combining marks take none, wide East Asian
// characters two; a byte that is not UTF-8 counts as one).
std::size_t display_width(std::string_view s);

// "1 row", "2 rows".
std::string rows_text(int64_t n);

// Prints an error of the command on stderr ("liqcnv: ...").
void complain(const std::string& text);

// The text as a page or a workbook can hold it: bytes that are not UTF-8 become U+FFFD and
// control characters blanks (a line break too, unless kept), as XML and HTML allow neither.
std::string clean_text(std::string_view s, bool keep_line_breaks = false);

enum class Format { Table, Csv, Json, Html, Xlsx };
enum class By { Employee, Concept };

// Sums of a group of rows, in hundredths.
struct Sums {
    int64_t rows = 0, horas = 0, valor = 0;
    void add(const PeriodRow& r) {
        ++rows;
        horas += r.horas;
        valor += r.valor;
    }
};
struct OwnerSums {
    std::string empleado, tercero, nombre;
    Sums sums;
};
struct ConceptSums {
    std::string cptcnv, descripcion;
    Sums sums;
};

// The sums of a report, each computed once and shown by every form: per owner (employee, or
// third party under its owner) and per concept in the order their first rows come, the rows of
// employees and those of third parties, and the period.
struct Totals {
    std::vector<OwnerSums> owners;
    std::vector<ConceptSums> concepts;
    Sums employee, third_party, all;
    int64_t employees = 0, third_parties = 0;  // owners without and with a third party
};
Totals totals_of(const std::vector<PeriodRow>& rows);

// Everything a form of the report shows: the period's header, its rows in the order of `by`,
// and their totals.
struct PeriodReport {
    PeriodRef period;
    std::string convenio;     // CNV.DESCRIPCION
    std::string client;       // CNV.NITCLIENTE
    std::string client_name;  // PRO.NOMBRE of the client, "" when PRO has no row for it
    bool has_dates = false;   // a CPV row gave the period's first and last day
    Date f_ini = 0, f_fin = 0;
    // When the rows were written, "31.12.2026 18:49", read from their keys (day and clock);
    // "from ... to ..." when they were written on different days; "" when no key tells.
    std::string liquidated;
    By by = By::Employee;
    std::vector<PeriodRow> rows;
    Totals totals;
};

// When rows with these keys were written: the first day and time, and the last day when it
// differs. Keys not made by the movement writer (yyyymmdd, concept, clock) are passed over.
std::string liquidated_text(const std::vector<PeriodRow>& rows);

// Reads the report of a period: its CNV and CPV rows (CPV may be missing), the client's PRO
// row, its rows and their totals. The database is open. False with a message on stderr for a
// convenio that does not exist, a period without rows, a refused statement or a stored amount
// that cannot be printed. Overwrites the buffers of CNV, CPV, PRO and those read_period_rows
// overwrites.
bool read_report(const PeriodRef& p, By by, PeriodReport* out);

// One form of the report and where it goes: a file, or stdout when `file` is "" (not for xlsx).
struct ReportOutput {
    Format format = Format::Table;
    std::string file;
};

// Writes the report in each of the forms; a file is written whole or not at all, an earlier
// file of that name replaced only once the new one is complete. Returns 0, or 1 with a message
// when a file cannot be written (the forms before it are written).
int write_report(const PeriodReport& r, const std::vector<ReportOutput>& outputs);

// `liqcnv report`: read_report, then write_report. Returns 0 or 1.
int command_report(const PeriodRef& p, By by, const std::vector<ReportOutput>& outputs);

}  // namespace liqcnv::cli

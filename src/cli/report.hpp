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

// Characters a text takes on a terminal (UTF-8; combining marks take none, wide East Asian
// characters two; a byte that is not UTF-8 counts as one).
std::size_t display_width(std::string_view s);

// RFC 4180 CSV: one field, quoted when it holds a comma, a quote or a line break (quotes
// doubled); one line of fields ending in CRLF.
std::string csv_field(std::string_view s);
std::string csv_line(const std::vector<std::string>& fields);
// A JSON number holding exactly a cent amount: the double nearest it, which prints as the
// amount itself and reads back as the same cents.
double amount(int64_t cents);

// "1 row", "2 rows".
std::string rows_text(int64_t n);

// Prints an error of the command on stderr ("liqcnv: ...").
void complain(const std::string& text);

enum class Format { Table, Csv, Json };
enum class By { Employee, Concept };

// `liqcnv report`: the period's rows, totals per concept and per employee and the grand total,
// on stdout. The database is open. Returns 0, or 1 with a message for a convenio that does not
// exist, a period without rows or a refused statement.
// Reads CNV, CPV and what read_period_rows reads.
int command_report(const PeriodRef& p, Format format, By by);

}  // namespace liqcnv::cli

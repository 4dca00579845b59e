// The period's billing rows as an operator reads them: the MLC rows of one convenio and period
// with the names of their owners and the descriptions of their concepts, amounts in cents.
//
// Amounts are the stored doubles rounded once to the cent and summed as whole hundredths, so a
// total is exactly the sum of the amounts printed above it: no second rounding, no drift.
// `liqcnv report` prints them; `liqcnv run --dry-run` and `--show-changes` compare two readings.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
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
    int32_t orden = INT32_MAX;  // CPTV.ORDEN of the concept; last when the concept is gone
    int64_t horas = 0, valor = 0, base = 0;  // hundredths
};

// Sums of a group of rows, in hundredths.
struct Sums {
    int64_t rows = 0, horas = 0, valor = 0, base = 0;
    void add(const PeriodRow& r) {
        ++rows;
        horas += r.horas;
        valor += r.valor;
        base += r.base;
    }
    void add(const Sums& s) {
        rows += s.rows;
        horas += s.horas;
        valor += s.valor;
        base += s.base;
    }
};

// What heads a period's report: the convenio's description (CNV) and the period's dates (CPV;
// 0 when the convenio has no such period).
struct PeriodHeading {
    PeriodRef ref;
    std::string descripcion;
    std::string client;  // CNV.NITCLIENTE
    bool has_period = false;
    Date f_ini = 0, f_fin = 0;
};

// A stored amount in hundredths: rounded once to the cent, half away from zero, from its
// shortest decimal form. Throws std::runtime_error for a value that is not a finite amount.
int64_t to_cents(double v);

// The one formatter of the numbers the command prints. Plain is for programs (CSV, JSON
// texts): "1234567.89" in every language. Grouped is for a person, in the command's language:
// "1,234,567.89" in English, "1.234.567,89" in Spanish.
// A number of `scaled` units of 10^-decimals (decimals 0 to 9).
std::string number_text(int64_t scaled, int decimals, bool grouped);
// The decimal point of a grouped number: "." in English, "," in Spanish.
char decimal_point();
// An amount in hundredths: number_text(cents, 2, grouped).
std::string cents_text(int64_t cents, bool grouped = false);
// "+1,234.50", "-12.00", "0.00": a difference, grouped.
std::string signed_cents_text(int64_t cents);
// A measured figure (seconds, a percentage) rounded half away from zero to `decimals`, grouped.
std::string decimal_text(double v, int decimals);
// A date for a person: "2024-01-31" in English, "31/01/2024" in Spanish; "" for 0.
std::string date_text(Date d);
// A time of the run log ("2024-01-31T10:00:00.123Z", UTC) for a person: "2024-01-31 10:00:00"
// in English, "31/01/2024 10:00:00" in Spanish; a text of another shape as it is.
std::string timestamp_text(const std::string& iso);
// A time as the database's clock gives it (UTC, ISO 8601) in this machine's time zone, to the
// minute, as the language writes dates: "2024-02-03 10:00", "03/02/2024 10:00"; the text itself
// when it is not such a time.
std::string local_minutes_text(const std::string& iso);

// Which of a period's rows a reading takes: every row, or only those of the owners' codes
// (MLC.EMPLEADO), of a party (MLC.EMPLEADO or MLC.IDTERCERO: its own rows and the third party
// rows recorded for it) or of a convenio concept (MLC.CPTCNV); each given part narrows it.
struct RowFilter {
    std::vector<std::string> empleados;
    std::string party;
    std::string cptcnv;
};

// The MLC rows of the period (those of the filter) with names and descriptions, ordered by
// owner, third party, concept and key. Reads MLC, EMP, PRO and CPTV (their buffers are
// overwritten; CNV, CPV and VSY, which a run takes from its caller, are not touched). Throws
// std::runtime_error when a statement is refused or a stored amount is not finite.
std::vector<PeriodRow> read_period_rows(const PeriodRef& p, const RowFilter& f = {});

// Throws std::runtime_error "<table> <code> <text>" for the statement just refused.
[[noreturn]] void refused(const char* table);

// The heading of the period: false (with the message on stderr) when the convenio has no CNV
// row. Reads CNV and CPV into their buffers. Throws std::runtime_error when a fetch is refused.
// With `why`, the message goes there instead.
bool read_heading(const PeriodRef& p, PeriodHeading* h, std::string* why = nullptr);
// Why a period has no rows to report: it is not a period of the convenio, or not liquidated.
std::string no_rows_text(const PeriodHeading& h);
// "Period 2024/01/01  2024-01-01 - 2024-01-31" (no dates without a CPV row): the label, then
// the period and its dates as date_text writes them.
std::string period_line(const std::string& label, const PeriodHeading& h);
// The period as the JSON documents give it: year, month, period, first_day, last_day.
nlohmann::ordered_json period_json(const PeriodHeading& h);
// A JSON document as the commands and pages print it: indented by two, ending in a newline, a
// text stored in another encoding replaced rather than making the document unreadable.
std::string json_document(const nlohmann::ordered_json& doc);

// "E1", or "800999111 / 811222333" for a third party row recorded under the convenio's.
std::string owner_label(const std::string& empleado, const std::string& tercero);
// A JSON number holding exactly the cent amount.
double json_amount(int64_t cents);
// A row as the report's JSON gives it: key (when `key`), employee, third_party, name, concept,
// payroll_concept, description, hours, value, base.
nlohmann::ordered_json row_json(const PeriodRow& r, bool key = true);
// One RFC 4180 line (CRLF) of the fields.
std::string csv_line(const std::vector<std::string>& fields);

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
// "395 rows, 36,960.00 hours, value 196,011,727.00".
std::string sums_text(const Sums& s);

// Prints an error of the command on stderr ("liqcnv: ...").
void complain(const std::string& text);
// Writes a text to stdout as it is.
void print(const std::string& text);

// The text as a page or a workbook can hold it: bytes that are not UTF-8 become U+FFFD and
// control characters blanks (a line break too, unless kept), as XML and HTML allow neither.
std::string clean_text(std::string_view s, bool keep_line_breaks = false);

enum class Format { Table, Csv, Json, Html, Xlsx };
enum class By { Employee, Concept };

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

struct PeriodComparison;

// Which owners a report holds when it is a page of its period: page `number` (from 1) of
// `pages`, `per_page` owners each, of the period's `owners` (employees and third parties).
struct ReportPage {
    std::size_t number = 1, pages = 1, per_page = 0, owners = 0;
};

// Everything a form of the report shows: the period's heading, its rows in the order of `by`,
// their totals, and the review against an earlier period when one was asked for.
struct PeriodReport {
    PeriodHeading heading;
    std::string client_name;  // PRO.NOMBRE of the client, "" when PRO has no row for it
    // When the rows were written, "31.12.2026 18:49", read from their keys (day and clock);
    // "from ... to ..." when they were written on different days; "" when no key tells.
    std::string liquidated;
    By by = By::Employee;
    std::vector<PeriodRow> rows;
    Totals totals;
    // The review of the period against an earlier one (compare.hpp), or none. The text forms
    // then print the review (only its flagged keys with `flagged_only`); the page and the
    // workbook show the report with the review's parts added, whatever `flagged_only` says.
    const PeriodComparison* comparison = nullptr;
    bool flagged_only = false;
    // A page of the period (read_report_page): `rows` and `totals.owners` are the page's
    // owners'; the other totals and `liquidated` are the whole period's.
    std::optional<ReportPage> page;
};

// When rows with these keys were written: the first day and time, and the last day when it
// differs. Keys not made by the movement writer (yyyymmdd, concept, clock) are passed over.
std::string liquidated_text(const std::vector<PeriodRow>& rows);
// The same, a key at a time.
class WrittenWhen {
  public:
    void add(std::string_view key);
    std::string text() const;

  private:
    bool any_ = false;
    std::pair<Date, int64_t> first_, last_;
};

// A period's sums without its rows, read in one pass that keeps none of them: the totals as
// totals_of would give them over read_period_rows (owners without their names) and when the
// rows were written. Reads MLC and CPTV; throws as read_period_rows does.
struct PeriodSums {
    Totals totals;
    std::string liquidated;
};
PeriodSums read_period_sums(const PeriodRef& p, const RowFilter& f = {});

// A page of the report of a period whose heading is read: the rows of the page's `per_page`
// owners (of `cptcnv`'s rows only when it is not empty), with their names and sums, and the
// period's totals per concept and in all, as the report of the whole period gives them. Holds
// the rows of one page only: the period is read twice, once for its sums, once for the page's
// rows (a caller that wants both readings to see one state reads in one transaction,
// db::begin_read). False when the page is not one of the period (out->page then says how many
// there are: none when the period has no rows). Overwrites the buffers the readings use.
bool read_report_page(const PeriodHeading& h, const std::string& cptcnv, std::size_t number,
                      std::size_t per_page, By by, PeriodReport* out);

// The report of a period whose heading and rows are read: the client's name (PRO, one keyed
// fetch or two), the rows in the order of `by`, their totals, when they were written. Throws
// std::runtime_error when the fetch is refused. Overwrites the PRO buffer.
void make_report(const PeriodHeading& h, std::vector<PeriodRow> rows, By by, PeriodReport* out);

// Reads the report of a period: read_heading, read_period_rows, make_report. The database is
// open. False with a message on stderr for a convenio that does not exist, a period without
// rows, a refused statement or a stored amount that cannot be printed. Overwrites the buffers
// those read.
bool read_report(const PeriodRef& p, By by, PeriodReport* out);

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

// `liqcnv report`: read_report, then write_report. Returns 0 or 1.
int command_report(const PeriodRef& p, By by, const std::vector<ReportOutput>& outputs);

}  // namespace liqcnv::cli

// The report of a period as plain data: its rows in the order asked, their sums per owner, per
// concept and in all, computed once here and shown by every form (forms/report_format.hpp, the
// page, the workbook), and when the rows were written. Nothing here is formatted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "review/period.hpp"

namespace liqcnv::cli {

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

// When rows with these keys were written: the first day and time among them, and the last.
// Keys not made by the movement writer (yyyymmdd, concept, clock) are passed over; none told
// when any() is false. forms/report_format.hpp writes it for a person (written_text).
class WrittenWhen {
  public:
    void add(std::string_view key);
    bool any() const { return any_; }
    // The day, and the clock in hundredths of a second since midnight.
    const std::pair<Date, int64_t>& first() const { return first_; }
    const std::pair<Date, int64_t>& last() const { return last_; }
    bool operator==(const WrittenWhen&) const = default;

  private:
    bool any_ = false;
    std::pair<Date, int64_t> first_, last_;
};
// The same, of the rows' keys.
WrittenWhen written_when(const std::vector<PeriodRow>& rows);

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
    // When the rows were written, read from their keys (day and clock).
    WrittenWhen liquidated;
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

// One key's rows of a period summed: an owner's (or a third party's under its owner) billing
// of one concept, what a review matches. Its name and description, as read_period_rows gives
// them, are where they were read: in the PeriodKeys that holds the key, or in the rows key_sums
// summed (null: none read; a name is then the owner's code, a description empty).
struct KeySums {
    std::string empleado, tercero, cptcnv;
    int32_t orden = INT32_MAX;  // CPTV.ORDEN of the concept; last when the concept is gone
    Sums sums;
    const std::string *nombre = nullptr, *descripcion = nullptr;
};

// Key order: owner, third party, concept order, concept (the codes compared byte by byte).
bool key_less(const KeySums& a, const KeySums& b);
// Sorts keys[from..] into key order where they are not in it and sums the keys that are equal
// into the first of them (the others are erased).
void in_key_order(std::vector<KeySums>& keys, std::size_t from = 0);

// A period's rows summed per key, in key order, read in one pass that keeps no row: the rows in
// the order of their owners (the period's index leads there), only the columns a key sums,
// each amount rounded once to the cent as read_period_rows rounds it, and the keys of an owner
// summed as its rows arrive. `named`: each key's name and description (EMP, PRO, CPTV, as
// read_period_rows reads them); `written`: when the rows were written, from their keys.
struct PeriodKeys {
    PeriodKeys() = default;
    PeriodKeys(PeriodKeys&&) = default;  // the keys point into the names, which move along
    PeriodKeys& operator=(PeriodKeys&&) = default;
    std::vector<KeySums> keys;
    std::map<std::string, ConceptDescription> concepts;  // the convenio's, from CPTV
    OwnerNames names;                                    // when named
    WrittenWhen liquidated;                              // when written
};
// Reads MLC and CPTV (and EMP and PRO when named); throws as read_period_rows does.
PeriodKeys read_key_sums(const PeriodRef& p, const RowFilter& f, bool named, bool written);
// Names the keys of a reading made without names with those of a named reading of another
// period (`named`), as their own reading would have named them: the names `named` lacks (of
// owners and third parties it has no key of) read by their codes into it, to which the keys
// then point. Reads EMP and PRO.
void name_keys_from(PeriodKeys& keys, PeriodKeys& named);

// Rows (as read_period_rows gives them, in any order) summed per key, in key order; each key
// named by its first row, whose name and description it points to.
std::vector<KeySums> key_sums(const std::vector<PeriodRow>& rows);

// The totals of keys in key order, as totals_of gives them over their rows (owners named and
// concepts described as the keys are).
Totals totals_of(const std::vector<KeySums>& keys);

// A period's sums without its rows, read in one pass that keeps none of them (read_key_sums):
// the totals as totals_of would give them over read_period_rows (owners without their names)
// and when the rows were written. Reads MLC and CPTV; throws as read_period_rows does.
struct PeriodSums {
    Totals totals;
    WrittenWhen liquidated;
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
// The same without rows, of the period's keys read named and written (read_key_sums): the
// client's name, the totals by employee and when the rows were written.
void make_report(const PeriodHeading& h, const PeriodKeys& keys, PeriodReport* out);

// Reads the report of a period: read_heading, read_period_rows, make_report. The database is
// open. False with a message on stderr for a convenio that does not exist, a period without
// rows, a refused statement or a stored amount that cannot be printed. Overwrites the buffers
// those read.
bool read_report(const PeriodRef& p, By by, PeriodReport* out);

}  // namespace liqcnv::cli

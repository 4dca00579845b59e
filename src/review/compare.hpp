// Two sets of a period's billing rows set side by side: what a re-run changed (`liqcnv run
// --dry-run`, `--show-changes`) and what moved since an earlier period (`liqcnv report
// --compare-to`), the review an operator makes before an invoice goes to the client.
//
// Rows are matched by what they bill, never by key (each run writes new keys): owner, third
// party and concept. Several rows of one key (a third party's invoices of one concept, an
// adjustment row) are compared as their sums. difference() is that matching, for both uses;
// compare_periods() builds on it the review of two periods as plain data, which each form
// (forms/compare_format.hpp; the page, the workbook) renders without computing anything again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "review/report.hpp"

namespace liqcnv::cli {

// One key in two sets of rows, with the sums of its rows in each (hundredths).
struct KeyDifference {
    std::string empleado;     // MLC.EMPLEADO, the owner
    std::string tercero;      // MLC.IDTERCERO of third party rows, else ""
    std::string cptcnv;       // MLC.CPTCNV, the convenio's concept
    std::string nombre;       // the owner's (or third party's) name, from `now` when it has the key
    std::string descripcion;  // the concept's description
    int32_t orden = 0;        // CPTV.ORDEN of the concept
    Sums before, now;         // before.rows == 0: only in `now`; now.rows == 0: only in `before`
};

// Every key of either set, in report order: owner, third party, concept order. Rows as
// read_period_rows gives them (in that order; other orders are sorted first); their names and
// descriptions go into the result. Linear in the rows once sorted.
std::vector<KeyDifference> difference(const std::vector<PeriodRow>& before,
                                      const std::vector<PeriodRow>& now);
// The same of rows already summed per key, in key order, each key once (as read_key_sums and
// key_sums give them), merged in one pass; the name and description of a key are those of
// `now` where it has the key.
std::vector<KeyDifference> match_keys(std::vector<KeySums> before, std::vector<KeySums> now);

// When a key is flagged for review, besides being new or gone: its value moved by at least
// `percent` of the earlier value (held in ten-thousandths of a percent: 20 % is 200000) and by
// at least `min_cents`.
struct FlagRule {
    int64_t percent_e4 = 200000;
    int64_t min_cents = 0;
};

enum class KeyStatus { Same, Changed, New, Gone };
// "same", "changed", "new", "gone": the names CSV and JSON give; a table shows their
// translation, _(status_name(s)).
const char* status_name(KeyStatus s);

// One key of the review. `d.before` is the earlier period, `d.now` the period reviewed.
struct KeyReview {
    KeyDifference d;
    KeyStatus status = KeyStatus::Same;  // changed: its value or its hours differ
    bool flagged = false;                // new, gone, or changed beyond the rule
    std::optional<double> percent;       // value moved, % of |before value|, to 0.01; none at 0
};

// A concept's rows in both periods (liquidation order).
struct ConceptReview {
    std::string cptcnv, descripcion;
    Sums before, now;
    std::optional<double> percent;
};

// An employee (owner of rows that are not third party rows) with rows in one period only: a
// hire or a retirement, which explains most changes. `sums`: its rows in that period.
struct EmployeeMove {
    std::string empleado, nombre;
    Sums sums;
};

// The review of a period against an earlier one.
//   heading, compared_to: the convenio and both periods, as the report heads them;
//   rule: the flag rule applied;
//   keys: every key of either period, in report order (owner, third party, concept order);
//   concepts: per concept, the sums of both periods, in liquidation order;
//   employees_new / employees_gone: employees with rows only now / only before, by code;
//   before, now: the sums of each whole period;
//   same, changed, added, gone, flagged: how many keys are so (added: status New).
struct PeriodComparison {
    PeriodHeading heading, compared_to;
    FlagRule rule;
    std::vector<KeyReview> keys;
    std::vector<ConceptReview> concepts;
    std::vector<EmployeeMove> employees_new, employees_gone;
    Sums before, now;
    std::size_t same = 0, changed = 0, added = 0, gone = 0, flagged = 0;
};

// Compares the rows of the period (`now`) with those of an earlier one (`before`), both as
// read_period_rows gives them. Pure: reads nothing.
PeriodComparison compare_periods(const std::vector<PeriodRow>& before,
                                 const std::vector<PeriodRow>& now, const FlagRule& rule);
// The same of both periods' rows summed per key (match_keys).
PeriodComparison compare_keys(std::vector<KeySums> before, std::vector<KeySums> now,
                              const FlagRule& rule);

// A value's move in % of |before|, rounded to 0.01; none when before is 0.
std::optional<double> percent_of(int64_t before, int64_t now);

// The convenio's CPV period just before `p` in year, month and period order (the joined codes
// compared byte by byte, as both backends agree on). False when it has none. Reads CPV (one
// statement); throws std::runtime_error when it is refused.
bool previous_period(const PeriodRef& p, PeriodRef* out);

// A review as it is read for a form: the period's report (with `comparison` set; its rows and
// totals only when asked for) and the review itself. Not to be moved once read: the report
// points at the review.
struct Review {
    Review() = default;
    Review(const Review&) = delete;
    Review& operator=(const Review&) = delete;
    PeriodReport report;
    PeriodComparison comparison;
};

// How much of the period's report a review reads besides: none (its text forms), its heading,
// totals and time of writing without its rows (the review's page), or the whole report with
// every row (the page and the workbook to download).
enum class ReviewReport { None, Totals, Whole };

// Reads the review of the period `p` against `earlier` (none: the convenio's period before it)
// on the open database: both headings, both periods' sums per key at once (read_key_sums; the
// earlier on a connection of its own, which `open_second` opens on the thread that reads it and
// which is closed after; an empty `open_second` reads both on the open connection, one after the
// other), and as much of the period's report as `report` asks (the whole: the period's rows,
// read_period_rows, whose sums the review takes). Returns 0, or the exit status of the command
// with *why: 1 for a convenio without CNV row or a period without rows, 2 when the convenio has
// no earlier period. Throws std::runtime_error for a refused statement.
int read_review(const PeriodRef& p, std::optional<PeriodRef> earlier, const FlagRule& rule,
                ReviewReport report, const std::function<void()>& open_second, Review* out,
                std::string* why);

}  // namespace liqcnv::cli

// The rows a run would store and what it changes, compared per employee and concept, as text
// and as a JSON document.
//
// A run deletes the period's rows and writes new ones under new keys, so rows are matched by
// what they bill, not by key: owner, third party and concept. Rows sharing that triple (a third
// party's novelties of one concept, an adjustment row) are compared as their sums.
#include "forms/changes_format.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/report_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "review/compare.hpp"

namespace liqcnv::cli {

namespace {

// Hours go through this as well as amounts: both are integers in hundredths, so 24000 hours units
// print as 240.00. It serves the text output only; the JSON document uses json_amount instead.
std::string money(int64_t c) {
    return cents_text(c, true);
}

// Adds up every row whatever its owner or concept. An empty vector returns the Sums as
// constructed, which is what the totals of a first run start from.
Sums sums_of(const std::vector<PeriodRow>& rows) {
    Sums s;
    for (const auto& r : rows) s.add(r);
    return s;
}

// Hours, base and row count of an entry that changed, as "hours 240.00 -> 200.00; ...".
std::string other_changes(const Sums& a, const Sums& b) {
    // The value is not listed here because the table gives it columns of its own. An entry where
    // only the value moved therefore returns an empty string.
    std::string s;
    // Puts the separator before every part except the first, so the text never starts or ends with
    // "; ".
    auto add = [&](const std::string& change) { s += (s.empty() ? "" : "; ") + change; };
    if (a.horas != b.horas) add(_f("hours {} -> {}", money(a.horas), money(b.horas)));
    if (a.base != b.base) add(_f("base {} -> {}", money(a.base), money(b.base)));
    if (a.rows != b.rows) add(_f("rows {} -> {}", a.rows, b.rows));
    return s;
}

// Hours and base of an entry that appears or goes, when they are not zero.
std::string figures(const Sums& b) {
    std::string s;
    auto add = [&](const std::string& figure) { s += (s.empty() ? "" : "; ") + figure; };
    // The test is for not zero, so negative hours, as an adjustment may leave, are shown too.
    if (b.horas) add(_f("hours {}", money(b.horas)));
    if (b.base) add(_f("base {}", money(b.base)));
    // One row per entry is the plain case and goes unsaid; the count appears from two rows up,
    // when the figures are a sum.
    if (b.rows > 1) add(rows_text(b.rows));
    return s;
}

// How a key changed between the two sets: "added", "removed", "changed" or "" (unchanged).
const char* change_of(const KeyDifference& d) {
    // Presence is decided by the row count and not by the value, since rows can add up to zero and
    // still exist. Both zero-row tests must come before the comparison: an entry with no rows
    // before and a value of 500.00 now would otherwise be reported as "changed".
    const Sums &b = d.before, &a = d.now;
    if (b.rows == 0) return "added";
    if (a.rows == 0) return "removed";
    // The row count takes part too, so two rows of 50.00 replaced by one of 100.00 is a change
    // although the value is equal.
    if (b.valor != a.valor || b.horas != a.horas || b.base != a.base || b.rows != a.rows)
        return "changed";
    // Callers depend on this being empty: comparison_json skips the entry on it, and
    // print_comparison lets it fall to its last branch.
    return "";
}

}  // namespace

// The whole text is gathered in one string and written at the end, so an exception while building
// it leaves nothing half printed.
void print_comparison(const RunComparison& c, bool dry) {
    std::string out;
    const Column employee{_("Employee")}, name{_("Name"), false, 30}, concept_col{_("Concept")},
        description{_("Description"), false, 24}, hours{_("Hours"), true}, value{_("Value"), true},
        base{_("Base"), true};
    if (dry) {
        // Keys stored before the run. A row of the "after" set whose key is here was already in
        // place, so it is not one the run would store: with keys 1 and 2 before and 2 and 3 after,
        // only 3 is listed and n is 1. This works because a run writes its rows under new keys.
        std::set<std::string> kept;
        for (const auto& r : c.before) kept.insert(r.key);
        TextTable stored({employee, name, concept_col, description, hours, value, base});
        std::size_t n = 0;
        for (const auto& r : c.after) {
            if (kept.count(r.key)) continue;
            stored.row({owner_label(r.empleado, r.tercero), r.nombre, r.cptcnv, r.descripcion,
                        money(r.horas), money(r.valor), money(r.base)});
            ++n;
        }
        // The heading is built after the loop because it carries the count. With no new rows it
        // stands alone with a 0 and no empty table follows.
        out += "\n" + _f("Rows the run would store ({}; dry run: nothing was written)", n) + "\n";
        if (n) out += stored.str();
    }

    TextTable diff({{_("Change")},
                    employee,
                    name,
                    concept_col,
                    description,
                    {_("Value before"), true},
                    {_("Value after"), true},
                    {_("Difference"), true},
                    {_("Hours, base")}});
    // Every entry from difference() adds one to exactly one of these counters, so together they
    // give the number of distinct employee and concept entries.
    std::size_t added = 0, removed = 0, changed = 0, same = 0;
    for (const KeyDifference& d : difference(c.before, c.after)) {
        const Sums &b = d.before, &a = d.now;
        std::string owner = owner_label(d.empleado, d.tercero);
        // Held as a std::string so that the comparisons below compare the text; on the const char*
        // that change_of returns, == would compare addresses.
        const std::string how = change_of(d);
        if (how == "added") {
            ++added;
            // The side that does not exist stays blank instead of showing a zero, and the whole
            // new value counts as the difference.
            diff.row({_("added"), owner, d.nombre, d.cptcnv, d.descripcion, "", money(a.valor),
                      signed_cents_text(a.valor), figures(a)});
        } else if (how == "removed") {
            ++removed;
            // The difference is the old value negated: a removed entry of 150.00 counts as minus
            // 150.00, which keeps this column in line with the difference between the totals.
            diff.row({_("removed"), owner, d.nombre, d.cptcnv, d.descripcion, money(b.valor), "",
                      signed_cents_text(-b.valor), figures(b)});
        } else if (how == "changed") {
            ++changed;
            // The value difference can be zero here, when only hours, base or row count moved; the
            // last column then tells why the entry is listed. other_changes takes the earlier sums
            // first, as its arrows read from before to after.
            diff.row({_("changed"), owner, d.nombre, d.cptcnv, d.descripcion, money(b.valor),
                      money(a.valor), signed_cents_text(a.valor - b.valor), other_changes(b, a)});
        } else {
            // Unchanged entries are counted for the line below but get no row in the table.
            ++same;
        }
    }
    out += "\n" +
           _f("Changes against the rows stored before the run: {} added, {} removed, {} changed, "
              "{} unchanged (per employee and concept)",
              added, removed, changed, same) +
           "\n";
    // A first run adds everything: the rows above (or the report) already list it.
    if (c.before.empty())
        out += std::string(_("No rows were stored for the period before the run.")) + "\n";
    else if (added + removed + changed)
        out += diff.str();
    // Summed over all rows and not over the entries listed, so unchanged ones are included and the
    // totals are those of the full sets.
    const Sums before = sums_of(c.before), after = sums_of(c.after);
    out += _f("Totals before: {}", sums_text(before)) + "\n";
    out += _f("Totals after:  {} (difference {})", sums_text(after),
              signed_cents_text(after.valor - before.valor)) +
           "\n";
    // Written by length and not as a format string, so a percent sign in a name or description is
    // printed as it is.
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Follows the same matching as print_comparison, through difference() and change_of(), but returns
// the text instead of printing it.
std::string comparison_json(const RunComparison& c, bool dry, const RunFigures& f) {
    using J = nlohmann::ordered_json;
    const auto sums = [](const Sums& s) {
        return J{{"rows", s.rows},
                 {"hours", json_amount(s.horas)},
                 {"value", json_amount(s.valor)},
                 {"base", json_amount(s.base)}};
    };
    // ordered_json keeps members in the order they are first assigned, so the order of the
    // statements below is the order of the document.
    J doc;
    doc["liqcnv_version"] = program_version();
    doc["convenio"] = {{"code", f.period.convenio}, {"description", f.description}};
    doc["period"] = {{"year", f.period.ano}, {"month", f.period.mes}, {"period", f.period.prd}};
    doc["dry_run"] = dry;
    doc["set"] = f.set;
    if (c.invoiced) {
        const invoice::Event& e = *c.invoiced;
        doc["invoiced"] = {{"invoice", e.invoice},
                           {"closed", e.at},
                           {"closed_by", e.user},
                           {"database_user", e.database_user}};
    } else {
        // An explicit null keeps the member present in both cases, so a reader need not test
        // whether it exists.
        doc["invoiced"] = nullptr;
    }
    doc["rows_written"] = f.rows_written;
    doc["employees"] = f.employees;
    doc["warnings"] = f.warnings;
    J stored = J::array();
    // A dry run gives an array, possibly empty, and a real run gives null. That separates "nothing
    // would be stored" from "this was not a dry run".
    if (dry) {
        std::set<std::string> kept;
        for (const auto& r : c.before) kept.insert(r.key);
        for (const auto& r : c.after)
            // Without the key the run drew: it was rolled back with the row.
            if (!kept.count(r.key)) stored.push_back(row_json(r, false));
        doc["rows_stored"] = std::move(stored);
    } else {
        doc["rows_stored"] = nullptr;
    }
    J changes = J::array();
    std::size_t added = 0, removed = 0, changed = 0, same = 0;
    for (const KeyDifference& d : difference(c.before, c.after)) {
        const std::string how = change_of(d);
        // Unchanged entries must leave before the counter is picked: the conditional below takes
        // whatever is neither "added" nor "removed" as changed.
        if (how.empty()) {
            ++same;
            continue;
        }
        (how == "added" ? added : how == "removed" ? removed : changed)++;
        // The change word is written untranslated, unlike in the table, so it does not vary with
        // the language. Both sides are written as objects even for an added or removed entry,
        // where the table leaves a cell blank.
        changes.push_back({{"change", how},
                           {"employee", d.empleado},
                           {"third_party", d.tercero},
                           {"name", d.nombre},
                           {"concept", d.cptcnv},
                           {"description", d.descripcion},
                           {"before", sums(d.before)},
                           {"after", sums(d.now)},
                           {"difference",
                            {{"hours", json_amount(d.now.horas - d.before.horas)},
                             {"value", json_amount(d.now.valor - d.before.valor)},
                             {"base", json_amount(d.now.base - d.before.base)}}}});
    }
    // Set once the loop has finished counting, yet before "changes", so the counts come ahead of
    // the list in the document.
    doc["summary"] = {
        {"added", added}, {"removed", removed}, {"changed", changed}, {"unchanged", same}};
    doc["changes"] = std::move(changes);
    const Sums before = sums_of(c.before), after = sums_of(c.after);
    // Differences are after minus before, so a run that lowers the billing gives negative figures;
    // the row count follows the same sign.
    doc["totals"] = {{"before", sums(before)},
                     {"after", sums(after)},
                     {"difference",
                      {{"rows", after.rows - before.rows},
                       {"hours", json_amount(after.horas - before.horas)},
                       {"value", json_amount(after.valor - before.valor)},
                       {"base", json_amount(after.base - before.base)}}}};
    return json_document(doc);
}

std::string run_summary(const std::string& what, int64_t rows, int64_t employees, double seconds,
                        bool dry) {
    // English keeps the one form scripts read ("1 employees"); a catalog may have two.
    const auto n = static_cast<unsigned long>(rows);
    // Counts are expected to be zero or more: a negative one would turn into a huge number in this
    // conversion.
    const auto e = static_cast<unsigned long>(employees);
    const std::string written = dry ? _nf("{} rows would be written (dry run: rolled back)",
                                          "{} rows would be written (dry run: rolled back)", n, n)
                                    : _nf("{} rows written", "{} rows written", n, n);
    // The line break is part of the returned text. Seconds are cut to two decimals, so a very
    // short run can read 0.00.
    return _f("{}: {}, {}, {} s\n", what, written,
              _nf("{} employees liquidated", "{} employees liquidated", e, e),
              decimal_text(seconds, 2));
}

}  // namespace liqcnv::cli

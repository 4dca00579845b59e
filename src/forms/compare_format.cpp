// The review of a period against an earlier one as an aligned table, RFC 4180 CSV or one JSON
// document. Each renders the PeriodComparison as it is: nothing is summed or decided here.
#include "forms/compare_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/report_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

using J = nlohmann::ordered_json;

// The threshold with the decimals it has: 200000 ten-thousandths is "20", 125000 is "12.5"
// ("12,5" in Spanish).
std::string percent_text(int64_t e4) {
    // Four decimals are always present at this point, so the loop stops at a decimal digit or at
    // the separator and never eats zeros of the whole part: 1000000 goes from "100.0000" to "100."
    // and then to "100".
    std::string s = number_text(e4, 4, true);
    while (s.back() == '0') s.pop_back();
    // Tests for "not a digit" and not for a point, because the separator depends on the language.
    // The cast is needed since isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// The CSV form: two decimals with a point in any language, no sign for a rise and no percent mark.
// Without a percentage the field is empty, which differs from 0.00.
std::string plain_percent(const std::optional<double>& p) {
    return p ? fmt::format("{:.2f}", *p) : "";
}

std::string money(int64_t c) {
    return cents_text(c, true);
}

// The flag leaves the row count out for single keys and keeps it for concepts, employees and
// totals. The base is not written in either case.
J figures(const Sums& s, bool rows) {
    J j;
    if (rows) j["rows"] = s.rows;
    j["hours"] = json_amount(s.horas);
    j["value"] = json_amount(s.valor);
    return j;
}

// The fields are filled by position, so this order has to match the one Sums declares. The result
// is now minus before: 80.00 now against 100.00 before gives minus 20.00.
Sums minus(const Sums& now, const Sums& before) {
    return {now.rows - before.rows, now.horas - before.horas, now.valor - before.valor,
            now.base - before.base};
}

// A missing percentage becomes null and not 0, which would read as "did not move". The number is
// passed on without the rounding the table and the CSV apply.
J percent_json(const std::optional<double>& p) {
    return p ? J(*p) : J(nullptr);
}

// update() adds the figures after the two members already there, so the employee and name come
// first in the object.
J move_json(const EmployeeMove& m) {
    J j{{"employee", m.empleado}, {"name", m.nombre}};
    j.update(figures(m.sums, true));
    return j;
}

}  // namespace

// Only puts the rule into words; the flags themselves are already set in each KeyReview. A moved
// value has to reach both limits, the percentage and the amount.
std::string rule_text(const FlagRule& r) {
    return _f("new or gone keys, and values that moved by at least {}% and by at least {}",
              percent_text(r.percent_e4), cents_text(r.min_cents, true));
}

// The plus is added by hand for rises, while a fall brings its own minus: 12.5 gives "+12.50%" and
// -3.25 gives "-3.25%". Zero has no sign, and a missing percentage leaves the cell blank.
std::string shown_percent(const std::optional<double>& p) {
    if (!p) return "";
    return (*p > 0 ? "+" : "") + decimal_text(*p, 2) + "%";
}

// flagged_only narrows the list of keys and nothing else: the employees who came or went, the
// totals per concept and the overall totals still cover the whole period.
std::string comparison_table(const PeriodComparison& c, bool flagged_only) {
    // The two period labels padded to one width, so the periods line up.
    std::string period = _("Period"), compared = _("Compared to");
    // Measured as shown on screen and not in bytes, since a translated label may hold characters
    // of several bytes. In English the widths are 6 and 11, so "Period" gets five spaces. As the
    // width is the larger of the two, neither subtraction below can go under zero.
    const std::size_t width = std::max(display_width(period), display_width(compared));
    period += std::string(width - display_width(period), ' ');
    compared += std::string(width - display_width(compared), ' ');
    std::string out = _f("Convenio {}  {}\n", c.heading.ref.convenio, c.heading.descripcion) +
                      period_line(period, c.heading) + "\n" + period_line(compared, c.compared_to) +
                      "\n" + _f("Flagged (*): {}", rule_text(c.rule)) + "\n\n";
    // Defined once so that the tables of keys, employees and concepts share titles and limits; the
    // two row count columns are used by the concept table only.
    const Column employee{_("Employee")}, name{_("Name"), false, 30}, concept_col{_("Concept")},
        description{_("Description"), false, 28}, rows_b{_("Rows before"), true},
        rows_n{_("Rows now"), true}, hours_b{_("Hours before"), true},
        hours_n{_("Hours now"), true}, value_b{_("Value before"), true},
        value_n{_("Value now"), true}, diff{_("Difference"), true}, pct{"%", true};

    TextTable keys({{_("Flag")},
                    employee,
                    name,
                    concept_col,
                    description,
                    {_("Status")},
                    hours_b,
                    hours_n,
                    value_b,
                    value_n,
                    diff,
                    pct});
    keys.reserve(flagged_only ? c.flagged : c.keys.size());
    // The statuses translated once, not once a key.
    const std::string statuses[] = {
        _(status_name(KeyStatus::Same)), _(status_name(KeyStatus::Changed)),
        _(status_name(KeyStatus::New)), _(status_name(KeyStatus::Gone))};
    std::size_t listed = 0;
    // Points into c.keys, which does not change while the loop runs, so it stays valid from one
    // turn to the next.
    const KeyDifference* last = nullptr;  // the owner of the line above
    for (const KeyReview& k : c.keys) {
        if (flagged_only && !k.flagged) continue;
        const KeyDifference& d = k.d;
        // The owner and name are printed only on the first of consecutive lines of one owner. This
        // relies on the keys of an owner being next to each other; otherwise the label would
        // simply be repeated.
        const bool first = !last || last->empleado != d.empleado || last->tercero != d.tercero;
        // Updated after the filter above, so a key left out of the list cannot take the owner's
        // name with it: the first key shown still carries it.
        last = &d;
        ++listed;
        // Tells which sides exist. A new key has blank cells before and a gone key blank cells
        // now, so a real zero can be told from no row at all.
        const bool before = k.status != KeyStatus::New, now = k.status != KeyStatus::Gone;
        // The status number is used as the index into statuses, so that array has to keep the
        // order of the KeyStatus values and grow with them.
        keys.row({k.flagged ? "*" : "", first ? owner_label(d.empleado, d.tercero) : "",
                  first ? std::string_view(d.nombre) : "", d.cptcnv, d.descripcion,
                  statuses[static_cast<int>(k.status)], before ? money(d.before.horas) : "",
                  now ? money(d.now.horas) : "", before ? money(d.before.valor) : "",
                  now ? money(d.now.valor) : "", signed_cents_text(d.now.valor - d.before.valor),
                  shown_percent(k.percent)});
    }
    // The message is for a filter that left nothing. With no keys at all and no filter, neither a
    // table nor a message is added.
    if (listed)
        keys.append_to(out);
    else
        out += flagged_only ? std::string(_("No key is flagged.")) + "\n" : "";

    // An empty list adds nothing, not even its title, so the section is absent when no employee
    // came or went.
    auto moves = [&](const std::string& title, const std::vector<EmployeeMove>& list) {
        if (list.empty()) return;
        out += fmt::format("\n{} ({})\n", title, list.size());
        TextTable t({employee, name, {_("Rows"), true}, {_("Hours"), true}, {_("Value"), true}});
        for (const auto& m : list)
            t.row({m.empleado, m.nombre, std::to_string(m.sums.rows), money(m.sums.horas),
                   money(m.sums.valor)});
        out += t.str();
    };
    const PeriodRef &p = c.heading.ref, &e = c.compared_to.ref;
    moves(_f("Employees new in {}/{}/{}", p.ano, p.mes, p.prd), c.employees_new);
    moves(_f("Employees gone since {}/{}/{}", e.ano, e.mes, e.prd), c.employees_gone);

    out += "\n" + std::string(_("Totals per concept")) + "\n";
    TextTable per(
        {concept_col, description, rows_b, rows_n, hours_b, hours_n, value_b, value_n, diff, pct});
    for (const auto& cr : c.concepts)
        per.row({cr.cptcnv, cr.descripcion, std::to_string(cr.before.rows),
                 std::to_string(cr.now.rows), money(cr.before.horas), money(cr.now.horas),
                 money(cr.before.valor), money(cr.now.valor),
                 signed_cents_text(cr.now.valor - cr.before.valor), shown_percent(cr.percent)});
    out += per.str();

    // Worked out here from the two total values, as the comparison holds a percentage per key and
    // per concept but this code reads none for the total.
    const auto total_pct = percent_of(c.before.valor, c.now.valor);
    const std::string difference = signed_cents_text(c.now.valor - c.before.valor);
    out += "\n" + _f("Total before: {}", sums_text(c.before)) + "\n";
    // Two whole sentences and not one with an optional end, so that without a percentage its comma
    // goes too and each can be translated as a unit.
    out += (total_pct ? _f("Total now:    {} (difference {}, {})", sums_text(c.now), difference,
                           shown_percent(total_pct))
                      : _f("Total now:    {} (difference {})", sums_text(c.now), difference)) +
           "\n";
    // The counts are those of the full comparison in both forms. With the filter on, they exceed
    // the lines listed, which is why that text says so.
    out += "\n" +
           (flagged_only
                ? _f("{} keys: {} same, {} changed, {} new, {} gone; {} flagged (only those are "
                     "listed)",
                     c.keys.size(), c.same, c.changed, c.added, c.gone, c.flagged)
                : _f("{} keys: {} same, {} changed, {} new, {} gone; {} flagged", c.keys.size(),
                     c.same, c.changed, c.added, c.gone, c.flagged)) +
           "\n";
    return out;
}

// One header serves every kind of line, and the first column tells them apart: key, concept_total,
// employee_new, employee_gone or total. Summing a value column over the file would count the same
// money more than once.
std::string comparison_csv(const PeriodComparison& c, bool flagged_only) {
    std::string out = csv_line({"line", "employee", "third_party", "name", "concept", "description",
                                "status", "flagged", "rows_before", "hours_before", "value_before",
                                "rows_now", "hours_now", "value_now", "rows_difference",
                                "hours_difference", "value_difference", "percent"});
    // The caller passes the first eight fields, line to flagged, with blanks for those that do not
    // apply; this adds nine figures and the percentage to reach the 18 columns of the header. The
    // list is taken by value because it is extended here.
    auto line = [&](std::vector<CsvField> head, const Sums& b, const Sums& n,
                    const std::optional<double>& p) {
        const Sums d = minus(n, b);
        // This order, before, now, difference, has to match the header, as do rows, hours and
        // value inside each group.
        for (const Sums& s : {b, n, d}) {
            head.push_back(csv_number(std::to_string(s.rows)));
            // Called without the flag that money() passes, as these figures are meant for programs
            // and not for the table.
            head.push_back(csv_number(cents_text(s.horas)));
            head.push_back(csv_number(cents_text(s.valor)));
        }
        head.push_back(csv_number(plain_percent(p)));
        out += csv_line(head);
    };
    for (const KeyReview& k : c.keys) {
        if (flagged_only && !k.flagged) continue;
        const KeyDifference& d = k.d;
        // The status is the untranslated name, while the table runs the same name through the
        // catalog.
        line({"key", d.empleado, d.tercero, d.nombre, d.cptcnv, d.descripcion,
              status_name(k.status), k.flagged ? "true" : "false"},
             d.before, d.now, k.percent);
    }
    for (const auto& cr : c.concepts)
        line({"concept_total", "", "", "", cr.cptcnv, cr.descripcion, "", ""}, cr.before, cr.now,
             cr.percent);
    // The empty Sums stands for the side that does not exist: a new employee with 3 rows gives 0,
    // 3 and a difference of 3. There is nothing to take a percentage of, so that field stays
    // empty.
    for (const auto& m : c.employees_new)
        line({"employee_new", m.empleado, "", m.nombre, "", "", "", ""}, {}, m.sums, std::nullopt);
    // The reverse of the line above: 3 rows before, 0 now and a difference of -3.
    for (const auto& m : c.employees_gone)
        line({"employee_gone", m.empleado, "", m.nombre, "", "", "", ""}, m.sums, {}, std::nullopt);
    line({"total", "", "", "", "", "", "", ""}, c.before, c.now,
         percent_of(c.before.valor, c.now.valor));
    return out;
}

std::string comparison_json(const PeriodComparison& c, bool flagged_only) {
    J doc;
    doc["liqcnv_version"] = program_version();
    doc["convenio"] = {{"code", c.heading.ref.convenio}, {"description", c.heading.descripcion}};
    doc["period"] = period_json(c.heading);
    doc["compared_to"] = period_json(c.compared_to);
    // These counts cover all keys even when the list below is filtered, and flagged_only records
    // which it was. The threshold is turned from ten-thousandths into percent, so 200000 is
    // written as 20.0.
    doc["summary"] = {{"keys", c.keys.size()},
                      {"same", c.same},
                      {"changed", c.changed},
                      {"new", c.added},
                      {"gone", c.gone},
                      {"flagged", c.flagged},
                      {"threshold", static_cast<double>(c.rule.percent_e4) / 10000},
                      {"min_amount", json_amount(c.rule.min_cents)},
                      {"flagged_only", flagged_only}};
    // The reference is only good until the next member is added to doc: ordered_json stores
    // members in a vector, which may move them as it grows. Each array is therefore filled
    // completely before the next one is created.
    J& rows = doc["rows"] = J::array();
    for (const KeyReview& k : c.keys) {
        if (flagged_only && !k.flagged) continue;
        const KeyDifference& d = k.d;
        rows.push_back({{"employee", d.empleado},
                        {"third_party", d.tercero},
                        {"name", d.nombre},
                        {"concept", d.cptcnv},
                        {"description", d.descripcion},
                        {"before", figures(d.before, false)},
                        {"now", figures(d.now, false)},
                        {"difference", figures(minus(d.now, d.before), false)},
                        {"percent", percent_json(k.percent)},
                        {"status", status_name(k.status)},
                        {"flagged", k.flagged}});
    }
    J& concepts = doc["concepts"] = J::array();
    for (const auto& cr : c.concepts)
        concepts.push_back({{"concept", cr.cptcnv},
                            {"description", cr.descripcion},
                            {"before", figures(cr.before, true)},
                            {"now", figures(cr.now, true)},
                            {"difference", figures(minus(cr.now, cr.before), true)},
                            {"percent", percent_json(cr.percent)}});
    // The array is created before the loop, so with no new employees the member is an empty list
    // and not missing.
    J& hired = doc["employees_new"] = J::array();
    for (const auto& m : c.employees_new) hired.push_back(move_json(m));
    J& left = doc["employees_gone"] = J::array();
    for (const auto& m : c.employees_gone) left.push_back(move_json(m));
    // The percentage comes from the same percent_of call as in the table and the CSV, so the three
    // outputs agree on the total.
    doc["totals"] = {{"before", figures(c.before, true)},
                     {"now", figures(c.now, true)},
                     {"difference", figures(minus(c.now, c.before), true)},
                     {"percent", percent_json(percent_of(c.before.valor, c.now.valor))}};
    return json_document(doc);
}

}  // namespace liqcnv::cli

// The rows a run would store and what it changes, compared per employee and concept.
//
// A run deletes the period's rows and writes new ones under new keys, so rows are matched by
// what they bill, not by key: owner, third party and concept. Rows sharing that triple (a third
// party's novelties of one concept, an adjustment row) are compared as their sums.
#include "cli/changes.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <set>

#include "cli/compare.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::cli {

namespace {

std::string money(int64_t c) {
    return cents_text(c, true);
}

Sums sums_of(const std::vector<PeriodRow>& rows) {
    Sums s;
    for (const auto& r : rows) s.add(r);
    return s;
}

// Hours, base and row count of an entry that changed, as "hours 240.00 -> 200.00; ...".
std::string other_changes(const Sums& a, const Sums& b) {
    std::string s;
    auto add = [&](const char* what, std::string from, std::string to) {
        s += fmt::format("{}{} {} -> {}", s.empty() ? "" : "; ", what, from, to);
    };
    if (a.horas != b.horas) add("hours", money(a.horas), money(b.horas));
    if (a.base != b.base) add("base", money(a.base), money(b.base));
    if (a.rows != b.rows) add("rows", std::to_string(a.rows), std::to_string(b.rows));
    return s;
}

// Hours and base of an entry that appears or goes, when they are not zero.
std::string figures(const Sums& b) {
    std::string s;
    if (b.horas) s += "hours " + money(b.horas);
    if (b.base) s += (s.empty() ? "" : "; ") + std::string("base ") + money(b.base);
    if (b.rows > 1) s += (s.empty() ? "" : "; ") + fmt::format("{} rows", b.rows);
    return s;
}

}  // namespace

RunComparison run_comparing(const PeriodRef& p, bool dry) {
    RunComparison c;
    db::begin();
    try {
        db::lock_run(run_lock_key());
        c.before = read_period_rows(p);
        ZUNTAR();
        c.done = GLO.DSCCPT != "Proceso no Continuado";
        if (c.done) c.after = read_period_rows(p);
        if (dry || !c.done)
            db::rollback();
        else
            db::commit();
    } catch (...) {
        db::rollback_open();
        throw;
    }
    return c;
}

void print_comparison(const RunComparison& c, bool dry) {
    std::string out;
    const Column employee{"Employee"}, name{"Name", false, 30}, concept_col{"Concept"},
        description{"Description", false, 24}, hours{"Hours", true}, value{"Value", true},
        base{"Base", true};
    if (dry) {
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
        out += fmt::format("\nRows the run would store ({}; dry run: nothing was written)\n", n);
        if (n) out += stored.str();
    }

    TextTable diff({{"Change"},
                    employee,
                    name,
                    concept_col,
                    description,
                    {"Value before", true},
                    {"Value after", true},
                    {"Difference", true},
                    {"Hours, base"}});
    std::size_t added = 0, removed = 0, changed = 0, same = 0;
    for (const KeyDifference& d : difference(c.before, c.after)) {
        const Sums &b = d.before, &a = d.now;
        std::string owner = owner_label(d.empleado, d.tercero);
        if (b.rows == 0) {
            ++added;
            diff.row({"added", owner, d.nombre, d.cptcnv, d.descripcion, "", money(a.valor),
                      signed_cents_text(a.valor), figures(a)});
        } else if (a.rows == 0) {
            ++removed;
            diff.row({"removed", owner, d.nombre, d.cptcnv, d.descripcion, money(b.valor), "",
                      signed_cents_text(-b.valor), figures(b)});
        } else if (b.valor != a.valor || b.horas != a.horas || b.base != a.base ||
                   b.rows != a.rows) {
            ++changed;
            diff.row({"changed", owner, d.nombre, d.cptcnv, d.descripcion, money(b.valor),
                      money(a.valor), signed_cents_text(a.valor - b.valor), other_changes(b, a)});
        } else {
            ++same;
        }
    }
    out += fmt::format(
        "\nChanges against the rows stored before the run: {} added, {} removed, {} changed, {} "
        "unchanged (per employee and concept)\n",
        added, removed, changed, same);
    // A first run adds everything: the rows above (or the report) already list it.
    if (c.before.empty())
        out += "No rows were stored for the period before the run.\n";
    else if (added + removed + changed)
        out += diff.str();
    const Sums before = sums_of(c.before), after = sums_of(c.after);
    out += "Totals before: " + sums_text(before) + "\n";
    out += "Totals after:  " + sums_text(after) +
           fmt::format(" (difference {})\n", signed_cents_text(after.valor - before.valor));
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace liqcnv::cli

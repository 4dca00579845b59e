// The rows a run would store and what it changes, compared per employee and concept.
//
// A run deletes the period's rows and writes new ones under new keys, so rows are matched by
// what they bill, not by key: owner, third party and concept. Rows sharing that triple (a third
// party's novelties of one concept, an adjustment row) are compared as their sums.
#include "cli/changes.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "liqcnv/db.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::cli {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // owner, third party, concept

struct Billed {
    int64_t rows = 0, horas = 0, valor = 0, base = 0;
    std::string nombre, descripcion;
};

std::map<Key, Billed> billed(const std::vector<PeriodRow>& rows) {
    std::map<Key, Billed> m;
    for (const auto& r : rows) {
        Billed& b = m[{r.empleado, r.tercero, r.cptcnv}];
        ++b.rows;
        b.horas += r.horas;
        b.valor += r.valor;
        b.base += r.base;
        b.nombre = r.nombre;
        b.descripcion = r.descripcion;
    }
    return m;
}

std::string money(int64_t c) {
    return cents_text(c, true);
}

std::string signed_money(int64_t c) {
    return (c > 0 ? "+" : "") + money(c);
}

std::string totals_line(const char* label, const std::vector<PeriodRow>& rows) {
    int64_t h = 0, v = 0;
    for (const auto& r : rows) {
        h += r.horas;
        v += r.valor;
    }
    return fmt::format("{}{}, {} hours, value {}", label,
                       rows_text(static_cast<int64_t>(rows.size())), money(h), money(v));
}

int64_t value_of(const std::vector<PeriodRow>& rows) {
    int64_t v = 0;
    for (const auto& r : rows) v += r.valor;
    return v;
}

// Hours, base and row count of an entry that changed, as "hours 240.00 -> 200.00; ...".
std::string other_changes(const Billed& a, const Billed& b) {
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
std::string figures(const Billed& b) {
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
        db::abandon();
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
            std::string owner = r.tercero.empty() ? r.empleado : r.empleado + " / " + r.tercero;
            stored.row({owner, r.nombre, r.cptcnv, r.descripcion, money(r.horas), money(r.valor),
                        money(r.base)});
            ++n;
        }
        out += fmt::format("\nRows the run would store ({}; dry run: nothing was written)\n", n);
        if (n) out += stored.str();
    }

    auto before = billed(c.before), after = billed(c.after);
    std::set<Key> keys;
    for (const auto& [k, b] : before) keys.insert(k);
    for (const auto& [k, b] : after) keys.insert(k);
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
    for (const auto& k : keys) {
        auto b = before.find(k), a = after.find(k);
        const auto& [emp, tercero, cpt] = k;
        std::string owner = tercero.empty() ? emp : emp + " / " + tercero;
        if (b == before.end()) {
            ++added;
            diff.row({"added", owner, a->second.nombre, cpt, a->second.descripcion, "",
                      money(a->second.valor), signed_money(a->second.valor), figures(a->second)});
        } else if (a == after.end()) {
            ++removed;
            diff.row({"removed", owner, b->second.nombre, cpt, b->second.descripcion,
                      money(b->second.valor), "", signed_money(-b->second.valor),
                      figures(b->second)});
        } else if (b->second.valor != a->second.valor || b->second.horas != a->second.horas ||
                   b->second.base != a->second.base || b->second.rows != a->second.rows) {
            ++changed;
            diff.row({"changed", owner, a->second.nombre, cpt, a->second.descripcion,
                      money(b->second.valor), money(a->second.valor),
                      signed_money(a->second.valor - b->second.valor),
                      other_changes(b->second, a->second)});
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
    out += totals_line("Totals before: ", c.before) + "\n";
    out += totals_line("Totals after:  ", c.after) +
           fmt::format(" (difference {})\n", signed_money(value_of(c.after) - value_of(c.before)));
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace liqcnv::cli

// The matching of two sets of billing rows by key, and the review of a period against an
// earlier one built on it (forms/compare_format.cpp renders the review).
//
// Both sets come ordered by key from read_period_rows, so the matching is one merge of the two
// lists: no map of 240,000 keys, no statement per employee. Amounts stay whole hundredths from
// the reading to the output; a flag is decided in integers, so a value that moved by exactly
// the threshold is flagged whatever the floating point of a percentage would say.
#include "review/compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <tuple>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"

namespace liqcnv::cli {

namespace {

auto key_of(const PeriodRow& r) {
    return std::tie(r.empleado, r.tercero, r.orden, r.cptcnv);
}

bool key_less(const PeriodRow& a, const PeriodRow& b) {
    return key_of(a) < key_of(b);
}

// The rows in key order (read_period_rows gives them so: then nothing is moved).
void in_key_order(std::vector<PeriodRow>& rows) {
    if (!std::is_sorted(rows.begin(), rows.end(), key_less))
        std::stable_sort(rows.begin(), rows.end(), key_less);
}

int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

// Whether a value moved beyond the rule: by at least its share of |before| (any move from 0
// is beyond every share) and by at least its amount. |d| / |b| * 100 >= p / 10^4 is computed as
// |d| * 10^6 >= p * |b|, in 128 bits: no rounding at the boundary.
bool moved_beyond(const FlagRule& rule, int64_t before, int64_t now) {
    const int64_t d = magnitude(now - before);
    if (d == 0 || d < rule.min_cents) return false;
    return static_cast<__int128>(d) * 1000000 >=
           static_cast<__int128>(rule.percent_e4) * magnitude(before);
}

}  // namespace

std::vector<KeyDifference> difference(std::vector<PeriodRow> b, std::vector<PeriodRow> n) {
    in_key_order(b);
    in_key_order(n);
    std::vector<KeyDifference> out;
    out.reserve(std::max(b.size(), n.size()));
    std::size_t i = 0, j = 0;
    while (i < b.size() || j < n.size()) {
        const PeriodRow& first =
            j == n.size() || (i < b.size() && key_less(b[i], n[j])) ? b[i] : n[j];
        KeyDifference d;
        d.empleado = first.empleado;
        d.tercero = first.tercero;
        d.cptcnv = first.cptcnv;
        d.orden = first.orden;
        const auto key = std::tie(d.empleado, d.tercero, d.orden, d.cptcnv);
        PeriodRow* named = nullptr;  // the first row of `now`, whose name is the latest
        for (; j < n.size() && key_of(n[j]) == key; ++j) {
            d.now.add(n[j]);
            if (!named) named = &n[j];
        }
        for (; i < b.size() && key_of(b[i]) == key; ++i) {
            d.before.add(b[i]);
            if (!named) named = &b[i];
        }
        d.nombre = std::move(named->nombre);
        d.descripcion = std::move(named->descripcion);
        out.push_back(std::move(d));
    }
    return out;
}

const char* status_name(KeyStatus s) {
    switch (s) {
        case KeyStatus::Changed:
            return N_("changed");
        case KeyStatus::New:
            return N_("new");
        case KeyStatus::Gone:
            return N_("gone");
        default:
            return N_("same");
    }
}

std::optional<double> percent_of(int64_t before, int64_t now) {
    if (before == 0) return std::nullopt;
    const long double p = static_cast<long double>(now - before) * 100 / magnitude(before);
    return round_decimal(static_cast<double>(p), -2) + 0.0;  // + 0.0: no "-0.00"
}

PeriodComparison compare_periods(std::vector<PeriodRow> before, std::vector<PeriodRow> now,
                                 const FlagRule& rule) {
    PeriodComparison c;
    c.rule = rule;
    std::map<std::pair<int32_t, std::string>, ConceptReview> concepts;
    std::vector<KeyDifference> keys = difference(std::move(before), std::move(now));
    c.keys.reserve(keys.size());
    for (KeyDifference& d : keys) {
        KeyReview k;
        k.d = std::move(d);
        const Sums &b = k.d.before, &n = k.d.now;
        if (b.rows == 0) {
            k.status = KeyStatus::New;
            ++c.added;
        } else if (n.rows == 0) {
            k.status = KeyStatus::Gone;
            ++c.gone;
        } else if (b.valor != n.valor || b.horas != n.horas) {
            k.status = KeyStatus::Changed;
            ++c.changed;
        } else {
            ++c.same;
        }
        k.flagged = k.status == KeyStatus::New || k.status == KeyStatus::Gone ||
                    moved_beyond(rule, b.valor, n.valor);
        c.flagged += k.flagged;
        k.percent = percent_of(b.valor, n.valor);
        c.before.add(b);
        c.now.add(n);
        ConceptReview& cr = concepts[{k.d.orden, k.d.cptcnv}];
        if (cr.cptcnv.empty()) {
            cr.cptcnv = k.d.cptcnv;
            cr.descripcion = k.d.descripcion;
        }
        cr.before.add(b);
        cr.now.add(n);
        c.keys.push_back(std::move(k));
    }
    for (auto& [at, cr] : concepts) {
        cr.percent = percent_of(cr.before.valor, cr.now.valor);
        c.concepts.push_back(std::move(cr));
    }

    // Employees: the keys of one owner without third party are consecutive.
    for (std::size_t i = 0; i < c.keys.size();) {
        const KeyDifference& first = c.keys[i].d;
        EmployeeMove m{first.empleado, first.nombre, {}};
        Sums b, n;
        std::size_t k = i;
        for (; k < c.keys.size() && c.keys[k].d.empleado == first.empleado; ++k) {
            if (!c.keys[k].d.tercero.empty()) continue;
            b.add(c.keys[k].d.before);
            n.add(c.keys[k].d.now);
        }
        i = k;
        if (b.rows == 0 && n.rows > 0) {
            m.sums = n;
            c.employees_new.push_back(std::move(m));
        } else if (n.rows == 0 && b.rows > 0) {
            m.sums = b;
            c.employees_gone.push_back(std::move(m));
        }
    }
    return c;
}

bool previous_period(const PeriodRef& p, PeriodRef* out) {
    Sql s;
    s << "SELECT * FROM CPV WHERE CPV.CONVENIO = " << lit(p.convenio);
    if (db::run(CPV, s) != 0) refused("CPV");
    const auto at = std::tie(p.ano, p.mes, p.prd);
    bool found = false;
    while (db::next(CPV) == 0) {
        PeriodRef r{p.convenio, CPV.ANO.str(), CPV.MES.str(), CPV.PERIODO.str()};
        const auto k = std::tie(r.ano, r.mes, r.prd);
        if (k < at && (!found || k > std::tie(out->ano, out->mes, out->prd))) {
            *out = std::move(r);
            found = true;
        }
    }
    if (db::error() != 0) refused("CPV");
    return found;
}

int read_review(const PeriodRef& p, std::optional<PeriodRef> earlier, const FlagRule& rule,
                bool with_report, const std::function<void()>& open_second, Review* out,
                std::string* why) {
    PeriodHeading now_h, before_h;
    if (!read_heading(p, &now_h, why)) return EXIT_FATAL;
    if (!earlier) {
        PeriodRef before;
        if (!previous_period(p, &before)) {
            *why = _f("convenio {} has no period before {}/{}/{} (CPV): nothing to compare with",
                      p.convenio, p.ano, p.mes, p.prd);
            return EXIT_USAGE;
        }
        earlier = before;
    }
    read_heading(*earlier, &before_h);
    // The earlier period is read on a connection of its own while this one reads the period:
    // both readings take the time of one.
    auto earlier_rows = std::async(std::launch::async, [&open_second, e = *earlier] {
        struct Close {
            ~Close() { db::close(); }
        } close;
        open_second();
        return read_period_rows(e);
    });
    auto now_rows = read_period_rows(p);
    auto before_rows = earlier_rows.get();
    if (now_rows.empty() || before_rows.empty()) {
        *why = no_rows_text(now_rows.empty() ? now_h : before_h);
        return EXIT_FATAL;
    }
    // The page and the workbook show the period's rows besides the review, which takes them.
    out->report.heading = now_h;
    if (with_report) make_report(now_h, now_rows, By::Employee, &out->report);
    out->comparison = compare_periods(std::move(before_rows), std::move(now_rows), rule);
    out->comparison.heading = now_h;
    out->comparison.compared_to = before_h;
    out->report.comparison = &out->comparison;
    return EXIT_DONE;
}

}  // namespace liqcnv::cli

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

// The merge of match_keys, each key as it is matched: a review of 264,000 keys keeps them
// once.
// `next()` gives the place of each key's difference in turn, which is filled there.
template <class Next>
void each_difference(std::vector<KeySums>& b, std::vector<KeySums>& n, const Next& next) {
    std::size_t i = 0, j = 0;
    while (i < b.size() || j < n.size()) {
        // The lesser key of the two lists; in both when neither is less.
        const bool in_b = i < b.size() && (j == n.size() || !key_less(n[j], b[i]));
        const bool in_n = j < n.size() && (i == b.size() || !key_less(b[i], n[j]));
        KeySums& first = in_n ? n[j] : b[i];  // `now` names the key where it has it
        KeyDifference& d = next();
        d.empleado = std::move(first.empleado);
        d.tercero = std::move(first.tercero);
        d.cptcnv = std::move(first.cptcnv);
        d.orden = first.orden;
        d.nombre = first.nombre ? *first.nombre : d.empleado;
        if (first.descripcion) d.descripcion = *first.descripcion;
        if (in_b) d.before = b[i++].sums;
        if (in_n) d.now = n[j++].sums;
    }
}

}  // namespace

std::vector<KeyDifference> match_keys(std::vector<KeySums> b, std::vector<KeySums> n) {
    std::vector<KeyDifference> out;
    out.reserve(b.size() + n.size());
    each_difference(b, n, [&]() -> KeyDifference& { return out.emplace_back(); });
    return out;
}

std::vector<KeyDifference> difference(const std::vector<PeriodRow>& b,
                                      const std::vector<PeriodRow>& n) {
    return match_keys(key_sums(b), key_sums(n));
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

PeriodComparison compare_periods(const std::vector<PeriodRow>& before,
                                 const std::vector<PeriodRow>& now, const FlagRule& rule) {
    return compare_keys(key_sums(before), key_sums(now), rule);
}

PeriodComparison compare_keys(std::vector<KeySums> before, std::vector<KeySums> now,
                              const FlagRule& rule) {
    PeriodComparison c;
    c.rule = rule;
    std::map<std::pair<int32_t, std::string>, ConceptReview> concepts;
    c.keys.reserve(before.size() + now.size());  // pages only where keys are written
    each_difference(before, now, [&]() -> KeyDifference& { return c.keys.emplace_back().d; });
    // Each owner's concepts tend to come in the same order: the one after the last first.
    std::vector<decltype(concepts)::iterator> seen;
    std::size_t last = SIZE_MAX;
    for (KeyReview& k : c.keys) {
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
        if (++last >= seen.size() || seen[last]->first.first != k.d.orden ||
            seen[last]->first.second != k.d.cptcnv) {
            auto [at, added] = concepts.try_emplace({k.d.orden, k.d.cptcnv});
            if (added) {
                at->second.cptcnv = k.d.cptcnv;
                at->second.descripcion = k.d.descripcion;
                seen.push_back(at);
            }
            last = static_cast<std::size_t>(std::find(seen.begin(), seen.end(), at) - seen.begin());
        }
        ConceptReview& cr = seen[last]->second;
        cr.before.add(b);
        cr.now.add(n);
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
                ReviewReport report, const std::function<void()>& open_second, Review* out,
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
    // both readings take the time of one. Without a way to open one, one after the other. Its
    // keys are named here with the period's names, those of owners and third parties only it has
    // read then, where the period's are read.
    const bool name_here = report != ReviewReport::Whole;
    const auto earlier_sums = [name_here, e = *earlier] {
        return read_key_sums(e, {}, !name_here, false);
    };
    std::future<PeriodKeys> earlier_keys;
    if (open_second)
        earlier_keys = std::async(std::launch::async, [&open_second, &earlier_sums] {
            struct Close {
                ~Close() { db::close(); }
            } close;
            open_second();
            return earlier_sums();
        });
    // The page and the workbook show the period's rows besides the review, which sums them.
    std::vector<PeriodRow> now_rows;
    PeriodKeys now;
    if (report == ReviewReport::Whole) {
        now_rows = read_period_rows(p);
        now.keys = key_sums(now_rows);
    } else {
        now = read_key_sums(p, {}, true, report == ReviewReport::Totals);
    }
    PeriodKeys before = open_second ? earlier_keys.get() : earlier_sums();
    if (now.keys.empty() || before.keys.empty()) {
        *why = no_rows_text(now.keys.empty() ? now_h : before_h);
        return EXIT_FATAL;
    }
    if (name_here) name_keys_from(before, now);
    out->report.heading = now_h;
    if (report == ReviewReport::Totals) make_report(now_h, now, &out->report);
    // Compared before the rows the keys are named from move into the report.
    out->comparison = compare_keys(std::move(before.keys), std::move(now.keys), rule);
    if (report == ReviewReport::Whole)
        make_report(now_h, std::move(now_rows), By::Employee, &out->report);
    out->comparison.heading = now_h;
    out->comparison.compared_to = before_h;
    out->report.comparison = &out->comparison;
    return EXIT_DONE;
}

}  // namespace liqcnv::cli

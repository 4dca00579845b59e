// The report of a period: its rows ordered for the form asked, their totals, when they were
// written, the client's name; whole, or a page of its owners at a time.
#include "review/report.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/text.hpp"
#include "program/program.hpp"

namespace liqcnv::cli {

namespace {

// Rows grouped by owner or by concept, each group in the order of the other key.
std::vector<PeriodRow> ordered(std::vector<PeriodRow> rows, By by) {
    if (by == By::Concept) {
        // read_period_rows gives concept order inside each owner; concepts lead here.
        std::map<std::string, std::size_t> first;
        for (const auto& r : rows) first.try_emplace(r.cptcnv, first.size());
        std::stable_sort(rows.begin(), rows.end(), [&](const PeriodRow& a, const PeriodRow& b) {
            return first[a.cptcnv] < first[b.cptcnv];
        });
    }
    return rows;
}

}  // namespace

Totals totals_of(const std::vector<PeriodRow>& rows) {
    Totals t;
    std::map<std::pair<std::string, std::string>, std::size_t> owner_at;
    std::map<std::string, std::size_t> concept_at;
    for (const auto& r : rows) {
        auto [o, new_owner] = owner_at.try_emplace({r.empleado, r.tercero}, t.owners.size());
        if (new_owner) {
            t.owners.push_back({r.empleado, r.tercero, r.nombre, {}});
            ++(r.tercero.empty() ? t.employees : t.third_parties);
        }
        t.owners[o->second].sums.add(r);
        auto [c, new_concept] = concept_at.try_emplace(r.cptcnv, t.concepts.size());
        if (new_concept) t.concepts.push_back({r.cptcnv, r.descripcion, {}});
        t.concepts[c->second].sums.add(r);
        (r.tercero.empty() ? t.employee : t.third_party).add(r);
        t.all.add(r);
    }
    return t;
}

void WrittenWhen::add(std::string_view k) {
    // yyyymmdd, the concept code, then the clock as 8 digits of hundredths since midnight.
    constexpr int64_t kDay = 8640000;
    auto number = [](std::string_view d, int64_t* v) {
        if (d.find_first_not_of("0123456789") != std::string_view::npos) return false;
        *v = std::stoll(std::string(d));
        return true;
    };
    int64_t ymd = 0, clock = 0;
    if (k.size() < 16 || !number(k.substr(0, 8), &ymd) || !number(k.substr(k.size() - 8), &clock) ||
        clock >= kDay)
        return;
    const int y = static_cast<int>(ymd / 10000), m = static_cast<int>(ymd / 100 % 100),
              d = static_cast<int>(ymd % 100);
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) return;
    const Date day = make_date(y, m, d);
    if (day_of(day) != d) return;  // 30 February
    std::pair<Date, int64_t> at{day, clock};
    if (!any_ || at < first_) first_ = at;
    if (!any_ || at > last_) last_ = at;
    any_ = true;
}

WrittenWhen written_when(const std::vector<PeriodRow>& rows) {
    WrittenWhen w;
    for (const auto& r : rows) w.add(r.key);
    return w;
}

PeriodSums read_period_sums(const PeriodRef& p, const RowFilter& f) {
    const std::map<std::string, ConceptDescription> desc = concept_descriptions(p);
    using Owner = std::pair<std::string, std::string>;
    // Each concept comes where its first row comes in report order: at its least (owner, third
    // party, order) among its rows.
    struct Concept {
        Sums sums;
        std::tuple<std::string, std::string, int32_t> first;
    };
    std::map<Owner, Sums> owners;
    std::map<std::string, Concept> concepts;
    PeriodSums out;
    Totals& t = out.totals;
    WrittenWhen written;
    std::map<Owner, Sums>::iterator last = owners.end();  // rows of one owner tend to follow
    each_period_row(p, f, true, [&](PeriodRow&& r) {
        auto d = desc.find(r.cptcnv);
        r.orden = d != desc.end() ? d->second.orden : INT32_MAX;
        if (last == owners.end() || last->first.first != r.empleado ||
            last->first.second != r.tercero)
            last = owners.try_emplace({r.empleado, r.tercero}).first;
        last->second.add(r);
        auto [c, added] = concepts.try_emplace(r.cptcnv);
        auto at = std::tie(r.empleado, r.tercero, r.orden);
        if (added || at < c->second.first) c->second.first = at;
        c->second.sums.add(r);
        (r.tercero.empty() ? t.employee : t.third_party).add(r);
        t.all.add(r);
        written.add(r.key);
    });
    t.owners.reserve(owners.size());
    for (auto& [o, sums] : owners) {
        t.owners.push_back({o.first, o.second, "", sums});
        ++(o.second.empty() ? t.employees : t.third_parties);
    }
    std::vector<std::pair<const std::string*, const Concept*>> order;
    for (const auto& [code, c] : concepts) order.push_back({&code, &c});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->first, *a.first) < std::tie(b.second->first, *b.first);
    });
    for (const auto& [code, c] : order) {
        auto d = desc.find(*code);
        t.concepts.push_back({*code, d != desc.end() ? d->second.text : "", c->sums});
    }
    out.liquidated = written;
    return out;
}

bool read_report_page(const PeriodHeading& h, const std::string& cptcnv, std::size_t number,
                      std::size_t per_page, By by, PeriodReport* out) {
    PeriodSums sums = read_period_sums(h.ref, {{}, "", cptcnv});
    Totals& t = sums.totals;
    ReportPage page;
    page.number = number;
    page.per_page = per_page;
    page.owners = t.owners.size();
    page.pages = (page.owners + per_page - 1) / per_page;
    if (number < 1 || number > page.pages) {
        out->heading = h;
        out->totals = std::move(t);
        out->page = page;
        return false;
    }
    const std::size_t first = (number - 1) * per_page,
                      end = std::min(first + per_page, t.owners.size());
    std::set<std::pair<std::string, std::string>> mine;
    RowFilter f{{}, "", cptcnv};
    for (std::size_t i = first; i < end; ++i) {
        const OwnerSums& o = t.owners[i];
        if (f.empleados.empty() || f.empleados.back() != o.empleado)
            f.empleados.push_back(o.empleado);
        mine.insert({o.empleado, o.tercero});
    }
    std::vector<PeriodRow> rows = read_period_rows(h.ref, f);
    // The page's first and last codes may own third parties' rows of the pages beside it.
    std::erase_if(rows, [&](const PeriodRow& r) { return !mine.count({r.empleado, r.tercero}); });
    make_report(h, std::move(rows), by, out);
    // The page's owners with their names, as the report sums them; the rest is the period's.
    Totals& shown = out->totals;
    shown.concepts = std::move(t.concepts);
    shown.employee = t.employee;
    shown.third_party = t.third_party;
    shown.all = t.all;
    shown.employees = t.employees;
    shown.third_parties = t.third_parties;
    out->liquidated = sums.liquidated;
    out->page = page;
    return true;
}

void make_report(const PeriodHeading& h, std::vector<PeriodRow> rows, By by, PeriodReport* out) {
    PeriodReport rep;
    rep.heading = h;
    rep.by = by;
    // The client's name: its PRO row, under the identifier as stored or without the check digit
    // after its dash ("900123456-7"), as third parties are often recorded.
    std::vector<std::string> ids{h.client};
    if (auto dash = h.client.rfind('-'); dash != std::string::npos && dash > 0)
        ids.push_back(h.client.substr(0, dash));
    for (const std::string& id : ids) {
        if (id.empty() || !rep.client_name.empty()) continue;
        PRO.clear();
        PRO.IDTERCERO = id;
        if (db::fetch(PRO) == 0)
            rep.client_name = std::string(trim(PRO.NOMBRE.str()));
        else if (db::error_code() != "35")
            refused("PRO");
    }
    rep.rows = ordered(std::move(rows), by);
    rep.totals = totals_of(rep.rows);
    rep.liquidated = written_when(rep.rows);
    *out = std::move(rep);
}

bool read_report(const PeriodRef& p, By by, PeriodReport* out) {
    try {
        PeriodHeading h;
        if (!read_heading(p, &h)) return false;
        auto rows = read_period_rows(p);
        if (rows.empty()) {
            complain(no_rows_text(h));
            return false;
        }
        make_report(h, std::move(rows), by, out);
        return true;
    } catch (const std::exception& e) {
        complain(db::redact(e.what()));
        return false;
    }
}

}  // namespace liqcnv::cli

// The report of a period: its rows ordered for the form asked, their totals, when they were
// written, the client's name; whole, or a page of its owners at a time.
#include "review/report.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/sql.hpp"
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

namespace {

// What an item of a report adds to a sum (a row, or a key's rows), and its names.
const PeriodRow& amounts(const PeriodRow& r) {
    return r;
}
const Sums& amounts(const KeySums& k) {
    return k.sums;
}
const std::string& name_of(const PeriodRow& r) {
    return r.nombre;
}
const std::string& name_of(const KeySums& k) {
    return k.nombre ? *k.nombre : k.empleado;
}
std::string description_of(const PeriodRow& r) {
    return r.descripcion;
}
std::string description_of(const KeySums& k) {
    return k.descripcion ? *k.descripcion : "";
}

// The totals of rows or keys, each owner and concept where its first item comes.
template <class Item>
Totals totals_over(const std::vector<Item>& items) {
    Totals t;
    std::map<std::pair<std::string, std::string>, std::size_t> owner_at;
    std::map<std::string, std::size_t> concept_at;
    std::size_t owner = 0;        // the owner of the item before: an owner's items tend to follow
    std::size_t kind = SIZE_MAX;  // the concept of the item before
    for (const Item& r : items) {
        if (t.owners.empty() || t.owners[owner].empleado != r.empleado ||
            t.owners[owner].tercero != r.tercero) {
            auto [o, new_owner] = owner_at.try_emplace({r.empleado, r.tercero}, t.owners.size());
            if (new_owner) {
                t.owners.push_back({r.empleado, r.tercero, name_of(r), {}});
                ++(r.tercero.empty() ? t.employees : t.third_parties);
            }
            owner = o->second;
        }
        t.owners[owner].sums.add(amounts(r));
        // Each owner's concepts tend to come in the same order: the one after the last first.
        if (++kind >= t.concepts.size() || t.concepts[kind].cptcnv != r.cptcnv) {
            auto [c, new_concept] = concept_at.try_emplace(r.cptcnv, t.concepts.size());
            if (new_concept) t.concepts.push_back({r.cptcnv, description_of(r), {}});
            kind = c->second;
        }
        t.concepts[kind].sums.add(amounts(r));
        (r.tercero.empty() ? t.employee : t.third_party).add(amounts(r));
        t.all.add(amounts(r));
    }
    return t;
}

auto key_of(const KeySums& k) {
    return std::tie(k.empleado, k.tercero, k.orden, k.cptcnv);
}

// The client's name: its PRO row, under the identifier as stored or without the check digit
// after its dash ("900123456-7"), as third parties are often recorded.
std::string client_name(const PeriodHeading& h) {
    std::vector<std::string> ids{h.client};
    if (auto dash = h.client.rfind('-'); dash != std::string::npos && dash > 0)
        ids.push_back(h.client.substr(0, dash));
    for (const std::string& id : ids) {
        if (id.empty()) continue;
        PRO.clear();
        PRO.IDTERCERO = id;
        if (db::fetch(PRO) == 0) {
            std::string name(trim(PRO.NOMBRE.str()));
            if (!name.empty()) return name;
        } else if (db::error_code() != "35") {
            refused("PRO");
        }
    }
    return "";
}

// How many rows the period has of the filter (the period's index counts them), or -1.
int64_t rows_of(const PeriodRef& p, const RowFilter& f) {
    Sql s;
    s << "SELECT COUNT(*) FROM MLC";
    period_condition(s, p, f);
    if (db::run(WDUM, s) != 0) refused("MLC");
    int64_t rows = -1;
    if (db::next(WDUM) == 0) read_integer(WDUM.C1.str(), &rows);
    while (db::next(WDUM) == 0) {
    }
    if (db::error() != 0) refused("MLC");
    return rows;
}

// The owners and the third parties of keys in key order.
void parties_of(const std::vector<KeySums>& keys, std::set<std::string>* owners,
                std::set<std::string>* terceros) {
    for (const KeySums& k : keys) {
        if (owners->empty() || *owners->rbegin() != k.empleado)
            owners->insert(owners->end(), k.empleado);
        if (!k.tercero.empty()) terceros->insert(k.tercero);
    }
}

}  // namespace

Totals totals_of(const std::vector<PeriodRow>& rows) {
    return totals_over(rows);
}

Totals totals_of(const std::vector<KeySums>& keys) {
    return totals_over(keys);
}

bool key_less(const KeySums& a, const KeySums& b) {
    return key_of(a) < key_of(b);
}

void in_key_order(std::vector<KeySums>& keys, std::size_t from) {
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::is_sorted(first, keys.end(), key_less)) std::stable_sort(first, keys.end(), key_less);
    auto out = first;
    for (auto k = first; k != keys.end(); ++k) {
        if (out != first && key_of(*std::prev(out)) == key_of(*k)) {
            std::prev(out)->sums.add(k->sums);
            continue;
        }
        if (out != k) *out = std::move(*k);
        ++out;
    }
    keys.erase(out, keys.end());
}

void WrittenWhen::add(std::string_view k) {
    // yyyymmdd, the concept code, then the clock as 8 digits of hundredths since midnight.
    constexpr int64_t kDay = 8640000;
    auto number = [](std::string_view d, int64_t* v) {
        int64_t n = 0;
        for (char c : d) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        *v = n;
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

PeriodKeys read_key_sums(const PeriodRef& p, const RowFilter& f, bool named, bool written) {
    PeriodKeys out;
    out.concepts = concept_descriptions(p);
    // Only the columns a key sums (the third party as the report takes it: MLC.IDTERCERO of a
    // row whose MLC.TP_TERCERO is "T"), and the rows' keys when asked; no order asked: the rows
    // of an owner come together as the period's index or their writing leads, and where they do
    // not, the keys are sorted once read.
    Sql s;
    s << "SELECT " << (written ? "MLC.MLCCNS, " : "")
      << "MLC.EMPLEADO, CASE WHEN SUBSTR(MLC.TP_TERCERO, 1, 1) = 'T' THEN MLC.IDTERCERO ELSE '' "
         "END AS IDTERCERO, MLC.CPTCNV, MLC.HORAS, MLC.VALOR, MLC.BASELIQ FROM MLC";
    period_condition(s, p, f);
    // A whole period is counted first, by its index: the keys are held at once in the room
    // they take at most. On PostgreSQL a streamed result costs an exchange with the server
    // every few hundred rows (the period's 240,000 rows of a convenio of 10,000 employees, as
    // many waits); a result read whole comes in one, held whole until read: a period of up to
    // kWhole rows (some 50 MB held) comes whole, a longer one in batches. A part of a period (a
    // concept's rows, whose count no index gives) streams. SQLite streams either way.
    constexpr int64_t kWhole = 250000;
    const bool whole = f.empleados.empty() && f.party.empty() && f.cptcnv.empty();
    const int64_t rows = whole ? rows_of(p, f) : -1;
    std::vector<KeySums>& keys = out.keys;
    if (rows > 0) keys.reserve(static_cast<std::size_t>(rows));
    MLC.clear();
    if ((rows >= 0 && rows <= kWhole ? db::run(MLC, s) : db::stream(MLC, s)) != 0) refused("MLC");
    std::size_t owner = 0;            // where the keys of the owner being read begin
    std::vector<std::size_t> owners;  // where the keys of each owner read begin
    bool owners_in_order = true;
    auto owner_read = [&] {
        in_key_order(keys, owner);
        if (owner > 0 && !(keys[owner - 1].empleado < keys[owner].empleado))
            owners_in_order = false;
        owners.push_back(owner);
    };
    // The concept looked up last: the rows of an owner tend to come in the concepts' order.
    auto concept_of = out.concepts.end();
    try {
        while (db::next(MLC) == 0) {
            if (owner < keys.size() && MLC.EMPLEADO.str() != keys[owner].empleado) {
                owner_read();
                owner = keys.size();
            }
            const Sums row{1, to_cents(MLC.HORAS), to_cents(MLC.VALOR), to_cents(MLC.BASELIQ)};
            if (written) out.liquidated.add(MLC.MLCCNS.str());
            if (keys.size() > owner) {  // one more row of the key of the row before
                KeySums& k = keys.back();
                if (k.cptcnv == MLC.CPTCNV.str() && k.tercero == MLC.IDTERCERO.str()) {
                    k.sums.add(row);
                    continue;
                }
            }
            KeySums& k = keys.emplace_back();
            k.empleado = MLC.EMPLEADO.str();
            k.tercero = MLC.IDTERCERO.str();
            k.cptcnv = MLC.CPTCNV.str();
            if (concept_of == out.concepts.end() || concept_of->first != k.cptcnv) {
                auto next = concept_of == out.concepts.end() ? concept_of : std::next(concept_of);
                concept_of = next != out.concepts.end() && next->first == k.cptcnv
                                 ? next
                                 : out.concepts.find(k.cptcnv);
            }
            if (concept_of != out.concepts.end()) {
                k.orden = concept_of->second.orden;
                k.descripcion = &concept_of->second.text;
            }
            k.sums = row;
        }
    } catch (const FatalStop&) {
        // A stored amount that does not read as one: the rows read again as the report reads
        // them, whose statement names the row by its key.
        each_period_row(p, f, false, [](PeriodRow&&) {});
        throw;
    }
    if (db::error() != 0) refused("MLC");
    if (owner < keys.size()) owner_read();
    // Owners in another order than their codes' byte by byte (rows stored in another order, a
    // collation of the database): each owner's keys moved whole into their place, an owner
    // whose rows came apart summed again.
    if (!owners_in_order) {
        owners.push_back(keys.size());
        std::vector<std::size_t> order(owners.size() - 1);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return keys[owners[a]].empleado < keys[owners[b]].empleado;
        });
        // Where each key goes, then each moved there along its cycle: no second copy of them.
        std::vector<std::size_t> to(keys.size());
        std::size_t at = 0;
        bool apart = false;
        for (std::size_t n = 0; n < order.size(); ++n) {
            const std::size_t i = order[n];
            if (n && keys[owners[order[n - 1]]].empleado == keys[owners[i]].empleado) apart = true;
            for (std::size_t k = owners[i]; k < owners[i + 1]; ++k) to[k] = at++;
        }
        for (std::size_t k = 0; k < keys.size(); ++k)
            while (to[k] != k) {
                std::swap(keys[k], keys[to[k]]);
                std::swap(to[k], to[to[k]]);
            }
        if (apart) in_key_order(keys);
    }
    if (named && !keys.empty()) {
        std::set<std::string> owners, terceros;
        parties_of(keys, &owners, &terceros);
        out.names = read_owner_names(owners, terceros);
        for (KeySums& k : keys) k.nombre = out.names.find(k.empleado, k.tercero);
    }
    return out;
}

void name_keys_from(PeriodKeys& keys, PeriodKeys& named) {
    std::set<std::string> owners, terceros, known_owners, known_terceros, more_owners,
        more_terceros;
    parties_of(keys.keys, &owners, &terceros);
    parties_of(named.keys, &known_owners, &known_terceros);
    std::set_difference(owners.begin(), owners.end(), known_owners.begin(), known_owners.end(),
                        std::inserter(more_owners, more_owners.end()));
    std::set_difference(terceros.begin(), terceros.end(), known_terceros.begin(),
                        known_terceros.end(), std::inserter(more_terceros, more_terceros.end()));
    OwnerNames more = read_owner_names(more_owners, more_terceros);
    for (auto& [code, name] : more.emp) named.names.emp.try_emplace(code, std::move(name));
    for (auto& [code, name] : more.pro) named.names.pro.try_emplace(code, std::move(name));
    for (KeySums& k : keys.keys) k.nombre = named.names.find(k.empleado, k.tercero);
}

std::vector<KeySums> key_sums(const std::vector<PeriodRow>& rows) {
    std::vector<KeySums> keys;
    keys.reserve(rows.size());
    for (const PeriodRow& r : rows) {
        KeySums& k = keys.emplace_back();
        k.empleado = r.empleado;
        k.tercero = r.tercero;
        k.cptcnv = r.cptcnv;
        k.orden = r.orden;
        k.sums.add(r);
        k.nombre = &r.nombre;
        k.descripcion = &r.descripcion;
    }
    in_key_order(keys);  // stable: each key keeps the name of its first row
    return keys;
}

PeriodSums read_period_sums(const PeriodRef& p, const RowFilter& f) {
    const PeriodKeys keys = read_key_sums(p, f, false, true);
    PeriodSums out;
    out.totals = totals_of(keys.keys);
    for (ConceptSums& c : out.totals.concepts) {
        auto d = keys.concepts.find(c.cptcnv);
        if (d != keys.concepts.end()) c.descripcion = d->second.text;
    }
    out.liquidated = keys.liquidated;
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
    rep.client_name = client_name(h);
    rep.rows = ordered(std::move(rows), by);
    rep.totals = totals_of(rep.rows);
    rep.liquidated = written_when(rep.rows);
    *out = std::move(rep);
}

void make_report(const PeriodHeading& h, const PeriodKeys& keys, PeriodReport* out) {
    PeriodReport rep;
    rep.heading = h;
    rep.client_name = client_name(h);
    rep.totals = totals_of(keys.keys);
    rep.liquidated = keys.liquidated;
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

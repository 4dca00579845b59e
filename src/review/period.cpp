// Reading a period's MLC rows with the names of their owners and the descriptions of their
// concepts, and the heading of the period.
#include "review/period.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"

namespace liqcnv::cli {

namespace {

// A blank part leaves no stray space: the other part comes back alone. Two blank parts give "",
// which OwnerNames::find takes as no name.
std::string joined_name(std::string_view apellido, std::string_view nombre) {
    std::string a(trim(apellido)), n(trim(nombre));
    if (a.empty() || n.empty()) return a + n;
    return a + " " + n;
}

}  // namespace

// Appends to a statement that already names MLC in its FROM. An empty part of the filter adds no
// condition, so a default RowFilter takes the whole period.
void period_condition(Sql& s, const PeriodRef& p, const RowFilter& f) {
    s << " WHERE MLC.CONVENIO = " << lit(p.convenio) << " AND MLC.ANO = " << lit(p.ano)
      << " AND MLC.MES = " << lit(p.mes) << " AND MLC.PERIODO = " << lit(p.prd);
    if (!f.empleados.empty()) {
        s << " AND MLC.EMPLEADO IN (";
        for (std::size_t i = 0; i < f.empleados.size(); ++i)
            s << (i ? ", " : "") << lit(f.empleados[i]);
        s << ")";
    }
    // The parentheses keep the OR inside the period: AND binds tighter, so without them the
    // party's third party rows of other periods and convenios would match too.
    if (!f.party.empty())
        s << " AND (MLC.EMPLEADO = " << lit(f.party) << " OR MLC.IDTERCERO = " << lit(f.party)
          << ")";
    if (!f.cptcnv.empty()) s << " AND MLC.CPTCNV = " << lit(f.cptcnv);
}

// The convenio's concepts: description and liquidation order of each code (the first CPTV row
// of a code).
std::map<std::string, ConceptDescription> concept_descriptions(const PeriodRef& p) {
    std::map<std::string, ConceptDescription> desc;
    Sql c;
    c << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(p.convenio);
    if (db::run(CPTV, c) != 0) refused("CPTV");
    while (db::next(CPTV) == 0)
        desc.try_emplace(CPTV.CPTCNV.str(), ConceptDescription{CPTV.DESCRIPCION.str(), CPTV.ORDEN});
    // The loop ends on a failed read as well as after the last row; without this check a broken
    // read would pass for a shorter list of concepts.
    if (db::error() != 0) refused("CPTV");
    return desc;
}

// Hands each row to `take` while the result is still open in the shared MLC buffer. Rows come in
// the order the database gives them, with `nombre` and `descripcion` empty and `orden` at
// INT32_MAX until read_period_rows fills them in.
void each_period_row(const PeriodRef& p, const RowFilter& f, bool streamed,
                     const std::function<void(PeriodRow&&)>& take) {
    // Only the columns a report shows: the rest of a row's fifty would be read for nothing.
    Sql s;
    s << "SELECT MLC.MLCCNS, MLC.EMPLEADO, MLC.TP_TERCERO, MLC.IDTERCERO, MLC.CPTCNV, "
         "MLC.CONCEPTO, MLC.HORAS, MLC.VALOR, MLC.BASELIQ FROM MLC";
    period_condition(s, p, f);
    MLC.clear();
    if ((streamed ? db::stream(MLC, s) : db::run(MLC, s)) != 0) refused("MLC");
    while (db::next(MLC) == 0) {
        PeriodRow r;
        r.key = MLC.MLCCNS.str();
        r.empleado = MLC.EMPLEADO.str();
        // Other rows keep `tercero` empty whatever IDTERCERO holds, so that an owner's own rows
        // share one key.
        if (MLC.TP_TERCERO == "T") r.tercero = MLC.IDTERCERO.str();
        r.cptcnv = MLC.CPTCNV.str();
        r.concepto = MLC.CONCEPTO.str();
        r.horas = to_cents(MLC.HORAS);
        r.valor = to_cents(MLC.VALOR);
        r.base = to_cents(MLC.BASELIQ);
        take(std::move(r));
    }
    if (db::error() != 0) refused("MLC");
}

int64_t to_cents(double v) {
    // Below 2^36 the shortest decimal form of v and the double v * 100 lie within 2^-10 of
    // each other (times 100): where that double is farther than 0.49 from a half cent, both
    // round to the nearest whole cent, the one taken here (docs/cli.md, Exact cents).
    if (std::fabs(v) < 0x1p36) {
        // 12.34 gives 1234 here. 1.005 * 100 comes out just under 100.5 as a double, so k would be
        // 100; its distance from x is above 0.49, and it goes on to hundredths(), which rounds the
        // decimal form to 101.
        const double x = v * 100, k = std::round(x);
        if (std::fabs(x - k) <= 0.49) return static_cast<int64_t>(k);
    }
    // NaN fails the comparison with 0x1p36 just as an infinity does, so both arrive here and never
    // reach the cast to an integer.
    if (!std::isfinite(v))
        throw std::runtime_error(_("an MLC row holds an amount that is not a number"));
    int64_t cents = 0;
    if (!hundredths(v, &cents))
        throw std::runtime_error(
            _f("an MLC row holds an amount too large to print to the cent: {}", num(v)));
    return cents;
}

// Takes the code and text from the database layer's current error, so call it before running
// another statement.
void refused(const char* table) {
    throw std::runtime_error(fmt::format("{} {} {}", table, db::error_code(), db::error_text()));
}

// A missing CNV row ends the reading with false, but a missing CPV row does not: the heading is
// then complete with has_period false and both dates 0, which no_rows_text turns into its message.
bool read_heading(const PeriodRef& p, PeriodHeading* h, std::string* why) {
    h->ref = p;
    CNV.clear();
    CNV.CONVENIO = p.convenio;
    if (db::fetch(CNV) != 0) {
        if (db::error_code() != "35") refused("CNV");  // "35": no row with that key
        const std::string text = _f("convenio {} does not exist (no CNV row)", p.convenio);
        if (why)
            *why = text;
        else
            complain(text);
        return false;
    }
    h->descripcion = CNV.DESCRIPCION.str();
    h->client = std::string(trim(CNV.NITCLIENTE.str()));
    CPV.clear();
    CPV.CONVENIO = p.convenio;
    CPV.ANO = p.ano;
    CPV.MES = p.mes;
    CPV.PERIODO = p.prd;
    h->has_period = db::fetch(CPV) == 0;
    if (!h->has_period && db::error_code() != "35") refused("CPV");
    h->f_ini = h->has_period ? CPV.F_INI : 0;
    h->f_fin = h->has_period ? CPV.F_FIN : 0;
    return true;
}

std::string no_rows_text(const PeriodHeading& h) {
    const PeriodRef& p = h.ref;
    if (!h.has_period)
        return _f("convenio {} has no period {}/{}/{} (no CPV row)", p.convenio, p.ano, p.mes,
                  p.prd);
    return _f(
        "convenio {} has no MLC rows for period {}/{}/{}: it has not been liquidated (liqcnv run)",
        p.convenio, p.ano, p.mes, p.prd);
}

// A blank name counts as none, so the search goes on to the next source. The pointer is to the
// string inside the map: it stays good while names are added, as name_keys_from does, but not once
// its entry is erased or the map destroyed.
const std::string* OwnerNames::find(const std::string& empleado, const std::string& tercero) const {
    auto found = [](const std::unordered_map<std::string, std::string>& m, const std::string& k) {
        auto it = m.find(k);
        return it != m.end() && !it->second.empty() ? &it->second : nullptr;
    };
    const std::string* n = nullptr;
    if (!tercero.empty()) n = found(pro, tercero);
    if (!n) n = found(emp, empleado);
    if (!n) n = found(pro, empleado);
    return n;
}

std::string OwnerNames::of(const std::string& empleado, const std::string& tercero) const {
    const std::string* n = find(empleado, tercero);
    return n ? *n : empleado;
}

namespace {

// Codes as bound values, a few hundred a statement.
void by_codes(const char* select, const std::set<std::string>& codes,
              const std::function<void(Sql&)>& read) {
    constexpr std::size_t kCodes = 500;
    // The inner loop advances `c`, so 1200 codes make statements of 500, 500 and 200, and an empty
    // set runs none. `select` must end in IN, as the list with its parentheses is added here.
    for (auto c = codes.begin(); c != codes.end();) {
        Sql s;
        s << select;
        for (std::size_t n = 0; n < kCodes && c != codes.end(); ++n, ++c)
            s << (n ? ", " : " (") << lit(*c);
        s << ")";
        read(s);
    }
}

}  // namespace

OwnerNames read_owner_names(const std::set<std::string>& owners,
                            const std::set<std::string>& terceros) {
    OwnerNames names;
    by_codes("SELECT * FROM EMP WHERE EMP.EMPLEADO IN", owners, [&](Sql& e) {
        if (db::run(EMP, e) != 0) refused("EMP");
        while (db::next(EMP) == 0)
            names.emp[EMP.EMPLEADO.str()] = joined_name(EMP.APELLIDO, EMP.NOMBRE);
        if (db::error() != 0) refused("EMP");
    });
    // EMP has to be read before this: an owner without a row there, or with a blank name, is
    // looked up in PRO as well, the last place OwnerNames::find tries.
    std::set<std::string> parties = terceros;
    for (const std::string& o : owners) {
        auto n = names.emp.find(o);
        if (n == names.emp.end() || n->second.empty()) parties.insert(o);
    }
    by_codes("SELECT * FROM PRO WHERE PRO.IDTERCERO IN", parties, [&](Sql& t) {
        if (db::run(PRO, t) != 0) refused("PRO");
        while (db::next(PRO) == 0)
            names.pro[PRO.IDTERCERO.str()] = std::string(trim(PRO.NOMBRE.str()));
        if (db::error() != 0) refused("PRO");
    });
    return names;
}

std::vector<PeriodRow> read_period_rows(const PeriodRef& p, const RowFilter& f) {
    std::vector<PeriodRow> rows;
    each_period_row(p, f, false, [&](PeriodRow&& r) { rows.push_back(std::move(r)); });
    if (rows.empty()) return rows;

    std::set<std::string> owners, terceros;
    for (const PeriodRow& r : rows) {
        // Spares an insert for each further row of the same owner when they come together. In any
        // other order the set still drops the duplicates.
        if (owners.empty() || *owners.rbegin() != r.empleado) owners.insert(r.empleado);
        if (!r.tercero.empty()) terceros.insert(r.tercero);
    }
    const OwnerNames names = read_owner_names(owners, terceros);
    const std::map<std::string, ConceptDescription> desc = concept_descriptions(p);
    for (auto& r : rows) {
        r.nombre = names.of(r.empleado, r.tercero);
        auto d = desc.find(r.cptcnv);
        r.descripcion = d != desc.end() ? d->second.text : "";
        // A concept without a CPTV row sorts after the owner's other concepts instead of dropping
        // out of the report.
        r.orden = d != desc.end() ? d->second.orden : INT32_MAX;
    }
    // The concept code separates concepts that share an `orden`, so that their rows don't
    // interleave, and the row key settles the order inside a concept, whatever order the database
    // returned.
    std::sort(rows.begin(), rows.end(), [](const PeriodRow& a, const PeriodRow& b) {
        return std::tie(a.empleado, a.tercero, a.orden, a.cptcnv, a.key) <
               std::tie(b.empleado, b.tercero, b.orden, b.cptcnv, b.key);
    });
    return rows;
}

}  // namespace liqcnv::cli

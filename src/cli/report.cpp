// `liqcnv report`: the period's MLC rows for an operator, as an aligned table, RFC 4180 CSV or
// one JSON document, with totals per concept, per employee and for the period.
#include "cli/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "cli/language.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// The period's rows: the condition every statement of the report shares.
void period_condition(Sql& s, const PeriodRef& p) {
    s << " WHERE MLC.CONVENIO = " << lit(p.convenio) << " AND MLC.ANO = " << lit(p.ano)
      << " AND MLC.MES = " << lit(p.mes) << " AND MLC.PERIODO = " << lit(p.prd);
}

std::string joined_name(std::string_view apellido, std::string_view nombre) {
    std::string a(trim(apellido)), n(trim(nombre));
    if (a.empty() || n.empty()) return a + n;
    return a + " " + n;
}

// One decoded UTF-8 sequence at s[i]: its code point and length; a byte that starts no valid
// sequence is taken alone, as code point -1.
std::pair<long, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 1) return {b, 1};
    if (len == 0 || i + len > s.size()) return {-1, 1};
    long cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return {-1, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

int cell_width(long cp) {
    if (cp < 0) return 1;
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
        (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
        (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x200B && cp <= 0x200F))
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

// The text cut to a width on the screen, with "…" where it was cut.
std::string cut_to_width(std::string_view s, std::size_t width) {
    if (display_width(s) <= width) return std::string(s);
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = next_code_point(s, i);
        std::size_t w = static_cast<std::size_t>(cell_width(cp));
        if (used + w + 1 > width) break;
        out.append(s.substr(i, len));
        used += w;
        i += len;
    }
    return out + "…";
}

struct Owner {
    std::string empleado, tercero, nombre;
    Sums sums;
};
struct Concept {
    std::string cptcnv, descripcion;
    Sums sums;
};

// The totals of the report, in the order the rows came.
struct Totals {
    std::vector<Owner> owners;
    std::vector<Concept> concepts;
    Sums all;
};

Totals totals_of(const std::vector<PeriodRow>& rows) {
    Totals t;
    std::map<std::pair<std::string, std::string>, std::size_t> owner_at;
    std::map<std::string, std::size_t> concept_at;
    for (const auto& r : rows) {
        auto [o, new_owner] = owner_at.try_emplace({r.empleado, r.tercero}, t.owners.size());
        if (new_owner) t.owners.push_back({r.empleado, r.tercero, r.nombre, {}});
        t.owners[o->second].sums.add(r);
        auto [c, new_concept] = concept_at.try_emplace(r.cptcnv, t.concepts.size());
        if (new_concept) t.concepts.push_back({r.cptcnv, r.descripcion, {}});
        t.concepts[c->second].sums.add(r);
        t.all.add(r);
    }
    return t;
}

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

std::string table(const PeriodHeading& h, const std::vector<PeriodRow>& rows, By by) {
    Totals t = totals_of(rows);
    std::string out = _f("Convenio {}  {}\n", h.ref.convenio, h.descripcion) +
                      period_line(_("Period"), h) + "\n\n";
    const Column employee{_("Employee")}, name{_("Name"), false, 36}, concept_col{_("Concept")},
        description{_("Description"), false, 30}, hours{_("Hours"), true}, value{_("Value"), true},
        base{_("Base"), true}, count{_("Rows"), true};
    auto money = [](int64_t c) { return cents_text(c, true); };

    // The detail: each group's key on its first row, its total after its last.
    const bool by_owner = by == By::Employee;
    TextTable detail(
        by_owner
            ? std::vector<Column>{employee, name, concept_col, description, hours, value, base}
            : std::vector<Column>{concept_col, description, employee, name, hours, value, base});
    auto same_group = [&](const PeriodRow& a, const PeriodRow& b) {
        return by_owner ? a.empleado == b.empleado && a.tercero == b.tercero : a.cptcnv == b.cptcnv;
    };
    Sums group;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        bool first = i == 0 || !same_group(rows[i - 1], r);
        std::string owner = owner_label(r.empleado, r.tercero);
        std::vector<std::string> cells =
            by_owner ? std::vector<std::string>{first ? owner : "", first ? r.nombre : "", r.cptcnv,
                                                r.descripcion}
                     : std::vector<std::string>{first ? r.cptcnv : "", first ? r.descripcion : "",
                                                owner, r.nombre};
        cells.insert(cells.end(), {money(r.horas), money(r.valor), money(r.base)});
        detail.row(std::move(cells));
        group.add(r);
        if (i + 1 == rows.size() || !same_group(r, rows[i + 1])) {
            detail.row({"", "", _("Total"), rows_text(group.rows), money(group.horas),
                        money(group.valor), ""});
            group = Sums{};
        }
    }
    out += detail.str();
    if (by_owner) {
        out += "\n" + std::string(_("Totals per concept")) + "\n";
        TextTable per({concept_col, description, count, hours, value});
        for (const auto& c : t.concepts)
            per.row({c.cptcnv, c.descripcion, std::to_string(c.sums.rows), money(c.sums.horas),
                     money(c.sums.valor)});
        out += per.str();
    } else {
        out += "\n" + std::string(_("Totals per employee")) + "\n";
        TextTable per({employee, name, count, hours, value});
        for (const auto& o : t.owners)
            per.row({owner_label(o.empleado, o.tercero), o.nombre, std::to_string(o.sums.rows),
                     money(o.sums.horas), money(o.sums.valor)});
        out += per.str();
    }
    out += "\n" + _f("Grand total: {}", sums_text(t.all)) + "\n";
    return out;
}

// RFC 4180: fields with a comma, a quote or a line break are quoted, quotes doubled; lines end
// in CRLF.
std::string csv_field(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string csv(const std::vector<PeriodRow>& rows, By by) {
    Totals t = totals_of(rows);
    std::string out =
        csv_line({"line", "employee", "third_party", "name", "concept", "payroll_concept",
                  "description", "rows", "hours", "value", "base"});
    auto owner_total = [&](const Owner& o) {
        return csv_line({"employee_total", o.empleado, o.tercero, o.nombre, "", "", "",
                         std::to_string(o.sums.rows), cents_text(o.sums.horas),
                         cents_text(o.sums.valor), ""});
    };
    auto concept_total = [&](const Concept& c) {
        return csv_line({"concept_total", "", "", "", c.cptcnv, "", c.descripcion,
                         std::to_string(c.sums.rows), cents_text(c.sums.horas),
                         cents_text(c.sums.valor), ""});
    };
    for (const auto& r : rows)
        out +=
            csv_line({"row", r.empleado, r.tercero, r.nombre, r.cptcnv, r.concepto, r.descripcion,
                      "1", cents_text(r.horas), cents_text(r.valor), cents_text(r.base)});
    // Totals of the grouping first, then those of the other key.
    if (by == By::Employee) {
        for (const auto& o : t.owners) out += owner_total(o);
        for (const auto& c : t.concepts) out += concept_total(c);
    } else {
        for (const auto& c : t.concepts) out += concept_total(c);
        for (const auto& o : t.owners) out += owner_total(o);
    }
    out += csv_line({"grand_total", "", "", "", "", "", "", std::to_string(t.all.rows),
                     cents_text(t.all.horas), cents_text(t.all.valor), ""});
    return out;
}

std::string json(const PeriodHeading& h, const std::vector<PeriodRow>& rows, By by) {
    using J = nlohmann::ordered_json;
    Totals t = totals_of(rows);
    auto sums = [](J& j, const Sums& s) {
        j["rows"] = s.rows;
        j["hours"] = json_amount(s.horas);
        j["value"] = json_amount(s.valor);
    };
    J doc;
    // Which build wrote the document, for whoever reads it later.
    doc["liqcnv_version"] = program_version();
    doc["convenio"] = {{"code", h.ref.convenio}, {"description", h.descripcion}};
    doc["period"] = period_json(h);
    doc["by"] = by == By::Employee ? "employee" : "concept";
    J& out_rows = doc["rows"] = J::array();
    for (const auto& r : rows)
        out_rows.push_back({{"key", r.key},
                            {"employee", r.empleado},
                            {"third_party", r.tercero},
                            {"name", r.nombre},
                            {"concept", r.cptcnv},
                            {"payroll_concept", r.concepto},
                            {"description", r.descripcion},
                            {"hours", json_amount(r.horas)},
                            {"value", json_amount(r.valor)},
                            {"base", json_amount(r.base)}});
    J& owners = doc["employees"] = J::array();
    for (const auto& o : t.owners) {
        J j{{"employee", o.empleado}, {"third_party", o.tercero}, {"name", o.nombre}};
        sums(j, o.sums);
        owners.push_back(j);
    }
    J& concepts = doc["concepts"] = J::array();
    for (const auto& c : t.concepts) {
        J j{{"concept", c.cptcnv}, {"description", c.descripcion}};
        sums(j, c.sums);
        concepts.push_back(j);
    }
    sums(doc["total"], t.all);
    // Names stored in another encoding must not make the document unreadable.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

void refused(const char* table) {
    throw std::runtime_error(fmt::format("{} {} {}", table, db::error_code(), db::error_text()));
}

std::string signed_cents_text(int64_t cents) {
    return (cents > 0 ? "+" : "") + cents_text(cents, true);
}

std::string owner_label(const std::string& empleado, const std::string& tercero) {
    return tercero.empty() ? empleado : empleado + " / " + tercero;
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csv_field(fields[i]);
    return line + "\r\n";
}

// The double nearest the cent amount, which prints as the amount itself (trailing zeros
// dropped) and reads back as the same cents.
double json_amount(int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

nlohmann::ordered_json period_json(const PeriodHeading& h) {
    return {{"year", h.ref.ano},
            {"month", h.ref.mes},
            {"period", h.ref.prd},
            {"first_day", to_iso(h.f_ini)},
            {"last_day", to_iso(h.f_fin)}};
}

std::string period_line(const std::string& label, const PeriodHeading& h) {
    std::string line = fmt::format("{} {}/{}/{}", label, h.ref.ano, h.ref.mes, h.ref.prd);
    if (h.has_period) line += fmt::format("  {} - {}", date_text(h.f_ini), date_text(h.f_fin));
    return line;
}

bool read_heading(const PeriodRef& p, PeriodHeading* h) {
    h->ref = p;
    CNV.clear();
    CNV.CONVENIO = p.convenio;
    if (db::fetch(CNV) != 0) {
        if (db::error_code() != "35") refused("CNV");  // "35": no row with that key
        complain(_f("convenio {} does not exist (no CNV row)", p.convenio));
        return false;
    }
    h->descripcion = CNV.DESCRIPCION.str();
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

int64_t to_cents(double v) {
    if (!std::isfinite(v))
        throw std::runtime_error(_("an MLC row holds an amount that is not a number"));
    int64_t cents = 0;
    if (!hundredths(v, &cents))
        throw std::runtime_error(
            _f("an MLC row holds an amount too large to print to the cent: {}", num(v)));
    return cents;
}

std::string number_text(int64_t scaled, int decimals, bool grouped) {
    // Colombia writes a point between thousands and a comma before the decimals.
    const bool spanish = grouped && language() == Language::Spanish;
    const char* thousands = spanish ? "." : ",";
    const char point = spanish ? ',' : '.';
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const bool neg = scaled < 0;
    const uint64_t a = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string whole = std::to_string(a / unit);
    if (grouped)
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(static_cast<std::size_t>(i), thousands);
    std::string out = (neg ? "-" : "") + whole;
    if (decimals > 0) out += fmt::format("{}{:0{}}", point, a % unit, decimals);
    return out;
}

std::string cents_text(int64_t cents, bool grouped) {
    return number_text(cents, 2, grouped);
}

std::string decimal_text(double v, int decimals) {
    return number_text(std::llround(round_decimal(v, -decimals) * std::pow(10.0, decimals)),
                       decimals, true);
}

std::string date_text(Date d) {
    if (d <= 0) return "";
    return language() == Language::Spanish ? date_dmy(d, '/') : to_iso(d);
}

std::string timestamp_text(const std::string& iso) {
    // YYYY-MM-DDTHH:MM:SS, then fractions and the zone.
    if (iso.size() < 19 || iso[10] != 'T') return iso;
    const std::string time = iso.substr(11, 8);
    if (language() != Language::Spanish) return iso.substr(0, 10) + " " + time;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + time;
}

std::vector<PeriodRow> read_period_rows(const PeriodRef& p) {
    std::vector<PeriodRow> rows;
    // Only the columns a report shows: the rest of a row's fifty would be read for nothing.
    Sql s;
    s << "SELECT MLC.MLCCNS, MLC.EMPLEADO, MLC.TP_TERCERO, MLC.IDTERCERO, MLC.CPTCNV, "
         "MLC.CONCEPTO, MLC.HORAS, MLC.VALOR, MLC.BASELIQ FROM MLC";
    period_condition(s, p);
    MLC.clear();
    if (db::run(MLC, s) != 0) refused("MLC");
    while (db::next(MLC) == 0) {
        PeriodRow r;
        r.key = MLC.MLCCNS.str();
        r.empleado = MLC.EMPLEADO.str();
        if (MLC.TP_TERCERO == "T") r.tercero = MLC.IDTERCERO.str();
        r.cptcnv = MLC.CPTCNV.str();
        r.concepto = MLC.CONCEPTO.str();
        r.horas = to_cents(MLC.HORAS);
        r.valor = to_cents(MLC.VALOR);
        r.base = to_cents(MLC.BASELIQ);
        rows.push_back(std::move(r));
    }
    if (db::error() != 0) refused("MLC");
    if (rows.empty()) return rows;

    // Names and descriptions in three statements, whatever the number of rows.
    std::map<std::string, std::string> emp, pro;
    Sql e;
    e << "SELECT * FROM EMP WHERE EMP.EMPLEADO IN (SELECT MLC.EMPLEADO FROM MLC";
    period_condition(e, p);
    e << ")";
    if (db::run(EMP, e) != 0) refused("EMP");
    while (db::next(EMP) == 0) emp[EMP.EMPLEADO.str()] = joined_name(EMP.APELLIDO, EMP.NOMBRE);
    if (db::error() != 0) refused("EMP");

    Sql t;
    t << "SELECT * FROM PRO WHERE PRO.IDTERCERO IN (SELECT MLC.EMPLEADO FROM MLC";
    period_condition(t, p);
    t << ") OR PRO.IDTERCERO IN (SELECT MLC.IDTERCERO FROM MLC";
    period_condition(t, p);
    t << ")";
    if (db::run(PRO, t) != 0) refused("PRO");
    while (db::next(PRO) == 0) pro[PRO.IDTERCERO.str()] = std::string(trim(PRO.NOMBRE.str()));
    if (db::error() != 0) refused("PRO");

    struct Desc {
        std::string text;
        int32_t orden;
    };
    std::map<std::string, Desc> desc;
    Sql c;
    c << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(p.convenio);
    if (db::run(CPTV, c) != 0) refused("CPTV");
    while (db::next(CPTV) == 0)
        desc.try_emplace(CPTV.CPTCNV.str(), Desc{CPTV.DESCRIPCION.str(), CPTV.ORDEN});
    if (db::error() != 0) refused("CPTV");

    auto found = [](const std::map<std::string, std::string>& m, const std::string& k) {
        auto it = m.find(k);
        return it != m.end() && !it->second.empty() ? &it->second : nullptr;
    };
    for (auto& r : rows) {
        const std::string* n = nullptr;
        if (!r.tercero.empty()) n = found(pro, r.tercero);
        if (!n) n = found(emp, r.empleado);
        if (!n) n = found(pro, r.empleado);
        r.nombre = n ? *n : r.empleado;
        auto d = desc.find(r.cptcnv);
        r.descripcion = d != desc.end() ? d->second.text : "";
        r.orden = d != desc.end() ? d->second.orden : INT32_MAX;
    }
    std::sort(rows.begin(), rows.end(), [](const PeriodRow& a, const PeriodRow& b) {
        return std::tie(a.empleado, a.tercero, a.orden, a.cptcnv, a.key) <
               std::tie(b.empleado, b.tercero, b.orden, b.cptcnv, b.key);
    });
    return rows;
}

std::size_t display_width(std::string_view s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = next_code_point(s, i);
        w += static_cast<std::size_t>(cell_width(cp));
        i += len;
    }
    return w;
}

void TextTable::row(std::vector<std::string> cells) {
    cells.resize(cols_.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A line break or a tab stored in a name would break the line of the table.
        for (char& c : cells[i])
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        if (cols_[i].max) cells[i] = cut_to_width(cells[i], cols_[i].max);
    }
    rows_.push_back(std::move(cells));
}

std::string TextTable::str() const {
    std::vector<std::size_t> width(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        width[i] = display_width(cols_[i].title);
        for (const auto& r : rows_) width[i] = std::max(width[i], display_width(r[i]));
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::string pad(width[i] - display_width(cells[i]), ' ');
            if (i) l += "  ";
            l += cols_[i].right ? pad + cells[i] : cells[i] + pad;
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l + "\n";
    };
    std::vector<std::string> titles, rules;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        titles.push_back(cols_[i].title);
        rules.push_back(std::string(width[i], '-'));
    }
    std::string out = line(titles) + line(rules);
    for (const auto& r : rows_) out += line(r);
    return out;
}

std::string rows_text(int64_t n) {
    return _nf("{} row", "{} rows", static_cast<unsigned long>(n < 0 ? -n : n), n);
}

std::string sums_text(const Sums& s) {
    return _f("{}, {} hours, value {}", rows_text(s.rows), cents_text(s.horas, true),
              cents_text(s.valor, true));
}

void complain(const std::string& text) {
    std::fprintf(stderr, "liqcnv: %s\n", text.c_str());
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int command_report(const PeriodRef& p, Format format, By by) {
    try {
        PeriodHeading h;
        if (!read_heading(p, &h)) return 1;
        auto rows = read_period_rows(p);
        if (rows.empty()) {
            complain(no_rows_text(h));
            return 1;
        }
        rows = ordered(std::move(rows), by);
        std::string out;
        if (format == Format::Csv)
            out = csv(rows, by);
        else if (format == Format::Json)
            out = json(h, rows, by);
        else
            out = table(h, rows, by);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const std::exception& e) {
        complain(db::redact(e.what()));
        return 1;
    }
}

}  // namespace liqcnv::cli

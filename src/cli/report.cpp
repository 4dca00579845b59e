// `liqcnv report`: the period's MLC rows for an operator, as an aligned table, RFC 4180 CSV or
// one JSON document, with totals per concept, per employee and for the period; the page and the
// workbook (report_html.cpp, report_xlsx.cpp) render the same reading.
#include "cli/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <tuple>

#include "cli/compare.hpp"
#include "cli/language.hpp"
#include "cli/output_file.hpp"
#include "cli/report_html.hpp"
#include "cli/report_xlsx.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// The period's rows, those of the filter: the condition every statement of the report shares.
void period_condition(Sql& s, const PeriodRef& p, const RowFilter& f) {
    // The columns carry their table's name because read_period_rows also places this condition in
    // subqueries of its EMP and PRO statements.
    s << " WHERE MLC.CONVENIO = " << lit(p.convenio) << " AND MLC.ANO = " << lit(p.ano)
      << " AND MLC.MES = " << lit(p.mes) << " AND MLC.PERIODO = " << lit(p.prd);
    // An empty list means every employee, not none: a caller that wants a few must make sure it
    // has put at least one code in.
    if (!f.empleados.empty()) {
        s << " AND MLC.EMPLEADO IN (";
        for (std::size_t i = 0; i < f.empleados.size(); ++i)
            s << (i ? ", " : "") << lit(f.empleados[i]);
        s << ")";
    }
    // A party's rows are those where the code stands as the employee as well as those where it
    // stands as the third party.
    if (!f.party.empty())
        s << " AND (MLC.EMPLEADO = " << lit(f.party) << " OR MLC.IDTERCERO = " << lit(f.party)
          << ")";
    if (!f.cptcnv.empty()) s << " AND MLC.CPTCNV = " << lit(f.cptcnv);
}

struct Desc {
    std::string text;
    int32_t orden;
};

// The convenio's concepts: description and liquidation order of each code (the first CPTV row
// of a code).
std::map<std::string, Desc> concept_descriptions(const PeriodRef& p) {
    std::map<std::string, Desc> desc;
    Sql c;
    c << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(p.convenio);
    if (db::run(CPTV, c) != 0) refused("CPTV");
    while (db::next(CPTV) == 0)
        desc.try_emplace(CPTV.CPTCNV.str(), Desc{CPTV.DESCRIPCION.str(), CPTV.ORDEN});
    // The loop ends in the same way at the last row and at a failed read; db::error() tells the
    // two apart, so that a broken read does not pass for a short list.
    if (db::error() != 0) refused("CPTV");
    return desc;
}

// Each MLC row of the period and filter, as it is read (names, descriptions and order not yet
// known); `streamed` reads a long result in batches where the database can.
void each_period_row(const PeriodRef& p, const RowFilter& f, bool streamed,
                     const std::function<void(PeriodRow&&)>& take) {
    // Only the columns a report shows: the rest of a row's fifty would be read for nothing.
    Sql s;
    s << "SELECT MLC.MLCCNS, MLC.EMPLEADO, MLC.TP_TERCERO, MLC.IDTERCERO, MLC.CPTCNV, "
         "MLC.CONCEPTO, MLC.HORAS, MLC.VALOR, MLC.BASELIQ FROM MLC";
    period_condition(s, p, f);
    MLC.clear();
    if ((streamed ? db::stream(MLC, s) : db::run(MLC, s)) != 0) refused("MLC");
    // The rows come through the shared MLC record, so `take` must not read MLC itself while this
    // loop runs. Both callers only gather values in memory.
    while (db::next(MLC) == 0) {
        PeriodRow r;
        r.key = MLC.MLCCNS.str();
        r.empleado = MLC.EMPLEADO.str();
        // The third party is kept only for type "T". From here on an empty `tercero` means that
        // the row belongs to the employee, and the totals and labels rely on it.
        if (MLC.TP_TERCERO == "T") r.tercero = MLC.IDTERCERO.str();
        r.cptcnv = MLC.CPTCNV.str();
        r.concepto = MLC.CONCEPTO.str();
        // Amounts become whole cents here, so later sums are exact integer additions. to_cents
        // throws on a value it cannot hold, which ends the reading.
        r.horas = to_cents(MLC.HORAS);
        r.valor = to_cents(MLC.VALOR);
        r.base = to_cents(MLC.BASELIQ);
        take(std::move(r));
    }
    if (db::error() != 0) refused("MLC");
}

// When one part is empty the other is returned alone, without a stray space before or after it.
std::string joined_name(std::string_view apellido, std::string_view nombre) {
    std::string a(trim(apellido)), n(trim(nombre));
    if (a.empty() || n.empty()) return a + n;
    return a + " " + n;
}

// One decoded UTF-8 sequence at s[i]: its code point and length; a byte that starts no valid
// sequence is taken alone, as code point -1.
std::pair<long, std::size_t> next_code_point(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two bytes.
    // A continuation byte standing first matches no case and gets 0.
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 1) return {b, 1};
    // A sequence cut off by the end of the text counts as one bad byte. The length returned is
    // never 0, which is what lets the callers' loops end.
    if (len == 0 || i + len > s.size()) return {-1, 1};
    // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For "ñ" (C3 B1) that is 3, then 3 * 64 + 0x31 = 0xF1.
    long cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return {-1, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

// Terminal columns taken by a code point: none for combining marks and zero-width characters, two
// for the wide East Asian and emoji ranges, one for the rest and for a bad byte. An "e" followed
// by U+0301 thus takes one column in all.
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

// Rows grouped by owner or by concept, each group in the order of the other key.
std::vector<PeriodRow> ordered(std::vector<PeriodRow> rows, By by) {
    if (by == By::Concept) {
        // read_period_rows gives concept order inside each owner; concepts lead here.
        std::map<std::string, std::size_t> first;
        // The size is read before the insertion, so each new code gets the next rank: rows with
        // codes B, A, B give B rank 0 and A rank 1.
        for (const auto& r : rows) first.try_emplace(r.cptcnv, first.size());
        // The sort must be stable: inside a concept the rows keep the owner order they came in.
        // The comparison only looks up codes ranked above, so it adds nothing to the map.
        std::stable_sort(rows.begin(), rows.end(), [&](const PeriodRow& a, const PeriodRow& b) {
            return first[a.cptcnv] < first[b.cptcnv];
        });
    }
    return rows;
}

// Group totals are taken by position, not looked up by key, so the rows and the totals must be in
// the same group order, as make_report leaves them.
std::string table(const PeriodReport& rep) {
    const PeriodHeading& h = rep.heading;
    const Totals& t = rep.totals;
    const std::vector<PeriodRow>& rows = rep.rows;
    const By by = rep.by;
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
    // Under an employee, the own rows and those of each third party are separate groups, as they
    // are separate owners in the totals.
    auto same_group = [&](const PeriodRow& a, const PeriodRow& b) {
        return by_owner ? a.empleado == b.empleado && a.tercero == b.tercero : a.cptcnv == b.cptcnv;
    };
    // Each group's total is the one of the report's totals: groups come in their order.
    std::size_t group = 0;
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
        // A group closes at the last row or where the next row belongs to another. Its total line
        // leaves the base blank, as bases are not summed, and `group` then moves on to the next
        // total.
        if (i + 1 == rows.size() || !same_group(r, rows[i + 1])) {
            const Sums& g = by_owner ? t.owners[group].sums : t.concepts[group].sums;
            detail.row({"", "", _("Total"), rows_text(g.rows), money(g.horas), money(g.valor), ""});
            ++group;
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
    // A field with none of these characters goes out as it is. Otherwise the text a "b", c becomes
    // "a ""b"", c" with the outer quotes included.
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Column names and amounts do not follow the operator's language, so a program can read them
// anywhere. The first column tells the kind of line: the same amounts come again in the totals, so
// a reader that adds up values must keep to one kind.
std::string csv(const PeriodReport& rep) {
    const Totals& t = rep.totals;
    const std::vector<PeriodRow>& rows = rep.rows;
    const By by = rep.by;
    std::string out =
        csv_line({"line", "employee", "third_party", "name", "concept", "payroll_concept",
                  "description", "rows", "hours", "value", "base"});
    auto owner_total = [&](const OwnerSums& o) {
        return csv_line({"employee_total", o.empleado, o.tercero, o.nombre, "", "", "",
                         std::to_string(o.sums.rows), cents_text(o.sums.horas),
                         cents_text(o.sums.valor), ""});
    };
    auto concept_total = [&](const ConceptSums& c) {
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

}  // namespace

// The row's key is written on request only; report_json leaves it to the default. The fields come
// out in the order they are set here, because ordered_json keeps insertion order.
nlohmann::ordered_json row_json(const PeriodRow& r, bool key) {
    nlohmann::ordered_json j;
    if (key) j["key"] = r.key;
    j["employee"] = r.empleado;
    j["third_party"] = r.tercero;
    j["name"] = r.nombre;
    j["concept"] = r.cptcnv;
    j["payroll_concept"] = r.concepto;
    j["description"] = r.descripcion;
    j["hours"] = json_amount(r.horas);
    j["value"] = json_amount(r.valor);
    j["base"] = json_amount(r.base);
    return j;
}

std::string report_json(const PeriodReport& rep) {
    using J = nlohmann::ordered_json;
    const PeriodHeading& h = rep.heading;
    const Totals& t = rep.totals;
    const std::vector<PeriodRow>& rows = rep.rows;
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
    doc["by"] = rep.by == By::Employee ? "employee" : "concept";
    // An ordered_json object stores its members in a vector, so adding a member to `doc` can move
    // the others and leave this reference dangling. The array is therefore filled before the next
    // member is added; the same holds for the employees and the concepts below.
    J& out_rows = doc["rows"] = J::array();
    for (const auto& r : rows) out_rows.push_back(row_json(r));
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
    // Present for a report that read_report_page has filled: the rows and employees are then those
    // of one page, while the concepts and the total still cover the whole period.
    if (const auto& pg = rep.page)
        doc["page"] = {{"number", pg->number},
                       {"pages", pg->pages},
                       {"per_page", pg->per_page},
                       {"owners", pg->owners}};
    return json_document(doc);
}

// Groups come in the order of their first row, so the order of `rows` decides the order of the
// totals. The maps hold positions rather than pointers, because the vectors move their elements as
// they grow.
Totals totals_of(const std::vector<PeriodRow>& rows) {
    Totals t;
    std::map<std::pair<std::string, std::string>, std::size_t> owner_at;
    std::map<std::string, std::size_t> concept_at;
    for (const auto& r : rows) {
        // The size is taken before the push below, so it is the index the new owner will have.
        auto [o, new_owner] = owner_at.try_emplace({r.empleado, r.tercero}, t.owners.size());
        if (new_owner) {
            t.owners.push_back({r.empleado, r.tercero, r.nombre, {}});
            // Owners are pairs of employee and third party: a third party that appears under two
            // employees counts twice.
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

// Makes stored text fit for a document. A bad byte becomes U+FFFD and a control character a space,
// so neighbouring words stay apart. With keep_line_breaks the line feed stays but a carriage
// return still becomes a space: CR LF gives a space and a line feed.
std::string clean_text(std::string_view s, bool keep_line_breaks) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = next_code_point(s, i);
        // Surrogates and code points past U+10FFFF are no characters either.
        if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            out += "\xEF\xBF\xBD";
        else if (cp == '\n' && keep_line_breaks)
            out += '\n';
        else if (cp < 0x20 || cp == 0x7F)
            out += ' ';
        else
            out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// Widens the span of moments to take in the one written in a row's key. A key of another form is
// skipped without a word, so an odd key costs its own moment and not the report.
void WrittenWhen::add(std::string_view k) {
    // yyyymmdd, the concept code, then the clock as 8 digits of hundredths since midnight.
    constexpr int64_t kDay = 8640000;
    // The digits are checked first so that stoll cannot throw; it gets 8 of them at most, which
    // always fit.
    auto number = [](std::string_view d, int64_t* v) {
        if (d.find_first_not_of("0123456789") != std::string_view::npos) return false;
        *v = std::stoll(std::string(d));
        return true;
    };
    int64_t ymd = 0, clock = 0;
    // Sixteen characters are the date and the clock with no code between them; in a shorter key
    // the two slices would overlap or run past its start.
    if (k.size() < 16 || !number(k.substr(0, 8), &ymd) || !number(k.substr(k.size() - 8), &clock) ||
        clock >= kDay)
        return;
    // 20240131 splits into 2024, 1 and 31.
    const int y = static_cast<int>(ymd / 10000), m = static_cast<int>(ymd / 100 % 100),
              d = static_cast<int>(ymd % 100);
    if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) return;
    const Date day = make_date(y, m, d);
    if (day_of(day) != d) return;  // 30 February
    std::pair<Date, int64_t> at{day, clock};
    // Pairs compare by date and then by clock, so the keys may be added in any order.
    if (!any_ || at < first_) first_ = at;
    if (!any_ || at > last_) last_ = at;
    any_ = true;
}

std::string WrittenWhen::text() const {
    if (!any_) return "";
    auto at = [](const std::pair<Date, int64_t>& a) {
        // A clock of 4523100 hundredths gives hour 12 (divided by 360000) and minute 33 (753 whole
        // minutes, modulo 60): 12:33.
        return fmt::format("{} {:02}:{:02}", date_text(a.first), a.second / 360000,
                           a.second / 6000 % 60);
    };
    // When the span begins and ends on one day, its first moment alone is shown; the later ones of
    // that day are not.
    return first_.first == last_.first ? at(first_) : _f("from {} to {}", at(first_), at(last_));
}

std::string liquidated_text(const std::vector<PeriodRow>& rows) {
    WrittenWhen w;
    for (const auto& r : rows) w.add(r.key);
    return w.text();
}

// Always throws, so the code after a failed read needs no return of its own. It must be called
// right after the failure, because it takes the code and the text from the database layer's
// current error.
void refused(const char* table) {
    throw std::runtime_error(fmt::format("{} {} {}", table, db::error_code(), db::error_text()));
}

// Grouped and with its sign, for differences: 1500 gives "+15.00" in English, a negative amount
// brings its own minus, and zero has no sign.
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

// Indents by two and leaves accented letters as they are. With the replace handler, invalid UTF-8
// in a stored name comes out as U+FFFD; the default handler would throw and lose the document.
std::string json_document(const nlohmann::ordered_json& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json period_json(const PeriodHeading& h) {
    return {{"year", h.ref.ano},
            {"month", h.ref.mes},
            {"period", h.ref.prd},
            {"first_day", to_iso(h.f_ini)},
            {"last_day", to_iso(h.f_fin)}};
}

// The dates are added only when the period has its CPV row; without it the line ends after the
// code of the period.
std::string period_line(const std::string& label, const PeriodHeading& h) {
    std::string line = fmt::format("{} {}/{}/{}", label, h.ref.ano, h.ref.mes, h.ref.prd);
    if (h.has_period) line += fmt::format("  {} - {}", date_text(h.f_ini), date_text(h.f_fin));
    return line;
}

// There are three outcomes: true with the heading filled; false when the convenio has no CNV row,
// with the reason in *why or, without one, on standard error; an exception for any other database
// error. A period without a CPV row is no failure: has_period records it.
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
    // Trimmed because make_report uses it as the key of a PRO row.
    h->client = std::string(trim(CNV.NITCLIENTE.str()));
    CPV.clear();
    CPV.CONVENIO = p.convenio;
    CPV.ANO = p.ano;
    CPV.MES = p.mes;
    CPV.PERIODO = p.prd;
    h->has_period = db::fetch(CPV) == 0;
    if (!h->has_period && db::error_code() != "35") refused("CPV");
    // Without a row the dates are set to 0, which date_text shows as an empty text, rather than
    // taken from a record that was not filled.
    h->f_ini = h->has_period ? CPV.F_INI : 0;
    h->f_fin = h->has_period ? CPV.F_FIN : 0;
    return true;
}

// Needs a heading filled by read_heading: has_period separates a period that does not exist from
// one that exists but has no rows.
std::string no_rows_text(const PeriodHeading& h) {
    const PeriodRef& p = h.ref;
    if (!h.has_period)
        return _f("convenio {} has no period {}/{}/{} (no CPV row)", p.convenio, p.ano, p.mes,
                  p.prd);
    return _f(
        "convenio {} has no MLC rows for period {}/{}/{}: it has not been liquidated (liqcnv run)",
        p.convenio, p.ano, p.mes, p.prd);
}

// Stops the report instead of printing a wrong figure: a NaN, an infinity or an amount beyond what
// cents can hold throws, and the last of these names the value.
int64_t to_cents(double v) {
    if (!std::isfinite(v))
        throw std::runtime_error(_("an MLC row holds an amount that is not a number"));
    int64_t cents = 0;
    if (!hundredths(v, &cents))
        throw std::runtime_error(
            _f("an MLC row holds an amount too large to print to the cent: {}", num(v)));
    return cents;
}

char decimal_point() {
    // Colombia writes a point between thousands and a comma before the decimals.
    return language() == Language::Spanish ? ',' : '.';
}

// `scaled` is the number times ten to the power of `decimals`. With two decimals, -123456789
// grouped gives -1,234,567.89 in English and -1.234.567,89 in Spanish; ungrouped it gives
// -1234567.89 in both, the form for files read by programs.
std::string number_text(int64_t scaled, int decimals, bool grouped) {
    const char point = grouped ? decimal_point() : '.';
    const char* thousands = point == ',' ? "." : ",";
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const bool neg = scaled < 0;
    // The magnitude is taken in unsigned arithmetic because the lowest int64_t has no positive
    // counterpart, and negating it directly would overflow.
    const uint64_t a = neg ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string whole = std::to_string(a / unit);
    // Separators go in from the right, so an insertion does not shift the positions still to come:
    // 1234567 takes one at 4 and then one at 1. Stopping above 0 avoids a leading separator.
    if (grouped)
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(static_cast<std::size_t>(i), thousands);
    std::string out = (neg ? "-" : "") + whole;
    // The remainder is padded with zeros to the full number of decimals: 5 cents print as 0.05,
    // not 0.5.
    if (decimals > 0) out += fmt::format("{}{:0{}}", point, a % unit, decimals);
    return out;
}

std::string cents_text(int64_t cents, bool grouped) {
    return number_text(cents, 2, grouped);
}

std::string decimal_text(double v, int decimals) {
    // After the rounding, llround clears what the binary multiplication leaves behind: 0.29 * 100
    // comes to slightly under 29, and a plain cast would give 28.
    return number_text(std::llround(round_decimal(v, -decimals) * std::pow(10.0, decimals)),
                       decimals, true);
}

std::string date_text(Date d) {
    if (d <= 0) return "";
    return language() == Language::Spanish ? date_dmy(d, '/') : to_iso(d);
}

// Takes a time in UTC and shows it in the machine's time zone, to the minute. Text that does not
// start with the six numbers of a timestamp is returned as it came, and whatever follows the
// seconds is not read.
std::string local_minutes_text(const std::string& iso) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6)
        return iso;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // timegm reads the fields as UTC, where mktime would take them as local time and lose the
    // shift made below.
    const std::time_t t = ::timegm(&tm);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return iso;
    // The day comes from the converted time, since the shift can cross midnight: 02:15 UTC on the
    // 31st is 21:15 on the 30th in a zone five hours behind.
    const Date day = make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return fmt::format("{} {:02}:{:02}", date_text(day), local.tm_hour, local.tm_min);
}

std::string timestamp_text(const std::string& iso) {
    // YYYY-MM-DDTHH:MM:SS, then fractions and the zone.
    if (iso.size() < 19 || iso[10] != 'T') return iso;
    const std::string time = iso.substr(11, 8);
    if (language() != Language::Spanish) return iso.substr(0, 10) + " " + time;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + time;
}

std::vector<PeriodRow> read_period_rows(const PeriodRef& p, const RowFilter& f) {
    std::vector<PeriodRow> rows;
    each_period_row(p, f, false, [&](PeriodRow&& r) { rows.push_back(std::move(r)); });
    // Besides saving three statements, this guarantees that the party's code lists below are not
    // empty; an empty one would leave an IN with no opening parenthesis.
    if (rows.empty()) return rows;

    // Names and descriptions in three statements, whatever the number of rows. A party's rows
    // name their codes outright: no index leads to a third party, so each subquery would read
    // the whole period again for a handful of rows.
    std::set<std::string> owners, parties;
    if (!f.party.empty())
        for (const PeriodRow& r : rows) {
            owners.insert(r.empleado);
            parties.insert(r.empleado);
            if (!r.tercero.empty()) parties.insert(r.tercero);
        }
    auto codes = [](Sql& s, const std::set<std::string>& c) {
        const char* sep = " (";
        for (const std::string& k : c) {
            s << sep << lit(k);
            sep = ", ";
        }
        s << ")";
    };
    std::map<std::string, std::string> emp, pro;
    Sql e;
    e << "SELECT * FROM EMP WHERE EMP.EMPLEADO IN";
    if (f.party.empty()) {
        e << " (SELECT MLC.EMPLEADO FROM MLC";
        period_condition(e, p, f);
        e << ")";
    } else {
        codes(e, owners);
    }
    if (db::run(EMP, e) != 0) refused("EMP");
    while (db::next(EMP) == 0) emp[EMP.EMPLEADO.str()] = joined_name(EMP.APELLIDO, EMP.NOMBRE);
    if (db::error() != 0) refused("EMP");

    Sql t;
    // PRO is asked for the employees' codes too, because an employee without a name in EMP may
    // have one there.
    t << "SELECT * FROM PRO WHERE PRO.IDTERCERO IN";
    if (f.party.empty()) {
        t << " (SELECT MLC.EMPLEADO FROM MLC";
        period_condition(t, p, f);
        t << ") OR PRO.IDTERCERO IN (SELECT MLC.IDTERCERO FROM MLC";
        period_condition(t, p, f);
        t << ")";
    } else {
        codes(t, parties);
    }
    if (db::run(PRO, t) != 0) refused("PRO");
    while (db::next(PRO) == 0) pro[PRO.IDTERCERO.str()] = std::string(trim(PRO.NOMBRE.str()));
    if (db::error() != 0) refused("PRO");

    const std::map<std::string, Desc> desc = concept_descriptions(p);
    // An empty name counts as not found, so the search goes on to the next source. The pointer
    // stays good because the maps no longer change.
    auto found = [](const std::map<std::string, std::string>& m, const std::string& k) {
        auto it = m.find(k);
        return it != m.end() && !it->second.empty() ? &it->second : nullptr;
    };
    for (auto& r : rows) {
        // The name is the first found of: the third party's in PRO, the employee's in EMP, the
        // employee's in PRO, and at last the employee's code. A third party without a name of its
        // own therefore shows the employee's.
        const std::string* n = nullptr;
        if (!r.tercero.empty()) n = found(pro, r.tercero);
        if (!n) n = found(emp, r.empleado);
        if (!n) n = found(pro, r.empleado);
        r.nombre = n ? *n : r.empleado;
        auto d = desc.find(r.cptcnv);
        r.descripcion = d != desc.end() ? d->second.text : "";
        // A concept without a CPTV row goes after the others of its owner.
        r.orden = d != desc.end() ? d->second.orden : INT32_MAX;
    }
    // This is the report order that ordered() and read_period_sums build on. The row key comes
    // last so that rows equal in all the rest still have a fixed order, which std::sort alone
    // would not give.
    std::sort(rows.begin(), rows.end(), [](const PeriodRow& a, const PeriodRow& b) {
        return std::tie(a.empleado, a.tercero, a.orden, a.cptcnv, a.key) <
               std::tie(b.empleado, b.tercero, b.orden, b.cptcnv, b.key);
    });
    return rows;
}

// Adds the rows up in one streamed pass and keeps none of them, so memory grows with the owners
// and concepts and not with the rows. Owners and concepts come in the order totals_of gives for
// read_period_rows; the owners' names stay empty.
PeriodSums read_period_sums(const PeriodRef& p, const RowFilter& f) {
    const std::map<std::string, Desc> desc = concept_descriptions(p);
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
    // end() stands for no owner yet. Insertions into a std::map leave its iterators valid, so
    // `last` can be kept from row to row and spares a lookup while the owner repeats.
    std::map<Owner, Sums>::iterator last = owners.end();  // rows of one owner tend to follow
    each_period_row(p, f, true, [&](PeriodRow&& r) {
        auto d = desc.find(r.cptcnv);
        r.orden = d != desc.end() ? d->second.orden : INT32_MAX;
        if (last == owners.end() || last->first.first != r.empleado ||
            last->first.second != r.tercero)
            last = owners.try_emplace({r.empleado, r.tercero}).first;
        last->second.add(r);
        auto [c, added] = concepts.try_emplace(r.cptcnv);
        // A tuple of references for the comparison; assigning it to `first` copies the strings,
        // which must outlive the row.
        auto at = std::tie(r.empleado, r.tercero, r.orden);
        // The statement asks for no order, so the first place of a concept is found by keeping the
        // least one seen.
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
    // Pointers are sorted instead of the sums themselves; they stay valid because `concepts` is
    // not changed any more.
    std::vector<std::pair<const std::string*, const Concept*>> order;
    for (const auto& [code, c] : concepts) order.push_back({&code, &c});
    // The code breaks the tie between concepts that share their first owner and their order, as it
    // does in read_period_rows.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->first, *a.first) < std::tie(b.second->first, *b.first);
    });
    for (const auto& [code, c] : order) {
        auto d = desc.find(*code);
        t.concepts.push_back({*code, d != desc.end() ? d->second.text : "", c->sums});
    }
    out.liquidated = written.text();
    return out;
}

// Reads the period twice: once for its sums, which give the list of owners and the number of
// pages, and once for the rows of this page's owners. per_page must be at least 1, since it
// divides. Returns false for a page that does not exist.
bool read_report_page(const PeriodHeading& h, const std::string& cptcnv, std::size_t number,
                      std::size_t per_page, By by, PeriodReport* out) {
    PeriodSums sums = read_period_sums(h.ref, {{}, "", cptcnv});
    Totals& t = sums.totals;
    ReportPage page;
    page.number = number;
    page.per_page = per_page;
    page.owners = t.owners.size();
    // Rounds up: 41 owners at 20 a page give 60 / 20 = 3 pages. With no owners there are 0 pages,
    // so any number asked for is out of range.
    page.pages = (page.owners + per_page - 1) / per_page;
    if (number < 1 || number > page.pages) {
        // The heading, the totals and the page counts are still handed over, so the caller can
        // tell how many pages there are.
        out->heading = h;
        out->totals = std::move(t);
        out->page = page;
        return false;
    }
    // Page 3 of 41 owners at 20 a page runs from index 40 up to 41, a single owner.
    const std::size_t first = (number - 1) * per_page,
                      end = std::min(first + per_page, t.owners.size());
    std::set<std::pair<std::string, std::string>> mine;
    RowFilter f{{}, "", cptcnv};
    // The range holds at least one owner here, so the filter does not end up empty, which would
    // select the whole period.
    for (std::size_t i = first; i < end; ++i) {
        const OwnerSums& o = t.owners[i];
        // Owners come sorted by employee, so comparing with the last code added is enough to list
        // each code once.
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

// Cuts between code points, never inside one, so the result remains readable UTF-8 if the text
// was.
std::string cut_to_width(std::string_view s, std::size_t width) {
    if (display_width(s) <= width) return std::string(s);
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = next_code_point(s, i);
        std::size_t w = static_cast<std::size_t>(cell_width(cp));
        // One column is held back for the ellipsis: "Rodríguez" cut to 6 becomes "Rodrí…". A wide
        // character that does not fit ends the text one column short, while a combining mark takes
        // no room and stays with its letter.
        if (used + w + 1 > width) break;
        out.append(s.substr(i, len));
        used += w;
        i += len;
    }
    return out + "…";
}

// Counts columns where size() counts bytes: "Peña" has 5 bytes and 4 columns, and padding by bytes
// would push the columns out of line.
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
    // Missing cells become empty and extra ones are dropped, because str() reads one cell per
    // column from each row without checking.
    cells.resize(cols_.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A line break or a tab stored in a name would break the line of the table.
        for (char& c : cells[i])
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        // A maximum of 0 means no limit. The cut comes after the control characters are replaced,
        // so it measures the text as printed.
        if (cols_[i].max) cells[i] = cut_to_width(cells[i], cols_[i].max);
    }
    rows_.push_back(std::move(cells));
}

// Two passes: the widths must be known from the titles and all rows before the first line can be
// padded.
std::string TextTable::str() const {
    std::vector<std::size_t> width(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        width[i] = display_width(cols_[i].title);
        for (const auto& r : rows_) width[i] = std::max(width[i], display_width(r[i]));
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The subtraction cannot go below zero: the width is the largest among the title and
            // the cells of the column, and the rules are made exactly that wide.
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
    // The plural form needs an unsigned count, so a negative number is chosen by its magnitude and
    // shown with its sign: "-1 row".
    return _nf("{} row", "{} rows", static_cast<unsigned long>(n < 0 ? -n : n), n);
}

std::string sums_text(const Sums& s) {
    return _f("{}, {} hours, value {}", rows_text(s.rows), cents_text(s.horas, true),
              cents_text(s.valor, true));
}

void complain(const std::string& text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands. Standard error keeps messages out of a report sent to standard output.
    std::fprintf(stderr, "liqcnv: %s\n", text.c_str());
}

void make_report(const PeriodHeading& h, std::vector<PeriodRow> rows, By by, PeriodReport* out) {
    // Built apart and moved to *out at the end, so a database error on the way leaves the caller's
    // report as it was.
    PeriodReport rep;
    rep.heading = h;
    rep.by = by;
    // The client's name: its PRO row, under the identifier as stored or without the check digit
    // after its dash ("900123456-7"), as third parties are often recorded.
    std::vector<std::string> ids{h.client};
    // A dash in first place has nothing before it to search for, hence the test for a position
    // above 0.
    if (auto dash = h.client.rfind('-'); dash != std::string::npos && dash > 0)
        ids.push_back(h.client.substr(0, dash));
    for (const std::string& id : ids) {
        // The first identifier that yields a name wins. A PRO row with an empty name does not
        // count, so the shorter identifier is still tried.
        if (id.empty() || !rep.client_name.empty()) continue;
        PRO.clear();
        PRO.IDTERCERO = id;
        if (db::fetch(PRO) == 0)
            rep.client_name = std::string(trim(PRO.NOMBRE.str()));
        else if (db::error_code() != "35")
            refused("PRO");
    }
    // The rows are put in order before they are added up: totals_of lists groups as it meets them,
    // and table() takes them by that position.
    rep.rows = ordered(std::move(rows), by);
    rep.totals = totals_of(rep.rows);
    rep.liquidated = liquidated_text(rep.rows);
    *out = std::move(rep);
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Turns any failure into one line on standard error and false, and sets *out only on success.
// read_heading is given no `why`, so it has already told the operator when it returns false.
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

// Returns the exit status: 0 when all outputs are done, 1 at the first that fails. The outputs
// after that one are not tried, and those before it stay written.
int write_report(const PeriodReport& r, const std::vector<ReportOutput>& outputs) {
    const PeriodComparison* c = r.comparison;
    auto text_of = [&](Format f) {
        // The page is tested before the comparison because html_report takes the whole report,
        // comparison included; the other text formats have a separate writer for each case.
        if (f == Format::Html) return html_report(r);
        if (c)
            return f == Format::Csv    ? comparison_csv(*c, r.flagged_only)
                   : f == Format::Json ? comparison_json(*c, r.flagged_only)
                                       : comparison_table(*c, r.flagged_only);
        return f == Format::Csv ? csv(r) : f == Format::Json ? report_json(r) : table(r);
    };
    bool printed = false, said = false;
    for (const auto& o : outputs) {
        try {
            if (o.format == Format::Xlsx) {
                replace_file(o.file, [&](const std::string& tmp) { write_xlsx(r, tmp); });
            } else {
                // The whole text is composed before anything is written, so a failure while
                // composing prints no half report.
                const std::string text = text_of(o.format);
                if (o.file.empty()) {
                    std::fwrite(text.data(), 1, text.size(), stdout);
                    // Flushed now so that a later complaint on standard error does not overtake
                    // the report.
                    std::fflush(stdout);
                    printed = true;
                    continue;
                }
                replace_file(o.file, [&](const std::string& tmp) { write_text(tmp, text); });
            }
            // Standard output is free: say what the file holds.
            const PeriodRef& p = r.heading.ref;
            const Sums& all = c ? c->now : r.totals.all;
            std::string what = _f("convenio {} period {}/{}/{}", p.convenio, p.ano, p.mes, p.prd);
            if (c) {
                const PeriodRef& b = c->compared_to.ref;
                what = _f("convenio {} period {}/{}/{} against {}/{}/{}", p.convenio, p.ano, p.mes,
                          p.prd, b.ano, b.mes, b.prd);
            }
            what += _f(", {}, value {}", rows_text(all.rows), cents_text(all.valor, true));
            if (c)
                what += _nf(", {} key flagged", ", {} keys flagged",
                            static_cast<unsigned long>(c->flagged), c->flagged);
            // A blank line, once, between a report printed on standard output and the first
            // message about a file.
            if (printed && !said) std::printf("\n");
            said = true;
            print(o.format == Format::Xlsx   ? _f("Workbook {}: {}\n", o.file, what)
                  : o.format == Format::Html ? _f("Page {}: {}\n", o.file, what)
                                             : _f("Report {}: {}\n", o.file, what));
            std::fflush(stdout);
        } catch (const std::exception& e) {
            complain(db::redact(e.what()));
            return 1;
        }
    }
    return 0;
}

int command_report(const PeriodRef& p, By by, const std::vector<ReportOutput>& outputs) {
    PeriodReport r;
    if (!read_report(p, by, &r)) return 1;
    return write_report(r, outputs);
}

}  // namespace liqcnv::cli

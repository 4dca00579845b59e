// `liqcnv report`: the period's MLC rows for an operator, as an aligned table, RFC 4180 CSV or
// one JSON document, with totals per concept, per employee and for the period; the page and the
// workbook (report_html.cpp, report_xlsx.cpp) render the same reading.
#include "forms/report_format.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "forms/compare_format.hpp"
#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/output_file.hpp"
#include "forms/report_html.hpp"
#include "forms/report_xlsx.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"
#include "review/compare.hpp"

namespace liqcnv::cli {

namespace {

// Builds the detail in one pass over rep.rows. It relies on the rows of a group being adjacent and
// on the groups coming in the order of t.owners (by employee) or t.concepts (by concept), since
// totals are taken by position and not looked up by key.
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
    // The grouping key and its text come first in either layout; hours, value and base stay last,
    // so the amounts below are appended the same way for both.
    TextTable detail(
        by_owner
            ? std::vector<Column>{employee, name, concept_col, description, hours, value, base}
            : std::vector<Column>{concept_col, description, employee, name, hours, value, base});
    // An employee's own rows and those recorded for a third party under the same code are separate
    // groups, so both fields are compared, as t.owners has one entry for each pair.
    auto same_group = [&](const PeriodRow& a, const PeriodRow& b) {
        return by_owner ? a.empleado == b.empleado && a.tercero == b.tercero : a.cptcnv == b.cptcnv;
    };
    // One line per row plus one total line per group.
    detail.reserve(rows.size() + (by_owner ? t.owners.size() : t.concepts.size()));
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
        // The last row is tested first, so rows[i + 1] is read only when it exists. With keys A,
        // A, B a total follows the second and the third row, taken from entries 0 and 1.
        if (i + 1 == rows.size() || !same_group(r, rows[i + 1])) {
            const Sums& g = by_owner ? t.owners[group].sums : t.concepts[group].sums;
            detail.row({"", "", _("Total"), rows_text(g.rows), money(g.horas), money(g.valor), ""});
            // Must advance exactly once per group, or every later total would be that of another
            // owner or concept.
            ++group;
        }
    }
    detail.append_to(out);
    // The detail already carries the totals of its own grouping, so the second table sums by the
    // other key.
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

// Rows and totals share one set of eleven columns, and the first cell, "line", tells them apart.
// Whoever adds up a column must pick one kind of line, or the same amounts are counted again in
// the totals. Amounts are written ungrouped, so they read the same in either language.
std::string csv(const PeriodReport& rep) {
    const Totals& t = rep.totals;
    const std::vector<PeriodRow>& rows = rep.rows;
    const By by = rep.by;
    std::string out =
        csv_line({"line", "employee", "third_party", "name", "concept", "payroll_concept",
                  "description", "rows", "hours", "value", "base"});
    // Fills the same eleven columns as the header, with blanks where a total has no value; a
    // column added to the header needs a cell here, in concept_total, in the rows and in the grand
    // total.
    auto owner_total = [&](const OwnerSums& o) {
        return csv_line({"employee_total", o.empleado, o.tercero, o.nombre, "", "", "",
                         csv_number(std::to_string(o.sums.rows)),
                         csv_number(cents_text(o.sums.horas)), csv_number(cents_text(o.sums.valor)),
                         ""});
    };
    auto concept_total = [&](const ConceptSums& c) {
        return csv_line({"concept_total", "", "", "", c.cptcnv, "", c.descripcion,
                         csv_number(std::to_string(c.sums.rows)),
                         csv_number(cents_text(c.sums.horas)), csv_number(cents_text(c.sums.valor)),
                         ""});
    };
    // Each row counts as 1 in the "rows" column, so that column adds up in the detail as it does
    // in the totals.
    for (const auto& r : rows)
        out += csv_line({"row", r.empleado, r.tercero, r.nombre, r.cptcnv, r.concepto,
                         r.descripcion, csv_number("1"), csv_number(cents_text(r.horas)),
                         csv_number(cents_text(r.valor)), csv_number(cents_text(r.base))});
    // Totals of the grouping first, then those of the other key.
    if (by == By::Employee) {
        for (const auto& o : t.owners) out += owner_total(o);
        for (const auto& c : t.concepts) out += concept_total(c);
    } else {
        for (const auto& c : t.concepts) out += concept_total(c);
        for (const auto& o : t.owners) out += owner_total(o);
    }
    out += csv_line({"grand_total", "", "", "", "", "", "", csv_number(std::to_string(t.all.rows)),
                     csv_number(cents_text(t.all.horas)), csv_number(cents_text(t.all.valor)), ""});
    return out;
}

}  // namespace

// Keys appear in the order they are added, because the document is an ordered_json. It stores its
// members in a vector, so adding a key can move the earlier ones: a reference such as out_rows or
// owners is used up before the next key is added to doc.
std::string report_json(const PeriodReport& rep) {
    using J = nlohmann::ordered_json;
    const PeriodHeading& h = rep.heading;
    const Totals& t = rep.totals;
    const std::vector<PeriodRow>& rows = rep.rows;
    // Adds to the object it is given, so an owner's or a concept's sums follow its identifying
    // keys, while the grand total, which starts as null, becomes an object with these three alone.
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
    if (const auto& pg = rep.page)
        doc["page"] = {{"number", pg->number},
                       {"pages", pg->pages},
                       {"per_page", pg->per_page},
                       {"owners", pg->owners}};
    return json_document(doc);
}

std::string owner_label(const std::string& empleado, const std::string& tercero) {
    return tercero.empty() ? empleado : empleado + " / " + tercero;
}

// The plural form is chosen by the magnitude, since the catalog's rule takes an unsigned count;
// the text shows `n` itself with its sign.
std::string rows_text(int64_t n) {
    return _nf("{} row", "{} rows", static_cast<unsigned long>(n < 0 ? -n : n), n);
}

std::string sums_text(const Sums& s) {
    return _f("{}, {} hours, value {}", rows_text(s.rows), cents_text(s.horas, true),
              cents_text(s.valor, true));
}

std::string period_line(const std::string& label, const PeriodHeading& h) {
    std::string line = fmt::format("{} {}/{}/{}", label, h.ref.ano, h.ref.mes, h.ref.prd);
    if (h.has_period) line += fmt::format("  {} - {}", date_text(h.f_ini), date_text(h.f_fin));
    return line;
}

std::string written_text(const WrittenWhen& w) {
    // first() and last() are asked for only once any() has said there is a time to tell.
    if (!w.any()) return "";
    auto at = [](const std::pair<Date, int64_t>& a) {
        // The second number counts hundredths of a second since midnight: 6774000 / 360000 is hour
        // 18, and 6774000 / 6000 is minute 1129 of the day, which % 60 makes 49, so "18:49".
        return fmt::format("{} {:02}:{:02}", date_text(a.first), a.second / 360000,
                           a.second / 6000 % 60);
    };
    // Only the days are compared: rows written at 08:00 and 18:49 of one day show the first time
    // alone.
    return w.first().first == w.last().first ? at(w.first())
                                             : _f("from {} to {}", at(w.first()), at(w.last()));
}

std::string liquidated_text(const std::vector<PeriodRow>& rows) {
    return written_text(written_when(rows));
}

// Takes the outputs in order and stops at the first failure, so the later ones are not tried. A
// comparison, when there is one, changes both what the text forms render and the sums told in the
// messages.
int write_report(const PeriodReport& r, const std::vector<ReportOutput>& outputs) {
    const PeriodComparison* c = r.comparison;
    // HTML is settled first because html_report handles a comparison itself. The other text forms
    // have separate renderers for a comparison, and those alone are passed flagged_only here. Xlsx
    // must not get here: it would fall through to a table.
    auto text_of = [&](Format f) {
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
                // The workbook's writer takes a file name and not a text, so it fills the
                // temporary directly.
                replace_file(o.file, [&](const std::string& tmp) { write_xlsx(r, tmp); });
            } else {
                // Rendered before any file is touched, so an error in the rendering leaves no
                // temporary behind.
                const std::string text = text_of(o.format);
                if (o.file.empty()) {
                    std::fwrite(text.data(), 1, text.size(), stdout);
                    std::fflush(stdout);
                    printed = true;
                    // A report sent to standard output gets no message about itself.
                    continue;
                }
                replace_file(o.file, [&](const std::string& tmp) { write_text(tmp, text); });
            }
            // Standard output is free: say what the file holds.
            const PeriodRef& p = r.heading.ref;
            // With a comparison the figures told are those of its current side, not r.totals.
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
            // One blank line parts a report already printed from the messages after it. `said`
            // keeps it to the first: for stdout, then a workbook, then a page, only the workbook's
            // message is preceded by it.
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

}  // namespace liqcnv::cli

// The report's workbook. Each sheet is one table written by the same routine from its columns
// and a function giving its cells row by row; amounts go in as numbers of the cent (the double
// nearest it, as the JSON form gives them) under a thousands format with two decimals.
#include "forms/report_xlsx.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "forms/compare_format.hpp"
#include "forms/numbers.hpp"
#include "forms/text_table.hpp"
#include "forms/xlsx.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "program/language.hpp"
#include "review/compare.hpp"

namespace liqcnv::cli {

namespace {

enum class Kind { Text, Amount, Count, Percent };

struct XColumn {
    // The title in the language of the command (the sheets keep the names other programs read).
    XColumn(const char* t, Kind k = Kind::Text, std::optional<int64_t> sum = {})
        : title(tr(t)), kind(k), total(sum) {}
    std::string title;
    Kind kind;
    std::optional<int64_t> total;  // the report's sum of the column, for the total line
};

struct Cell {
    std::string text;
    int64_t number = 0;  // hundredths for an amount or a percentage, a count
    bool blank = false;  // a number left out (a percentage of nothing, an amount of no rows)
};

struct Table {
    const char* sheet;
    std::vector<XColumn> columns;
    std::size_t rows;
    std::function<void(std::size_t, std::vector<Cell>&)> cells;  // fills row i's cells
};

struct Formats {
    lxw_format *head, *amount, *count, *percent, *total_text, *total_amount, *total_count;
};

std::string column_name(std::size_t c) {
    std::string s;
    for (std::size_t n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), 'A' + (n - 1) % 26);
    return s;
}

void write_table(lxw_workbook* wb, const Formats& f, const Table& t, const std::string& title) {
    // A sheet holds 1,048,576 rows: the header, the table, a blank line and the totals.
    if (t.rows + 3 > LXW_ROW_MAX)
        throw std::runtime_error(_f("sheet \"{}\" would need {} rows; a sheet holds {}", t.sheet,
                                    t.rows + 3, LXW_ROW_MAX));
    lxw_worksheet* ws = workbook_add_worksheet(wb, t.sheet);
    if (!ws) throw std::runtime_error(_f("cannot add the sheet \"{}\"", t.sheet));
    const std::size_t ncol = t.columns.size();
    const auto last_col = static_cast<lxw_col_t>(ncol - 1);

    // The layout before any cell: in constant-memory mode a range that starts above the row
    // being written is refused.
    worksheet_freeze_panes(ws, 1, 0);
    check(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(t.rows), last_col), t.sheet);
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);  // A4
    worksheet_fit_to_pages(ws, 1, 0);
    check(worksheet_repeat_rows(ws, 0, 0), t.sheet);
    // The printed page's header: the title ("&" starts a code there, "&&" is one), cut to
    // what a header holds, and the page number.
    std::string head = "&L";
    for (char ch : cut_to_width(title, 80))
        head += ch == '&' ? std::string("&&") : std::string(1, ch);
    head += "&R&P / &N";
    if (head.size() > LXW_HEADER_FOOTER_MAX) head = "&R&P / &N";
    check(worksheet_set_header(ws, head.c_str()), t.sheet);

    // The widths first: a pass over the cells, which are cheap to make again.
    std::vector<std::size_t> chars(ncol);
    std::vector<Cell> cells(ncol);
    for (std::size_t c = 0; c < ncol; ++c) chars[c] = display_width(t.columns[c].title);
    auto measure = [&](const XColumn& col, const Cell& cell) {
        switch (col.kind) {
            case Kind::Text:
                return display_width(cell.text);
            case Kind::Amount:
                return cents_text(cell.number, true).size();
            case Kind::Count:
                return std::to_string(cell.number).size() + 1;
            case Kind::Percent:
                return cents_text(cell.number).size() + 2;
        }
        return std::size_t{0};
    };
    for (std::size_t i = 0; i < t.rows; ++i) {
        t.cells(i, cells);
        for (std::size_t c = 0; c < ncol; ++c)
            chars[c] = std::max(chars[c], measure(t.columns[c], cells[c]));
    }
    for (std::size_t c = 0; c < ncol; ++c) {
        if (t.columns[c].total) {
            Cell total{"", *t.columns[c].total};
            chars[c] = std::max(chars[c], measure(t.columns[c], total));
        }
        const auto col = static_cast<lxw_col_t>(c);
        check(worksheet_set_column(ws, col, col, width_of(chars[c]), nullptr), t.sheet);
    }

    for (std::size_t c = 0; c < ncol; ++c)
        check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), t.columns[c].title.c_str(),
                                     f.head),
              t.sheet);
    for (std::size_t i = 0; i < t.rows; ++i) {
        t.cells(i, cells);
        const auto row = static_cast<lxw_row_t>(i + 1);
        for (std::size_t c = 0; c < ncol; ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const Cell& cell = cells[c];
            if (cell.blank) continue;
            switch (t.columns[c].kind) {
                case Kind::Text:
                    // An empty cell stays empty, so a filter on blanks finds it.
                    if (!cell.text.empty())
                        check(worksheet_write_string(ws, row, col, clean_text(cell.text).c_str(),
                                                     nullptr),
                              t.sheet);
                    break;
                case Kind::Amount:
                    check(worksheet_write_number(
                              ws, row, col, static_cast<double>(cell.number) / 100.0, f.amount),
                          t.sheet);
                    break;
                case Kind::Count:
                    check(worksheet_write_number(ws, row, col, static_cast<double>(cell.number),
                                                 f.count),
                          t.sheet);
                    break;
                case Kind::Percent:
                    // A percentage as a spreadsheet holds one: 12.5 % is 0.125.
                    check(worksheet_write_number(
                              ws, row, col, static_cast<double>(cell.number) / 10000.0, f.percent),
                          t.sheet);
                    break;
            }
        }
    }
    // The total line after a blank one, outside the filter's range; SUBTOTAL sums the rows a
    // filter shows, all of them (the cached value) until one is set.
    const auto total_row = static_cast<lxw_row_t>(t.rows + 2);
    check(worksheet_write_string(ws, total_row, 0, _("Total"), f.total_text), t.sheet);
    for (std::size_t c = 1; c < ncol; ++c) {
        const XColumn& col = t.columns[c];
        if (!col.total) continue;
        const std::string name = column_name(c);
        const std::string formula =
            fmt::format("=SUBTOTAL(9,{0}2:{0}{1})", name, std::max<std::size_t>(t.rows + 1, 2));
        const bool amount = col.kind == Kind::Amount;
        const double cached =
            amount ? static_cast<double>(*col.total) / 100.0 : static_cast<double>(*col.total);
        check(worksheet_write_formula_num(ws, total_row, static_cast<lxw_col_t>(c), formula.c_str(),
                                          amount ? f.total_amount : f.total_count, cached),
              t.sheet);
    }
}

}  // namespace

void write_xlsx(const PeriodReport& r, const std::string& path) {
    const PeriodRef& p = r.heading.ref;
    const Totals& t = r.totals;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) throw std::runtime_error(_("cannot create the workbook"));
    try {
        const std::string title = clean_text(_f("Convenio {} {} - period {}/{}/{}", p.convenio,
                                                r.heading.descripcion, p.ano, p.mes, p.prd));
        const std::string subject = clean_text(
            r.client_name.empty() ? r.heading.client : r.heading.client + " " + r.client_name);
        const std::string comments = "liqcnv " + std::string(program_version());
        lxw_doc_properties props{};
        props.title = const_cast<char*>(title.c_str());
        props.subject = const_cast<char*>(subject.c_str());
        props.comments = const_cast<char*>(comments.c_str());
        check(workbook_set_properties(wb, &props), "properties");

        Formats f{};
        f.head = workbook_add_format(wb);
        format_set_bold(f.head);
        format_set_bottom(f.head, LXW_BORDER_THIN);
        format_set_bg_color(f.head, 0xEEF2F6);
        f.amount = workbook_add_format(wb);
        // The language's number format: Excel and LibreOffice show the separators of the locale
        // the format names ([$-240A]: Spanish of Colombia), the stored numbers stay numbers.
        const std::string locale = language() == Language::Spanish ? "[$-240A]" : "";
        const std::string amount = locale + "#,##0.00", count = locale + "#,##0",
                          percent = locale + "0.00%";
        format_set_num_format(f.amount, amount.c_str());
        f.count = workbook_add_format(wb);
        format_set_num_format(f.count, count.c_str());
        f.percent = workbook_add_format(wb);
        format_set_num_format(f.percent, percent.c_str());
        f.total_text = workbook_add_format(wb);
        format_set_bold(f.total_text);
        format_set_top(f.total_text, LXW_BORDER_THIN);
        f.total_amount = workbook_add_format(wb);
        format_set_bold(f.total_amount);
        format_set_top(f.total_amount, LXW_BORDER_THIN);
        format_set_num_format(f.total_amount, amount.c_str());
        f.total_count = workbook_add_format(wb);
        format_set_bold(f.total_count);
        format_set_top(f.total_count, LXW_BORDER_THIN);
        format_set_num_format(f.total_count, count.c_str());

        const std::vector<PeriodRow>& rows = r.rows;
        write_table(wb, f,
                    {"Rows",
                     {{N_("Key")},
                      {N_("Employee")},
                      {N_("Name")},
                      {N_("Concept")},
                      {N_("Description")},
                      {N_("Hours"), Kind::Amount, t.all.horas},
                      {N_("Value"), Kind::Amount, t.all.valor},
                      {N_("Base"), Kind::Amount},
                      {N_("Third party")}},
                     rows.size(),
                     [&](std::size_t i, std::vector<Cell>& c) {
                         const PeriodRow& x = rows[i];
                         c[0].text = x.key;
                         c[1].text = x.empleado;
                         c[2].text = x.nombre;
                         c[3].text = x.cptcnv;
                         c[4].text = x.descripcion;
                         c[5].number = x.horas;
                         c[6].number = x.valor;
                         c[7].number = x.base;
                         c[8].text = x.tercero;
                     }},
                    title);
        write_table(wb, f,
                    {"By employee",
                     {{N_("Employee")},
                      {N_("Third party")},
                      {N_("Name")},
                      {N_("Rows"), Kind::Count, t.all.rows},
                      {N_("Hours"), Kind::Amount, t.all.horas},
                      {N_("Value"), Kind::Amount, t.all.valor}},
                     t.owners.size(),
                     [&](std::size_t i, std::vector<Cell>& c) {
                         const OwnerSums& o = t.owners[i];
                         c[0].text = o.empleado;
                         c[1].text = o.tercero;
                         c[2].text = o.nombre;
                         c[3].number = o.sums.rows;
                         c[4].number = o.sums.horas;
                         c[5].number = o.sums.valor;
                     }},
                    title);
        write_table(wb, f,
                    {"By concept",
                     {{N_("Concept")},
                      {N_("Description")},
                      {N_("Rows"), Kind::Count, t.all.rows},
                      {N_("Hours"), Kind::Amount, t.all.horas},
                      {N_("Value"), Kind::Amount, t.all.valor}},
                     t.concepts.size(),
                     [&](std::size_t i, std::vector<Cell>& c) {
                         const ConceptSums& x = t.concepts[i];
                         c[0].text = x.cptcnv;
                         c[1].text = x.descripcion;
                         c[2].number = x.sums.rows;
                         c[3].number = x.sums.horas;
                         c[4].number = x.sums.valor;
                     }},
                    title);
        if (const PeriodComparison* cmp = r.comparison) {
            // Every key of both periods: a filter on "Flagged" leaves the keys to review.
            const Sums &b = cmp->before, &n = cmp->now;
            write_table(
                wb, f,
                {"Comparison",
                 {{N_("Employee")},
                  {N_("Third party")},
                  {N_("Name")},
                  {N_("Concept")},
                  {N_("Description")},
                  {N_("Status")},
                  {N_("Flagged")},
                  {N_("Hours before"), Kind::Amount, b.horas},
                  {N_("Hours now"), Kind::Amount, n.horas},
                  {N_("Value before"), Kind::Amount, b.valor},
                  {N_("Value now"), Kind::Amount, n.valor},
                  {N_("Difference"), Kind::Amount, n.valor - b.valor},
                  {N_("Change"), Kind::Percent}},
                 cmp->keys.size(),
                 [&](std::size_t i, std::vector<Cell>& c) {
                     const KeyReview& k = cmp->keys[i];
                     const KeyDifference& d = k.d;
                     c[0].text = d.empleado;
                     c[1].text = d.tercero;
                     c[2].text = d.nombre;
                     c[3].text = d.cptcnv;
                     c[4].text = d.descripcion;
                     c[5].text = _(status_name(k.status));
                     c[6].text = k.flagged ? _("yes") : "";
                     // A key of one period only has no figures in the other.
                     const bool before = k.status != KeyStatus::New,
                                now = k.status != KeyStatus::Gone;
                     c[7] = {"", d.before.horas, !before};
                     c[8] = {"", d.now.horas, !now};
                     c[9] = {"", d.before.valor, !before};
                     c[10] = {"", d.now.valor, !now};
                     c[11].number = d.now.valor - d.before.valor;
                     c[12] = {"", k.percent ? std::llround(*k.percent * 100) : 0, !k.percent};
                 }},
                title);
        }
    } catch (...) {
        workbook_close(wb);  // frees it; the caller removes the file
        throw;
    }
    check(workbook_close(wb), "workbook");
}

void check(lxw_error e, const std::string& what) {
    if (e != LXW_NO_ERROR) throw std::runtime_error(fmt::format("{}: {}", what, lxw_strerror(e)));
}

double width_of(std::size_t chars) {
    return std::clamp(static_cast<double>(chars) + 2.0, 6.0, 60.0);
}

}  // namespace liqcnv::cli

// The report's HTML page and its pieces. Tables are plain HTML styled by one sheet (numbers
// right-aligned by column, so no cell carries a class); the chart is inline SVG. End tags that
// HTML leaves optional (</td>, </tr>) are left out: a period of 10,000 employees stays a page
// of a few megabytes.
#include "forms/report_html.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

#include "forms/compare_format.hpp"
#include "forms/numbers.hpp"
#include "forms/report_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/decimal.hpp"
#include "platform/messages.hpp"
#include "program/language.hpp"
#include "review/compare.hpp"

namespace liqcnv::cli {

namespace html {

// Makes plain text fit for both element content and quoted attributes, which is why both kinds of
// quote are replaced. Cleaning comes first, so what is escaped is what is shown. Each value must
// pass through once only: "A&B" becomes "A&amp;B", and a second pass would turn that into
// "A&amp;amp;B". Functions here that take markup expect it to have been done already.
std::string text(std::string_view s) {
    const std::string clean = clean_text(s);
    std::string out;
    out.reserve(clean.size());
    for (char c : clean) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string money(int64_t cents) {
    return cents_text(cents, true);
}

// Columns are styled by position, so the sheet and the tables must change together. In .detail the
// amounts start at column 5 and in .sums at column 3, whichever grouping is shown; in .review they
// start at column 6, after the status. Moving or adding a column means adjusting the nth-child
// rules here, as the cells carry no class of their own.
std::string_view style() {
    return R"(:root{--ink:#1d2733;--mute:#5b6675;--rule:#d5dbe3;--band:#eef2f6;--accent:#2f6690}
*{box-sizing:border-box}
body{font:14px/1.4 system-ui,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",Arial,sans-serif;
 color:var(--ink);margin:24px auto;max-width:1280px;padding:0 16px}
h1{font-size:22px;margin:0}
h1 span{font-weight:normal;color:var(--mute)}
h2{font-size:16px;margin:28px 0 8px;padding-bottom:2px;border-bottom:2px solid var(--accent)}
.head dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:10px 0 0}
.head dt{color:var(--mute)}
.head dd{margin:0}
.totals{display:flex;flex-wrap:wrap;gap:12px;margin-top:18px}
.totals div{border:1px solid var(--rule);border-radius:6px;padding:8px 14px;min-width:150px}
.totals span{display:block;color:var(--mute);font-size:12px;text-transform:uppercase;
 letter-spacing:.04em}
.totals b{font-size:20px;font-variant-numeric:tabular-nums}
.totals small{display:block;color:var(--mute)}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:2px 8px;text-align:left;vertical-align:top}
thead th{background:var(--band);border-bottom:1px solid var(--ink);position:sticky;top:0}
.detail tbody{border-top:1px solid var(--rule)}
.detail td:nth-child(n+5),.detail th:nth-child(n+5),.sums td:nth-child(n+3),
.sums th:nth-child(n+3){text-align:right;white-space:nowrap}
tr.sub td{font-weight:600;color:var(--mute)}
tr.tp td{font-style:italic}
tr.flag td{background:#fff1d0}
tr.flag td:first-child{box-shadow:inset 4px 0 #e0912f}
.review td:nth-child(n+6),.review th:nth-child(n+6){text-align:right;white-space:nowrap}
.review tr.new td:nth-child(5){color:#1d6b3a;font-weight:600}
.review tr.gone td:nth-child(5){color:#b5473a;font-weight:600}
.rule{color:var(--mute);margin:0 0 8px}
tfoot td{font-weight:700;border-top:2px solid var(--ink)}
.chart svg{display:block;width:100%;max-width:960px;height:auto}
.chart text{font-size:12px;fill:var(--ink)}
.chart .v{font-variant-numeric:tabular-nums}
.chart .s0{fill:#3b6ea5}
.chart .s1{fill:#e0912f}
.chart .bar.neg{fill:#b5473a}
.chart .zero{stroke:var(--ink);stroke-width:1}
a{color:var(--accent)}
nav.trail{font-size:13px;color:var(--mute);margin:0 0 12px}
nav.actions{display:flex;flex-wrap:wrap;gap:6px 18px;margin:12px 0 0;font-size:13px}
nav.pager{display:flex;flex-wrap:wrap;gap:4px 12px;align-items:baseline;margin:12px 0;
 font-size:13px}
nav.pager span{color:var(--mute)}
footer{margin:32px 0 0;padding-top:6px;border-top:1px solid var(--rule);color:var(--mute);
 font-size:12px}
.message{font-size:16px}
table.sortable thead th{cursor:pointer}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
.list td:nth-child(4),.list th:nth-child(4),.status td:nth-child(n+7),
.status th:nth-child(n+7),.history td:nth-child(1),.history td:nth-child(n+10),
.history th:nth-child(n+10),.rows td:nth-child(n+5),.rows th:nth-child(n+5){text-align:right;
 white-space:nowrap}
.status td:nth-child(9),.status th:nth-child(9),.status td:nth-child(10),
.history td:nth-child(14),.history th:nth-child(14){text-align:left;white-space:normal}
.st{display:inline-block;padding:0 8px;border-radius:9px;font-size:12px;font-weight:600;
 background:var(--band)}
.st.liquidated{background:#d8efde;color:#1d6b3a}
.st.failed{background:#f8d7d2;color:#8f2d21}
.st.never{background:#e3e6eb;color:#4a5462}
.st.stopped{background:#fbe6c5;color:#7a4b00}
.st.running{background:#d6e6f5;color:#1f4e79}
.st.interrupted{background:#eadcf3;color:#5b2a7a}
.st.invoiced{background:#cfe9e6;color:#125c54}
.st.changed_after_invoicing{background:#8f2d21;color:#fff}
tr.failed td{background:#fdf1ef}
tr.never td{background:#f5f6f8}
tr.changed_after_invoicing td{background:#fdf1ef}
.states div.failed{border-color:#d98c82;background:#fdf1ef}
.states div.never{border-color:#b9c0ca;background:#f5f6f8}
.states div.changed_after_invoicing{border-color:#8f2d21;background:#fdf1ef}
.invoice{margin:8px 0 14px;padding:8px 12px;border-left:4px solid #125c54;background:#eef7f6}
.invoice.changed{border-left-color:#8f2d21;background:#fdf1ef}
.states div.liquidated{border-color:#9fceaa}
article.row{border:1px solid var(--rule);border-radius:6px;padding:6px 16px 10px;margin:16px 0}
article.row:target,article.row:has(span:target){box-shadow:0 0 0 3px #e0912f}
article.row h2{border:0;margin:8px 0 4px}
article.row h2 span,h2.lead span{font-weight:normal;color:var(--mute)}
article.row h3{font-size:14px;margin:12px 0 4px}
dl.written{display:grid;grid-template-columns:repeat(4,max-content minmax(0,1fr));
 gap:2px 12px;margin:6px 0}
dl.written dt{color:var(--mute)}
dl.written dd{margin:0;font-weight:600;font-variant-numeric:tabular-nums}
table.params,table.sources{width:auto}
table.sources{font-size:12px;margin:4px 0 6px}
table.sources td:nth-child(4),table.sources td:nth-child(5){text-align:right}
ol.steps{margin:4px 0;padding-left:24px}
ol.steps li{margin:6px 0}
ol.steps .in,ol.steps .out{font-size:13px}
ol.steps .out{color:var(--accent)}
.fig{white-space:nowrap;margin-right:6px}
.fig i{font-style:normal;color:var(--mute)}
.rounding{font-size:13px;color:var(--mute)}
.review.concepts td:nth-child(n+3),.review.concepts th:nth-child(n+3){text-align:right}
.same{color:#1d6b3a;font-weight:600}
.differs{color:#b5473a;font-weight:600}
@page{size:A4 landscape;margin:10mm}
@media print{
 body{font-size:8.5pt;margin:0;max-width:none;padding:0}
 h2{break-after:avoid}
 thead{display:table-header-group}
 thead th{position:static}
 tr,.detail tbody,.head,.totals,.chart{break-inside:avoid}
 *{-webkit-print-color-adjust:exact;print-color-adjust:exact}
}
)";
}

// Opens the document up to and including <body>; page_end closes it. The title and the nonce are
// escaped here, while `head` goes in as markup. The sheet is passed as an argument and not made
// part of the format string, so its braces are not read as placeholders. An empty nonce leaves the
// attribute out altogether.
std::string page_start(std::string_view title, std::string_view nonce, std::string_view head) {
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{}</title>\n<style{}>\n{}</style>\n{}</head>\n<body>\n",
        language_code(), text(title), nonce.empty() ? "" : " nonce=\"" + text(nonce) + "\"",
        style(), head);
}

std::string_view page_end() {
    return "</body>\n</html>\n";
}

std::string page(std::string_view title, std::string_view body) {
    return page_start(title) + std::string(body) + std::string(page_end());
}

// Percent-encodes byte by byte, so a code with a slash stays one segment of a path: "A/1" becomes
// "A%2F1", and a UTF-8 "ñ" becomes "%C3%B1". Dots pass as they are.
std::string url_segment(std::string_view s) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and %02X must see a byte from 0
    // to 255.
    for (unsigned char c : s) {
        // isalnum follows the locale and may accept bytes above 127; the second test keeps those
        // encoded.
        if (std::isalnum(c) && c < 0x80)
            out += static_cast<char>(c);
        else if (c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// An empty URL means no link, so callers can pass "" instead of choosing between two calls. The
// markup is taken as already escaped, while the URL is escaped here, since "&" and quotes are
// legal in a URL but not bare in an attribute.
std::string linked(std::string_view markup, const std::string& url) {
    if (url.empty()) return std::string(markup);
    return fmt::format("<a href=\"{}\">{}</a>", text(url), markup);
}

// Titles are markup, escaped by the caller. The open cells and the row are ended by </thead>.
std::string head_row(std::initializer_list<std::string_view> titles) {
    std::string out = "<thead><tr>";
    for (std::string_view t : titles) out += fmt::format("<th>{}", t);
    return out + "</thead>\n";
}

// A term of the page, escaped: the catalog's text may hold any character.
std::string word(const char* msgid) {
    // The look-up happens at the call, so callers hand over the untranslated text marked with N_
    // and get it in the command's language.
    return text(tr(msgid));
}

namespace {

// One table row; `cells` are markup (escaped already).
void row(std::string& out, std::initializer_list<std::string_view> cells,
         std::string_view cls = "") {
    // The class goes into the attribute unescaped, so it must be a fixed word of the code and not
    // a value from the data.
    out += cls.empty() ? "<tr>" : fmt::format("<tr class=\"{}\">", cls);
    for (std::string_view c : cells) {
        out += "<td>";
        out += c;
    }
    out += '\n';
}

std::string period_text(const PeriodRef& p) {
    return fmt::format("{}/{}/{}", p.ano, p.mes, p.prd);
}

// "2024/01/01 · 2024-01-01 – 2024-01-31", escaped (a period code is any two characters).
std::string period_dates(const PeriodHeading& h) {
    // Only the period codes need escaping; the dates are written by date_text as digits and
    // separators. Without a period record there are no dates, and the line ends after the codes.
    std::string out = text(period_text(h.ref));
    if (h.has_period) out += fmt::format(" · {} – {}", date_text(h.f_ini), date_text(h.f_fin));
    return out;
}

// The keys the review flags (owner, third party, concept) that have rows in the period.
using Key = std::tuple<std::string, std::string, std::string>;
// A flagged key without rows in the current period is left out, as the detail has no row to mark
// for it. Without a comparison the set is empty, and detail() marks nothing.
std::set<Key> flagged_keys(const PeriodReport& r) {
    std::set<Key> keys;
    if (r.comparison)
        for (const KeyReview& k : r.comparison->keys)
            if (k.flagged && k.d.now.rows) keys.insert({k.d.empleado, k.d.tercero, k.d.cptcnv});
    return keys;
}

}  // namespace

std::string header(const PeriodReport& r) {
    const PeriodHeading& h = r.heading;
    std::string out =
        fmt::format("<header class=\"head\">\n<h1>Convenio {} <span>{}</span></h1>\n<dl>\n",
                    text(h.ref.convenio), text(h.descripcion));
    std::string client = text(h.client);
    // The separator is added only between two texts that are both there, so a name without a code
    // does not start with a dot.
    if (!r.client_name.empty()) client += (client.empty() ? "" : " · ") + text(r.client_name);
    if (!client.empty()) out += fmt::format("<dt>{}<dd>{}\n", word(N_("Client")), client);
    out += fmt::format("<dt>{}<dd>{}\n", word(N_("Period")), period_dates(h));
    // Each optional line is left out whole when its value is missing, so no term stands without
    // its description.
    if (r.liquidated.any())
        out +=
            fmt::format("<dt>{}<dd>{}\n", word(N_("Liquidated")), text(written_text(r.liquidated)));
    if (r.comparison)
        out += fmt::format("<dt>{}<dd>{}\n", word(N_("Compared with")),
                           period_dates(r.comparison->compared_to));
    return out + "</dl>\n</header>\n";
}

// Assembles the optional notes first, each as an empty string when it does not apply, and then
// sets them into one fixed layout. The figures come from the report's totals, so they agree with
// the foot of the tables.
std::string totals(const PeriodReport& r) {
    const Totals& t = r.totals;
    std::string parties;
    if (t.third_parties)
        parties = "<small>" +
                  text(_nf("and {} third party", "and {} third parties",
                           static_cast<unsigned long>(t.third_parties), t.third_parties)) +
                  "</small>";
    std::string value_notes;
    if (t.third_party.rows)
        value_notes =
            "<small>" + text(_f("third parties {}", money(t.third_party.valor))) + "</small>";
    std::string review;
    if (const PeriodComparison* c = r.comparison) {
        // shown_percent may give an empty text, in which case the earlier amount is shown without
        // brackets.
        const std::string pct = shown_percent(percent_of(c->before.valor, c->now.valor));
        value_notes += fmt::format("<small>{}: {}{}</small>", text(period_text(c->compared_to.ref)),
                                   money(c->before.valor), pct.empty() ? "" : " (" + pct + ")");
        // These counts come from the comparison itself and cover gone keys too, so they can exceed
        // the number of marked rows in the detail.
        review = fmt::format(
            "<div><span>{}</span><b id=\"total-flagged\">{}</b><small>{}</small></div>\n",
            word(N_("Flagged keys")), c->flagged,
            text(_f("{} new, {} gone, {} changed", c->added, c->gone, c->changed)));
    }
    return fmt::format(
        "<section class=\"totals\">\n"
        "<div><span>{}</span><b id=\"total-rows\">{}</b></div>\n"
        "<div><span>{}</span><b id=\"total-employees\">{}</b>{}</div>\n"
        "<div><span>{}</span><b id=\"total-hours\">{}</b></div>\n"
        "<div><span>{}</span><b id=\"total-value\">{}</b>{}</div>\n{}"
        "</section>\n",
        word(N_("Rows")), t.all.rows, word(N_("Employees")), t.employees, parties,
        word(N_("Hours")), money(t.all.horas), word(N_("Value")), money(t.all.valor), value_notes,
        review);
}

// Draws one group of horizontal bars per entry, one bar per series, with the label on the left and
// the amount at the right edge. An entry's values must be in the order of `series`. Heights follow
// from the counts: two series and three entries give a legend of 24, a step of 14 * 2 + 8 = 36 and
// a height of 24 + 3 * 36 + 4 = 136.
std::string bar_chart(const std::vector<std::string>& series,
                      const std::vector<ChartEntry>& entries) {
    // At least 1, so that entries keep their height when no series is named; series[k] is read
    // only when there are two or more.
    const std::size_t n = std::max<std::size_t>(series.size(), 1);
    constexpr double kWidth = 960, kLabels = 330, kValues = 150, kBar = 14, kGap = 8;
    const double legend = n > 1 ? 24 : 0, step = kBar * static_cast<double>(n) + kGap;
    const double height = legend + step * static_cast<double>(entries.size()) + 4;
    // The scale runs from the lowest amount to the highest, zero always inside.
    int64_t lo = 0, hi = 0;
    // Both limits start at zero, so amounts all of one sign still give bars that start from zero
    // and whose lengths can be compared.
    for (const auto& e : entries)
        for (int64_t v : e.values) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const double area = kWidth - kLabels - kValues;
    // Maps an amount to its place across the 480 units between labels and values. For amounts from
    // -100 to 300, zero falls at 330 + 480 * 100 / 400 = 450 and 300 at 810. The limits are equal
    // only when every amount is zero; that case is answered apart to avoid dividing by zero.
    auto x = [&](int64_t v) {
        return hi == lo
                   ? kLabels
                   : kLabels + area * static_cast<double>(v - lo) / static_cast<double>(hi - lo);
    };
    std::string out =
        fmt::format("<svg viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" aria-label=\"{}\">\n", kWidth,
                    height, word(N_("Value per concept")));
    // A single series needs no legend: the section's heading already says what the bars are.
    if (n > 1)
        for (std::size_t k = 0; k < n; ++k)
            out += fmt::format(
                "<rect class=\"key s{0}\" x=\"{1:.0f}\" y=\"5\" width=\"12\" height=\"12\"/>"
                "<text x=\"{2:.0f}\" y=\"15\">{3}</text>\n",
                k, kLabels + 160.0 * static_cast<double>(k), kLabels + 160.0 * k + 18,
                text(series[k]));
    const double zero = x(0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const double top = legend + step * static_cast<double>(i);
        const std::string label = text(e.label);
        // Cut first and escaped afterwards, so that an entity such as "&amp;" is not split and its
        // characters do not count towards the width. The full label is kept in the bar's title.
        out += fmt::format("<text x=\"{:.0f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>\n",
                           kLabels - 10, top + kBar * static_cast<double>(n) / 2 + 4,
                           text(cut_to_width(e.label, 46)));
        for (std::size_t k = 0; k < e.values.size(); ++k) {
            const int64_t v = e.values[k];
            const double y = top + kBar * static_cast<double>(k), end = x(v);
            // A rectangle cannot have a negative width, so it starts at the leftmost of zero and
            // the amount and is as wide as their distance. On the scale above, -100 runs from 330
            // to 450 and 300 from 450 to 810. The amount itself is printed at a fixed place, so a
            // bar of no width can still be read.
            out += fmt::format(
                "<rect class=\"bar s{}{}\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                "height=\"{:.0f}\"><title>{}{}: {}</title></rect>"
                "<text class=\"v\" x=\"{:.0f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>\n",
                k, v < 0 ? " neg" : "", std::min(zero, end), y + 1, std::abs(end - zero), kBar - 2,
                label, n > 1 ? " (" + text(series[k]) + ")" : "", money(v), kWidth - 4,
                y + kBar - 3, money(v));
        }
    }
    // Without negative amounts the bars all start at the left edge of the area, and no line is
    // needed to show where zero is.
    if (lo < 0)
        out += fmt::format(
            "<line class=\"zero\" x1=\"{0:.1f}\" x2=\"{0:.1f}\" y1=\"{1:.0f}\" "
            "y2=\"{2:.0f}\"/>\n",
            zero, legend, height - 2);
    return out + "</svg>\n";
}

// With a comparison the entries come from its own list of concepts, so one that exists in a single
// period still has its pair of bars. The values go in as before, then now, and the series names
// passed to bar_chart must keep that order.
std::string concept_chart(const PeriodReport& r) {
    std::vector<ChartEntry> entries;
    if (const PeriodComparison* c = r.comparison) {
        // Before and after, over the concepts of either period.
        for (const auto& cr : c->concepts)
            entries.push_back({cr.cptcnv + " " + cr.descripcion, {cr.before.valor, cr.now.valor}});
        const std::string before = period_text(c->compared_to.ref),
                          now = period_text(r.heading.ref);
        return "<section class=\"chart\">\n<h2>" +
               text(_f("Value per concept, {} and {}", before, now)) + "</h2>\n" +
               bar_chart({before, now}, entries) + "</section>\n";
    }
    for (const auto& c : r.totals.concepts)
        entries.push_back({c.cptcnv + " " + c.descripcion, {c.sums.valor}});
    return "<section class=\"chart\">\n<h2>" + word(N_("Value per concept")) + "</h2>\n" +
           bar_chart({_("Value")}, entries) + "</section>\n";
}

// Lists the flagged keys one per line, gone ones included, which the detail cannot show. Returns
// nothing without a comparison, so callers can append it in any case.
std::string flagged(const PeriodReport& r, const Links* links) {
    const PeriodComparison* c = r.comparison;
    if (!c) return "";
    std::string out =
        fmt::format("<section class=\"flagged\">\n<h2>{}</h2>\n<p class=\"rule\">{}</p>\n",
                    word(N_("Flagged keys")),
                    text(_f("Against {}: {}; their rows are marked in the tables below.",
                            period_text(c->compared_to.ref), rule_text(c->rule))));
    // The heading and the rule stay even when nothing is flagged, so the reader sees that the
    // check was made and against which period.
    if (!c->flagged) return out + "<p>" + word(N_("No key is flagged.")) + "</p>\n</section>\n";
    out += "<table class=\"review\">\n" +
           head_row({word(N_("Employee")), word(N_("Name")), word(N_("Concept")),
                     word(N_("Description")), word(N_("Status")), word(N_("Value before")),
                     word(N_("Value now")), word(N_("Difference")), word(N_("Change"))}) +
           "<tbody>\n";
    for (const KeyReview& k : c->keys) {
        if (!k.flagged) continue;
        const KeyDifference& d = k.d;
        // A new key has no earlier amount and a gone one no current amount. Those cells are left
        // blank, as "0.00" would read like a row that exists with a zero value; the difference is
        // still worked out.
        const bool before = k.status != KeyStatus::New, now = k.status != KeyStatus::Gone;
        // The concept links to its row only while that row exists in this period, so a gone key
        // keeps its plain code. The row's class is the untranslated status name, which the sheet's
        // .review rules match, while the visible cell has its translation.
        row(out,
            {linked(text(owner_label(d.empleado, d.tercero)),
                    links && links->owner ? links->owner(d.empleado, d.tercero) : ""),
             text(d.nombre),
             linked(text(d.cptcnv),
                    links && links->row && now ? links->row(d.empleado, d.tercero, d.cptcnv) : ""),
             text(d.descripcion), word(status_name(k.status)), before ? money(d.before.valor) : "",
             now ? money(d.now.valor) : "", signed_cents_text(d.now.valor - d.before.valor),
             shown_percent(k.percent)},
            status_name(k.status));
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

// Writes the rows in one pass, gathering the bodies first and wrapping them into tables at the
// end. Rows of one group must be adjacent, and the groups must follow the order of t.owners or
// t.concepts, because subtotals are taken by position.
std::string detail(const PeriodReport& r, const Links* links) {
    const bool by_owner = r.by == By::Employee;
    const Totals& t = r.totals;
    auto same_group = [&](const PeriodRow& a, const PeriodRow& b) {
        return by_owner ? a.empleado == b.empleado && a.tercero == b.tercero : a.cptcnv == b.cptcnv;
    };
    // By employee, third parties' rows go to a table of their own; each group's subtotal is
    // the report's sum of that owner or concept, groups coming in the order of those sums.
    const std::set<Key> flags = flagged_keys(r);
    std::string employees, third_parties;
    // Counts the groups across both tables, since t.owners holds employees and third parties in
    // one list.
    std::size_t group = 0;
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const PeriodRow& x = r.rows[i];
        const bool first = i == 0 || !same_group(r.rows[i - 1], x);
        // Grouped by concept, everything goes to `employees`, third parties too, because a
        // concept's subtotal covers both and its rows must stay together.
        std::string& out = by_owner && !x.tercero.empty() ? third_parties : employees;
        // Each group is a tbody of its own; the sheet draws a rule above it and tries to keep it
        // on one printed page.
        if (first) out += "<tbody>\n";
        // `links` may be null and either function in it may be unset; both are checked before a
        // call, and the text then stays without a link.
        const bool to_owner = links && links->owner, to_row = links && links->row;
        const std::string owner = linked(text(owner_label(x.empleado, x.tercero)),
                                         to_owner ? links->owner(x.empleado, x.tercero) : ""),
                          name = text(x.nombre),
                          code = linked(text(x.cptcnv),
                                        to_row ? links->row(x.empleado, x.tercero, x.cptcnv) : ""),
                          desc = text(x.descripcion);
        const std::string h = money(x.horas), v = money(x.valor), b = money(x.base);
        const bool flag = flags.count({x.empleado, x.tercero, x.cptcnv}) > 0;
        // Third parties have a table of their own by employee, so only a flag needs a class there.
        // By concept they stand among the employees and get "tp" as well, which sets them in
        // italics; a flagged one has both classes.
        if (by_owner)
            row(out, {first ? owner : "", first ? name : "", code, desc, h, v, b},
                flag ? "flag" : "");
        else  // a concept's rows: each owner leads to its row of the concept
            row(out,
                {first ? text(x.cptcnv) : "", first ? desc : "",
                 to_row ? linked(text(owner_label(x.empleado, x.tercero)),
                                 links->row(x.empleado, x.tercero, x.cptcnv))
                        : owner,
                 name, h, v, b},
                x.tercero.empty() ? (flag ? "flag" : "") : (flag ? "tp flag" : "tp"));
        // The last row is tested first, so rows[i + 1] is not read past the end. The subtotal goes
        // into the same tbody as its rows, and only then does `group` move on to the next entry.
        if (i + 1 == r.rows.size() || !same_group(x, r.rows[i + 1])) {
            const Sums& g = by_owner ? t.owners[group].sums : t.concepts[group].sums;
            row(out,
                {"", "", word(N_("Total")), text(rows_text(g.rows)), money(g.horas), money(g.valor),
                 ""},
                "sub");
            out += "</tbody>\n";
            ++group;
        }
    }
    const std::string owner = word(N_("Employee")), name = word(N_("Name")),
                      code = word(N_("Concept")), desc = word(N_("Description")),
                      hours = word(N_("Hours")), value = word(N_("Value")), base = word(N_("Base"));
    // `title` and `total` are untranslated texts that word() looks up; `body` is finished markup.
    // The sums are handed in, so each table's foot matches the rows it holds and not the whole
    // report.
    auto table = [&](const char* title, const std::string& body, const Sums& s, const char* total) {
        std::string out =
            fmt::format("<section>\n<h2>{}</h2>\n<table class=\"detail\">\n", word(title));
        out += by_owner ? head_row({owner, name, code, desc, hours, value, base})
                        : head_row({code, desc, owner, name, hours, value, base});
        out += body + "<tfoot>";
        row(out,
            {word(total), "", "", text(rows_text(s.rows)), money(s.horas), money(s.valor), ""});
        return out + "</tfoot>\n</table>\n</section>\n";
    };
    // By concept `employees` holds all the rows, so the foot shows the grand total.
    if (!by_owner) return table(N_("Rows by concept"), employees, t.all, N_("Total"));
    std::string out;
    // A table without rows is left out with its heading, so a period without third parties shows
    // only the employees.
    if (!employees.empty())
        out += table(N_("Employees"), employees, t.employee, N_("Total employees"));
    if (!third_parties.empty())
        out += table(N_("Third parties"), third_parties, t.third_party, N_("Total third parties"));
    return out;
}

// Sums by the key that detail() does not group by, so that the page has totals for both. The two
// branches differ in the key and its links but keep five columns, and the foot after them serves
// both.
std::string sums(const PeriodReport& r, const Links* links) {
    const Totals& t = r.totals;
    std::string out;
    if (r.by == By::Employee) {
        out = "<section>\n<h2>" + word(N_("Totals per concept")) +
              "</h2>\n<table class=\"sums\">\n" +
              head_row({word(N_("Concept")), word(N_("Description")), word(N_("Rows")),
                        word(N_("Hours")), word(N_("Value"))}) +
              "<tbody>\n";
        for (const auto& c : t.concepts)
            row(out, {linked(text(c.cptcnv),
                             links && links->concept_rows ? links->concept_rows(c.cptcnv) : ""),
                      text(c.descripcion), std::to_string(c.sums.rows), money(c.sums.horas),
                      money(c.sums.valor)});
    } else {
        out = "<section>\n<h2>" + word(N_("Totals per employee")) +
              "</h2>\n<table class=\"sums\">\n" +
              head_row({word(N_("Employee")), word(N_("Name")), word(N_("Rows")), word(N_("Hours")),
                        word(N_("Value"))}) +
              "<tbody>\n";
        for (const auto& o : t.owners)
            row(out,
                {linked(text(owner_label(o.empleado, o.tercero)),
                        links && links->owner ? links->owner(o.empleado, o.tercero) : ""),
                 text(o.nombre), std::to_string(o.sums.rows), money(o.sums.horas),
                 money(o.sums.valor)},
                o.tercero.empty() ? "" : "tp");
    }
    // The empty second cell stands under the description or the name, so that rows, hours and
    // value fall under their own columns. These are the totals of all rows, third parties
    // included, unlike the feet of the separate tables by employee.
    out += fmt::format(
        "</tbody>\n<tfoot><tr><td>{}<td><td id=\"grand-total-rows\">{}"
        "<td id=\"grand-total-hours\">{}<td id=\"grand-total\">{}\n</tfoot>\n</table>\n"
        "</section>\n",
        word(N_("Grand total")), t.all.rows, money(t.all.horas), money(t.all.valor));
    return out;
}

}  // namespace html

// Puts the sections in reading order: who and when, the totals, the chart, what to look at, the
// rows, and the sums by the other key. No links are passed, so the codes and names stay plain text
// and the page stands alone as a file.
std::string html_report(const PeriodReport& r) {
    const PeriodRef& p = r.heading.ref;
    std::string title = _f("Convenio {} period {}/{}/{}", p.convenio, p.ano, p.mes, p.prd);
    if (r.comparison) {
        const PeriodRef& b = r.comparison->compared_to.ref;
        // Names both periods when there is a comparison. The title is plain text at this point;
        // page_start escapes it.
        title = _f("Convenio {} period {}/{}/{} against {}/{}/{}", p.convenio, p.ano, p.mes, p.prd,
                   b.ano, b.mes, b.prd);
    }
    return html::page(title, html::header(r) + html::totals(r) + html::concept_chart(r) +
                                 html::flagged(r) + html::detail(r) + html::sums(r));
}

}  // namespace liqcnv::cli

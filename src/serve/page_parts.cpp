// The pieces the pages share (page_parts.hpp): the checks of an address's segments, the pages'
// addresses and links, the pager and the replies.
#include "serve/page_parts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "forms/explain_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"
#include "program/program.hpp"

namespace liqcnv::cli::serve::parts {

using html::text;

std::string seg(std::string_view s) {
    return html::url_segment(s);
}

[[noreturn]] void refuse(int status, std::string message) {
    throw Refusal{status, std::move(message)};
}

// A segment as a message quotes it: a hostile one of 10,000 characters is not repeated whole.
std::string segment_text(const std::string& s) {
    return "'" + cut_to_width(s, 40) + "'";
}

// A code of the schema: 1 to `width` characters, no trailing blanks.
std::string code(const std::string& s, std::size_t width, const char* what) {
    if (s.empty() || chars(s) > width || clip(s).size() != s.size())
        refuse(400, _f("{} {}: a code of 1 to {} characters, without trailing blanks", _(what),
                       segment_text(s), width));
    return s;
}

PeriodRef period(const std::string& convenio, std::string y, std::string m, std::string p) {
    std::string why;
    if (y.size() > 4 || m.size() > 2 || chars(p) > 2 || !normalise_period(y, m, p, &why))
        refuse(400, _f("period {}/{}/{}: the year is 4 digits, the month 01 to 12, the period 2 "
                       "characters",
                       segment_text(y), segment_text(m), segment_text(p)));
    return {convenio, y, m, p};
}

std::string period_text(const PeriodRef& p) {
    return fmt::format("{}/{}/{}", p.ano, p.mes, p.prd);
}

std::string period_url(const PeriodRef& p) {
    return fmt::format("/period/{}/{}/{}", p.ano, p.mes, seg(p.prd));
}

std::string convenio_url(const PeriodRef& p) {
    return fmt::format("/convenio/{}/{}/{}/{}", seg(p.convenio), p.ano, p.mes, seg(p.prd));
}

std::string history_url(const std::string& convenio) {
    return fmt::format("/convenio/{}/history", seg(convenio));
}

// Whose page a row leads to: a third party's rows are explained under the third party, every
// other row under its owner.
std::string party_of(const std::string& empleado, const std::string& tercero) {
    return tercero.empty() ? empleado : tercero;
}

std::string employee_url(const PeriodRef& p, const std::string& party) {
    return convenio_url(p) + "/employee/" + seg(party);
}

html::Links links_of(const PeriodRef& p) {
    html::Links l;
    l.owner = [p](const std::string& e, const std::string& t) {
        return employee_url(p, party_of(e, t));
    };
    l.row = [p](const std::string& e, const std::string& t, const std::string& k) {
        return employee_url(p, party_of(e, t)) + "#" + concept_anchor(k);
    };
    l.concept_rows = [p](const std::string& k) { return convenio_url(p) + "/concept/" + seg(k); };
    return l;
}

std::string link(const std::string& url, const std::string& words) {
    return html::linked(text(words), url);
}

std::string trail(std::initializer_list<std::pair<std::string, std::string>> steps) {
    std::string out = link("/", _("Periods"));
    for (const auto& [url, words] : steps)
        out += " › " + (url.empty() ? text(words) : link(url, words));
    return out;
}

std::size_t number(const Asked& a, const char* name, std::size_t otherwise) {
    const std::string v = a.param(name);
    if (v.empty()) return otherwise;
    if (v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        refuse(400, _f("{} {}: a whole number", name, segment_text(v)));
    return static_cast<std::size_t>(std::stoul(v));
}

Reply json_reply(std::string doc) {
    Reply r;
    r.type = "application/json; charset=utf-8";
    r.body = std::move(doc);
    return r;
}

Reply html_reply(std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
}

// The pager of a paged page: which owners it shows and the pages before and after.
// `whose` counts the owners shown: "employees {} to {} of {}".
std::string pager(const std::string& url, const ReportPage& pg, const char* whose) {
    if (pg.pages <= 1) return "";
    const std::size_t first = (pg.number - 1) * pg.per_page + 1,
                      last = std::min(pg.number * pg.per_page, pg.owners);
    auto to = [&](std::size_t n, const std::string& words) {
        return n == pg.number || n < 1 || n > pg.pages
                   ? "<span>" + text(words) + "</span>"
                   : link(fmt::format("{}?page={}", url, n), words);
    };
    return fmt::format("<nav class=\"pager\">{} {} <b>{}</b> ({}) {} {}</nav>\n",
                       to(1, _("« first")), to(pg.number - 1, _("‹ previous")),
                       text(_f("page {} of {}", pg.number, pg.pages)),
                       text(fmt::format(fmt::runtime(tr(whose)), first, last, pg.owners)),
                       to(pg.number + 1, _("next ›")), to(pg.pages, _("last »")));
}

// The links between a convenio's pages, marked so that a script finds them in any language.
std::string to_report(const PeriodRef& p) {
    return fmt::format("<a id=\"to-report\" href=\"{}\">{}</a>", text(convenio_url(p)),
                       text(_("Report of the period")));
}
std::string to_review(const PeriodRef& p) {
    return fmt::format("<a id=\"to-review\" href=\"{}\">{}</a>", text(convenio_url(p) + "/review"),
                       text(_("Review against the period before")));
}
std::string to_runs(const PeriodRef& p) {
    return fmt::format("<a id=\"to-runs\" href=\"{}\">{}</a>", text(history_url(p.convenio)),
                       text(_("Runs of the convenio")));
}

// The links of a convenio's period to its other pages and downloads.
std::string actions(const PeriodRef& p, bool report, bool review) {
    const std::string at = convenio_url(p);
    std::string out = "<nav class=\"actions\">";
    if (!report) out += to_report(p);
    if (!review) out += to_review(p);
    out += to_runs(p);
    out += link(period_url(p), _f("All convenios of {}", period_text(p)));
    const std::string what = review ? "review" : "report";
    out += "<span>" + text(_("Download:")) + " " + link(at + "/" + what + ".html", _("page")) +
           " · " + link(at + "/" + what + ".xlsx", _("workbook")) + "</span>";
    return out + "</nav>\n";
}

}  // namespace liqcnv::cli::serve::parts

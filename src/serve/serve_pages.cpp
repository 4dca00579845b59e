// The pages of `liqcnv serve`, one per kind of address:
//
//   /                                        the periods that have CPV rows, newest first
//   /period/Y/M/P                            the state of every convenio of the period
//   /convenio/C/Y/M/P[?page=N]               the convenio's report, 200 employees a page
//   /convenio/C/Y/M/P/review[?page=N]        its review against the period before
//   /convenio/C/Y/M/P/concept/K[?page=N]     the rows of one concept
//   /convenio/C/Y/M/P/employee/E             an employee's rows, each explained
//   /convenio/C/history[?limit=N]            the convenio's runs
//   /convenio/C/Y/M/P/report.html|.xlsx, review.html|.xlsx   the downloads
//
// Each reads through the readings of the commands (read_report_page, read_review, EXPLICA, the
// run log's) and renders with the report's page pieces; its JSON form (?format=json) is the
// document of the matching command, made by the same function. Every segment is checked against
// its code's width before anything is read, and travels to the database as a bound value.
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "forms/compare_format.hpp"
#include "forms/documents.hpp"
#include "forms/explain_format.hpp"
#include "forms/numbers.hpp"
#include "forms/report_format.hpp"
#include "forms/report_html.hpp"
#include "forms/report_xlsx.hpp"
#include "forms/run_log_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/version.hpp"
#include "platform/invoice.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"
#include "program/program.hpp"
#include "review/compare.hpp"
#include "review/report.hpp"
#include "serve/page_parts.hpp"
#include "serve/serve.hpp"

namespace liqcnv::cli::serve {

namespace {

using html::text;
using html::word;
using J = nlohmann::ordered_json;
using namespace parts;

// Each thread has its own copy, so one worker's failure never shows in another's answer. It
// outlives the Reading that set it and holds until the next Reading on the same thread clears it.
thread_local std::string t_refused_by;

// This worker's read-only connection, opened at its first request and kept (or the signed-in
// reader's, lent for the request); a request reads in one transaction, so its readings agree
// with each other while a run commits beside them. A reading that a statement ends keeps the
// statement's code past the rollback (refused_by()).
struct Reading {
    // The number of exceptions in flight at the start is kept, so that the destructor can tell an
    // exception that ends this reading from one that was already unwinding when it began.
    explicit Reading(const Site& s) : failing_(std::uncaught_exceptions()) {
        // Cleared before anything here can throw. If the open itself fails, no destructor runs and
        // the code stays empty, instead of being the one an earlier request left on this thread.
        t_refused_by.clear();
        // An open connection is reused, so only a worker's first request opens one. For a
        // signed-in reader the connection must be open already: falling back to the server's own
        // would show data with rights that the reader's role may not have.
        if (!db::is_open()) {
            if (s.as_reader) throw std::logic_error("a reader's page without its connection");
            db::open(s.db, db::OpenMode::ReadOnly);
            // The wait is set once, with the open, and holds for the later requests on this
            // connection. The option counts seconds and the call takes a thousand times that, so
            // the default 10 is passed as 10000.
            db::wait_for_locks(s.wait * 1000);
        }
        // Comes last in the constructor, so whatever is read while the object lives belongs to one
        // transaction. Pages put it in a block of its own to end that transaction before they
        // render.
        db::begin_read();
    }
    // Runs on normal exit and on a throw alike, so a kept connection never carries an open
    // transaction into the next request. The code is copied first because the rollback is itself a
    // database call and could replace it. Any exception counts, a Refusal too: what is kept is
    // whatever db::error_code() gives at that moment.
    ~Reading() {
        if (std::uncaught_exceptions() > failing_) t_refused_by = db::error_code();
        db::rollback_open();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    // Compared with "greater than" rather than tested for zero: a reading that starts at 0 and
    // ends at 1 is being unwound, while one that starts and ends at 1 finished normally inside
    // another's unwinding.
    int failing_;
};

// ---- / ----

struct PeriodLine {
    std::string year, month, period;
    // 0 stands for no date: it is shown as null in the JSON form and never wins over a real date
    // when rows are merged.
    Date first = 0, last = 0;
    // A set, so a convenio counts once for the period however many CPV rows it has there.
    std::set<std::string> convenios;
};

// Reads CPV once, without an ORDER BY, and groups it in memory: the map's key (year, month,
// period) gives the order, and walking it backwards puts the newest first. The key is compared as
// text, so this matches calendar order as long as the codes are zero-padded to one width: "02"
// comes before "10", but "2" would come after it.
Reply home(const Site& site, const Asked& a) {
    std::map<std::tuple<std::string, std::string, std::string>, PeriodLine> periods;
    {
        Reading reading(site);
        Sql s("SELECT CPV.CONVENIO, CPV.ANO, CPV.MES, CPV.PERIODO, CPV.F_INI, CPV.F_FIN FROM CPV");
        if (db::run(CPV, s) != 0) refused("CPV");
        while (db::next(CPV) == 0) {
            PeriodLine& l = periods[{CPV.ANO.str(), CPV.MES.str(), CPV.PERIODO.str()}];
            // An empty set marks a line that the map has just created, since the insert below puts
            // a convenio in on every pass. The first row of a period therefore sets its dates, and
            // later rows only widen them.
            if (l.convenios.empty()) {
                l = {CPV.ANO.str(), CPV.MES.str(), CPV.PERIODO.str(), CPV.F_INI, CPV.F_FIN, {}};
            } else {
                // The period runs from the earliest first day to the latest last day of its
                // convenios. The first day needs the tests for 0, which would otherwise win as the
                // smallest: with 0, then the 5th, then the 1st, the line goes from none to the 5th
                // to the 1st. The last day needs no test, as 0 is never greater.
                if (CPV.F_INI && (!l.first || CPV.F_INI < l.first)) l.first = CPV.F_INI;
                if (CPV.F_FIN > l.last) l.last = CPV.F_FIN;
            }
            l.convenios.insert(std::string(clip(CPV.CONVENIO.str())));
        }
        // The loop stops on any nonzero answer, at the end of the rows as well as on a failure.
        // Without this check a reading cut short would be shown as a complete list.
        if (db::error() != 0) refused("CPV");
    }
    if (a.json) {
        J doc;
        J& list = doc["periods"] = J::array();
        for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
            const PeriodLine& l = it->second;
            list.push_back({{"year", l.year},
                            {"month", l.month},
                            {"period", l.period},
                            {"first_day", l.first ? J(to_iso(l.first)) : J(nullptr)},
                            {"last_day", l.last ? J(to_iso(l.last)) : J(nullptr)},
                            {"convenios", l.convenios.size()}});
        }
        return json_reply(json_document(doc));
    }
    std::string body = "<h1>" + text(_("Periods")) + "</h1>\n";
    if (periods.empty()) {
        body += "<p>" + text(_("No convenio has a period yet (CPV has no rows).")) + "</p>\n";
    } else {
        body += "<p class=\"rule\">" +
                text(_("Each period with the convenios that have it in CPV, newest first.")) +
                "</p>\n<table class=\"list sortable\">\n" +
                html::head_row(
                    {text(_("Period")), text(_("From")), text(_("To")), text(_("Convenios"))}) +
                "<tbody>\n";
        for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
            const PeriodLine& l = it->second;
            const PeriodRef p{"", l.year, l.month, l.period};
            body +=
                fmt::format("<tr><td>{}<td>{}<td>{}<td>{}\n", link(period_url(p), period_text(p)),
                            date_text(l.first), date_text(l.last), l.convenios.size());
        }
        body += "</tbody>\n</table>\n";
    }
    return html_reply(framed(a, _("liqcnv: periods"), "", body));
}

// ---- /period/Y/M/P ----

Reply status_page(const Site& site, const Asked& a, const PeriodRef& p) {
    // Declared outside the block so that the transaction is over before the page is built. The two
    // refusals are kept apart: a database without the run log is told how to add it, while a
    // period that no convenio has is simply not found.
    runlog::PeriodStatus st;
    {
        Reading reading(site);
        if (!runlog::present())
            refuse(404, _("the database has no run log (table LCVRUN), so no run is recorded; "
                          "liqcnv init adds it"));
        st = runlog::period_status({p.ano, p.mes, p.prd});
    }
    if (st.convenios.empty())
        refuse(404, _f("no convenio has the period {} in CPV", period_text(p)));
    if (a.json) return json_reply(status_json(st));

    // The count is passed to _nf twice: first to choose between singular and plural, then to fill
    // the braces.
    const std::size_t n = st.convenios.size();
    std::string body = fmt::format(
        "<header class=\"head\">\n<h1>{} <span>{}</span></h1>\n</header>\n",
        text(_f("Period {}", period_text(p))), text(_nf("{} convenio", "{} convenios", n, n)));
    body += "<section class=\"totals states\">\n";
    // st.count runs parallel to kStates, so the same index gives a state and its number of
    // convenios. The state's name serves as the element's id suffix and, when the count is not
    // zero, as its class.
    for (std::size_t i = 0; i < runlog::kStates.size(); ++i) {
        const char* name = runlog::state_name(runlog::kStates[i]);
        // Tinted only where there is something to look at.
        body += fmt::format("<div{2}><span>{3}</span><b id=\"count-{0}\">{1}</b></div>\n", name,
                            st.count[i], st.count[i] ? fmt::format(" class=\"{}\"", name) : "",
                            word(runlog::state_words(runlog::kStates[i])));
    }
    body += "</section>\n<section>\n<h2>" + word(N_("Convenios")) +
            "</h2>\n<table class=\"status sortable\">\n" +
            html::head_row({word(N_("Convenio")), word(N_("Description")), word(N_("State")),
                            word(N_("Last run (UTC)")), word(N_("Kind")), word(N_("User")),
                            word(N_("Rows")), word(N_("Value")), word(N_("Detail")),
                            word(N_("Runs"))}) +
            "<tbody>\n";
    for (const auto& c : st.convenios) {
        // Empty for a convenio that has never been run, which is why each cell taken from it below
        // tests it first and stays blank.
        const auto& r = c.last_run;
        const char* state = runlog::state_name(c.state);
        const PeriodRef cp{c.convenio, p.ano, p.mes, p.prd};
        // Decides whether the row has figures to show. When it has none, rows and value are left
        // blank instead of 0, which would read as a run that wrote nothing.
        const StatusLine l = status_line(c);
        // The placeholders are numbered because the state's name {0} is used twice, as the row's
        // class and the label's, and the label's words are the last argument, {10}. A new column
        // has to keep these numbers in step with the arguments.
        body += fmt::format(
            "<tr class=\"{0}\"><td>{1}<td>{2}<td><span class=\"st {0}\">{10}</span><td>{3}"
            "<td>{4}<td>{5}<td>{6}<td>{7}<td>{8}<td>{9}\n",
            state, link(convenio_url(cp), c.convenio), text(c.description),
            text(r ? timestamp_text(r->started) : ""),
            text(r ? _(r->kind.c_str()) + (r->employee.empty() ? "" : " " + r->employee) : ""),
            text(r ? r->user : ""), l.figures ? std::to_string(l.rows) : "",
            l.figures ? html::money(l.value) : "", text(l.detail),
            link(history_url(c.convenio), _("runs")), word(runlog::state_words(c.state)));
    }
    body += "</tbody>\n</table>\n</section>\n";
    return html_reply(framed(a, _f("liqcnv: period {}", period_text(p)),
                             trail({{"", _f("Period {}", period_text(p))}}), body));
}

// ---- /convenio/C/Y/M/P and its concept's rows ----

// The period's close when it is invoiced, with its rows now; read within a page's reading.
std::optional<invoice::Invoiced> invoiced_of(const PeriodRef& p) {
    // The digest of the rows as they are now is worked out only for a closed period. Close and
    // digest should come from the same transaction, or a change between the two would show as a
    // difference from the invoice.
    auto close = invoice::current_close({p.convenio, p.ano, p.mes, p.prd});
    if (!close) return std::nullopt;
    return invoice::Invoiced{*close, invoice::digest_of(close->period)};
}

// What a convenio's pages say of an invoiced period: the close (reference, who, when, the rows
// and value it was made from, the note) and, when the rows no longer match it, what they are now.
std::string invoice_box(const std::optional<invoice::Invoiced>& inv) {
    // Gives an empty string for a period that is not invoiced, so callers add the result to their
    // page without a test.
    if (!inv) return "";
    const invoice::Event& e = inv->close;
    // The database user is added only when it is known and differs from the user: "ana" alone, but
    // "ana (liq)" when the connection had another name.
    const std::string who = e.database_user.empty() || e.database_user == e.user
                                ? e.user
                                : e.user + " (" + e.database_user + ")";
    std::string out =
        fmt::format("<section class=\"invoice{}\" id=\"invoice\">\n<h2>{}</h2>\n<p>",
                    inv->changed() ? " changed" : "",
                    word(inv->changed() ? N_("Changed after invoicing") : N_("Invoiced")));
    // The figures here come from the close itself, not from the rows of today; the second
    // paragraph gives the current ones when they differ. A close made without an invoice reference
    // gets a sentence of its own, so that no gap shows in the text.
    out += text(e.invoice.empty()
                    ? _f("Closed by {} on {}: {} rows, value {}.", who, timestamp_text(e.at),
                         e.digest.rows, cents_text(e.digest.value, true))
                    : _f("Invoice {}, closed by {} on {}: {} rows, value {}.", e.invoice, who,
                         timestamp_text(e.at), e.digest.rows, cents_text(e.digest.value, true)));
    if (!e.note.empty()) out += " " + text(_f("Note: {}", e.note));
    out += "</p>\n<p>";
    out += inv->changed()
               ? text(_f("The period's rows no longer match those it was closed with: {} rows, "
                         "value {} now. They were changed by other means than a run.",
                         inv->now.rows, cents_text(inv->now.value, true)))
               : word(N_("A run of this period is refused until liqcnv reopen reopens it."));
    return out + "</p>\n</section>\n";
}

// Needs an open Reading. It either returns a heading whose period exists or ends the request with
// a 404, so callers use the result without checking it, and the refusal has the reason
// read_heading or no_rows_text gives.
PeriodHeading heading_of(const PeriodRef& p) {
    PeriodHeading h;
    std::string why;
    if (!read_heading(p, &h, &why)) refuse(404, why);
    if (!h.has_period) refuse(404, no_rows_text(h));
    return h;
}

// Serves two addresses: an empty concept_code is the convenio's whole report, grouped by employee,
// and any other code limits it to that concept's rows, grouped by concept. Whatever can refuse the
// request is done before the parts are made, since they run while the reply is being sent, when
// its status can no longer change.
Reply report_page(const Site& site, const Asked& a, const PeriodRef& p,
                  const std::string& concept_code) {
    const std::size_t n = number(a, "page", 1);
    // Shared because the reply's parts run after this function has returned: their closures copy
    // the pointer, and the report lives until the last of them is gone. The same holds for the
    // invoice and the links below.
    auto rep = std::make_shared<PeriodReport>();
    const By by = concept_code.empty() ? By::Employee : By::Concept;
    auto invoiced = std::make_shared<std::optional<invoice::Invoiced>>();
    {
        Reading reading(site);
        // Read first, so an unknown convenio or period is refused with its own reason and not as a
        // page without rows.
        const PeriodHeading h = heading_of(p);
        *invoiced = invoiced_of(p);
        if (!read_report_page(h, concept_code, n, kPerPage, by, rep.get())) {
            // A false answer has two causes, told apart by the number of owners the reading found:
            // with none there is nothing to show at all, otherwise the page asked for lies outside
            // those that exist.
            if (rep->page->owners == 0)
                refuse(404, concept_code.empty()
                                ? no_rows_text(h)
                                : _f("convenio {} has no rows of concept {} in period {}",
                                     p.convenio, concept_code, period_text(p)));
            // The first count chooses the plural form by the number of pages; the two after it
            // fill the braces with the page asked for and that number.
            refuse(404, _nf("there is no page {}: the rows fill {} page",
                            "there is no page {}: the rows fill {} pages", rep->page->pages, n,
                            rep->page->pages));
        }
    }
    // The JSON form holds the same page of rows as the HTML one, since both are made from the one
    // report already read.
    if (a.json) return json_reply(report_json(*rep));

    // The address without its query, which the pager takes as the base for its links to the other
    // pages.
    const std::string here =
        convenio_url(p) + (concept_code.empty() ? "" : "/concept/" + seg(concept_code));
    const std::string title =
        concept_code.empty()
            ? _f("Convenio {} period {}", p.convenio, period_text(p))
            : _f("Convenio {} period {} concept {}", p.convenio, period_text(p), concept_code);
    // The last step is the page itself and so has an empty address; the steps before it lead back
    // up, with one more level for a concept.
    const std::string steps = concept_code.empty()
                                  ? trail({{period_url(p), _f("Period {}", period_text(p))},
                                           {"", _f("Convenio {}", p.convenio)}})
                                  : trail({{period_url(p), _f("Period {}", period_text(p))},
                                           {convenio_url(p), _f("Convenio {}", p.convenio)},
                                           {"", _f("Concept {}", concept_code)}});
    auto links = std::make_shared<html::Links>(links_of(p));
    Reply r;
    const std::string paging = pager(here, *rep->page, N_("employees {} to {} of {}"));
    // The closures capture by copy, and for the reference parameters that means copies of the
    // request, the period and the concept's code, so none of them depends on the caller's objects.
    // The three parts are sent in order: all that stands above the rows, the rows, then the sums
    // and the foot. The pager was made once and appears both above and below the rows.
    r.parts.push_back([=] {
        std::string out = frame_start(a, title, steps) + html::header(*rep) +
                          actions(p, concept_code.empty(), false) + invoice_box(*invoiced);
        if (!concept_code.empty())
            out += fmt::format(
                "<h2 class=\"lead\" data-concept=\"{}\">{}</h2>\n", text(concept_code),
                text(_f(
                    "Rows of concept {} {}", concept_code,
                    rep->totals.concepts.empty() ? "" : rep->totals.concepts.front().descripcion)));
        out += html::totals(*rep);
        // A chart compares concepts, so the page of a single concept goes without it.
        if (concept_code.empty()) out += html::concept_chart(*rep);
        return out + paging;
    });
    // The page piece gets a plain pointer to the links; the copy of the shared pointer inside this
    // closure is what keeps them alive.
    r.parts.push_back([=] { return html::detail(*rep, links.get()); });
    r.parts.push_back([=] { return paging + html::sums(*rep, links.get()) + frame_end(a); });
    return r;
}

// ---- /convenio/C/Y/M/P/review ----

std::function<void()> second_connection(const Site& site) {
    // Only a recipe: nothing is opened until the review calls it, and the connection is then
    // opened by the thread that makes the call. It holds the site by reference, so it must not be
    // kept beyond the request.
    return [&site] {
        db::open(site.db, db::OpenMode::ReadOnly);
        db::wait_for_locks(site.wait * 1000);
    };
}

// The review of the period against the one before, with as much of the report as `report`
// asks: both read, or the page refused.
std::shared_ptr<Review> review_of(const Site& site, const PeriodRef& p, ReviewReport report) {
    // The Reading lasts until the function returns, so a caller that needs more from the database
    // starts one of its own afterwards. Any result but EXIT_DONE becomes a 404 with the reason
    // given. The comparison and the report come back in one shared object, which lets the parts of
    // a reply hold both.
    auto rv = std::make_shared<Review>();
    std::string why;
    Reading reading(site);
    // A reader's role opens no second connection (its password is gone): both periods are read
    // on the one.
    if (read_review(p, std::nullopt, FlagRule{}, report,
                    site.as_reader ? std::function<void()>() : second_connection(site), rv.get(),
                    &why) != EXIT_DONE)
        refuse(404, why);
    return rv;
}

// The period in `where` is the one the employee links lead to. Employees who are gone have to be
// linked to the period before, as they have no rows in the present one. An empty list gives no
// section at all.
std::string moves(const std::string& title, const std::vector<EmployeeMove>& list,
                  const PeriodRef& where) {
    if (list.empty()) return "";
    std::string out = fmt::format("<section>\n<h2>{} ({})</h2>\n<table class=\"sums sortable\">\n",
                                  text(title), list.size()) +
                      html::head_row({word(N_("Employee")), word(N_("Name")), word(N_("Rows")),
                                      word(N_("Hours")), word(N_("Value"))}) +
                      "<tbody>\n";
    for (const auto& m : list)
        out += fmt::format("<tr><td>{}<td>{}<td>{}<td>{}<td>{}\n",
                           link(employee_url(where, m.empleado), m.empleado), text(m.nombre),
                           m.sums.rows, html::money(m.sums.horas), html::money(m.sums.valor));
    return out + "</tbody>\n</table>\n</section>\n";
}

// Pages the flagged keys by owner, while the totals and the concept table cover the whole
// comparison on every page. The JSON form also holds the whole comparison, so it leaves before the
// page number is checked against the number of pages.
Reply review_page(const Site& site, const Asked& a, const PeriodRef& p) {
    const std::size_t n = number(a, "page", 1);
    std::shared_ptr<Review> rv = review_of(site, p, ReviewReport::Totals);
    const PeriodComparison& c = rv->comparison;
    if (a.json) return json_reply(comparison_json(c, false));
    auto invoiced = std::make_shared<std::optional<invoice::Invoiced>>();
    {
        Reading reading(site);
        *invoiced = invoiced_of(p);
    }

    // The flagged keys, 200 owners a page, each page's keys in a review of their own.
    std::vector<std::size_t> owner_starts;
    // Counts owners by comparing each flagged key with the flagged one before it, which relies on
    // the keys of one owner (employee and third party) standing together in the list. With flagged
    // keys at 2 and 3 for one owner, 7 and 9 for a second and 12 for a third, the starts are 2, 7
    // and 12.
    const KeyDifference* last = nullptr;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        if (!c.keys[i].flagged) continue;
        const KeyDifference& d = c.keys[i].d;
        if (!last || last->empleado != d.empleado || last->tercero != d.tercero)
            owner_starts.push_back(i);
        last = &d;
    }
    ReportPage pg;
    pg.number = n;
    pg.per_page = kPerPage;
    pg.owners = owner_starts.size();
    // Rounded up, with at least one page: 450 owners make (450 + 199) / 200 = 3 pages and 400 make
    // 2. A review with nothing flagged still has a page 1, which shows its totals.
    pg.pages = std::max<std::size_t>(1, (pg.owners + kPerPage - 1) / kPerPage);
    // Also turns away page 0, for which the n - 1 below would wrap round. Past this point the
    // index of the page's first owner is within the list whenever the list is not empty.
    if (n < 1 || n > pg.pages)
        refuse(404,
               _nf("there is no page {}: the flagged keys fill {} page",
                   "there is no page {}: the flagged keys fill {} pages", pg.pages, n, pg.pages));
    // A comparison with only this page's keys. The count of flagged keys is copied from the whole
    // one, so it does not shrink to the page.
    auto view = std::make_shared<PeriodComparison>();
    view->heading = c.heading;
    view->compared_to = c.compared_to;
    view->rule = c.rule;
    view->flagged = c.flagged;
    if (!owner_starts.empty()) {
        // The range runs from the first key of the page's first owner up to the first key of the
        // next page's first owner, or to the end of the keys on the last page. Of 450 owners, page
        // 2 goes from start 200 up to start 400, and page 3 from start 400 to the end, as there is
        // no start 600. Unflagged keys may lie inside the range, hence the test in the loop.
        const std::size_t from = owner_starts[(n - 1) * kPerPage],
                          to = n * kPerPage < owner_starts.size() ? owner_starts[n * kPerPage]
                                                                  : c.keys.size();
        for (std::size_t i = from; i < to; ++i)
            if (c.keys[i].flagged) view->keys.push_back(c.keys[i]);
    }
    // Points at the view without owning it, so whatever keeps this report has to keep the view
    // too.
    auto shown = std::make_shared<PeriodReport>();
    shown->comparison = view.get();

    const PeriodRef& before = c.compared_to.ref;
    const std::string here = convenio_url(p) + "/review";
    const std::string steps = trail({{period_url(p), _f("Period {}", period_text(p))},
                                     {convenio_url(p), _f("Convenio {}", p.convenio)},
                                     {"", _f("Review against {}", period_text(before))}});
    auto links = std::make_shared<html::Links>(links_of(p));
    // Counted over all the keys and not just this page's, so the concept table says the same on
    // every page of the review.
    std::map<std::string, std::size_t> flagged_in;
    for (const KeyReview& k : c.keys)
        if (k.flagged) ++flagged_in[k.d.cptcnv];
    const std::string paging = pager(here, pg, N_("flagged employees {} to {} of {}"));

    Reply r;
    r.parts.push_back([=] {
        const PeriodComparison& c = rv->comparison;  // held by rv, not copied
        std::string out = frame_start(a,
                                      _f("Review of convenio {} {} against {}", p.convenio,
                                         period_text(p), period_text(before)),
                                      steps) +
                          html::header(rv->report) + actions(p, false, true) +
                          invoice_box(*invoiced) + html::totals(rv->report) +
                          html::concept_chart(rv->report);
        out +=
            "<section>\n<h2>" +
            text(_f("Concepts, {} and {}", period_text(before), period_text(p))) +
            "</h2>\n<table class=\"review concepts sortable\">\n" +
            html::head_row({word(N_("Concept")), word(N_("Description")), word(N_("Rows before")),
                            word(N_("Rows now")), word(N_("Hours before")), word(N_("Hours now")),
                            word(N_("Value before")), word(N_("Value now")), word(N_("Difference")),
                            word(N_("Change")), word(N_("Flagged keys"))}) +
            "<tbody>\n";
        for (const auto& cr : c.concepts) {
            // Looked up with find, since a concept with nothing flagged is not in the map, and the
            // closure's copy of the map is const, which rules out operator[].
            auto f = flagged_in.find(cr.cptcnv);
            const std::size_t flags = f == flagged_in.end() ? 0 : f->second;
            // The concept is a link only when it has rows now: one that appears only in the period
            // before would lead to a page that answers 404.
            out += fmt::format(
                "<tr{}><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}\n",
                flags ? " class=\"flag\"" : "",
                cr.now.rows ? link(links->concept_rows(cr.cptcnv), cr.cptcnv) : text(cr.cptcnv),
                text(cr.descripcion), cr.before.rows, cr.now.rows, html::money(cr.before.horas),
                html::money(cr.now.horas), html::money(cr.before.valor), html::money(cr.now.valor),
                signed_cents_text(cr.now.valor - cr.before.valor), shown_percent(cr.percent),
                flags);
        }
        out += "</tbody>\n</table>\n</section>\n";
        out += moves(_f("Employees new in {}", period_text(p)), c.employees_new, p);
        out += moves(_f("Employees gone since {}", period_text(before)), c.employees_gone,
                     PeriodRef{p.convenio, before.ano, before.mes, before.prd});
        return out + paging;
    });
    r.parts.push_back([=] {
        (void)view;  // the review the shown report points at lives as long as this part
        return html::flagged(*shown, links.get());
    });
    r.parts.push_back([=] { return paging + frame_end(a); });
    return r;
}

// ---- /convenio/C/Y/M/P/employee/E ----

// The stored row that an explained row is (same concept, owner and third party; of equal
// value first), or none.
const PeriodRow* stored_of(const explain::Row& x, const std::vector<PeriodRow>& stored,
                           std::vector<bool>& taken) {
    // Takes the first free row that fits and gives it up only for one whose value is equal to the
    // cent. For a value of 250 against free rows of 100, 250 and 250, the first is chosen, then
    // replaced by the second, and the third changes nothing. A second explained row of 250 then
    // gets the third.
    const PeriodRow* best = nullptr;
    std::size_t at = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // A stored row without a third party fits an explained row whatever its third party is;
        // one that names a third party must name the same.
        const PeriodRow& s = stored[i];
        if (taken[i] || s.cptcnv != x.concepto || s.empleado != x.employee ||
            (!s.tercero.empty() && s.tercero != x.third_party))
            continue;
        if (!best || (best->valor != to_cents(x.value) && s.valor == to_cents(x.value))) {
            best = &s;
            at = i;
        }
    }
    // Claims the row, so two explained rows alike are paired with two stored rows. The caller
    // passes the same vector, one entry per stored row, for all rows of an explanation.
    if (best) taken[at] = true;
    return best;
}

// The stored rows not `taken`, in a table under its title ("" when every row is taken).
std::string stored_table(const char* title, const std::vector<PeriodRow>& stored,
                         const std::vector<bool>& taken) {
    // The rows are gathered first, so that the heading is written only if there is at least one.
    std::string left;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!taken[i])
            left += fmt::format("<tr><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}\n",
                                text(stored[i].cptcnv), text(stored[i].descripcion),
                                html::money(stored[i].horas), html::money(stored[i].valor),
                                html::money(stored[i].base), text(stored[i].key));
    if (left.empty()) return "";
    return "<section>\n<h2>" + word(title) + "</h2>\n<table class=\"sums\">\n" +
           html::head_row({word(N_("Concept")), word(N_("Description")), word(N_("Hours")),
                           word(N_("Value")), word(N_("Base")), word(N_("Key"))}) +
           "<tbody>\n" + left + "</tbody>\n</table>\n</section>\n";
}

std::string employee_title(const PeriodRef& p, const std::string& party) {
    return _f("Employee {} convenio {} {}", party, p.convenio, period_text(p));
}

std::string employee_trail(const PeriodRef& p, const std::string& party) {
    return trail({{period_url(p), _f("Period {}", period_text(p))},
                  {convenio_url(p), _f("Convenio {}", p.convenio)},
                  {"", _f("Employee {}", party)}});
}

// A reader whose role may not run the employee's run sees the stored rows, and why there is no
// explanation beside them.
Reply unexplained_page(const Asked& a, const PeriodHeading& h, const std::string& party,
                       const std::vector<PeriodRow>& stored,
                       const std::optional<invoice::Invoiced>& invoiced, const std::string& why) {
    const PeriodRef& p = h.ref;
    // The heading is made from the period's own record and the stored rows, as there is no
    // explanation to take names from. The employee's name comes from the first row, and is blank
    // when there are no rows.
    std::string body = fmt::format(
        "<header class=\"head\">\n<h1>{} <span>{}</span></h1>\n<dl>\n<dt>{}<dd>{} · {}\n<dt>{}"
        "<dd>{} · {} – {}\n<dt>{}<dd id=\"stored-rows\">{}\n</dl>\n</header>\n",
        text(party), text(stored.empty() ? "" : stored.front().nombre), word(N_("Convenio")),
        link(convenio_url(p), p.convenio), text(h.descripcion), word(N_("Period")),
        text(period_text(p)), date_text(h.f_ini), date_text(h.f_fin), word(N_("Stored rows")),
        stored.size());
    body += "<nav class=\"actions\">" + to_report(p) + to_review(p) + to_runs(p) + "</nav>\n";
    body += invoice_box(invoiced);
    body += "<p class=\"message\" id=\"no-explanation\">" + text(_f("No explanation: {}", why)) +
            "</p>\n";
    // A new vector of bool is all false, so no row counts as taken and every stored row is listed.
    body += stored_table(N_("Rows stored in MLC"), stored, std::vector<bool>(stored.size()));
    return html_reply(framed(a, employee_title(p, party), employee_trail(p, party), body));
}

// Reads the stored rows, has the employee's run explained, then pairs what the run would write
// with what is stored. It waits for the explanation, so a request may stand behind others in the
// explainer's queue.
Reply employee_page(const Site& site, const Asked& a, const PeriodRef& p,
                    const std::string& party) {
    std::vector<PeriodRow> stored;
    std::optional<invoice::Invoiced> invoiced;
    PeriodHeading h;
    {
        // Ended before the explanation: on SQLite its run must not wait for this reading's lock.
        Reading reading(site);
        h = heading_of(p);
        invoiced = invoiced_of(p);
        stored = read_period_rows(p, {{}, party, ""});
    }
    // The rows are narrowed down to those whose owner, as party_of gives it from employee and
    // third party, is the one asked for. Otherwise rows of another owner would appear below as
    // stored rows that a run would not write.
    std::erase_if(stored,
                  [&](const PeriodRow& r) { return party_of(r.empleado, r.tercero) != party; });
    Explainer::Result x =
        site.explainer->explain({p.convenio, p.ano, p.mes, p.prd, party}, site.as_reader);
    // A reader whose role cannot run the explanation still gets a page with the stored rows. The
    // JSON form has no such substitute, so there the 403 is passed on as a refusal.
    if (x.status == 403 && !a.json) return unexplained_page(a, h, party, stored, invoiced, x.why);
    if (x.status != 200) refuse(x.status, x.why);
    const explain::Explanation& e = x.e;
    if (a.json) return json_reply(explain_json(e));

    // Each row written now beside the stored row it is: a difference means the data changed
    // since the run (or the run did not end as this one does).
    std::vector<bool> taken(stored.size());
    // One note for each explained row, in the same order: both branches of the loop add exactly
    // one, so explain_html can ask for them by the row's index. A branch that added none would
    // shift every later note to the wrong row.
    std::vector<std::string> notes;
    for (const auto& row : e.rows) {
        const PeriodRow* s = stored_of(row, stored, taken);
        if (!s) {
            notes.push_back("<span class=\"differs\">" +
                            word(N_("no stored row: a run would add it")) + "</span>");
            continue;
        }
        // All three figures must match, in cents: a row with the same value but other hours or
        // another base is marked as different.
        const bool same = s->valor == to_cents(row.value) && s->horas == to_cents(row.hours) &&
                          s->base == to_cents(row.base);
        const std::string key = text(_f("key {}", s->key));
        notes.push_back(
            same ? fmt::format("<span class=\"same\" title=\"{}\">{}</span>", key,
                               text(_f("✓ as stored: {}", cents_text(s->valor, true))))
                 : fmt::format(
                       "<span class=\"differs\" title=\"{}\">{}</span>", key,
                       text(_f("stored {} (hours {}, base {}): differs", cents_text(s->valor, true),
                               cents_text(s->horas, true), cents_text(s->base, true)))));
    }
    std::string body = fmt::format(
        "<header class=\"head\">\n<h1>{} <span>{}</span></h1>\n<dl>\n<dt>{}<dd>{} "
        "· {}\n<dt>{}<dd>{} · {} – {}\n<dt>{}<dd id=\"stored-rows\">{}\n</dl>\n"
        "</header>\n",
        text(party), text(e.employee.name), word(N_("Convenio")), link(convenio_url(p), p.convenio),
        text(e.convenio_name), word(N_("Period")), text(period_text(p)), date_text(e.period.from),
        date_text(e.period.to), word(N_("Stored rows")), stored.size());
    body += "<nav class=\"actions\">" + to_report(p) + to_review(p) + to_runs(p) + "</nav>\n";
    body += invoice_box(invoiced);
    body += "<p class=\"rule\">" +
            word(N_("Each row as a run of this employee would write it now (the run is rolled "
                    "back), with the parameters, the source rows and the steps that made it, "
                    "beside the row stored in MLC.")) +
            "</p>\n";
    body += explain_html(e, [&](std::size_t i) { return notes[i]; });
    // Must come after the loop, when every explained row has claimed its stored one; what is still
    // free is what the run would not write.
    body += stored_table(N_("Stored rows a run would not write now"), stored, taken);
    return html_reply(framed(a, employee_title(p, party), employee_trail(p, party), body));
}

// ---- /convenio/C/history ----

Reply history_page(const Site& site, const Asked& a, const std::string& convenio) {
    // 20 runs unless the address says otherwise; a limit of 0 asks for all of them, as the link
    // above the table does.
    const std::size_t limit = number(a, "limit", 20);
    std::vector<ShownRun> shown;
    std::vector<invoice::Event> events;
    std::string description;
    {
        Reading reading(site);
        if (!runlog::present())
            refuse(404, _("the database has no run log (table LCVRUN), so no run is recorded; "
                          "liqcnv init adds it"));
        // CNV is a record shared with the database layer: it is cleared so that nothing from an
        // earlier fetch remains, then given the key for the fetch to look up.
        CNV.clear();
        CNV.CONVENIO = convenio;
        const bool known = db::fetch(CNV) == 0;
        // Code 35 is taken as "no such row" and is not an error here, because runs may be recorded
        // for a convenio that has no CNV row. Any other code is a database failure and must not
        // pass for a missing convenio.
        if (!known && db::error_code() != "35") refused("CNV");
        description = known ? CNV.DESCRIPCION.str() : "";
        auto runs = runlog::runs_of_convenio(convenio, nullptr, static_cast<int>(limit));
        events = invoice::events_of_convenio(convenio, nullptr);
        if (!known && runs.empty())
            refuse(404, _f("convenio {} does not exist (no CNV row) and has no runs", convenio));
        // Asked for all the runs together, before the loop moves them out one by one; the answers
        // are in the order of the runs, so the index pairs them again.
        const std::vector<bool> going = runlog::still_running(runs);
        for (std::size_t i = 0; i < runs.size(); ++i)
            shown.push_back({std::move(runs[i]), going[i]});
    }
    if (a.json) return json_reply(history_json(convenio, shown, events));
    std::string body =
        fmt::format("<header class=\"head\">\n<h1>{} <span>{}</span></h1>\n</header>\n",
                    text(_f("Runs of convenio {}", convenio)), text(description));
    if (shown.empty()) {
        body += "<p>" + word(N_("No run of this convenio is in the run log.")) + "</p>\n";
    } else {
        // As many runs as the limit means there may be older ones, so the link to all of them is
        // offered; a convenio with exactly 20 runs gets it too.
        body += "<p class=\"rule\">" +
                (limit && shown.size() == limit
                     ? text(_f("Newest first, the last {}", limit)) + " (" +
                           link(history_url(convenio) + "?limit=0", _("all runs")) + ")"
                     : word(N_("Newest first"))) +
                ".</p>\n";
        body += "<table class=\"history sortable\">\n" +
                html::head_row({word(N_("Id")), word(N_("Started (UTC)")), word(N_("Ended (UTC)")),
                                word(N_("Period")), word(N_("Kind")), word(N_("Employee")),
                                word(N_("End")), word(N_("User")), word(N_("Host")),
                                word(N_("Pid")), word(N_("Deleted")), word(N_("Written")),
                                word(N_("Value")), word(N_("Message"))}) +
                "<tbody>\n";
        for (const auto& [r, running] : shown) {
            const PeriodRef p{convenio, r.year, r.month, r.period};
            const std::string end = run_end_text(r, running);
            // A run without an end has failed unless it is still going, and an ended one has
            // failed when its exit status is not 0. The status is read only for a run that has
            // ended, so an unfinished one never dereferences an empty value.
            const bool bad = !r.has_ended() ? !running : *r.exit_status != 0;
            body += fmt::format(
                "<tr{}><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}"
                "<td>{}<td>{}\n",
                bad ? " class=\"failed\"" : "", r.id, text(timestamp_text(r.started)),
                text(timestamp_text(r.ended)), link(convenio_url(p), period_text(p)),
                text(_(r.kind.c_str()) + std::string(r.round.empty() ? "" : " (--all)")),
                r.employee.empty() ? "" : link(employee_url(p, r.employee), r.employee), text(end),
                text(r.user), text(r.host), r.pid, r.rows_deleted, r.rows_written,
                html::money(r.value), text(r.message));
        }
        body += "</tbody>\n</table>\n";
    }
    // Stands outside the test on the runs, so closes and reopens are listed even when the run log
    // has no run of the convenio.
    if (!events.empty()) {
        body += "<section>\n<h2>" + word(N_("Closes and reopens")) +
                "</h2>\n<table class=\"history sortable\" id=\"invoicing\">\n" +
                html::head_row({word(N_("Time (UTC)")), word(N_("Period")), word(N_("Action")),
                                word(N_("Invoice")), word(N_("User")), word(N_("Host")),
                                word(N_("Rows")), word(N_("Value")), word(N_("Note or reason"))}) +
                "<tbody>\n";
        for (const auto& e : events) {
            const PeriodRef p{convenio, e.period.year, e.period.month, e.period.period};
            body += fmt::format("<tr><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}<td>{}\n",
                                text(timestamp_text(e.at)), link(convenio_url(p), period_text(p)),
                                word(e.action.c_str()), text(e.invoice), text(e.user), text(e.host),
                                e.digest.rows, html::money(e.digest.value), text(e.note));
        }
        body += "</tbody>\n</table>\n</section>\n";
    }
    return html_reply(framed(a, _f("Runs of convenio {}", convenio),
                             trail({{"", _f("Runs of convenio {}", convenio)}}), body));
}

// ---- downloads ----

std::string workbook_of(const PeriodReport& r) {
    // The workbook is written to a file by path, so it takes a detour through the temporary
    // directory. The process id keeps two servers apart and the atomic counter keeps apart the
    // workers of one server that make workbooks at the same time.
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       fmt::format("liqcnv-serve-{}-{}.xlsx", ::getpid(), serial++);
    // Set up before the file is written, so the file is removed even if the writing or reading
    // throws. It uses the form of remove that reports through an error code, because an exception
    // leaving a destructor during unwinding would end the process. The input stream is declared
    // later and so is closed before the removal.
    struct Remove {
        std::filesystem::path f;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove(f, ec);
        }
    } remove{file};
    write_xlsx(r, file.string());
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Unlike the pages, a download is made whole in the reply's body, and covers all the rows instead
// of 200 owners.
Reply download(const Site& site, const PeriodRef& p, const std::string& name) {
    // Both choices come from the name alone: "review.xlsx" starts with "review" and ends in
    // ".xlsx", so it is the review as a workbook, and "report.html" is neither. The caller lets
    // through just the four names it lists.
    const bool review = name.rfind("review", 0) == 0, xlsx = name.ends_with(".xlsx");
    Reply out;
    // For convenio 12 and period 2024, 01, 1 the review as a workbook is saved as
    // "12-2024-01-1-review.xlsx".
    out.filename =
        fmt::format("{}-{}-{}-{}{}", p.convenio, p.ano, p.mes, p.prd, review ? "-review" : "") +
        (xlsx ? ".xlsx" : ".html");
    out.type = xlsx ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                    : "text/html; charset=utf-8";
    auto form = [&](const PeriodReport& r) { out.body = xlsx ? workbook_of(r) : html_report(r); };
    if (review) {
        // The review is a temporary that lives until the end of this statement, so its report is
        // still there while the file is made from it.
        form(review_of(site, p, ReviewReport::Whole)->report);
        return out;
    }
    // Kept outside the block so that the transaction has ended by the time the document is made,
    // which for a workbook includes writing a file.
    PeriodReport r;
    {
        Reading reading(site);
        const PeriodHeading h = heading_of(p);
        auto rows = read_period_rows(p);
        if (rows.empty()) refuse(404, no_rows_text(h));
        make_report(h, std::move(rows), By::Employee, &r);
    }
    form(r);
    return out;
}

}  // namespace

// Everything up to the start of the page's content. For a page without sign-in the two signed_in
// pieces are empty, and without steps the trail's element is left out. A page started here has to
// be closed with frame_end.
std::string frame_start(const Asked& a, const std::string& title, const std::string& steps) {
    return html::page_start(
               title, a.nonce,
               "<script src=\"/static/sort.js\" defer></script>\n" + signed_in_head(a)) +
           signed_in_bar(a) + (steps.empty() ? "" : "<nav class=\"trail\">" + steps + "</nav>\n");
}

// Rebuilds the page's own address from the decoded segments, encoding each again. The segments
// period, 2024, 01 and 1 give "/period/2024/01/1?format=json", and a page=3 in the query is added
// as "&page=3".
std::string frame_end(const Asked& a) {
    std::string json = "/";
    for (const auto& s : a.segments) json += seg(s) + "/";
    // Drops the slash after the last segment, but keeps the single "/" of the home page, whose
    // link is "/?format=json".
    if (json.size() > 1) json.pop_back();
    json += "?format=json";
    // An earlier format is left out so that it is not given twice, and the access token so that it
    // is not written into the page's text, where it would be copied along with the link.
    for (const auto& [k, v] : a.query)
        if (k != "format" && k != "token") json += "&" + seg(k) + "=" + seg(v);
    return fmt::format("<footer>liqcnv {} · {}</footer>\n", text(program_version()),
                       link(json, _("this page as JSON"))) +
           std::string(html::page_end());
}

std::string framed(const Asked& a, const std::string& title, const std::string& steps,
                   const std::string& body) {
    return frame_start(a, title, steps) + body + frame_end(a);
}

const std::string& refused_by() {
    return t_refused_by;
}

// Chooses the page by the number of segments as well as their words, so an address with one too
// many or too few falls through to the 404 at the end. The codes are checked here, before any page
// opens a reading, and so the pages take them as already valid.
Reply page(const Site& site, const Asked& a) {
    const std::vector<std::string>& s = a.segments;
    const std::size_t n = s.size();
    if (n == 0) return home(site, a);
    // The period's page belongs to no single convenio, hence the empty code in its reference.
    if (s[0] == "period" && n == 4) return status_page(site, a, period("", s[1], s[2], s[3]));
    if (s[0] == "convenio" && n >= 3) {
        // The number is the widest code accepted: 12 for a convenio, and below 4 for a concept and
        // 20 for an employee.
        const std::string convenio = code(s[1], 12, N_("convenio"));
        // Comes before the addresses with a period, which need at least five segments; one with
        // four matches nothing and is refused.
        if (n == 3 && s[2] == "history") return history_page(site, a, convenio);
        if (n >= 5) {
            const PeriodRef p = period(convenio, s[2], s[3], s[4]);
            if (n == 5) return report_page(site, a, p, "");
            if (n == 6 && s[5] == "review") return review_page(site, a, p);
            if (n == 6 && (s[5] == "report.html" || s[5] == "report.xlsx" ||
                           s[5] == "review.html" || s[5] == "review.xlsx"))
                return download(site, p, s[5]);
            if (n == 7 && s[5] == "concept")
                return report_page(site, a, p, code(s[6], 4, N_("concept")));
            if (n == 7 && s[5] == "employee")
                return employee_page(site, a, p, code(s[6], 20, N_("employee")));
        }
    }
    refuse(404, _("there is no page at this address"));
}

// The view points at a string literal, which lasts as long as the program, so the caller may keep
// it without a copy.
std::string_view sort_script() {
    // Each cell becomes a pair: [0, number] or [1, text], so numbers come before text and blank
    // cells sort as text. On a Spanish page "1.900.000,00" becomes 1900000 and "31/01/2024"
    // becomes "20240131", which sorts as the day. The other direction negates the comparison
    // instead of reversing the rows, so equal rows keep their order. Appending a row that is
    // already in the table moves it.
    return R"(// Sorts a table marked "sortable" by the column whose heading is clicked; again, the other way.
"use strict";
document.addEventListener("click", function (ev) {
  var th = ev.target.closest("table.sortable thead th");
  if (!th) return;
  var table = th.closest("table"), body = table.tBodies[0], col = th.cellIndex;
  var up = th.getAttribute("aria-sort") !== "ascending";
  Array.prototype.forEach.call(th.parentNode.children, function (h) {
    h.removeAttribute("aria-sort");
  });
  th.setAttribute("aria-sort", up ? "ascending" : "descending");
  // Numbers as the page's language writes them (1,900,000.00 or 1.900.000,00), dates of
  // Spanish pages (31/01/2024) as the day they are.
  var es = document.documentElement.lang === "es";
  var key = function (tr) {
    var t = tr.cells[col] ? tr.cells[col].textContent.trim() : "";
    var d = es && /^(\d\d)\/(\d\d)\/(\d{4})(.*)$/.exec(t);
    if (d) return [1, d[3] + d[2] + d[1] + d[4]];
    var n = (es ? t.replace(/\./g, "").replace(",", ".") : t.replace(/,/g, "")).replace(/%$/, "");
    return n !== "" && !isNaN(n) ? [0, parseFloat(n)] : [1, t.toLowerCase()];
  };
  var rows = Array.prototype.slice.call(body.rows);
  rows.sort(function (a, b) {
    var x = key(a), y = key(b);
    var c = x[0] - y[0] || (x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0);
    return up ? c : -c;
  });
  rows.forEach(function (r) { body.appendChild(r); });
});
)";
}

}  // namespace liqcnv::cli::serve

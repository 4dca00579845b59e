// The text, JSON and page forms of an explanation. The text and the page say the recorded words
// (step names, figure names, reasons, outcomes) in the reader's language through the catalog;
// the JSON carries them in English, as recorded.
#include "forms/explain_format.hpp"

#include <fmt/args.h>
#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/report_html.hpp"
#include "liqcnv/decimal.hpp"
#include "platform/messages.hpp"
#include "review/period.hpp"

namespace liqcnv::cli {

namespace {

using explain::Value;
using Json = nlohmann::ordered_json;

// 1234567.891 as "1,234,567.89" (in the command's language), rounded to the cent as the
// report rounds stored amounts; what is not a number says so.
std::string grouped(double v) {
    // NaN and the infinities have to be caught before to_cents, since neither can stand for a
    // count of cents.
    if (!std::isfinite(v)) return _("not a number");
    return cents_text(to_cents(v), true);
}

// A number as the run holds it, its decimal point as the language writes it.
std::string plain_number(double v) {
    // Only the decimal mark changes. A number without a '.' passes as num wrote it, and nothing is
    // rounded to the cent as grouped does.
    std::string s = num(v);
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = decimal_point();
    return s;
}

// Recorded words in the reader's language: each message through the catalog, the run's data in
// it as the language writes numbers and dates. Words a program built without a message (none)
// fall back to their English.
std::string said(const explain::Words& w) {
    using K = explain::Words::Kind;
    // Text, Number and Date return from inside the switch. Only a Message leaves it and goes on to
    // the catalog lookup below.
    switch (w.kind) {
        case K::Text:
            return w.text;
        case K::Number:
            return std::isfinite(w.number) ? plain_number(w.number) : _("not a number");
        case K::Date:
            return date_text(w.date);
        case K::Message:
            break;
    }
    const char* translated = tr(w.text.c_str());
    // Without arguments the translation is returned without passing through fmt, so a brace in
    // such a message is not read as a placeholder.
    if (w.args.empty()) return translated;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    // Arguments are Words themselves, so a recursive call renders each one, and it reaches the
    // format as finished text. A placeholder in a message must therefore accept a string; a
    // numeric spec such as {:.2f} would not. The store keeps its own copy of each string, so the
    // temporaries may go.
    for (const auto& a : w.args) args.push_back(said(a));
    return detail::format_translated(w.text, translated, args);
}

// Gives `english` only for a Message whose text is empty. Words of another kind are rendered even
// when their text is empty. The callers pass the plain English kept beside the words: the rounding
// applied, or the reason a concept wrote nothing.
std::string said(const explain::Words& w, const std::string& english) {
    return w.kind == explain::Words::Kind::Message && w.text.empty() ? english : said(w);
}

// A figure's name: a message of the catalog, or a parameter's name, which stays as it is.
std::string name_of(const explain::Item& i) {
    return tr(i.name.c_str());
}

// Renders a figure by its kind, for the text and the page alike; json(const Value&) is the
// counterpart for the JSON form. Amounts and hours are rounded to two decimals, so an Amount of
// 1234.5 reads 1,234.50 in English, while a Number keeps its own digits.
std::string shown(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Amount:
        case Value::Kind::Hours:
            return grouped(v.number);
        case Value::Kind::Number:
            return std::isfinite(v.number) ? plain_number(v.number) : _("not a number");
        case Value::Kind::Date:
            // A zero date stands for no date, and must not reach date_text as if it were a day.
            return v.date ? date_text(v.date) : _("none");
        case Value::Kind::Flag:
            // A Flag has no field of its own: it is kept in `number`, where 0 is no and anything
            // else is yes.
            return v.number != 0 ? _("yes") : _("no");
        case Value::Kind::Text:
            break;
    }
    // A Text figure prefers its message, which can be translated. Failing that, the stored text is
    // shown as recorded, and an empty one as "blank", so that the reader still sees a value after
    // the name.
    if (v.words.kind == explain::Words::Kind::Message && !v.words.text.empty())
        return said(v.words);
    return v.text.empty() ? _("blank") : v.text;
}

// Joins the figures on one line as name and value: amounts "value" 100 and "hours" 8 give "value
// 100.00, hours 8.00" in English. An empty list gives an empty string.
std::string items(const explain::Items& list) {
    std::string s;
    for (const auto& i : list) s += (s.empty() ? "" : ", ") + name_of(i) + " " + shown(i.value);
    return s;
}

// The quotes make blanks at either end of a stored value visible. Quotes inside it are not
// escaped, so the result is for reading and not for parsing.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The passes of the run, as the explanation names them.
[[maybe_unused]] const char* const kPasses[] = {N_("third party"), N_("aggregate"),
                                                N_("administration fee")};

// "LCV04", or "no policy"; with the pass when it is not the employee loop.
std::string policy_of(const std::string& policy, const std::string& pass) {
    // The pass is compared by its recorded English word and translated only for display. An empty
    // policy in the aggregate pass gives "no policy  (aggregate)". The lookup uses a run-time
    // string, so the N_ list above is what marks these words for the catalog.
    return (policy.empty() ? std::string(_("no policy")) : policy) +
           (pass == "employee" ? "" : "  (" + std::string(_(pass.c_str())) + ")");
}

// A figure as JSON: numbers as numbers (none when not finite), dates as ISO texts (null when
// none), yes/no as booleans.
Json json(const Value& v) {
    // Unlike shown, this neither rounds nor groups: the number goes out as the run held it. A Text
    // gives v.text even when v.words holds a message, which keeps the document the same in each
    // language.
    switch (v.kind) {
        case Value::Kind::Amount:
        case Value::Kind::Hours:
        case Value::Kind::Number:
            // JSON has no way to write NaN or an infinity, so null takes their place.
            return std::isfinite(v.number) ? Json(v.number) : Json(nullptr);
        case Value::Kind::Date:
            return v.date ? Json(to_iso(v.date)) : Json(nullptr);
        case Value::Kind::Flag:
            return Json(v.number != 0);
        case Value::Kind::Text:
            break;
    }
    return Json(v.text);
}

// The keys are the recorded English names, in the order of the list because Json keeps insertion
// order. Two items of the same name would share a key, the later value replacing the earlier.
// Starting from Json::object() makes an empty list {} and not null.
Json json(const explain::Items& list) {
    Json o = Json::object();
    for (const auto& i : list) o[i.name] = json(i.value);
    return o;
}

// The rule of json(const Value&) for the plain doubles of a row, a source or a rounding, which
// have no Value around them.
Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

}  // namespace

// Builds the tree from top to bottom in one string: heading, a block per row, the concepts not
// written, then the messages. Lines with wording of their own go through _f or _, to be
// translated; fmt::format serves the lines that only arrange data and words already translated.
std::string explain_text(const explain::Explanation& e) {
    std::string out;
    out += _f("Convenio {}  {}\n", e.convenio, e.convenio_name);
    out += _f("Period {}/{}/{}  {} - {}\n", e.period.year, e.period.month, e.period.period,
              date_text(e.period.from), date_text(e.period.to));
    out += _f("Employee {}{}\n", e.employee.code,
              e.employee.name.empty() ? "" : "  " + e.employee.name);

    for (const auto& r : e.rows) {
        // The concept that wrote the row is named only when it is not the row's own concept.
        out += fmt::format(
            "\n{} {}  {}{}\n", r.concepto, r.description, policy_of(r.policy, r.pass),
            r.liquidated_by == r.concepto ? "" : _f(", written by concept {}", r.liquidated_by));
        // The rate goes through plain_number because grouped would cut it to two decimals: 0.0833
        // would read 0.08.
        out += _f("  value {}  hours {}  base {}  rate {}\n", grouped(r.value), grouped(r.hours),
                  grouped(r.base), plain_number(r.rate));
        out += _f("  payroll concept {}, owner {}{}\n", r.payroll_concept, r.employee,
                  r.third_party.empty() ? "" : _f(", third party {}", r.third_party));
        // The parameters set, one a line; those blank (unset) together on the last line.
        std::string blank;
        // Tells whether the "parameters" heading has been printed. It is held back until a
        // parameter needs a line of its own.
        bool any = false;
        for (const auto& p : r.parameters) {
            // What counts as nothing depends on the kind: an empty string for a Text, 0 for the
            // others. A parameter joins the blank list only if its stored text is empty too and it
            // was not given by --set, so a stored "0" still gets its own line.
            const bool nothing =
                p.used.kind == Value::Kind::Text ? p.used.text.empty() : p.used.number == 0;
            if (p.stored.empty() && nothing && !p.set) {
                blank += (blank.empty() ? "" : ", ") + p.name;
                continue;
            }
            if (!any) out += _("  parameters\n");
            any = true;
            // The widths pad and never cut. The quotes count towards the 12, so a stored 0.5 takes
            // 5 characters and 7 blanks; a longer name or value just pushes the rest of its line
            // to the right.
            out += p.set ? _f("    {:<20} set {:<12} used {} (--set)\n", p.name, quoted(p.stored),
                              shown(p.used))
                         : _f("    {:<20} stored {:<12} used {}\n", p.name, quoted(p.stored),
                              shown(p.used));
        }
        // When no heading was printed above, the second wording carries its own, and the blank
        // parameters take a single line.
        if (!blank.empty())
            out += any ? _f("    blank: {}\n", blank) : _f("  parameters blank: {}\n", blank);
        if (!r.steps.empty()) out += _("  steps\n");
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
            const auto& s = r.steps[i];
            // The step's name as recorded, in English (the JSON form's), translated here.
            out += fmt::format("    {}. {}\n", i + 1, tr(s.step.c_str()));
            if (!s.inputs.empty()) out += "         " + items(s.inputs) + "\n";
            if (!s.result.empty()) out += "         -> " + items(s.result) + "\n";
            // The sources are one list for the whole row, and each holds the index of the step
            // that read it. That index counts from 0 while the printed number is i + 1, so a
            // source with step 0 appears under "1.". A source whose step matches no index is not
            // printed here, though the JSON still lists it.
            for (const auto& src : r.sources) {
                if (src.step != static_cast<int>(i)) continue;
                out += _f("           {} {}  {}  value {}  hours {}{}\n", src.table,
                          src.key.empty() ? "-" : src.key, src.concepto, grouped(src.value),
                          grouped(src.hours),
                          src.details.empty() ? "" : "  (" + items(src.details) + ")");
            }
        }
        // Both sides of each arrow are rounded to the cent for display, so a smaller change does
        // not show: 1000.004 -> 1000 reads 1,000.00 -> 1,000.00. The JSON form keeps the full
        // numbers.
        const auto& ro = r.rounding;
        out += _f("  rounding: Redondeo {}, {}: value {} -> {}, base {} -> {}\n",
                  ro.rule.empty() ? std::string(_("blank")) : quoted(ro.rule),
                  said(ro.how, ro.applied), grouped(ro.value_before), grouped(ro.value),
                  grouped(ro.base_before), grouped(ro.base));
        out += _f("  written: value {}, hours {}, base {}\n", grouped(r.value), grouped(r.hours),
                  grouped(r.base));
    }
    if (e.rows.empty()) out += "\n" + std::string(_("No row is written.")) + "\n";

    if (!e.not_written.empty()) {
        out += "\n" + std::string(_("Not written")) + "\n";
        // The reason is translated from n.why, with the recorded n.reason as the fallback.
        for (const auto& n : e.not_written)
            out += fmt::format("  {} {}  {}: {}\n", n.concepto, n.description,
                               policy_of(n.policy, n.pass), said(n.why, n.reason));
    }
    // The message goes in as an argument and not as part of the format, so braces in it are
    // printed as they are.
    for (const auto& m : e.messages) out += "\n" + _f("Message shown by the run: {}", m) + "\n";
    return out;
}

// Builds the document in the order it prints: ordered_json keeps the order of assignment, so
// moving a line here moves its key in the output. Steps, passes and reasons are taken as recorded,
// without the catalog.
std::string explain_json(const explain::Explanation& e) {
    Json doc;
    doc["convenio"] = e.convenio;
    doc["convenio_name"] = e.convenio_name;
    // The library reads a braced list of pairs that each begin with a string as an object; one
    // element of another shape would turn the whole list into an array.
    doc["period"] = {{"year", e.period.year},
                     {"month", e.period.month},
                     {"period", e.period.period},
                     {"from", e.period.from ? Json(to_iso(e.period.from)) : Json(nullptr)},
                     {"to", e.period.to ? Json(to_iso(e.period.to)) : Json(nullptr)}};
    doc["employee"] = {{"code", e.employee.code}, {"name", e.employee.name}};
    // An explicit array prints as [] when there are no rows, where a default Json would print
    // null. The other lists below start the same way.
    Json rows = Json::array();
    for (const auto& r : e.rows) {
        Json row;
        row["concept"] = r.concepto;
        row["description"] = r.description;
        row["liquidated_by"] = r.liquidated_by;
        row["policy"] = r.policy;
        row["pass"] = r.pass;
        row["payroll_concept"] = r.payroll_concept;
        row["employee"] = r.employee;
        row["third_party"] = r.third_party;
        row["value"] = number(r.value);
        row["hours"] = number(r.hours);
        row["base"] = number(r.base);
        row["rate"] = number(r.rate);
        Json params = Json::array();
        // Blank parameters are listed like the others here, with no separate list as in the text
        // form.
        for (const auto& p : r.parameters) {
            params.push_back({{"name", p.name}, {"stored", p.stored}, {"used", json(p.used)}});
            // The key "set" is present only when true, so a reader must take its absence as false.
            if (p.set) params.back()["set"] = true;
        }
        row["parameters"] = std::move(params);
        Json sources = Json::array();
        // Sources stay one flat list beside the steps. A reader joins them through "step", a
        // position in the "steps" array counted from 0.
        for (const auto& s : r.sources)
            sources.push_back({{"table", s.table},
                               {"key", s.key},
                               {"concept", s.concepto},
                               {"value", number(s.value)},
                               {"hours", number(s.hours)},
                               {"step", s.step},
                               {"details", json(s.details)}});
        row["sources"] = std::move(sources);
        Json steps = Json::array();
        for (const auto& s : r.steps)
            steps.push_back(
                {{"step", s.step}, {"inputs", json(s.inputs)}, {"result", json(s.result)}});
        row["steps"] = std::move(steps);
        const auto& ro = r.rounding;
        row["rounding"] = {{"rule", ro.rule},
                           {"applied", ro.applied},
                           {"value_before", number(ro.value_before)},
                           {"value", number(ro.value)},
                           {"base_before", number(ro.base_before)},
                           {"base", number(ro.base)}};
        rows.push_back(std::move(row));
    }
    doc["rows"] = std::move(rows);
    Json nw = Json::array();
    // Takes n.reason, the recorded English, and not n.why, from which the text and the page
    // translate.
    for (const auto& n : e.not_written)
        nw.push_back({{"concept", n.concepto},
                      {"description", n.description},
                      {"policy", n.policy},
                      {"pass", n.pass},
                      {"reason", n.reason}});
    doc["not_written"] = std::move(nw);
    doc["messages"] = e.messages;
    // Texts from the database that are not UTF-8 are shown with replacement characters.
    return json_document(doc);
}

// Takes an index from 0 and gives a number from 1: row 0 is "row-1". The links in the table of
// rows and the ids of the articles both come from here, so they cannot drift apart.
std::string row_anchor(std::size_t row) {
    return fmt::format("row-{}", row + 1);
}

// The code is encoded to fit in a link, and the prefix keeps it apart from the "row-" ids whatever
// the code is.
std::string concept_anchor(std::string_view cptcnv) {
    return "c-" + html::url_segment(cptcnv);
}

// Builds a fragment for a page made elsewhere, going over the rows twice: first the table, whose
// first cell links to each row's article, then the articles. `note` is called in both rounds, so
// twice for each row, and its result goes in as markup without escaping; the callback has to
// escape its own texts.
std::string explain_html(const explain::Explanation& e,
                         const std::function<std::string(std::size_t row)>& note) {
    using html::text;
    using html::word;
    // The page's counterpart of items: each figure in its own span, name and value escaped, and an
    // empty string for an empty list.
    auto figures = [](const explain::Items& list) {
        std::string out;
        for (const auto& i : list)
            out += fmt::format("<span class=\"fig\"><i>{}</i> {}</span> ", text(name_of(i)),
                               text(shown(i.value)));
        return out;
    };
    std::string out =
        "<section class=\"explained\">\n<h2>" + word(N_("Rows a run writes now")) + "</h2>\n";
    if (e.rows.empty()) {
        out += "<p>" + word(N_("No row is written.")) + "</p>\n";
    } else {
        // HTML lets the end tags of rows and cells be omitted, as they are here and below: a cell
        // ends where the next one starts.
        out += "<table class=\"rows sortable\">\n<thead><tr>";
        for (const char* t : {N_("Concept"), N_("Description"), N_("Policy"), N_("Pass"),
                              N_("Hours"), N_("Value"), N_("Base"), N_("Rate")})
            out += "<th>" + word(t);
        // An empty `note` tests false. The heading here and the cell in the loop depend on the
        // same test, so that the column count agrees.
        if (note) out += "<th>" + word(N_("Stored in MLC"));
        out += "</thead>\n<tbody>\n";
        for (std::size_t i = 0; i < e.rows.size(); ++i) {
            const auto& r = e.rows[i];
            out += fmt::format(
                "<tr><td><a href=\"#{}\">{}</a><td>{}<td>{}<td>{}<td>{}<td class=\"value\">{}<td>{}"
                "<td>{}",
                row_anchor(i), text(r.concepto), text(r.description),
                text(r.policy.empty() ? _("no policy") : r.policy), text(_(r.pass.c_str())),
                grouped(r.hours), grouped(r.value), grouped(r.base), text(num(r.rate)));
            if (note) out += "<td>" + note(i);
            out += "\n";
        }
        out += "</tbody>\n</table>\n";
    }
    out += "</section>\n";

    // An id may occur only once in a page, and a concept may have several rows. For rows of
    // concepts 010, 020 and 010, the first two articles take a concept anchor and the third has
    // only "row-3".
    std::set<std::string> anchored;
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        const auto& r = e.rows[i];
        // A concept's first row takes the concept's anchor, where the report's links lead.
        const bool first = anchored.insert(r.concepto).second;
        out += fmt::format("<article class=\"row\" id=\"{}\">\n", row_anchor(i));
        // The article's one id is already the row's, so the concept's goes on an empty span inside
        // it.
        if (first) out += fmt::format("<span id=\"{}\"></span>", concept_anchor(r.concepto));
        out += fmt::format("<h2>{} {} <span>{}{}</span></h2>\n", text(r.concepto),
                           text(r.description), text(policy_of(r.policy, r.pass)),
                           r.liquidated_by == r.concepto
                               ? ""
                               : text(_f(", written by concept {}", r.liquidated_by)));
        out += fmt::format(
            "<dl class=\"written\"><dt>{}<dd class=\"value\">{}<dt>{}<dd>{}<dt>{}<dd>{}"
            "<dt>{}<dd>{}<dt>{}<dd>{}<dt>{}<dd>{}",
            word(N_("Value")), grouped(r.value), word(N_("Hours")), grouped(r.hours),
            word(N_("Base")), grouped(r.base), word(N_("Rate")), text(num(r.rate)),
            word(N_("Payroll concept")), text(r.payroll_concept), word(N_("Owner")),
            text(r.employee));
        if (!r.third_party.empty())
            out += fmt::format("<dt>{}<dd>{}", word(N_("Third party")), text(r.third_party));
        out += "</dl>\n";
        if (note) out += "<p class=\"note\">" + note(i) + "</p>\n";

        std::string blank;
        std::string set;
        for (const auto& p : r.parameters) {
            const bool nothing =
                p.used.kind == Value::Kind::Text ? p.used.text.empty() : p.used.number == 0;
            if (p.stored.empty() && nothing) {
                // The names are escaped as they are joined, so `blank` is markup already and goes
                // into the page below without another call to text.
                blank += (blank.empty() ? "" : ", ") + text(p.name);
                continue;
            }
            set += fmt::format("<tr><td>{}<td><code>{}</code><td>{}\n", text(p.name),
                               text(quoted(p.stored)), text(shown(p.used)));
        }
        out += "<h3>" + word(N_("Parameters")) + "</h3>\n";
        // The table rows were gathered first, so that the table and its header appear only when
        // there is a parameter to show.
        if (!set.empty())
            out += "<table class=\"params\">\n" +
                   html::head_row({word(N_("Parameter")), word(N_("Stored")), word(N_("Used"))}) +
                   "<tbody>\n" + set + "</tbody>\n</table>\n";
        if (!blank.empty())
            out += "<p class=\"rule\">" + word(N_("Blank:")) + " " + blank + "</p>\n";

        // The <ol> numbers the steps by itself, so no number is written as in the text form. The
        // closing tag after the loop hangs on this same condition.
        if (!r.steps.empty()) out += "<h3>" + word(N_("Steps")) + "</h3>\n<ol class=\"steps\">\n";
        for (std::size_t k = 0; k < r.steps.size(); ++k) {
            const auto& st = r.steps[k];
            out += fmt::format("<li><b>{}</b>\n", text(tr(st.step.c_str())));
            if (!st.inputs.empty()) out += "<div class=\"in\">" + figures(st.inputs) + "</div>\n";
            if (!st.result.empty())
                out += "<div class=\"out\">&rarr; " + figures(st.result) + "</div>\n";
            // Gathered apart for the same reason as the parameters: a step that read no rows gets
            // no empty table. Steps and sources are matched by index from 0, as in explain_text.
            std::string sources;
            for (const auto& src : r.sources) {
                if (src.step != static_cast<int>(k)) continue;
                sources +=
                    fmt::format("<tr><td>{}<td>{}<td>{}<td>{}<td>{}<td>{}\n", text(src.table),
                                text(src.key.empty() ? "-" : src.key), text(src.concepto),
                                grouped(src.value), grouped(src.hours), figures(src.details));
            }
            if (!sources.empty())
                out += "<table class=\"sources\">\n" +
                       html::head_row({word(N_("Table")), word(N_("Key")), word(N_("Concept")),
                                       word(N_("Value")), word(N_("Hours")), word(N_("Details"))}) +
                       "<tbody>\n" + sources + "</tbody>\n</table>\n";
        }
        if (!r.steps.empty()) out += "</ol>\n";
        // The sentence is formatted as plain text and then escaped once as a whole, which covers
        // the stored rule and the translated words together.
        const auto& ro = r.rounding;
        out += "<p class=\"rounding\">" +
               text(_f("Rounding: Redondeo {}, {}: value {} → {}, base {} → {}",
                       ro.rule.empty() ? std::string(_("blank")) : quoted(ro.rule),
                       said(ro.how, ro.applied), grouped(ro.value_before), grouped(ro.value),
                       grouped(ro.base_before), grouped(ro.base))) +
               "</p>\n</article>\n";
    }

    // The whole section is left out when the list is empty, heading included.
    if (!e.not_written.empty()) {
        out += "<section class=\"not-written\">\n<h2>" + word(N_("Concepts that wrote no row")) +
               "</h2>\n<table class=\"sortable\">\n" +
               html::head_row({word(N_("Concept")), word(N_("Description")), word(N_("Policy")),
                               word(N_("Why"))}) +
               "<tbody>\n";
        for (const auto& n : e.not_written)
            out +=
                fmt::format("<tr><td>{}<td>{}<td>{}<td>{}\n", text(n.concepto), text(n.description),
                            text(policy_of(n.policy, n.pass)), text(said(n.why, n.reason)));
        out += "</tbody>\n</table>\n</section>\n";
    }
    for (const auto& m : e.messages)
        out += "<p class=\"message\">" + text(_f("Message shown by the run: {}", m)) + "</p>\n";
    return out;
}

}  // namespace liqcnv::cli

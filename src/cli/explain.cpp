// The text and JSON forms of an explanation.
#include "cli/explain.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/report.hpp"
#include "liqcnv/decimal.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

using explain::Value;
using Json = nlohmann::ordered_json;

// 1234567.891 as "1,234,567.89" (in the command's language), rounded to the cent as the
// report rounds stored amounts; what is not a number says so.
std::string grouped(double v) {
    // NaN and the infinities are caught here, before to_cents, so only finite figures reach the
    // rounding.
    if (!std::isfinite(v)) return _("not a number");
    return cents_text(to_cents(v), true);
}

// A number as the run holds it, its decimal point as the language writes it.
std::string plain_number(double v) {
    // The point is replaced after num has written the text, and only the first one found. A text
    // without a point passes unchanged.
    std::string s = num(v);
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = decimal_point();
    return s;
}

// Turns one value into text by its kind, for the parameters, the step inputs and results and the
// source details. Blank, missing and not finite values come out as a word, so a line never shows
// an empty place where a figure belongs.
std::string shown(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Amount:
        case Value::Kind::Hours:
            return grouped(v.number);
        case Value::Kind::Number:
            // A plain number does not go through grouped: a factor or rate must not be cut to two
            // decimals as amounts and hours are.
            return std::isfinite(v.number) ? plain_number(v.number) : _("not a number");
        case Value::Kind::Date:
            return v.date ? date_text(v.date) : _("none");
        case Value::Kind::Flag:
            return v.number != 0 ? _("yes") : _("no");
        case Value::Kind::Text:
            // Text leaves the switch to the return below it, which also gives the function a
            // result for a kind outside the cases.
            break;
    }
    return v.text.empty() ? _("blank") : v.text;
}

// Joins the pairs as "name value, name value". An empty list gives an empty string, so callers
// test the list first when the whole line should go.
std::string items(const explain::Items& list) {
    std::string s;
    for (const auto& i : list) s += (s.empty() ? "" : ", ") + i.name + " " + shown(i.value);
    return s;
}

// The quotes make a stored text's blanks visible at either end. Quotes inside the text are not
// escaped, so this is for reading, not for parsing.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The passes of the run, as the explanation names them.
[[maybe_unused]] const char* const kPasses[] = {N_("third party"), N_("aggregate"),
                                                N_("administration fee")};

// "LCV04", or "no policy"; with the pass when it is not the employee loop.
std::string policy_of(const std::string& policy, const std::string& pass) {
    // The pass is translated by its value at run time, which is why the names are marked with N_
    // in kPasses: a new pass needs its name there to be found for translation. "LCV04" in pass
    // "aggregate" gives "LCV04  (aggregate)", and an empty policy in pass "employee" gives just
    // "no policy".
    return (policy.empty() ? std::string(_("no policy")) : policy) +
           (pass == "employee" ? "" : "  (" + std::string(_(pass.c_str())) + ")");
}

// A figure as JSON: numbers as numbers (none when not finite), dates as ISO texts (null when
// none), yes/no as booleans.
Json json(const Value& v) {
    // JSON has no form for NaN or infinity, hence the null. Unlike shown, nothing is rounded or
    // translated, and a blank text stays an empty string.
    switch (v.kind) {
        case Value::Kind::Amount:
        case Value::Kind::Hours:
        case Value::Kind::Number:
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

Json json(const explain::Items& list) {
    // Starting from an object makes an empty list come out as {} and not as null. The names become
    // keys in list order; if a name came twice, the later value would stand.
    Json o = Json::object();
    for (const auto& i : list) o[i.name] = json(i.value);
    return o;
}

// The counterpart of json(Value) for the figures a row holds as bare doubles, with the same null
// for what is not finite.
Json number(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

}  // namespace

// Builds the whole text in memory from the explanation alone: the heading, a tree for each row,
// the concepts not written and the run's messages. It reads neither the database nor the run's
// globals, so it can be printed after both are gone.
std::string explain_text(const explain::Explanation& e) {
    std::string out;
    out += _f("Convenio {}  {}\n", e.convenio, e.convenio_name);
    out += _f("Period {}/{}/{}  {} - {}\n", e.period.year, e.period.month, e.period.period,
              date_text(e.period.from), date_text(e.period.to));
    out += _f("Employee {}{}\n", e.employee.code,
              e.employee.name.empty() ? "" : "  " + e.employee.name);

    for (const auto& r : e.rows) {
        out += fmt::format(
            "\n{} {}  {}{}\n", r.concepto, r.description, policy_of(r.policy, r.pass),
            r.liquidated_by == r.concepto ? "" : _f(", written by concept {}", r.liquidated_by));
        // The rate goes through plain_number to keep its decimals, while the three figures beside
        // it are shown to the cent.
        out += _f("  value {}  hours {}  base {}  rate {}\n", grouped(r.value), grouped(r.hours),
                  grouped(r.base), plain_number(r.rate));
        out += _f("  payroll concept {}, owner {}{}\n", r.payroll_concept, r.employee,
                  r.third_party.empty() ? "" : _f(", third party {}", r.third_party));
        // The parameters set, one a line; those blank (unset) together on the last line.
        std::string blank;
        // Tells whether the "parameters" heading is out already. It keeps the heading from being
        // repeated and picks the form of the blank line after the loop.
        bool any = false;
        for (const auto& p : r.parameters) {
            const bool nothing =
                p.used.kind == Value::Kind::Text ? p.used.text.empty() : p.used.number == 0;
            // Blank means nothing stored and nothing used. A parameter stored as "" but used as 5
            // still gets its own line, since the run worked with a value the table does not hold;
            // so does one stored as "0".
            if (p.stored.empty() && nothing) {
                blank += (blank.empty() ? "" : ", ") + p.name;
                continue;
            }
            if (!any) out += _("  parameters\n");
            any = true;
            out +=
                _f("    {:<20} stored {:<12} used {}\n", p.name, quoted(p.stored), shown(p.used));
        }
        // Under a heading the blank names are one more indented line; when no parameter is set,
        // the line carries the heading itself.
        if (!blank.empty())
            out += any ? _f("    blank: {}\n", blank) : _f("  parameters blank: {}\n", blank);
        if (!r.steps.empty()) out += _("  steps\n");
        // The index counts from 0 because the sources refer to steps that way; only the printed
        // number adds 1. A source with step 1 is therefore listed under "2.".
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
            const auto& s = r.steps[i];
            // The step's name as recorded, in English (the JSON form's), translated here.
            out += fmt::format("    {}. {}\n", i + 1, tr(s.step.c_str()));
            if (!s.inputs.empty()) out += "         " + items(s.inputs) + "\n";
            if (!s.result.empty()) out += "         -> " + items(s.result) + "\n";
            // All the row's sources are scanned for each step, so those of one step keep their
            // order in the list. One whose step matches no index has no place in this tree, while
            // the JSON form lists every source with its step number.
            for (const auto& src : r.sources) {
                if (src.step != static_cast<int>(i)) continue;
                out += _f("           {} {}  {}  value {}  hours {}{}\n", src.table,
                          src.key.empty() ? "-" : src.key, src.concepto, grouped(src.value),
                          grouped(src.hours),
                          src.details.empty() ? "" : "  (" + items(src.details) + ")");
            }
        }
        // Shows the rule as stored beside what was applied, and the figures on both sides of the
        // rounding, so a difference of cents can be placed before or after it.
        const auto& ro = r.rounding;
        out += _f("  rounding: Redondeo {}, {}: value {} -> {}, base {} -> {}\n",
                  ro.rule.empty() ? std::string(_("blank")) : quoted(ro.rule), ro.applied,
                  grouped(ro.value_before), grouped(ro.value), grouped(ro.base_before),
                  grouped(ro.base));
        out += _f("  written: value {}, hours {}, base {}\n", grouped(r.value), grouped(r.hours),
                  grouped(r.base));
    }
    if (e.rows.empty()) out += "\n" + std::string(_("No row is written.")) + "\n";

    if (!e.not_written.empty()) {
        out += "\n" + std::string(_("Not written")) + "\n";
        for (const auto& n : e.not_written)
            out += fmt::format("  {} {}  {}: {}\n", n.concepto, n.description,
                               policy_of(n.policy, n.pass), n.reason);
    }
    for (const auto& m : e.messages) out += "\n" + _f("Message shown by the run: {}", m) + "\n";
    return out;
}

// Builds the same content as explain_text for programs: keys are fixed English words in the order
// they are set here, numbers are not rounded and steps, passes and reasons stay as recorded. A
// changed key or a translated value would break its readers.
std::string explain_json(const explain::Explanation& e) {
    Json doc;
    doc["convenio"] = e.convenio;
    doc["convenio_name"] = e.convenio_name;
    // A braced list of pairs that each begin with a string becomes a JSON object. A missing date
    // is null, as in json(Value).
    doc["period"] = {{"year", e.period.year},
                     {"month", e.period.month},
                     {"period", e.period.period},
                     {"from", e.period.from ? Json(to_iso(e.period.from)) : Json(nullptr)},
                     {"to", e.period.to ? Json(to_iso(e.period.to)) : Json(nullptr)}};
    doc["employee"] = {{"code", e.employee.code}, {"name", e.employee.name}};
    // The lists start as arrays so that an empty one is written as [] and not as null.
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
        for (const auto& p : r.parameters)
            params.push_back({{"name", p.name}, {"stored", p.stored}, {"used", json(p.used)}});
        row["parameters"] = std::move(params);
        Json sources = Json::array();
        // Sources stay in one flat list beside the steps. Their "step" is the position in "steps"
        // counted from 0, one less than the number the text form prints.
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
    for (const auto& n : e.not_written)
        nw.push_back({{"concept", n.concepto},
                      {"description", n.description},
                      {"policy", n.policy},
                      {"pass", n.pass},
                      {"reason", n.reason}});
    doc["not_written"] = std::move(nw);
    doc["messages"] = e.messages;
    // Texts from the database that are not UTF-8 are shown with replacement characters.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace liqcnv::cli

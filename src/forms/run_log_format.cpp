// A logged run's fields, and the documents of `liqcnv status` and `liqcnv history`.
#include "forms/run_log_format.hpp"

#include <fmt/format.h>

#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/report_format.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

// Turns logged runs, closes and reopens into JSON objects, CSV fields and the wording of table
// cells. run_json, invoiced_json and event_json build one object each; status_json and
// history_json nest those objects in a whole document and pass it to json_document. The functions
// keep no state, so whether a run without an end still goes on comes in from the caller as
// `running`. A missing end or exit status is null in the JSON and empty text in the CSV.
nlohmann::ordered_json run_json(const runlog::Run& r, bool running) {
    using J = nlohmann::ordered_json;
    J j;
    j["id"] = r.id;
    j["convenio"] = r.convenio;
    j["year"] = r.year;
    j["month"] = r.month;
    j["period"] = r.period;
    j["employee"] = r.employee;
    j["kind"] = r.kind;
    // Both branches are wrapped in J because the conditional needs one type; run_csv_fields gives
    // the same empty round as empty text.
    j["round"] = r.round.empty() ? J(nullptr) : J(r.round);
    j["started"] = r.started;
    j["ended"] = r.has_ended() ? J(r.ended) : J(nullptr);
    j["host"] = r.host;
    j["pid"] = r.pid;
    j["user"] = r.user;
    j["version"] = r.version;
    // exit_status is dereferenced only behind has_ended(); the null keeps an open run from reading
    // as exit 0.
    j["exit_status"] = r.has_ended() ? J(*r.exit_status) : J(nullptr);
    j["message"] = r.message;
    j["rows_deleted"] = r.rows_deleted;
    j["rows_written"] = r.rows_written;
    j["employees"] = r.employees;
    j["warnings"] = r.warnings;
    j["value"] = json_amount(r.value);
    j["hours"] = json_amount(r.hours);
    j["running"] = running;
    return j;
}

// The digest taken at the close lies flat in the object and the present one under "now" with the
// same four keys, so a reader can see what moved: "rows" 120 against 118 in "now", say.
nlohmann::ordered_json invoiced_json(const invoice::Invoiced& inv) {
    const invoice::Event& e = inv.close;
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["invoice"] = e.invoice;
    j["note"] = e.note;
    j["closed"] = e.at;
    j["closed_by"] = e.user;
    j["database_user"] = e.database_user;
    j["host"] = e.host;
    j["rows"] = e.digest.rows;
    j["value"] = json_amount(e.digest.value);
    j["hours"] = json_amount(e.digest.hours);
    j["checksum"] = e.digest.checksum;
    j["changed"] = inv.changed();
    j["now"] = {{"rows", inv.now.rows},
                {"value", json_amount(inv.now.value)},
                {"hours", json_amount(inv.now.hours)},
                {"checksum", inv.now.checksum}};
    return j;
}

// Carries its own year, month and period, since a history can span several periods. The time and
// user are "at" and "user" here, not "closed" and "closed_by" as in invoiced_json, because the
// event may be a reopen.
nlohmann::ordered_json event_json(const invoice::Event& e) {
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["action"] = e.action;
    j["year"] = e.period.year;
    j["month"] = e.period.month;
    j["period"] = e.period.period;
    j["at"] = e.at;
    j["user"] = e.user;
    j["database_user"] = e.database_user;
    j["host"] = e.host;
    j["pid"] = e.pid;
    j["version"] = e.version;
    j["invoice"] = e.invoice;
    j["note"] = e.note;
    j["rows"] = e.digest.rows;
    j["value"] = json_amount(e.digest.value);
    j["hours"] = json_amount(e.digest.hours);
    j["checksum"] = e.digest.checksum;
    return j;
}

// Matched to run_csv_fields by position alone, 23 entries in each: a field added or moved in one
// list must change at the same place in the other, or values land under the wrong name.
std::vector<std::string> run_csv_names() {
    return {"id",        "convenio", "year",        "month",   "period",       "employee",
            "kind",      "round",    "started",     "ended",   "host",         "pid",
            "user",      "version",  "exit_status", "message", "rows_deleted", "rows_written",
            "employees", "warnings", "value",       "hours",   "running"};
}

// Ids, counts and amounts go through csv_number; year, month and period go in as the run holds
// them. The exit status needs CsvField("") so that both branches of its conditional have one type.
std::vector<CsvField> run_csv_fields(const runlog::Run& r, bool running) {
    const auto n = [](int64_t v) { return csv_number(std::to_string(v)); };
    return {n(r.id),
            r.convenio,
            r.year,
            r.month,
            r.period,
            r.employee,
            r.kind,
            r.round,
            r.started,
            r.has_ended() ? r.ended : "",
            r.host,
            n(r.pid),
            r.user,
            r.version,
            r.has_ended() ? n(*r.exit_status) : CsvField(""),
            r.message,
            n(r.rows_deleted),
            n(r.rows_written),
            n(r.employees),
            n(r.warnings),
            csv_number(cents_text(r.value)),
            csv_number(cents_text(r.hours)),
            running ? "true" : "false"};
}

std::string close_words(const std::string& invoice, const std::string& closed_by,
                        const std::string& closed_at) {
    const std::string when = local_minutes_text(closed_at);
    return invoice.empty() ? _f("closed by {} on {}", closed_by, when)
                           : _f("{}, closed by {} on {}", invoice, closed_by, when);
}

// The close takes precedence: the last run's figures are used only while the convenio is not
// invoiced.
StatusLine status_line(const runlog::ConvenioStatus& c) {
    StatusLine l;
    if (!c.invoiced) {
        // With no last run, l keeps its defaults and `figures` stays false. The detail is set
        // afterwards because this assignment replaces the whole struct.
        if (c.last_run) l = {true, c.last_run->rows_written, c.last_run->value, ""};
        l.detail = runlog::detail_text(c, true);
        return l;
    }
    const invoice::Event& e = c.invoiced->close;
    const invoice::Digest& now = c.invoiced->now;
    // The figures stay those of the close even when the rows have changed since: with 120 rows
    // closed and 118 now, the line shows 120 and the detail gives both.
    l = {true, e.digest.rows, e.digest.value, ""};
    const std::string close = close_words(e.invoice, e.user, e.at);
    // Sums is filled by position and takes hours before value.
    const auto sums = [](const invoice::Digest& d) {
        return sums_text(Sums{d.rows, d.hours, d.value, 0});
    };
    l.detail = !c.invoiced->changed()
                   ? _f("invoiced ({})", close)
                   : _f("the rows no longer match the close ({}): {} then; {} now", close,
                        sums(e.digest), sums(now));
    return l;
}

// A recorded end wins over `running`, which only decides between the two words for a run that has
// none.
std::string run_end_text(const runlog::Run& r, bool running) {
    if (r.has_ended()) return _f("exit {}", *r.exit_status);
    return running ? _("running") : _("interrupted");
}

std::string status_json(const runlog::PeriodStatus& st) {
    using J = nlohmann::ordered_json;
    J doc;
    doc["period"] = {
        {"year", st.period.year}, {"month", st.period.month}, {"period", st.period.period}};
    // Set to an array first, so that a period without convenios gives [] and not null.
    // ordered_json keeps its members in a vector, so adding a key to doc can move them: `list`
    // must not be used once "summary" is added.
    J& list = doc["convenios"] = J::array();
    for (const auto& c : st.convenios)
        list.push_back({{"convenio", c.convenio},
                        {"description", c.description},
                        {"state", runlog::state_name(c.state)},
                        {"detail", c.detail.empty() ? J(nullptr) : J(c.detail)},
                        {"last_run", c.last_run ? run_json(*c.last_run, c.running) : J(nullptr)},
                        {"invoice", c.invoiced ? invoiced_json(*c.invoiced) : J(nullptr)}});
    J& sum = doc["summary"];
    sum["convenios"] = st.convenios.size();
    // st.count runs parallel to kStates, and a state that no convenio is in still gets its key,
    // with its count as it stands.
    for (std::size_t i = 0; i < runlog::kStates.size(); ++i)
        sum[runlog::state_name(runlog::kStates[i])] = st.count[i];
    return json_document(doc);
}

std::string history_json(const std::string& convenio, const std::vector<ShownRun>& runs,
                         const std::vector<invoice::Event>& invoicing) {
    using J = nlohmann::ordered_json;
    J doc;
    doc["convenio"] = convenio;
    // As in status_json, this reference is good only until the next key goes into doc, so the runs
    // are all added before "invoicing" is created. Both lists keep the order they come in.
    J& list = doc["runs"] = J::array();
    for (const auto& [r, running] : runs) list.push_back(run_json(r, running));
    J& events = doc["invoicing"] = J::array();
    for (const auto& e : invoicing) events.push_back(event_json(e));
    return json_document(doc);
}

}  // namespace liqcnv::cli

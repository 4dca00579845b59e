// A logged run's fields, and the documents of `liqcnv status` and `liqcnv history`.
#include "forms/run_log_format.hpp"

#include <fmt/format.h>

#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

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
    j["round"] = r.round.empty() ? J(nullptr) : J(r.round);
    j["started"] = r.started;
    j["ended"] = r.has_ended() ? J(r.ended) : J(nullptr);
    j["host"] = r.host;
    j["pid"] = r.pid;
    j["user"] = r.user;
    j["version"] = r.version;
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

std::vector<std::string> run_csv_names() {
    return {"id",        "convenio", "year",        "month",   "period",       "employee",
            "kind",      "round",    "started",     "ended",   "host",         "pid",
            "user",      "version",  "exit_status", "message", "rows_deleted", "rows_written",
            "employees", "warnings", "value",       "hours",   "running"};
}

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

std::string run_end_text(const runlog::Run& r, bool running) {
    if (r.has_ended()) return _f("exit {}", *r.exit_status);
    return running ? _("running") : _("interrupted");
}

std::string status_json(const runlog::PeriodStatus& st) {
    using J = nlohmann::ordered_json;
    J doc;
    doc["period"] = {
        {"year", st.period.year}, {"month", st.period.month}, {"period", st.period.period}};
    J& list = doc["convenios"] = J::array();
    for (const auto& c : st.convenios)
        list.push_back({{"convenio", c.convenio},
                        {"description", c.description},
                        {"state", runlog::state_name(c.state)},
                        {"detail", c.detail.empty() ? J(nullptr) : J(c.detail)},
                        {"last_run", c.last_run ? run_json(*c.last_run, c.running) : J(nullptr)}});
    J& sum = doc["summary"];
    sum["convenios"] = st.convenios.size();
    for (std::size_t i = 0; i < runlog::kStates.size(); ++i)
        sum[runlog::state_name(runlog::kStates[i])] = st.count[i];
    return json_document(doc);
}

std::string history_json(const std::string& convenio, const std::vector<ShownRun>& runs) {
    using J = nlohmann::ordered_json;
    J doc;
    doc["convenio"] = convenio;
    J& list = doc["runs"] = J::array();
    for (const auto& [r, running] : runs) list.push_back(run_json(r, running));
    return json_document(doc);
}

}  // namespace liqcnv::cli

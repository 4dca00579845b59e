// A logged run's fields for the documents of `liqcnv status` and `liqcnv history`.
#include "cli/run_log_view.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command.hpp"
#include "cli/report.hpp"
#include "liqcnv/db.hpp"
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

std::vector<std::string> run_csv_fields(const runlog::Run& r, bool running) {
    const auto n = [](int64_t v) { return std::to_string(v); };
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
            r.has_ended() ? n(*r.exit_status) : "",
            r.message,
            n(r.rows_deleted),
            n(r.rows_written),
            n(r.employees),
            n(r.warnings),
            cents_text(r.value),
            cents_text(r.hours),
            running ? "true" : "false"};
}

std::string run_end_text(const runlog::Run& r, bool running) {
    if (r.has_ended()) return _f("exit {}", *r.exit_status);
    return running ? _("running") : _("interrupted");
}

int reading_log(const std::string& url, const std::function<void()>& read) {
    int status = EXIT_DONE;
    if (!open_database(url, -1, &status)) return status;
    try {
        if (!runlog::present()) {
            complain(
                _f("the database {} has no run log (table LCVRUN), so no run of it is recorded; "
                   "liqcnv init --db {} adds the log",
                   db::redact(url), db::redact(url)));
            status = EXIT_USAGE;
        } else {
            read();
        }
    } catch (const std::exception& e) {
        complain(
            _f("cannot read the run log of {}: {}", db::redact(url), db::redact(e.what(), url)));
        status = EXIT_FATAL;
    }
    db::close();
    return status;
}

void add_format_option(CLI::App* app, std::string* format) {
    app->add_option("--format", *format,
                    _("table (aligned for a terminal), csv (RFC 4180) or json (one document)"))
        ->check(CLI::IsMember({"table", "csv", "json"}))
        ->capture_default_str();
}

}  // namespace liqcnv::cli

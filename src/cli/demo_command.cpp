// `liqcnv demo`: a new demo database, its period run as `liqcnv run --yes` runs it, its report.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cli/demo.hpp"

namespace liqcnv::cli {

namespace {

int command_demo(const std::string& file, bool force) {
    DemoFiles files;
    int status = build_demo(file, force, &files);
    if (status != EXIT_DONE) return status;
    const PeriodRef d = demo_period();
    RunOptions o;
    o.db = files.db;
    o.convenio = d.convenio;
    o.year = d.ano;
    o.month = d.mes;
    o.period = d.prd;
    o.yes = true;
    o.trace = files.trace;
    status = command_run(o);
    if (status != EXIT_DONE) return status;
    std::printf("\n");
    std::fflush(stdout);
    return command_report_of(o, Format::Table, By::Employee);
}

}  // namespace

Command add_demo_command(CLI::App& app) {
    struct Options {
        std::string db = "demo.db";
        bool force = false;
    };
    auto opts = std::make_shared<Options>();
    std::string& demo_db = opts->db;
    bool& demo_force = opts->force;
    auto* demo = app.add_subcommand(
        "demo",
        "build a demo SQLite database (a convenio of 40 employees and concepts of every "
        "policy), liquidate it and print its report");
    demo->add_option("--db", demo_db, "the demo database file to create")->capture_default_str();
    demo->add_flag("--force", demo_force, "replace the file when it exists");
    demo->footer("Example:\n  liqcnv demo --db /tmp/demo.db --force");

    return {demo, [opts] { return command_demo(opts->db, opts->force); },
            [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

// `liqcnv demo`: a new demo database, January's novelties imported from the workbook written
// beside it (as a client's file is), its two periods run as `liqcnv run --yes` runs them, the
// report of the last and its review against the first (the flagged keys), and both as a page
// and a workbook beside the database.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "demo/demo.hpp"
#include "import/import.hpp"
#include "liqcnv/db.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// January's novelties reach the database as a client's do: the workbook, through the import.
int import_novelties(const DemoFiles& files) {
    import::Request r;
    r.file = files.novelties;
    r.table = &desc<NVNV_t>();
    import::Outcome out;
    try {
        db::open(files.db);
        db::begin();
        out = import::load(r);
        if (out.ok())
            db::commit();
        else
            db::rollback();
        db::close();
    } catch (const std::exception& e) {
        db::rollback_open();
        db::close();
        complain(_f("{}: {}", files.novelties, e.what()));
        return EXIT_FATAL;
    }
    for (const import::Problem& p : out.problems) complain(import::problem_line(r.file, p));
    if (!out.ok()) return EXIT_FATAL;
    const PeriodRef& january = demo_period();
    print(
        _f("Novelties of {}/{}/{} imported from the workbook {} (liqcnv import): {} rows into "
           "NVNV\n",
           january.ano, january.mes, january.prd, files.novelties, out.inserted));
    return EXIT_DONE;
}

int command_demo(const std::string& file, bool force) {
    DemoFiles files;
    int status = build_demo(file, force, &files);
    if (status != EXIT_DONE) return status;
    status = import_novelties(files);
    if (status != EXIT_DONE) return status;
    RunOptions o;
    for (const PeriodRef& d : demo_periods()) {
        o.db = files.db;
        o.convenio = d.convenio;
        o.year = d.ano;
        o.month = d.mes;
        o.period = d.prd;
        o.yes = true;
        o.trace = files.trace;
        status = command_run(o);
        if (status != EXIT_DONE) return status;
    }
    std::printf("\n");
    std::fflush(stdout);
    status = command_report_of(o, By::Employee, {{Format::Table, ""}});
    if (status != EXIT_DONE) return status;
    // What moved since the month before: the keys to review before invoicing.
    std::printf("\n");
    std::fflush(stdout);
    CompareRequest review;
    review.to = "previous";
    review.flagged_only = true;
    status = command_compare_of(o, review, {{Format::Table, ""}});
    if (status != EXIT_DONE) return status;
    // The page and the workbook beside the database, named as it is: the report with the
    // review's parts.
    std::printf("\n");
    std::fflush(stdout);
    const std::filesystem::path db(files.db);
    auto beside = [&](const char* ext) { return (db.parent_path() / db.stem()).string() + ext; };
    review.flagged_only = false;
    return command_compare_of(o, review,
                              {{Format::Html, beside(".html")}, {Format::Xlsx, beside(".xlsx")}});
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
        _("build a demo SQLite database (a convenio of 40 employees and concepts of every "
          "policy), liquidate December 2023 and January 2024, print January's report and what "
          "moved since December, and write both as a page (.html) and a workbook (.xlsx) beside "
          "the database"));
    demo->add_option("--db", demo_db, _("the demo database file to create"))->capture_default_str();
    demo->add_flag("--force", demo_force, _("replace the file when it exists"));
    demo->footer(_("Example:\n  liqcnv demo --db /tmp/demo.db --force"));

    return {demo, [opts] { return command_demo(opts->db, opts->force); },
            [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

// `liqcnv serve`: its options and help (serve/serve.cpp is the server, serve_pages.cpp its pages).
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.hpp"
#include "platform/messages.hpp"
#include "serve/serve.hpp"

namespace liqcnv::cli {

Command add_serve_command(CLI::App& app) {
    auto opts = std::make_shared<serve::Options>();
    serve::Options& o = *opts;
    auto* cmd = app.add_subcommand(
        "serve",
        _("serve the review of the periods as web pages, read only: the periods, the state of "
          "every convenio of a period, a convenio's report, its review against the period before, "
          "an employee's rows with the explanation of each, and a convenio's runs"));
    cmd->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    cmd->add_option("--listen", o.listen,
                    _("address and port to listen on: HOST:PORT, [IPV6]:PORT or PORT (port 0 takes "
                      "a free one)"))
        ->capture_default_str();
    cmd->add_flag("--no-token", o.no_token,
                  _("ask no access token (only on a loopback address: 127.0.0.1, ::1, localhost)"));
    cmd->add_option("--wait", o.wait,
                    _("seconds an explanation waits for a lock that another program holds (a run "
                      "of the same period)"))
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();
    cmd->footer(_(
        "It prints the address to open, with a random access token (?token=...) that the\n"
        "browser then keeps in a cookie; every other address needs it. It changes nothing in\n"
        "the database: pages read through read-only connections, and an explanation's run is\n"
        "rolled back. Add ?format=json to a page for the document of the matching command.\n"
        "Pages:\n"
        "  /                                       the periods, newest first\n"
        "  /period/2024/01/01                      the state of every convenio of the period\n"
        "  /convenio/C1/2024/01/01                 the report (200 employees a page: ?page=2)\n"
        "  /convenio/C1/2024/01/01/review          the review against the period before\n"
        "  /convenio/C1/2024/01/01/concept/0001    the rows of one concept\n"
        "  /convenio/C1/2024/01/01/employee/E1     an employee's rows, each explained\n"
        "  /convenio/C1/history                    the convenio's runs\n"
        "  /convenio/C1/2024/01/01/report.html, report.xlsx, review.html, review.xlsx\n"
        "Examples:\n"
        "  liqcnv serve --db demo/demo.db\n"
        "  liqcnv serve --db postgresql://liq@dbhost/payroll --listen 127.0.0.1:9000\n"
        "Ctrl-C (SIGINT) or SIGTERM stops it.\n"
        "Exit status: 0 stopped, 1 it cannot listen there, 2 usage error, no database file or\n"
        "one without the tables.\n"
        "The pages speak the language of the command (--lang, LANG); their JSON does not change."));
    return {cmd, [opts] { return serve::command_serve(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

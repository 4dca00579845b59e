// `liqcnv serve`: its options and help (serve/serve.cpp is the server, serve_pages.cpp its pages).
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.hpp"
#include "platform/messages.hpp"
#include "serve/serve.hpp"

namespace liqcnv::cli {

// Declares the `serve` subcommand on the application's parser and binds its options to one shared
// serve::Options. No page is served while this runs: CLI11 fills the fields later, when the
// command line is parsed, and only then do the returned callbacks have values to work with. The
// Command carries the subcommand, the callback that hands the options to serve::command_serve, and
// one that gives the database named by --db.
Command add_serve_command(CLI::App& app) {
    // CLI11 keeps references to the fields of this object, so it must outlive the function. The
    // two callbacks returned at the end hold the shared pointer and keep it alive through parsing
    // and running; a local Options would leave those references dangling.
    auto opts = std::make_shared<serve::Options>();
    serve::Options& o = *opts;
    auto* cmd = app.add_subcommand(
        "serve",
        _("serve the review of the periods as web pages, read only: the periods, the state of "
          "every convenio of a period, a convenio's report, its review against the period before, "
          "an employee's rows with the explanation of each, and a convenio's runs"));
    // The environment variable is used when --db is not given and satisfies required() too; a --db
    // on the command line wins over it.
    cmd->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    // capture_default_str() copies the value the field holds at this moment into the help, so the
    // default is set in serve::Options and not repeated here.
    cmd->add_option("--listen", o.listen,
                    _("address and port to listen on: HOST:PORT, [IPV6]:PORT or PORT (port 0 takes "
                      "a free one)"))
        ->capture_default_str();
    cmd->add_flag("--no-token", o.no_token,
                  _("ask no access token (only on a loopback address: 127.0.0.1, ::1, localhost)"));
    // The names are matched exactly, so "Token" is refused while parsing. No default is captured
    // for the help because it depends on the database and the address, as the text explains.
    cmd->add_option("--auth", o.auth,
                    _("who may read: token (a random access token in the printed address) or "
                      "database (readers sign in with their PostgreSQL role and password); "
                      "database by default on PostgreSQL off loopback, token otherwise"))
        ->check(CLI::IsMember({"token", "database"}));
    cmd->add_option("--tls-cert", o.tls_cert,
                    _("the server's certificate (PEM, the chain after it): the pages over https"));
    cmd->add_option("--tls-key", o.tls_key,
                    _("the certificate's private key (PEM, readable by its owner only)"));
    cmd->add_flag("--insecure-http", o.insecure_http,
                  _("serve plain HTTP on an address other machines reach (a network you trust): "
                    "what travels can be read on the way"));
    // Both ends of the range are allowed: 0 is refused as a parse error, 1 and 65535 pass.
    cmd->add_option("--max-connections-per-client", o.max_per_client,
                    _("connections one client address may hold at once"))
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    // Checked on its own, without regard to the limit per client: 15 is refused and 16 accepted,
    // whatever the other option says.
    cmd->add_option("--max-connections", o.max_connections,
                    _("connections the server holds at once, from every client"))
        ->check(CLI::Range(16, 1000000))
        ->capture_default_str();
    cmd->add_option("--session-idle", o.session_idle,
                    _("with --auth database: a session unused this long ends (30m, 90s, 2h)"))
        ->capture_default_str();
    cmd->add_option("--access-log", o.access_log,
                    _("the file the access log is appended to, a line a request (default: "
                      "stderr)"));
    // 0 is a valid value here, and the longest wait accepted is one hour.
    cmd->add_option("--wait", o.wait,
                    _("seconds an explanation waits for a lock that another program holds (a run "
                      "of the same period)"))
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();
    // The adjacent literals form a single string, translated as a whole, so changing one line
    // changes the entire message given to _().
    cmd->footer(_(
        "It prints the address to open, with a random access token (?token=...) that the\n"
        "browser then keeps in a cookie; every other address needs it. With --auth database\n"
        "there is no token: each reader signs in with a PostgreSQL role and its password, and\n"
        "reads over a connection of that role, so the database's grants decide what it sees.\n"
        "An address other machines reach needs --tls-cert and --tls-key (or --insecure-http).\n"
        "It changes nothing in the database: pages read through read-only connections, and an\n"
        "explanation's run is rolled back. Add ?format=json to a page for the document of the\n"
        "matching command.\n"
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
        "  liqcnv serve --db postgresql://dbhost/payroll --listen 0.0.0.0:8443 \\\n"
        "      --tls-cert /etc/liqcnv/cert.pem --tls-key /etc/liqcnv/key.pem\n"
        "Ctrl-C (SIGINT) or SIGTERM stops it.\n"
        "Exit status: 0 stopped, 1 it cannot listen there, 2 usage error (an address off\n"
        "loopback without TLS, --auth database on SQLite), no database file or one without the\n"
        "tables.\n"
        "The pages speak the language of the command (--lang, LANG); their JSON does not change."));
    // Both lambdas copy the shared pointer, not the reference `o`, and read the fields when
    // called. They must therefore be called after parsing; before it they would see the defaults.
    return {cmd, [opts] { return serve::command_serve(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

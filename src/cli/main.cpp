// The liqcnv command: the host application of the convenio liquidation on a terminal.
//
// `liqcnv init` creates the tables of a database; `liqcnv run` liquidates a convenio for a
// period (run_command.cpp); `liqcnv report` prints a period's rows (report_command.cpp);
// `liqcnv status` and `liqcnv history` read the run log (status_command.cpp,
// history_command.cpp); `liqcnv explain` tells where an employee's billed values come from
// (explain_command.cpp); `liqcnv close` and `liqcnv reopen` record a period as invoiced and
// open it again (close_command.cpp, reopen_command.cpp); `liqcnv serve` shows the review of the
// periods as web pages (serve_command.cpp); `liqcnv import` reads a client's CSV or XLSX file
// into a table (import_command.cpp); `liqcnv demo` builds, runs and reports a demo
// (demo_command.cpp). Each
// subcommand adds itself to the application; main() parses the line and runs the one given.
// `liqcnv --version` names the build and the database libraries it runs with. The messages speak
// the operator's language (program/language.hpp), chosen before the subcommands build their
// help. The man page is made from this help in English (scripts/manpage.sh): a paragraph "Exit
// status:" of the main help becomes its EXIT STATUS.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/parser_words.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/version.hpp"
#include "platform/messages.hpp"
#include "program/language.hpp"

namespace liqcnv::cli {

namespace {

std::string version_text() {
    return std::string("liqcnv ") + program_version() + "\nSQLite " + sqlite_version() +
           "\nlibpq " + libpq_version();
}

}  // namespace

int main(int argc, char** argv) {
    // Before any help text is built: the subcommands compose theirs as they register.
    set_up_language(argc, argv);
    // Named here rather than after argv[0], so the usage reads the same from any folder.
    CLI::App app{_("liqcnv: liquidation of the convenios (client agreements) of a payroll"),
                 "liqcnv"};
    app.require_subcommand(1);
    // --lang may stand after the subcommand too.
    app.fallthrough();
    app.set_version_flag("--version", version_text,
                         _("print the version of liqcnv and of the SQLite and libpq libraries it "
                           "runs with, and exit"));
    // Read before parsing (set_up_language); declared so that it is known, checked and helped.
    std::string lang;
    app.add_option("--lang", lang,
                   _("language of the messages and of the numbers and dates of the reports: es "
                     "(Spanish, as in Colombia) or en (English); by default LANGUAGE, LC_ALL, "
                     "LC_MESSAGES or LANG (es_CO.UTF-8: Spanish)"))
        ->check(CLI::IsMember({"es", "en"}));
    app.footer(
        _("Examples:\n"
          "  liqcnv init --db liq.db\n"
          "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --yes\n"
          "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
          "  liqcnv status --db liq.db --year 2024 --month 01 --period 01\n"
          "  liqcnv history --db liq.db --convenio C1\n"
          "  liqcnv close --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
          "      --invoice INV-123\n"
          "  liqcnv explain --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
          "      --employee 1010123456\n"
          "  liqcnv serve --db demo/demo.db\n"
          "  liqcnv import --db liq.db --table NVNV novedades-2024-01.xlsx\n"
          "  liqcnv demo\n"
          "  LANG=es_CO.UTF-8 liqcnv demo\n"
          "`liqcnv run --help` explains every option of a run.\n"
          "\n"
          "Exit status:\n"
          "  0  done\n"
          "  1  failed: a run's fatal stop (rolled back), a database error, nothing to report,\n"
          "     errors in a file to import (nothing written)\n"
          "  2  usage error, no database file or one without the tables, a run's convenio or\n"
          "     period missing, a partial run refused, or a run of an invoiced period\n"
          "  3  a run stopped by the answer No\n"
          "  4  a check found something to look at: report --fail-on-flags (keys to review),\n"
          "     status --fail-unless-liquidated (a convenio of the period not liquidated)\n"
          "`liqcnv COMMAND --help` tells what each means for that command."));

    // One subcommand a line.
    // clang-format off
    const std::vector<Command> commands = {
        add_init_command(app),
        add_run_command(app),
        add_report_command(app),
        add_demo_command(app),
        add_status_command(app),
        add_history_command(app),
        add_explain_command(app),
        add_serve_command(app),
        add_close_command(app),
        add_reopen_command(app),
        add_import_command(app),
    };
    // clang-format on
    translate_parser(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : EXIT_USAGE;
    }
    // The commands report their own failures; anything else still ends as one line.
    for (const Command& c : commands) {
        if (!c.app->parsed()) continue;
        try {
            return c.run();
        } catch (const std::exception& e) {
            complain(db::redact(e.what(), c.db()));
        } catch (...) {
            complain(_("unexpected failure"));
        }
        return EXIT_FATAL;
    }
    return EXIT_USAGE;
}

}  // namespace liqcnv::cli

int main(int argc, char** argv) {
    return liqcnv::cli::main(argc, argv);
}

// The liqcnv command: the host application of the convenio liquidation on a terminal.
//
// `liqcnv init` creates the tables of a database; `liqcnv run` liquidates a convenio for a
// period (run_command.cpp); `liqcnv report` prints a period's rows (report_command.cpp);
// `liqcnv demo` builds, runs and reports a demo (demo_command.cpp). Each subcommand adds itself
// to the application; main() parses the line and runs the one given.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::cli {

int main(int argc, char** argv) {
    CLI::App app{"liqcnv: liquidation of the convenios (client agreements) of a payroll"};
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  liqcnv init --db liq.db\n"
        "  liqcnv run --db liq.db --convenio C1 --year 2024 --month 01 --period 01 --yes\n"
        "  liqcnv report --db liq.db --convenio C1 --year 2024 --month 01 --period 01\n"
        "  liqcnv demo\n"
        "`liqcnv run --help` explains every option of a run.\n"
        "Exit status of run: 0 done, 1 fatal stop (rolled back), 2 usage error, no database\n"
        "file, missing convenio or period, or a partial run refused, 3 stopped by the answer No.");

    const std::vector<Command> commands = {
        add_init_command(app),
        add_run_command(app),
        add_report_command(app),
        add_demo_command(app),
    };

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
            complain("unexpected failure");
        }
        return EXIT_FATAL;
    }
    return EXIT_USAGE;
}

}  // namespace liqcnv::cli

int main(int argc, char** argv) {
    return liqcnv::cli::main(argc, argv);
}

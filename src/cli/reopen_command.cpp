// `liqcnv reopen`: an invoiced period opened again, with who, when and why, so that a run may
// replace its rows (a corrected invoice, a credit note). The close itself stays in LCVCIERRE:
// `liqcnv history` lists both.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

struct ReopenOptions {
    RunOptions ro;
    std::string reason;
};

}  // namespace

Command add_reopen_command(CLI::App& app) {
    auto opts = std::make_shared<ReopenOptions>();
    ReopenOptions& o = *opts;
    auto* cmd = app.add_subcommand(
        "reopen",
        _("reopen a period recorded as invoiced (liqcnv close), with the reason: runs may replace "
          "its rows again"));
    add_invoicing_options(*cmd, o.ro);
    cmd->add_option("--reason", o.reason,
                    _("why the invoiced period is reopened (required; up to 2000 characters)"))
        ->required();
    cmd->footer(
        _("Who reopened it, when and why are recorded in LCVCIERRE beside the close.\n"
          "Example:\n"
          "  liqcnv reopen --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
          "      --reason \"credit note NC-7: overtime of 1010123456 corrected\"\n"
          "Exit status: 0 reopened, 1 database error (a role without the grants, a lock held\n"
          "longer than --wait), 2 usage error, no database file or one without the table of\n"
          "closes, a convenio or period that does not exist or is not invoiced."));
    return {cmd, [opts] { return command_invoicing(opts->ro, "", opts->reason, true); },
            [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

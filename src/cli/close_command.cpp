// `liqcnv close`: a convenio's period recorded as invoiced, so that no run replaces the rows the
// invoice was made from until `liqcnv reopen` (reopen_command.cpp) reopens it with a reason.
//
// The close keeps who recorded it (the database user and the system's), when (the database's
// clock), the invoice's reference, and the period's rows: their count, value and checksum, which
// `liqcnv status` compares with the rows later to tell an edit made by other means. Both take the
// period's lock that a run takes, so a close never records rows a run is replacing.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "liqcnv/liqcnv.hpp"
#include "platform/invoice.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

struct CloseOptions {
    RunOptions ro;
    std::string invoice, note;
};

}  // namespace

// What `close` and `reopen` share: the checks, the lock and the row (invoice::record), and what
// they say. `reopen` false: a close with its reference and note; true: a reopen with its reason.
int command_invoicing(const RunOptions& request, const std::string& invoice,
                      const std::string& note, bool reopen) {
    RunOptions o = request;
    std::string why;
    if (!normalise(o, &why)) {
        complain(why);
        return EXIT_USAGE;
    }
    if (reopen && trim(note).empty()) {
        complain(_("--reason is required: why the invoiced period is reopened"));
        return EXIT_USAGE;
    }
    if (chars(invoice) > 64) {
        complain(_("--invoice holds at most 64 characters"));
        return EXIT_USAGE;
    }
    if (chars(note) > 2000) {
        complain(reopen ? _("--reason holds at most 2000 characters")
                        : _("--note holds at most 2000 characters"));
        return EXIT_USAGE;
    }
    int status = EXIT_DONE;
    if (!open_database(o.db, o.wait, &status)) return status;
    const std::string what =
        _f("convenio {} period {}/{}/{}", o.convenio, o.year, o.month, o.period);
    const std::string reopen_line =
        reopen_command_line(o.db, o.convenio, o.year, o.month, o.period);
    invoice::Recorded r;
    try {
        r = invoice::record(
            {{o.convenio, o.year, o.month, o.period}, std::string(trim(invoice)), note}, reopen,
            [&](const std::string& holder) {
                if (!holder.empty()) complain(_f("{}: waiting for {}", what, holder));
            });
    } catch (const invoice::Refused& e) {
        db::close();
        if (e.code == "42501")
            complain(
                _f("{}: the database user may not record {} of invoiced periods ({} {}); "
                   "docs/deploy.md gives the grants that close and reopen need",
                   what, reopen ? _("reopens") : _("closes"), e.code, db::redact(e.what(), o.db)));
        else
            complain(_f("{}: the database refused to record the {}: {} {}", what,
                        reopen ? _("reopen") : _("close"), e.code, db::redact(e.what(), o.db)));
        return EXIT_FATAL;
    } catch (const FatalStop& e) {
        db::close();
        complain(_f("{}: {}; nothing was recorded", what, db::redact(e.what(), o.db)));
        return EXIT_FATAL;
    } catch (const std::exception& e) {
        db::close();
        complain(_f("{}: {}; nothing was recorded", what, db::redact(e.what(), o.db)));
        return EXIT_FATAL;
    }
    db::close();
    const invoice::Event& e = r.event;
    switch (r.outcome) {
        case invoice::Outcome::Done:
            if (reopen)
                print(
                    _f("{} reopened ({}): runs may replace its rows again; {} rows, value {} "
                       "now\n",
                       what, close_words(r.existing->invoice, r.existing->user, r.existing->at),
                       e.digest.rows, cents_text(e.digest.value, true)));
            else
                print(_f("{} closed as invoiced{}: {} rows, value {}, checksum {}\n", what,
                         e.invoice.empty() ? "" : " (" + e.invoice + ")", e.digest.rows,
                         cents_text(e.digest.value, true), e.digest.checksum));
            return EXIT_DONE;
        case invoice::Outcome::NoTable:
            complain(
                _f("the database {} has no table of closes (LCVCIERRE); liqcnv init --db {} "
                   "adds it",
                   db::redact(o.db), db::redact(o.db)));
            return EXIT_USAGE;
        case invoice::Outcome::NoPeriod:
            complain(_f("{}: the convenio or the period does not exist (no CNV or CPV row)", what));
            return EXIT_USAGE;
        case invoice::Outcome::NoRows:
            complain(_f("{}: the period has no rows in MLC; liquidate it before closing it", what));
            return EXIT_USAGE;
        case invoice::Outcome::AlreadyClosed:
            complain(_f("{} is invoiced already ({}): {} reopens it", what,
                        close_words(r.existing->invoice, r.existing->user, r.existing->at),
                        reopen_line));
            return EXIT_USAGE;
        case invoice::Outcome::NotClosed:
            complain(_f("{} is not invoiced: there is nothing to reopen", what));
            return EXIT_USAGE;
        case invoice::Outcome::Unreadable:
            complain(_f("{}: {}; nothing was recorded", what, r.why));
            return EXIT_FATAL;
    }
    return EXIT_FATAL;
}

// Options of `close` and `reopen`: the database, the period, the wait for its lock.
void add_invoicing_options(CLI::App& cmd, RunOptions& o) {
    cmd.add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    cmd.add_option("--convenio", o.convenio, _("convenio code (CNV.CONVENIO)"))->required();
    add_period_options(cmd, o);
    cmd.add_option("--wait", o.wait,
                   _("seconds (0 to 86400) to wait for the period's lock, which a run of it holds "
                     "(default: 60 on SQLite, no limit on PostgreSQL)"))
        ->check(whole_range(0, 86400));
}

Command add_close_command(CLI::App& app) {
    auto opts = std::make_shared<CloseOptions>();
    CloseOptions& o = *opts;
    auto* cmd = app.add_subcommand(
        "close",
        _("record a convenio's period as invoiced: from then on a run of it (full, partial or of "
          "--all) is refused until liqcnv reopen reopens it; the rows' count, value and checksum "
          "are kept, so that liqcnv status tells an edit made since"));
    add_invoicing_options(*cmd, o.ro);
    cmd->add_option("--invoice", o.invoice, _("the invoice's reference (up to 64 characters)"));
    cmd->add_option("--note", o.note, _("a note kept with the close (up to 2000 characters)"));
    cmd->footer(
        _("Who closed it (the database user and the system's), when (the database's clock) and\n"
          "the period's rows are recorded in LCVCIERRE. A dry run of an invoiced period is still\n"
          "allowed. docs/deploy.md gives the grants that close and reopen need.\n"
          "Example:\n"
          "  liqcnv close --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
          "      --invoice INV-123\n"
          "Exit status: 0 closed, 1 database error (a role without the grants, a lock held\n"
          "longer than --wait), 2 usage error, no database file or one without the table of\n"
          "closes, a convenio or period that does not exist, a period without rows or invoiced\n"
          "already."));
    return {cmd, [opts] { return command_invoicing(opts->ro, opts->invoice, opts->note, false); },
            [opts] { return opts->ro.db; }};
}

}  // namespace liqcnv::cli

// `liqcnv history`: a convenio's runs from the run log, newest first.
//
// An auditor asks who liquidated a convenio and when, and what each run did: every run keeps its
// times, host, process, user, version, how it ended and why, and what it left in MLC.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <limits>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "forms/documents.hpp"
#include "forms/numbers.hpp"
#include "forms/run_log_format.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/db.hpp"
#include "platform/invoice.hpp"
#include "platform/messages.hpp"
#include "platform/run_log.hpp"

namespace liqcnv::cli {

namespace {

// The period fields stay empty unless given; command_history takes any one of them as a wish for a
// single period. A limit of 0 means no limit.
struct HistoryOptions {
    std::string db, convenio, year, month, period, format = "table";
    int limit = 20;
};

// The runs and the closes and reopens in one list, newest first, as the table and CSV show them.
struct Entry {
    // One of the two pointers is set, never both: merged makes each entry from either a run or an
    // event. They point into the caller's lists, which must outlive the entries and must not grow
    // or move meanwhile.
    const ShownRun* run = nullptr;
    const invoice::Event* event = nullptr;
    const std::string& when() const { return run ? run->run.started : event->at; }
};
// Merges the two lists in one walk, without copying a run or an event.
std::vector<Entry> merged(const std::vector<ShownRun>& runs,
                          const std::vector<invoice::Event>& events) {
    std::vector<Entry> out;
    // The next run and the next event not yet taken.
    std::size_t i = 0, k = 0;
    // Both lists are newest first; times compare as their ISO texts.
    while (i < runs.size() || k < events.size()) {
        // The later time goes first, and at equal times the run goes before the event. Runs at
        // 10:00 and 08:00 with a close at 09:00 give 10:00, 09:00, 08:00. The test for the end of
        // the events comes first, so events[k] is read only while k is in range.
        if (k == events.size() || (i < runs.size() && runs[i].run.started >= events[k].at))
            out.push_back({&runs[i++], nullptr});
        else
            out.push_back({nullptr, &events[k++]});
    }
    return out;
}

// What the message column says of a close (its reference and note) or a reopen (its reason).
std::string event_message(const invoice::Event& e) {
    // A reopen has only its reason, held in the note.
    if (!e.closes()) return e.note;
    // The colon appears only between two texts: "F-12" and "sent" give "F-12: sent", and either
    // one alone stands without it.
    return e.invoice + (!e.invoice.empty() && !e.note.empty() ? ": " : "") + e.note;
}

// Lays out the entries as they come, for reading. Every row must hand over its 14 cells in the
// order of the headings, so a new column needs a cell in both row calls below.
std::string table(const std::string& convenio, const std::vector<Entry>& entries) {
    TextTable t({{_("Id"), true},
                 {_("Started (UTC)")},
                 {_("Ended (UTC)")},
                 {_("Period")},
                 {_("Kind")},
                 {_("Employee")},
                 {_("End")},
                 {_("User"), false, 16},
                 {_("Host"), false, 24},
                 {_("Pid"), true},
                 {_("Deleted"), true},
                 {_("Written"), true},
                 {_("Value"), true},
                 {_("Message"), false, 60}});
    for (const Entry& en : entries) {
        // A close or reopen leaves blank what only a run has: the id, the end time, the employee,
        // how it ended and the rows deleted. Its rows and value come from the digest the event
        // recorded.
        if (en.event) {
            const invoice::Event& e = *en.event;
            t.row({"", timestamp_text(e.at), "",
                   fmt::format("{}/{}/{}", e.period.year, e.period.month, e.period.period),
                   _(e.action.c_str()), "", "", e.user, e.host, std::to_string(e.pid), "",
                   std::to_string(e.digest.rows), cents_text(e.digest.value, true),
                   event_message(e)});
            continue;
        }
        const auto& [r, running] = *en.run;
        // The kind is translated by its value, and a run that carries a round is marked with the
        // option that started it.
        t.row({std::to_string(r.id), timestamp_text(r.started), timestamp_text(r.ended),
               fmt::format("{}/{}/{}", r.year, r.month, r.period),
               std::string(_(r.kind.c_str())) + (r.round.empty() ? "" : " (--all)"), r.employee,
               run_end_text(r, running), r.user, r.host, std::to_string(r.pid),
               std::to_string(r.rows_deleted), std::to_string(r.rows_written),
               cents_text(r.value, true), r.message});
    }
    return _f("Runs of convenio {}, newest first", convenio) + "\n\n" + t.str();
}

// A close or a reopen on a line of the runs' columns: kind "close" or "reopen", its id, its time
// as started and ended, the rows and value it recorded as written, its reference, note or reason
// as the message.
std::vector<CsvField> event_csv_fields(const invoice::Event& e) {
    // The fields are placed by column name and not by position, so an event's line has as many
    // fields as the runs' header and stays in step when columns are added or moved there. A column
    // not named below is left empty.
    const auto names = run_csv_names();
    std::vector<CsvField> f(names.size(), "");
    // A name that the header does not have changes nothing.
    const auto put = [&](const char* name, CsvField v) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) f[i] = std::move(v);
    };
    const auto n = [](int64_t v) { return csv_number(std::to_string(v)); };
    put("id", n(e.id));
    put("convenio", e.period.convenio);
    put("year", e.period.year);
    put("month", e.period.month);
    put("period", e.period.period);
    put("kind", e.action);
    put("started", e.at);
    // An event has one moment, so start and end are the same. The table shows the end as blank
    // instead.
    put("ended", e.at);
    put("host", e.host);
    put("pid", n(e.pid));
    put("user", e.user);
    put("version", e.version);
    put("message", event_message(e));
    // Counts that an event does not have are written as 0, so these columns hold a number on every
    // line.
    put("rows_deleted", n(0));
    put("rows_written", n(e.digest.rows));
    put("employees", n(0));
    put("warnings", n(0));
    // The digest's sums are written without the extra argument the table passes for its grouped
    // form.
    put("value", csv_number(cents_text(e.digest.value)));
    put("hours", csv_number(cents_text(e.digest.hours)));
    put("running", "false");
    return f;
}

// The header is written even when there are no entries, so a program reading the output always
// finds its columns.
std::string csv(const std::vector<Entry>& entries) {
    std::string out = csv_line(csv_texts(run_csv_names()));
    for (const Entry& en : entries)
        out += csv_line(en.event ? event_csv_fields(*en.event)
                                 : run_csv_fields(en.run->run, en.run->running));
    return out;
}

// Checks the options, reads runs and events in one visit to the log, merges and cuts them, and
// prints one of three forms.
int command_history(HistoryOptions o) {
    std::string why;
    // Any one of the three options asks for a single period, and the check below then wants all of
    // them: --year 2024 alone is refused rather than taken as the whole year.
    const bool by_period = !o.year.empty() || !o.month.empty() || !o.period.empty();
    bool good = check_convenio(o.convenio, &why);
    if (good && by_period && (o.year.empty() || o.month.empty() || o.period.empty())) {
        why = _("--year, --month and --period go together");
        good = false;
    }
    if (good && by_period) good = normalise_period(o.year, o.month, o.period, &why);
    if (!good) {
        complain(why);
        return EXIT_USAGE;
    }
    // Built after normalise_period has had the three texts, so the search uses what that call left
    // in them.
    const runlog::Period p{o.year, o.month, o.period};
    std::vector<ShownRun> shown;
    std::vector<invoice::Event> events;
    const int status = reading_log(o.db, [&] {
        // The limit already applies to the runs here, which loses nothing: the newest 20 entries
        // of both lists hold at most 20 runs. The events are read without a limit and cut after
        // the merge.
        auto runs = runlog::runs_of_convenio(o.convenio, by_period ? &p : nullptr, o.limit);
        // Asked before the loop moves the runs out of the list; going[i] belongs to runs[i].
        const std::vector<bool> going = runlog::still_running(runs);
        for (std::size_t i = 0; i < runs.size(); ++i)
            shown.push_back({std::move(runs[i]), going[i]});
        const invoice::Key k{o.convenio, o.year, o.month, o.period};
        events = invoice::events_of_convenio(o.convenio, by_period ? &k : nullptr);
    });
    if (status != EXIT_DONE) return status;
    // --limit keeps the newest entries of both lists together.
    std::vector<Entry> entries = merged(shown, events);
    // With a limit of 20, 20 runs and 3 closes make 23 entries, and the 3 oldest drop out,
    // whichever kind they are.
    if (o.limit > 0 && entries.size() > static_cast<std::size_t>(o.limit))
        entries.resize(static_cast<std::size_t>(o.limit));
    // The JSON form takes runs and events as two lists, so the entries that survived the cut are
    // copied apart again, each list still newest first.
    std::vector<ShownRun> kept_runs;
    std::vector<invoice::Event> kept_events;
    for (const Entry& en : entries) {
        if (en.run) kept_runs.push_back(*en.run);
        if (en.event) kept_events.push_back(*en.event);
    }
    // CSV and JSON come before the test for an empty list: a program gets a header or a document
    // even without runs, and only the table form answers with a sentence.
    if (o.format == "csv")
        print(csv(entries));
    else if (o.format == "json")
        print(history_json(o.convenio, kept_runs, kept_events));
    else if (entries.empty())
        print((by_period ? _f("No runs of convenio {} for period {}/{}/{} in the run log",
                              o.convenio, p.year, p.month, p.period)
                         : _f("No runs of convenio {} in the run log", o.convenio)) +
              "\n");
    else
        print(table(o.convenio, entries));
    return EXIT_DONE;
}

}  // namespace

// Declares the subcommand. The options are shared with the returned lambdas because the parser
// writes into them after this function is done.
Command add_history_command(CLI::App& app) {
    auto opts = std::make_shared<HistoryOptions>();
    HistoryOptions& o = *opts;
    auto* history = app.add_subcommand(
        "history",
        _("list a convenio's runs from the run log, newest first: who ran each, when, where, how "
          "it ended and what it left in MLC; among them the closes and reopens of its invoiced "
          "periods"));
    // Can also come from the environment variable, which satisfies the requirement.
    history->add_option("--db", o.db, db_help())->envname("LIQCNV_DB")->required();
    history->add_option("--convenio", o.convenio, _("convenio code (CNV.CONVENIO)"))->required();
    history->add_option("--year", o.year, _("only the runs of this period: its year, 4 digits"));
    history->add_option("--month", o.month,
                        _("... its month, 01 to 12 (with --year and --period)"));
    history->add_option("--period", o.period,
                        _("... its number, 2 characters (with --year, --month)"));
    history
        ->add_option("--limit", o.limit, _("at most this many runs, the newest (0: all of them)"))
        ->check(whole_range(0, std::numeric_limits<int>::max()))
        ->capture_default_str();
    add_format_option(history, &o.format);
    history->footer(_(
        "A run that has not ended shows \"running\" while it goes on and \"interrupted\" once it\n"
        "no longer does (killed): its transaction was rolled back.\n"
        "Examples:\n"
        "  liqcnv history --db liq.db --convenio C1\n"
        "  liqcnv history --db liq.db --convenio C1 --year 2024 --month 01 --period 01 \\\n"
        "      --format json\n"
        "Exit status: 0 done, 1 database error, 2 usage error or a database without the run "
        "log."));
    // The command works on a copy of the options, while the database name is read from the shared
    // ones when it is asked for.
    return {history, [opts] { return command_history(*opts); }, [opts] { return opts->db; }};
}

}  // namespace liqcnv::cli

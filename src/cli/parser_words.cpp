// The parser's words in the command's language: CLI11's labels and usage errors through the
// catalog.
#include "cli/parser_words.hpp"

#include <CLI/CLI.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/messages.hpp"

namespace liqcnv::cli {

// Works on the finished English sentence: a pattern that fits picks the catalog entry and its
// captures fill the blanks. "--year is required" leaves "--year" for the first one. Text that fits
// none is returned unchanged.
std::string parser_error_text(const std::string& english) {
    // CLI11's texts, as its errors compose them.
    static const std::regex required(R"(^(\S+) is required$)"),
        extras(R"(^The following arguments? (was|were) not expected: (.*)$)"),
        member(R"(^(\S+): (.*) not in (\{.*\})$)"),
        range(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)"),
        excludes(R"(^(\S+) excludes (\S+)$)"), missing(R"(^(\S+): (\d+) required (\S+) missing$)");
    std::smatch m;
    if (english == "A subcommand is required") return _("A subcommand is required");
    if (std::regex_match(english, m, required)) return _f("{} is required", m.str(1));
    // The number passed here chooses singular or plural and is not shown, so 2 stands for two
    // arguments or more.
    if (std::regex_match(english, m, extras))
        return _nf("The following argument was not expected: {}",
                   "The following arguments were not expected: {}", m.str(1) == "was" ? 1 : 2,
                   m.str(2));
    if (std::regex_match(english, m, range))
        return _f("{}: Value {} not in range {} to {}", m.str(1), m.str(2), m.str(3), m.str(4));
    if (std::regex_match(english, m, member))
        return _f("{}: {} not in {}", m.str(1), m.str(2), m.str(3));
    if (std::regex_match(english, m, excludes)) return _f("{} excludes {}", m.str(1), m.str(2));
    if (std::regex_match(english, m, missing)) {
        // The pattern admits digits alone, so stoul has a number to read; n then both picks the
        // plural form and appears in the text.
        const unsigned long n = std::stoul(m.str(2));
        return _nf("{}: {} required {} missing", "{}: {} required {} missing", n, m.str(1), n,
                   m.str(3));
    }
    return english;
}

void translate_parser(CLI::App& app) {
    auto f = app.get_formatter();
    // N_ marks the words for the catalog and tr looks them up at run time. The formatter files its
    // labels under the English word, so that stays the key.
    for (const char* label :
         {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"), N_("REQUIRED"),
          N_("Env"), N_("Needs"), N_("Excludes"), N_("Positionals")})
        f->label(label, tr(label));
    // With a filter, get_subcommands lists the registered subcommands; without one it would list
    // those parsed, and nothing is parsed yet.
    std::vector<CLI::App*> apps = app.get_subcommands([](CLI::App*) { return true; });
    apps.insert(apps.begin(), &app);
    for (CLI::App* a : apps) {
        if (a != &app) a->group(_("Subcommands"));
        if (CLI::Option* help = a->get_help_ptr())
            help->description(_("Print this help message and exit"));
        for (CLI::Option* o : a->get_options([](CLI::Option*) { return true; })) {
            if (o->get_group() == "Options") o->group(_("Options"));
            // The type word alone: a validator's own description follows it.
            const std::string type = o->get_type_name();
            // "TEXT:{es,en}" gives "TEXT"; a name with no colon is kept whole, because find then
            // returns npos.
            const std::string base = type.substr(0, type.find(':'));
            if (base == "TEXT" || base == "INT")
                o->type_name(base == "TEXT" ? _("TEXT") : _("INT"));
        }
    }
    // The function outlives this call inside the app, so it captures nothing.
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        std::string text = parser_error_text(e.what()) + "\n";
        if (a->get_help_ptr())
            text += _f("Run with {} for more information.", a->get_help_ptr()->get_name()) + "\n";
        return text;
    });
}

}  // namespace liqcnv::cli

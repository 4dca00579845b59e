// Choosing the command's language and finding its catalog.
#include "cli/language.hpp"

#include <libintl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

Language chosen = Language::English;

// The value of --lang in argv, "" when it is not given (the last one counts, as the parser
// takes it).
std::string lang_argument(int argc, char** argv) {
    std::string value;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "--lang" && i + 1 < argc)
            value = argv[++i];
        else if (a.rfind("--lang=", 0) == 0)
            value = a.substr(7);
    }
    return value;
}

bool spanish_locale(const char* name) {
    return name && std::string_view(name).rfind("es", 0) == 0;
}

// The folder holding es/LC_MESSAGES/liqcnv.mo: beside the binary in a build tree, the prefix's
// locale folder relative to the binary in an installed (or moved) tree, else the configured one.
std::string catalog_folder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (!ec) {
        for (const fs::path& dir : {bin / "locale", bin / LIQCNV_LOCALEDIR_FROM_BIN})
            if (fs::exists(dir / "es" / "LC_MESSAGES" / "liqcnv.mo", ec))
                return fs::weakly_canonical(dir, ec).string();
    }
    return LIQCNV_LOCALEDIR;
}

}  // namespace

void set_up_language(int argc, char** argv) {
    const std::string lang = lang_argument(argc, argv);
    if (lang == "es") {
        // The user's own Spanish locale if it is one, else the Colombian one; LANGUAGE must not
        // name another language over it.
        const char* set = std::setlocale(LC_MESSAGES, "");
        if (!spanish_locale(set)) set = std::setlocale(LC_MESSAGES, "es_CO.UTF-8");
        if (!set) std::setlocale(LC_MESSAGES, "C");
        ::setenv("LANGUAGE", "es", 1);
    } else if (lang != "en") {
        std::setlocale(LC_MESSAGES, "");
    }
    bindtextdomain(kTextDomain, catalog_folder().c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    // The catalog that answers names its language in its header, the translation of "".
    const std::string_view header = tr("");
    chosen = header.find("Language: es") != std::string_view::npos ? Language::Spanish
                                                                   : Language::English;
}

Language language() {
    return chosen;
}

const char* language_code() {
    return chosen == Language::Spanish ? "es" : "en";
}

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
        const unsigned long n = std::stoul(m.str(2));
        return _nf("{}: {} required {} missing", "{}: {} required {} missing", n, m.str(1), n,
                   m.str(3));
    }
    return english;
}

void translate_parser(CLI::App& app) {
    auto f = app.get_formatter();
    for (const char* label :
         {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"), N_("REQUIRED"),
          N_("Env"), N_("Needs"), N_("Excludes"), N_("Positionals")})
        f->label(label, tr(label));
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
            const std::string base = type.substr(0, type.find(':'));
            if (base == "TEXT" || base == "INT")
                o->type_name(base == "TEXT" ? _("TEXT") : _("INT"));
        }
    }
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        std::string text = parser_error_text(e.what()) + "\n";
        if (a->get_help_ptr())
            text += _f("Run with {} for more information.", a->get_help_ptr()->get_name()) + "\n";
        return text;
    });
}

}  // namespace liqcnv::cli

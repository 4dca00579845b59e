// Choosing the command's language and finding its catalog.
#include "program/language.hpp"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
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

}  // namespace liqcnv::cli

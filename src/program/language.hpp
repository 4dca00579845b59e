// The language of the liqcnv command: chosen once, before anything is printed or any help text
// is built, from --lang or the usual variables, and then followed by every message (through
// the catalog, platform/messages.hpp) and by the numbers and dates that a person reads.
//
// Spanish is the catalog po/es.po with the Colombian way of writing numbers (1.900.000,00) and
// dates (31/01/2024); anything else is English (1,900,000.00, 2024-01-31). What programs read
// (CSV, JSON, the run log) is the same in every language.
#pragma once

#include <string>

namespace liqcnv::cli {

enum class Language { English, Spanish };

// Chooses the language and binds the catalog. `--lang es|en` anywhere in argv (before a "--")
// wins; otherwise gettext's own rules over LANGUAGE, LC_ALL, LC_MESSAGES and LANG decide, so
// es_CO.UTF-8, es_ES.UTF-8 or LANGUAGE=es (with a locale other than C) give Spanish. Spanish
// needs a Spanish locale on the machine: where none is generated the command speaks English,
// and says nothing about it. Only LC_MESSAGES is set: the numbers the run reads and writes
// (strtod, printf) keep the C locale. An unknown --lang value is left to the parser to refuse.
void set_up_language(int argc, char** argv);

// The language chosen; English before set_up_language.
Language language();
// "es" or "en": what `run --all` passes to the runs it starts.
const char* language_code();

}  // namespace liqcnv::cli

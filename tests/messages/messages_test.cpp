// The command in its users' language: the catalog complete and sound, the language chosen as
// the usual variables and --lang say (English where the machine has no Spanish locale), the
// demo's report and usage errors in Spanish and English, what programs read (CSV, JSON) and the
// system's own texts (prompts, trace lines) the same in every language.
#include "platform/messages.hpp"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "cli/cli_fixture.hpp"
#include "explained.hpp"
#include "forms/explain_format.hpp"
#include "liqcnv/sql.hpp"
#include "program/language.hpp"

namespace liqcnv::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Runs a shell command line in `dir`, standard input closed.
Result sh(const std::string& line, const fs::path& dir) {
    const std::string out = (dir / "sh.out").string(), err = (dir / "sh.err").string();
    const std::string c = "cd " + quote(dir.string()) + " && " + line + " </dev/null >" +
                          quote(out) + " 2>" + quote(err);
    const int st = std::system(c.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
}

bool spanish_locale_generated() {
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    const bool there = std::setlocale(LC_MESSAGES, "es_CO.UTF-8") != nullptr;
    std::setlocale(LC_MESSAGES, before.c_str());
    return there;
}

constexpr const char* kSpanish = "LANG=es_CO.UTF-8";
constexpr const char* kEnglish = "LANG=C.UTF-8";

// The demo database, built and liquidated once for the suite, and the command run on it.
class Language : public ::testing::Test {
  protected:
    static fs::path dir_;

    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("liqcnv_language_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const Result r = sh(quote(bin()) + " demo", dir_);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override {
        ASSERT_TRUE(spanish_locale_generated())
            << "the locale es_CO.UTF-8 is not generated: scripts/install-packages.sh test "
               "generates it";
    }

    // `liqcnv ARGS` with the environment assignments `env` (before it, as a shell takes them).
    static Result liqcnv(const std::string& env, const std::string& args) {
        return sh("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LIQCNV_DB " + env + " " +
                      quote(bin()) + " " + args,
                  dir_);
    }
    static std::string period() { return "--year 2024 --month 01 --period 01"; }
    static std::string report(const std::string& more = "") {
        return "report --db demo.db --convenio DEMO " + period() + " " + more;
    }
};
fs::path Language::dir_;

TEST_F(Language, TheDemoSpeaksSpanishOrEnglish) {
    struct Case {
        const char* env;
        std::vector<std::string> lines;
    } cases[] = {
        {kSpanish,
         {"Base de datos de demostración es.db: convenio DEMO 2023/12/01 y 2024/01/01, 40 "
          "empleados, 22 conceptos (traza es-RRU.txt)\n",
          "convenio DEMO periodo 2024/01/01: 395 registros escritos, 39 empleados liquidados, ",
          "Convenio DEMO  Comercial Andina S.A.S. - personal en misión\n"
          "Periodo 2024/01/01  01/01/2024 - 31/01/2024\n",
          "                          Total     12 registros                     962,00   "
          "8.009.313,00\n",
          "Totales por concepto\n",
          "Total general: 395 registros, 36.960,00 horas, valor 196.011.727,00\n",
          "Periodo       2024/01/01  01/01/2024 - 31/01/2024\n"
          "Comparado con 2023/12/01  01/12/2023 - 31/12/2023\n"
          "Marcadas (*): claves nuevas o ausentes, y valores que variaron al menos un 20% y al "
          "menos 0,00\n",
          "ausente       240,00                 207.084,00                  -207.084,00  "
          "-100,00%\n",
          "Total ahora: 395 registros, 36.960,00 horas, valor 196.011.727,00 (diferencia "
          "+8.113.440,00, +4,32%)\n",
          "444 claves: 48 iguales, 327 cambiaron, 19 nuevas, 50 ausentes; 102 marcadas (solo "
          "esas se listan)\n"}},
        {kEnglish,
         {"Demo database en.db: convenio DEMO 2023/12/01 and 2024/01/01, 40 employees, 22 "
          "concepts (trace en-RRU.txt)\n",
          "convenio DEMO period 2024/01/01: 395 rows written, 39 employees liquidated, ",
          "Convenio DEMO  Comercial Andina S.A.S. - personal en misión\n"
          "Period 2024/01/01  2024-01-01 - 2024-01-31\n",
          "                         Total    12 rows                          962.00   "
          "8,009,313.00\n",
          "Totals per concept\n", "Grand total: 395 rows, 36,960.00 hours, value 196,011,727.00\n",
          "Period      2024/01/01  2024-01-01 - 2024-01-31\n"
          "Compared to 2023/12/01  2023-12-01 - 2023-12-31\n"
          "Flagged (*): new or gone keys, and values that moved by at least 20% and by at least "
          "0.00\n",
          "gone           240.00               207,084.00                  -207,084.00  -100.00%\n",
          "Total now:    395 rows, 36,960.00 hours, value 196,011,727.00 (difference "
          "+8,113,440.00, +4.32%)\n",
          "444 keys: 48 same, 327 changed, 19 new, 50 gone; 102 flagged (only those are "
          "listed)\n"}},
    };
    for (const Case& c : cases) {
        const std::string file = std::strcmp(c.env, kSpanish) == 0 ? "es.db" : "en.db";
        const Result r = liqcnv(c.env, "demo --db " + file);
        ASSERT_EQ(r.status, 0) << c.env << r.err;
        for (const auto& line : c.lines) EXPECT_TRUE(has(r.out, line)) << c.env << "\n" << line;
    }
}

// The language as gettext reads the variables, --lang over them, and English wherever the
// machine cannot give Spanish (no locale generated, LOCPATH naming an empty folder here).
TEST_F(Language, ChosenByTheUsualVariablesOrLang) {
    const Result es = liqcnv(kSpanish, report()), en = liqcnv(kEnglish, report());
    ASSERT_EQ(es.status, 0) << es.err;
    ASSERT_EQ(en.status, 0) << en.err;
    ASSERT_NE(es.out, en.out);
    ASSERT_TRUE(has(es.out, "Total general: ")) << es.out;
    const fs::path empty = dir_ / "no-locales";
    fs::create_directories(empty);
    // glibc keeps the LOCPATH list it parsed when it finds no locale there: not the command's
    // leak, and only under LeakSanitizer a failure.
    const fs::path suppressions = dir_ / "lsan.supp";
    std::ofstream(suppressions) << "leak:__argz_add_sep\n";
    const std::string no_locales = "LOCPATH=" + quote(empty.string()) +
                                   " LSAN_OPTIONS=suppressions=" + quote(suppressions.string()) +
                                   ":print_suppressions=0";
    struct Case {
        std::string env, lang;
        bool spanish;
    } cases[] = {
        {"LC_ALL=es_CO.UTF-8 LANG=C.UTF-8", "", true},
        {"LC_MESSAGES=es_CO.UTF-8 LANG=C.UTF-8", "", true},
        {"LANGUAGE=es LANG=C.UTF-8", "", true},
        {"LANG=es_CO.UTF-8 LANGUAGE=en", "", false},
        {"LC_ALL=C.UTF-8 LANG=es_CO.UTF-8", "", false},
        {"LANG=fr_FR.UTF-8", "", false},
        {"LANG=C", "", false},
        {kSpanish, "--lang en", false},
        {"LANG=C.UTF-8 LANGUAGE=fr", "--lang es", true},
        {"LANG=C", "--lang=es", true},
        {kSpanish + std::string(" ") + no_locales, "", false},
        {kEnglish + std::string(" ") + no_locales, "--lang es", false},
    };
    for (const Case& c : cases) {
        const Result r = liqcnv(c.env, c.lang + " " + report());
        EXPECT_EQ(r.status, 0) << c.env << " " << c.lang;
        EXPECT_EQ(r.out, c.spanish ? es.out : en.out) << c.env << " " << c.lang;
        EXPECT_EQ(r.err, "") << c.env << " " << c.lang;
    }
}

TEST_F(Language, UsageErrorsAndHelpInBothLanguages) {
    const std::string run = "run --db demo.db --convenio DEMO ";
    struct Case {
        std::string args, english, spanish;
    } cases[] = {
        {run + "--year 24 --month 1 --period 1", "liqcnv: --year must be 4 digits\n",
         "liqcnv: --year debe tener 4 dígitos\n"},
        {"report --db nothing.db --convenio DEMO " + period(),
         "liqcnv: no database file nothing.db (liqcnv init creates one)\n",
         "liqcnv: no existe el archivo de base de datos nothing.db (liqcnv init lo crea)\n"},
        {"", "A subcommand is required\nRun with --help for more information.\n",
         "Falta el subcomando\nUse --help para más información.\n"},
        {"status " + period(), "--db is required\nRun with --help for more information.\n",
         "falta --db\nUse --help para más información.\n"},
        {report("--format xml"),
         "--format: xml not in {table,csv,json,html,xlsx}\nRun with --help for more information.\n",
         "--format: xml no está en {table,csv,json,html,xlsx}\nUse --help para más información.\n"},
        {run + period() + " --jobs 99",
         "--jobs: Value 99 not in range 1 to 64\nRun with --help for more information.\n",
         "--jobs: el valor 99 no está entre 1 y 64\nUse --help para más información.\n"},
        {run + period() + " --yes --no",
         "--yes excludes --no\nRun with --help for more information.\n",
         "--yes excluye --no\nUse --help para más información.\n"},
        {"report --db demo.db --convenio DEMO " + period() + " extra",
         "The following argument was not expected: extra\nRun with --help for more "
         "information.\n",
         "No se esperaba el argumento: extra\nUse --help para más información.\n"},
    };
    for (const Case& c : cases) {
        const Result en = liqcnv(kEnglish, c.args), es = liqcnv(kSpanish, c.args);
        EXPECT_EQ(en.status, 2) << c.args;
        EXPECT_EQ(es.status, 2) << c.args;
        EXPECT_EQ(en.err, c.english) << c.args;
        EXPECT_EQ(es.err, c.spanish) << c.args;
    }
    // The help's own words too, and the options' and examples' texts.
    const Result en = liqcnv(kEnglish, "run --help"), es = liqcnv(kSpanish, "run --help");
    for (const char* piece :
         {"Usage: liqcnv run [OPTIONS]\n", "Options:\n", "  -h,--help ",
          "Print this help message and exit", "--year TEXT REQUIRED", "--jobs INT=1",
          "answer OK to the run's questions", "Examples:\n", "Exit status: 0 done"})
        EXPECT_TRUE(has(en.out, piece)) << piece << "\n" << en.out;
    for (const char* piece : {"Uso: liqcnv run [OPCIONES]\n", "Opciones:\n", "  -h,--help ",
                              "Muestra esta ayuda y termina", "--year TEXTO OBLIGATORIO",
                              "--jobs ENTERO=1", "responde OK a las preguntas de la liquidación",
                              "Ejemplos:\n", "Estado de salida: 0 hecho"})
        EXPECT_TRUE(has(es.out, piece)) << piece << "\n" << es.out;
    const Result main_help = liqcnv(kSpanish, "--help");
    EXPECT_TRUE(has(main_help.out, "Subcomandos:\n")) << main_help.out;
}

// CSV and JSON are for programs: the same bytes whatever the language.
TEST_F(Language, CsvAndJsonAreTheSameInEveryLanguage) {
    const std::string status = "status --db demo.db " + period(),
                      history = "history --db demo.db --convenio DEMO";
    for (const std::string& args :
         {report("--format csv"), report("--format json"), report("--format csv --by concept"),
          report("--format json --by concept"), report("--compare-to previous --format csv"),
          report("--compare-to previous --format json"), status + " --format csv",
          status + " --format json", history + " --format csv", history + " --format json",
          "explain --db demo.db --convenio DEMO " + period() + " --employee 52333444 --format json",
          "explain --db demo.db --convenio DEMO " + period() +
              " --employee 98765432 --format json"}) {
        const Result en = liqcnv(kEnglish, args), es = liqcnv(kSpanish, args);
        ASSERT_EQ(en.status, 0) << args << en.err;
        EXPECT_GT(en.out.size(), 100u) << args;
        EXPECT_EQ(es.out, en.out) << args;
    }
    // Amounts with a point and no thousands separator, dates as ISO.
    const Result csv = liqcnv(kSpanish, report("--format csv"));
    EXPECT_TRUE(has(csv.out, "grand_total,,,,,,,395,36960.00,196011727.00,\r\n")) << csv.out;
    const Result json = liqcnv(kSpanish, report("--format json"));
    EXPECT_TRUE(has(json.out, "\"first_day\": \"2024-01-01\"")) << json.out;
}

// The run's own prompts, progress words and trace lines are the system's texts: byte for byte
// the same in every language; only the command's words around them change.
TEST_F(Language, TheSystemsOwnTextsStayAsTheyAre) {
    const std::string run = "run --db demo.db --convenio DEMO " + period();
    {
        db::open((dir_ / "demo.db").string());
        VSV.clear();
        VSV.NOMBRE = "LCV:DEBUG";
        VSV.VALOR = "1";
        ASSERT_EQ(db::add(VSV), 0) << db::error_text();
        db::close();
    }
    std::map<std::string, Result> runs;
    for (const char* env : {kEnglish, kSpanish}) {
        const std::string trace =
            std::string(std::strcmp(env, kSpanish) == 0 ? "es" : "en") + "-trace.txt";
        fs::remove(dir_ / trace);
        runs[env] = liqcnv(env, run + " --yes --trace " + trace);
        ASSERT_EQ(runs[env].status, 0) << env << runs[env].err;
    }
    const std::string es_trace = slurp((dir_ / "es-trace.txt").string());
    EXPECT_GT(es_trace.size(), 10000u);
    EXPECT_EQ(es_trace, slurp((dir_ / "en-trace.txt").string()));
    const std::string question =
        "Liquidacion de Convenios: Existe Mvto liquidado - Borrar y Continuar ? -> ";
    EXPECT_TRUE(has(runs[kEnglish].err, question + "OK (--yes)\n")) << runs[kEnglish].err;
    EXPECT_TRUE(has(runs[kSpanish].err, question + "OK (--yes)\n")) << runs[kSpanish].err;
    EXPECT_TRUE(has(runs[kEnglish].err, "progress: Inicio Liquidacion\n"));
    EXPECT_TRUE(has(runs[kSpanish].err, "progreso: Inicio Liquidacion\n"));

    // The answer No: the system's "Proceso no Continuado" inside the command's words.
    const Result no = liqcnv(kSpanish, run + " --no");
    EXPECT_EQ(no.status, 3);
    EXPECT_TRUE(has(no.err, question + "No (--no)\n")) << no.err;
    EXPECT_TRUE(has(no.err,
                    "liqcnv: convenio DEMO periodo 2024/01/01: Proceso no Continuado (respuesta "
                    "No): no se borró ni se escribió nada\n"))
        << no.err;
}

// `run --all` starts a run per convenio: each speaks the language of the invocation, whatever
// chose it, so the lines it relays are in one language.
TEST_F(Language, RunAllRelaysItsRunsInItsLanguage) {
    const Result r = liqcnv(kEnglish, "--lang es run --db demo.db --all --yes " + period());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out,
                    "[1/1] convenio DEMO periodo 2024/01/01: 395 registros escritos, 39 "
                    "empleados liquidados, "))
        << r.out;
    EXPECT_TRUE(has(r.out,
                    "periodo 2024/01/01: 1 convenios, 1 liquidados, 0 fallidos, 0 "
                    "omitidos, "))
        << r.out;
}

// The page and the workbook are for people too: their words and number formats follow the
// language; the workbook's numbers stay numbers and its sheets keep their names.
TEST_F(Language, ThePageAndTheWorkbookFollowTheLanguage) {
    struct Case {
        const char* env;
        std::string lang, grand_total, heading, header, format;
    } cases[] = {
        {kSpanish, "es", "196.011.727,00", "<h2>Totales por concepto", "Valor", "[$-240A]#,##0.00"},
        {kEnglish, "en", "196,011,727.00", "<h2>Totals per concept", "Value", "#,##0.00"},
    };
    for (const Case& c : cases) {
        const Result html = liqcnv(c.env, report("--format html --output " + c.lang + ".html"));
        ASSERT_EQ(html.status, 0) << html.err;
        const std::string page = slurp((dir_ / (c.lang + ".html")).string());
        EXPECT_TRUE(has(page, "<html lang=\"" + c.lang + "\">")) << c.lang;
        EXPECT_TRUE(has(page, "id=\"grand-total\">" + c.grand_total)) << c.lang;
        EXPECT_TRUE(has(page, c.heading)) << c.lang;

        const Result xlsx = liqcnv(c.env, report("--format xlsx --output " + c.lang + ".xlsx"));
        ASSERT_EQ(xlsx.status, 0) << xlsx.err;
        // The value column of the first row: its title, its cell's type, value and format.
        const Result read =
            sh("/usr/bin/python3 -c 'import openpyxl, sys\n"
               "wb = openpyxl.load_workbook(sys.argv[1])\n"
               "ws = wb[\"Rows\"]\n"
               "v = ws.cell(row=2, column=7)\n"
               "print(\",\".join(wb.sheetnames), ws.cell(row=1, column=7).value,"
               " type(v.value).__name__, v.value, v.number_format)' " +
                   c.lang + ".xlsx",
               dir_);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out,
                  "Rows,By employee,By concept " + c.header + " int 1900000 " + c.format + "\n");
    }
}

// Every explanation of the demo, in Spanish: each step's name, each figure's name and all the
// words the run recorded (why a concept writes no row, how a figure is made, an outcome, the
// rounding) are messages of the catalog with a Spanish translation, or parameters' names and
// data of the run; and neither the tree nor the page says an English word.
TEST_F(Language, TheDemosExplanationsAreWhollySpanish) {
    // The command's language in this process, as `--lang es` sets it, and back after.
    struct Spanish {
        std::string locale = std::setlocale(LC_MESSAGES, nullptr);
        const char* language = std::getenv("LANGUAGE");
        std::string saved = language ? language : "";
        Spanish() { set("es"); }
        ~Spanish() {
            std::setlocale(LC_MESSAGES, locale.c_str());
            if (language)
                ::setenv("LANGUAGE", saved.c_str(), 1);
            else
                ::unsetenv("LANGUAGE");
            set("en");
        }
        static void set(const char* lang) {
            char arg0[] = "liqcnv", arg1[] = "--lang";
            std::string arg2 = lang;
            char* argv[] = {arg0, arg1, arg2.data(), nullptr};
            cli::set_up_language(3, argv);
        }
    } spanish;
    ASSERT_EQ(cli::language(), cli::Language::Spanish);
    db::open((dir_ / "demo.db").string());

    std::set<std::string> english;  // each message without a translation, with where it is
    auto message = [&](const std::string& id, const std::string& where) {
        if (tr(id.c_str()) == id.c_str()) english.insert(where + ": \"" + id + "\"");
    };
    std::function<void(const explain::Words&, const std::string&)> said =
        [&](const explain::Words& w, const std::string& where) {
            if (w.kind != explain::Words::Kind::Message) return;
            message(w.text, where);
            for (const auto& a : w.args) said(a, where);
        };
    // A parameter's name ("LCV:DiasPrd") is the system's own and stays as it is.
    const std::regex parameter("[A-Za-z]+:[A-Za-z_0-9]+");
    auto items = [&](const explain::Items& list, const std::string& where) {
        for (const auto& i : list) {
            if (!std::regex_match(i.name, parameter)) message(i.name, where + " figure");
            said(i.value.words, where + " " + i.name);
        }
    };
    // Words that only English has, as the rendered forms would show them.
    const std::regex english_word(
        "\\b(the|of|and|is|are|not|by|from|to|with|than|above|below|value|hours|days|none|"
        "blank|yes|found|grouping|written|rate|salary|payroll|period|employee|concept|row|rows|"
        "step|steps|source|how|rule|nothing|liquidated|minimum|cap|before|after|stored|used|"
        "sum|billed|novelty|novelties|why|outcome|passes|counted)\\b");
    std::set<std::string> english_in_forms;

    std::vector<std::string> codes;
    Sql q(
        "SELECT EMPLEADO FROM EMPV WHERE CONVENIO = 'DEMO' UNION SELECT EMPLEADO FROM MLC "
        "UNION SELECT IDTERCERO FROM MLC WHERE IDTERCERO <> ''");
    ASSERT_EQ(db::run(WDUM, q), 0) << db::error_text();
    while (db::next(WDUM) == 0) codes.push_back(WDUM.C1.str());
    ASSERT_GT(codes.size(), 40u);
    std::size_t rows = 0, not_written = 0;
    for (const auto& [ano, mes] : {std::pair{"2023", "12"}, std::pair{"2024", "01"}})
        for (const std::string& code : codes) {
            const explain::Explanation e = explained("DEMO", ano, mes, "01", code);
            const std::string at = std::string(ano) + "/" + mes + " " + code;
            for (const auto& r : e.rows) {
                ++rows;
                const std::string row = at + " " + r.concepto;
                for (const auto& st : r.steps) {
                    message(st.step, row + " step");
                    items(st.inputs, row + " " + st.step);
                    items(st.result, row + " " + st.step);
                }
                for (const auto& src : r.sources) items(src.details, row + " " + src.table);
                said(r.rounding.how, row + " rounding");
            }
            for (const auto& n : e.not_written) {
                ++not_written;
                said(n.why, at + " " + n.concepto + " not written");
            }
            std::string forms = cli::explain_text(e) + cli::explain_html(e, {});
            forms = std::regex_replace(forms, std::regex("<[^>]*>"), " ");
            for (std::sregex_iterator w(forms.begin(), forms.end(), english_word), end; w != end;
                 ++w)
                english_in_forms.insert(at + ": " + w->str());
        }
    db::close();
    EXPECT_GT(rows, 700u);
    EXPECT_GT(not_written, 100u);
    std::string list;
    for (const auto& m : english) list += "\n  " + m;
    EXPECT_TRUE(english.empty()) << "recorded words without a Spanish translation:" << list;
    list.clear();
    for (const auto& w : english_in_forms) list += "\n  " + w;
    EXPECT_TRUE(english_in_forms.empty()) << "English in the Spanish forms:" << list;
}

// The man page is made in English whatever the language of whoever builds it.
TEST_F(Language, TheManPageStaysEnglish) {
    const std::string page = (dir_ / "liqcnv.1").string();
    const Result r = sh("LANG=es_CO.UTF-8 LANGUAGE=es " +
                            quote(std::string(LIQCNV_SOURCE_DIR) + "/scripts/manpage.sh") + " " +
                            quote(bin()) + " " + quote(page),
                        dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string man = slurp(page);
    EXPECT_TRUE(has(man, "Print this help message and exit")) << man;
    EXPECT_TRUE(has(man, "liquidate one convenio for one period")) << man;
    EXPECT_FALSE(has(man, "Muestra esta ayuda")) << man;
}

// ---- The catalog ----

// Every marked message has its Spanish entry, none fuzzy, none left over: scripts/messages.sh
// check compares the catalog with the messages xgettext finds in the sources.
TEST(Catalog, EveryMessageHasItsSpanishEntry) {
    const fs::path dir =
        fs::temp_directory_path() / ("liqcnv_catalog_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Result r =
        sh(quote(std::string(LIQCNV_SOURCE_DIR) + "/scripts/messages.sh") + " check", dir);
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "po/es.po: ")) << r.out;
}

// The placeholders of a message, in order: "{}", "{:02}" ("{{" and "}}" are braces).
std::vector<std::string> placeholders(std::string_view s) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 2) == "{{" || s.substr(i, 2) == "}}") {
            ++i;
        } else if (s[i] == '{') {
            const std::size_t end = s.find('}', i);
            if (end == std::string_view::npos) return {"unclosed {"};
            r.emplace_back(s.substr(i, end - i + 1));
            i = end;
        }
    }
    return r;
}

// The entries of a compiled catalog (GNU .mo, little-endian): original and translation, their
// plural forms apart at NULs.
std::vector<std::pair<std::string, std::string>> mo_entries(const std::string& path) {
    const std::string mo = slurp(path);
    auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, mo.data() + at, 4);
        return static_cast<std::size_t>(v);
    };
    std::vector<std::pair<std::string, std::string>> r;
    if (mo.size() < 28 || u32(0) != 0x950412de) return r;
    const std::size_t n = u32(8), originals = u32(12), translations = u32(16);
    for (std::size_t i = 0; i < n; ++i)
        r.emplace_back(mo.substr(u32(originals + 8 * i + 4), u32(originals + 8 * i)),
                       mo.substr(u32(translations + 8 * i + 4), u32(translations + 8 * i)));
    return r;
}

std::vector<std::string> forms(const std::string& s) {
    std::vector<std::string> r;
    for (std::size_t from = 0;;) {
        const std::size_t nul = s.find('\0', from);
        r.push_back(s.substr(from, nul - from));
        if (nul == std::string::npos) return r;
        from = nul + 1;
    }
}

// A translation must fill in the same arguments as its English text, in the same order; one
// that does not would lose its language at run time (the English text is printed instead).
TEST(Catalog, TranslationsKeepThePlaceholdersInOrder) {
    const auto entries =
        mo_entries((fs::path(bin()).parent_path() / "locale/es/LC_MESSAGES/liqcnv.mo").string());
    ASSERT_GT(entries.size(), 100u);
    for (const auto& [original, translation] : entries) {
        if (original.empty()) continue;  // the header
        const auto english = forms(original);
        for (const std::string& form : forms(translation))
            EXPECT_EQ(placeholders(form), placeholders(english[0])) << english[0] << "\n" << form;
    }
}

TEST(Catalog, AFaultyTranslationFallsBackToEnglish) {
    int rows = 3;
    EXPECT_EQ(detail::format_translated("{} rows", "{} {} registros", fmt::make_format_args(rows)),
              "3 rows");
    EXPECT_EQ(detail::format_translated("{} rows", "{} registros", fmt::make_format_args(rows)),
              "3 registros");
    // Without a catalog a message is its English text.
    EXPECT_EQ(_f("{} rows written", rows), "3 rows written");
    EXPECT_EQ(_nf("{} row", "{} rows", 1, 1), "1 row");
}

}  // namespace
}  // namespace liqcnv::test

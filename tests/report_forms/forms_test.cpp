// The report's page and workbook as a person gets them: the page opened in a real headless
// Chromium (page_check.py) and the workbook read back by openpyxl (workbook_check.py), on the
// demo, on texts from the database that a page or a workbook could get wrong, and on a period
// of 10,000 employees. Also how the files are written: whole or not at all.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <tuple>

#include "cli/cli_fixture.hpp"
#include "forms/numbers.hpp"
#include "forms/output_file.hpp"
#include "forms/report_format.hpp"
#include "review/report.hpp"

namespace liqcnv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kScripts = std::string(LIQCNV_SOURCE_DIR) + "/tests/report_forms/";

// Runs a checker script with Debian's python3 (the modules it needs are Debian's); its JSON.
json python(const std::string& script, const std::string& args, const fs::path& dir) {
    const std::string out = (dir / (script + ".out")).string(),
                      err = (dir / (script + ".err")).string();
    const std::string c = "/usr/bin/python3 " + quote(kScripts + script) + " " + args +
                          " </dev/null >" + quote(out) + " 2>" + quote(err);
    int st = std::system(c.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << script << ": " << slurp(err);
    try {
        return json::parse(slurp(out));
    } catch (const std::exception& e) {
        ADD_FAILURE() << script << " printed no JSON: " << e.what() << "\n" << slurp(err);
        return json::object();
    }
}

json page(const fs::path& html, const fs::path& dir, const std::string& more = "") {
    return python("page_check.py", quote(html.string()) + " " + more, dir);
}

json workbook(const fs::path& xlsx, const fs::path& dir, const std::string& more = "") {
    return python("workbook_check.py", quote(xlsx.string()) + " " + more, dir);
}

const json& sheet(const json& book, const std::string& name) {
    static const json none = json::object();
    for (const auto& s : book["sheets"])
        if (s["name"] == name) return s;
    ADD_FAILURE() << "no sheet " << name;
    return none;
}

std::vector<std::string> sheet_names(const json& book) {
    std::vector<std::string> names;
    for (const auto& s : book["sheets"]) names.push_back(s["name"]);
    return names;
}

// The cent figures of the JSON form, which the page and the workbook must agree with.
struct Figures {
    int64_t rows = 0, value = 0, owners = 0, concepts = 0;
    std::string concept_max;  // the concept of the largest value
};
Figures figures(const std::string& report_json) {
    json doc = json::parse(report_json);
    Figures f;
    f.rows = static_cast<int64_t>(doc["rows"].size());
    f.value = std::llround(doc["total"]["value"].get<double>() * 100);
    f.owners = static_cast<int64_t>(doc["employees"].size());
    f.concepts = static_cast<int64_t>(doc["concepts"].size());
    double best = -1e300;
    for (const auto& c : doc["concepts"])
        if (c["value"].get<double>() > best) {
            best = c["value"].get<double>();
            f.concept_max = c["concept"];
        }
    return f;
}

// Every reference to another location in the page: there must be none but the SVG namespace.
// Tags are looked at for attributes that load something; the whole text for what a style
// sheet or a link could fetch (texts from the database are escaped, so they make no tags).
std::vector<std::string> outside_references(const std::string& html) {
    std::vector<std::string> found;
    auto scan = [&](const std::string& text, const std::regex& re, std::size_t offset) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
             it != std::sregex_iterator(); ++it) {
            const auto at = offset + static_cast<std::size_t>(it->position());
            if (html.compare(at, 26, "http://www.w3.org/2000/svg") == 0) continue;
            found.push_back(html.substr(at, 40));
        }
    };
    static const std::regex anywhere(R"((https?:|ftp:|wss?:|url\(|@import))", std::regex::icase);
    static const std::regex tag(R"(<[a-zA-Z][^>]*>)");
    static const std::regex loads(
        R"(^<(script|link|img|iframe|object|embed|video|audio|source)\b|\s(src|href|srcset|action|data|poster)=)",
        std::regex::icase);
    scan(html, anywhere, 0);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag);
         it != std::sregex_iterator(); ++it)
        scan(it->str(), loads, static_cast<std::size_t>(it->position()));
    return found;
}

// The peak resident memory, in kB, of the command run with its output thrown away.
long peak_kb(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage use {};
    ::wait4(pid, &status, 0, &use);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0];
    return use.ru_maxrss;
}

// The demo's page and workbook (January against December) and January's plain page.
TEST(DemoForms, PageAndWorkbookShowWhatTheReportSums) {
    const fs::path dir =
        fs::temp_directory_path() / ("liqcnv_forms_demo_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto run = [&](const std::string& args) {
        const std::string out = (dir / "out").string(), err = (dir / "err").string();
        int st = std::system(("cd " + quote(dir.string()) + " && " + quote(bin()) + " " + args +
                              " </dev/null >" + quote(out) + " 2>" + quote(err))
                                 .c_str());
        return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    };
    auto demo = run("demo");
    ASSERT_EQ(demo.status, 0) << demo.err;
    // Its last lines say where the page and the workbook are.
    for (const char* line :
         {"\nPage demo.html: convenio DEMO period 2024/01/01 against 2023/12/01, ",
          "\nWorkbook demo.xlsx: convenio DEMO period 2024/01/01 against "
          "2023/12/01, "})
        EXPECT_TRUE(demo.out.find(line) != std::string::npos) << line << "\n" << demo.out;
    const std::string january =
        "report --db demo.db --convenio DEMO --year 2024 --month 01 "
        "--period 01 ";
    auto report = run(january + "--format json");
    ASSERT_EQ(report.status, 0) << report.err;
    const Figures f = figures(report.out);
    const std::string total = cli::cents_text(f.value, true);
    auto review_run = run(january + "--compare-to previous --format json");
    ASSERT_EQ(review_run.status, 0) << review_run.err;
    const json review = json::parse(review_run.out);
    const int64_t flagged = review["summary"]["flagged"];
    ASSERT_GT(flagged, 0);
    auto cents = [](const json& v) { return std::llround(v.get<double>() * 100); };

    // January alone: its bars measure the values, the largest concept's the widest on screen.
    auto plain = run(january + "--format html --output plain.html");
    ASSERT_EQ(plain.status, 0) << plain.err;
    json p = page(dir / "plain.html", dir);
    EXPECT_EQ(p["grand_total"], total);
    EXPECT_EQ(p["detail_rows"], f.rows);
    EXPECT_EQ(p["subtotal_rows"], f.owners);
    EXPECT_EQ(p["flag_rows"], 0);
    EXPECT_EQ(p["sections"],
              (json{"Value per concept", "Employees", "Third parties", "Totals per concept"}));
    ASSERT_EQ(p["bar_widths"].size(), static_cast<std::size_t>(f.concepts));
    double widest = 0;
    std::string widest_title;
    for (std::size_t i = 0; i < p["bar_widths"].size(); ++i)
        if (p["bar_widths"][i].get<double>() > widest) {
            widest = p["bar_widths"][i];
            widest_title = p["bar_titles"][i];
        }
    EXPECT_EQ(widest_title.substr(0, 4), f.concept_max) << widest_title;

    // The demo's page: the report with the review against December.
    const std::string html = slurp((dir / "demo.html").string());
    EXPECT_EQ(outside_references(html), std::vector<std::string>{});
    const fs::path shot = screenshots() / "demo.png";
    p = page(dir / "demo.html", dir, "--print --screenshot " + quote(shot.string()));
    EXPECT_EQ(p["grand_total"], total);
    EXPECT_EQ(p["total_value"], total);
    EXPECT_EQ(p["total_rows"], std::to_string(f.rows));
    EXPECT_EQ(p["detail_rows"], f.rows);
    EXPECT_EQ(p["subtotal_rows"], f.owners);
    EXPECT_EQ(p["total_employees"], "39");
    EXPECT_EQ(p["sections"], (json{"Value per concept, 2023/12/01 and 2024/01/01", "Flagged keys",
                                   "Employees", "Third parties", "Totals per concept"}));
    EXPECT_EQ(p["requests"], json::array());
    EXPECT_EQ(p["scripts"], 0);
    EXPECT_EQ(p["value_align"], "right");
    const std::string header = p["header"];
    for (const char* shown : {"2024-01-01 – 2024-01-31", "Comercial Andina S.A.S.",
                              "Compared with2023/12/01 · 2023-12-01 – 2023-12-31"})
        EXPECT_TRUE(header.find(shown) != std::string::npos) << shown << "\n" << header;
    // Two bars a concept, before and after, each with the review's figure.
    std::vector<std::string> titles;
    for (const auto& c : review["concepts"])
        for (const char* which : {"before", "now"})
            titles.push_back(
                fmt::format("{} {} ({}): {}", c["concept"].get<std::string>(),
                            c["description"].get<std::string>(),
                            std::string(which) == "before" ? "2023/12/01" : "2024/01/01",
                            cli::cents_text(cents(c[which]["value"]), true)));
    EXPECT_EQ(p["bar_titles"], json(titles));
    EXPECT_EQ(p["legend"], (json{"2023/12/01", "2024/01/01"}));
    // The flagged keys listed, and their rows of January marked in the detail.
    EXPECT_EQ(p["total_flagged"], std::to_string(flagged));
    EXPECT_EQ(p["review_rows"], flagged);
    auto key = [](const json& j) {
        return std::make_tuple(j["employee"].get<std::string>(),
                               j["third_party"].get<std::string>(),
                               j["concept"].get<std::string>());
    };
    std::set<std::tuple<std::string, std::string, std::string>> marked;
    for (const auto& k : review["rows"])
        if (k["flagged"] && k["status"] != "gone") marked.insert(key(k));
    int64_t flag_rows = 0;
    const json january_rows = json::parse(report.out)["rows"];
    for (const auto& r : january_rows) flag_rows += static_cast<int64_t>(marked.count(key(r)));
    EXPECT_GT(flag_rows, 0);
    EXPECT_EQ(p["flag_rows"], flag_rows);
    EXPECT_NE(p["flag_shade"], "rgba(0, 0, 0, 0)") << "a marked row stands out";
    // Printed on A4 landscape (points), on more than one page.
    EXPECT_EQ(p["print"]["size"], (json{842, 595}));
    EXPECT_GT(p["print"]["pages"].get<int>(), 1);
    EXPECT_TRUE(fs::file_size(shot) > 10000) << shot;

    json book = workbook(dir / "demo.xlsx", dir);
    EXPECT_EQ(sheet_names(book),
              (std::vector<std::string>{"Rows", "By employee", "By concept", "Comparison"}));
    const json& rows = sheet(book, "Rows");
    EXPECT_EQ(rows["data_rows"], f.rows);
    EXPECT_EQ(rows["header"], (json{"Key", "Employee", "Name", "Concept", "Description", "Hours",
                                    "Value", "Base", "Third party"}));
    EXPECT_EQ(rows["columns"]["Value"]["sum_cents"], f.value);
    EXPECT_EQ(rows["columns"]["Value"]["cached_cents"], f.value);
    EXPECT_EQ(rows["columns"]["Value"]["formats"], json{"#,##0.00"});
    EXPECT_EQ(rows["columns"]["Value"]["not_numbers"], 0);
    EXPECT_EQ(rows["columns"]["Value"]["formula"], fmt::format("=SUBTOTAL(9,G2:G{})", f.rows + 1));
    EXPECT_EQ(rows["autofilter"], fmt::format("A1:I{}", f.rows + 1));
    EXPECT_EQ(rows["total_label"], "Total");
    EXPECT_GE(rows["widths"]["C"].get<double>(), 30) << "the longest name fits";
    const json& by_employee = sheet(book, "By employee");
    EXPECT_EQ(by_employee["data_rows"], f.owners);
    EXPECT_EQ(by_employee["columns"]["Rows"]["cached_cents"], f.rows * 100);
    EXPECT_EQ(by_employee["columns"]["Value"]["sum_cents"], f.value);
    const json& by_concept = sheet(book, "By concept");
    EXPECT_EQ(by_concept["data_rows"], f.concepts);
    EXPECT_EQ(by_concept["columns"]["Value"]["cached_cents"], f.value);
    // Every key of both months; the values of each month sum to its total, cached alike.
    const json& cmp = sheet(book, "Comparison");
    EXPECT_EQ(cmp["data_rows"], review["summary"]["keys"]);
    EXPECT_EQ(cmp["counts"]["Flagged"]["yes"], flagged);
    EXPECT_EQ(cmp["counts"]["Status"]["gone"], review["summary"]["gone"]);
    const int64_t before = cents(review["totals"]["before"]["value"]);
    EXPECT_EQ(cmp["columns"]["Value before"]["sum_cents"], before);
    EXPECT_EQ(cmp["columns"]["Value before"]["cached_cents"], before);
    EXPECT_EQ(cmp["columns"]["Value now"]["sum_cents"], f.value);
    EXPECT_EQ(cmp["columns"]["Value now"]["cached_cents"], f.value);
    EXPECT_EQ(cmp["columns"]["Difference"]["cached_cents"], f.value - before);
    EXPECT_EQ(cmp["columns"]["Difference"]["not_numbers"], 0);
    EXPECT_EQ(cmp["columns"]["Value now"]["not_numbers"], review["summary"]["gone"])
        << "a gone key has no figure now";
    for (const auto& s : book["sheets"]) EXPECT_EQ(s["freeze"], "A2") << s["name"];
    fs::remove_all(dir);
}

// Names and descriptions as the database may hold them, in the page and the workbook.
class Forms : public Cli {
  protected:
    void row(const char* key, const char* emp, const char* cpt, double valor,
             const char* tercero = "") {
        billed(key, emp, cpt, valor, 8, 0, tercero);
    }
};

TEST_P(Forms, TextFromTheDatabaseShowsAsText) {
    const std::string script = "<script>alert(1)</script>";
    seed::emp("E1", script, "<img src=x onerror=alert(2)>");
    seed::emp("E2", "O'BRIEN & \"SONS\"", "JOSÉ\x01ÑUÑEZ");
    if (!pg()) seed::emp("E3", "BAD\xFF", "BYTE");  // PostgreSQL stores only UTF-8
    seed::pro("T9", "Fletes <b>Rápidos</b> & Cía");
    seed::cptv("C1", "A01", "0100", "Salario </td></tr></table> \"x\"", 1);
    seed::cptv("C1", "B02", "0200", "Comisión &amp; bono", 2);
    row("20240131A0100000001", "E1", "A01", 1234567.891);
    row("20240131B0200000002", "E1", "B02", -0.015);
    row("20240131A0100000003", "E2", "A01", 2.675);
    if (!pg()) row("20240131A0100000004", "E3", "A01", 10);
    row("20240131A0100000005", "800", "A01", 100, "T9");
    const int64_t rows = pg() ? 4 : 5;

    const fs::path dir = dir_;
    auto r = report("--format html --output " + quote((dir / "c1.html").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Page " + (dir / "c1.html").string() + ": convenio C1 period")) << r.out;
    const std::string html = slurp((dir / "c1.html").string());
    EXPECT_EQ(outside_references(html), std::vector<std::string>{});
    json p = page(dir / "c1.html", dir);
    EXPECT_EQ(p["scripts"], 0);
    EXPECT_EQ(p["images"], 0);
    EXPECT_EQ(p["requests"], json::array());
    EXPECT_EQ(p["detail_rows"], rows) << "a description closing the table broke no row";
    const std::string text = p["text"];
    for (const std::string& shown :
         {script + " <img src=x onerror=alert(2)>", std::string("O'BRIEN & \"SONS\" JOSÉ ÑUÑEZ"),
          std::string("Fletes <b>Rápidos</b> & Cía"),
          std::string("Salario </td></tr></table> \"x\""), std::string("Comisión &amp; bono")})
        EXPECT_TRUE(text.find(shown) != std::string::npos) << shown << "\n" << text;
    if (!pg()) {
        EXPECT_TRUE(text.find("BAD\xEF\xBF\xBD BYTE") != std::string::npos) << text;
    }
    EXPECT_EQ(p["grand_total"], pg() ? "1,234,670.55" : "1,234,680.55");
    EXPECT_EQ(p["sections"],
              (json{"Value per concept", "Employees", "Third parties", "Totals per concept"}));

    // By concept: one table, the third party's row in it, the totals per employee after.
    r = report("--format html --by concept --output " + quote((dir / "c2.html").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    p = page(dir / "c2.html", dir);
    EXPECT_EQ(p["sections"], (json{"Value per concept", "Rows by concept", "Totals per employee"}));
    EXPECT_EQ(p["detail_rows"], rows);
    EXPECT_EQ(p["subtotal_rows"], 2);
    EXPECT_EQ(p["bars"], 2);

    // The workbook opens (no byte XML refuses) and holds the texts as cleaned for the page.
    r = report("--format xlsx --output " + quote((dir / "c1.xlsx").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    json book = workbook(dir / "c1.xlsx", dir);
    const json& s = sheet(book, "Rows");
    EXPECT_EQ(s["data_rows"], rows);
    EXPECT_EQ(s["columns"]["Value"]["cached_cents"], pg() ? 123467055 : 123468055);
    EXPECT_EQ(s["columns"]["Value"]["sum_cents"], s["columns"]["Value"]["cached_cents"]);
    EXPECT_EQ(s["first"][2], "Fletes <b>Rápidos</b> & Cía");  // "800" sorts first
    EXPECT_EQ(s["first"][8], "T9");
}

TEST_P(Forms, FilesAreWrittenWholeAndOnlyWhereAsked) {
    seed::emp("E1", "GÓMEZ", "ANA");
    row("20240131A0100000001", "E1", "A01", 10);
    const std::string csv = (fs::path(dir_) / "c1.csv").string();
    auto table = report("--format csv");
    ASSERT_EQ(table.status, 0) << table.err;
    auto r = report("--format csv --output " + quote(csv));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(csv), table.out) << "the file holds what stdout would";
    EXPECT_TRUE(has(r.out, "Report " + csv + ": convenio C1 period 2024/01/01, 1 row, value 10.00"))
        << r.out;

    struct Case {
        std::string args, says;
        int status;
    };
    std::vector<Case> cases = {
        {"--format xlsx", "--format xlsx writes a workbook: give it a file with --output", 2},
        {"--format html --output " + quote(dir_ + "/no/such/folder/x.html"),
         "cannot write " + dir_ + "/no/such/folder/x.html: No such file or directory", 1},
        {"--format xlsx --output " + quote(dir_), "cannot write " + dir_ + ": it is a folder", 1},
        {"--compare-to previous --format xlsx", "--format xlsx writes a workbook", 2},
        {"--compare-to previous --flagged-only --format html",
         "--flagged-only goes with table, csv or json", 2},
    };
    if (!pg()) {
        const std::string file = url().rfind("sqlite:", 0) == 0 ? url().substr(7) : url();
        cases.push_back({"--format html --output " + quote(file), "is the database itself", 2});
    }
    for (const auto& c : cases) {
        r = report(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // Nothing left behind by the failures, and the database still reads.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename().string().rfind(".", 0) != 0) << e.path();
    EXPECT_EQ(report("--format csv").out, table.out);
}

LIQCNV_ON_BOTH_BACKENDS(Forms);

TEST(ReplaceFile, AFailedWriteLeavesTheEarlierFile) {
    const fs::path dir =
        fs::temp_directory_path() / ("liqcnv_replace_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "annex.html").string();
    cli::replace_file(file, [](const std::string& tmp) { cli::write_text(tmp, "first"); });
    EXPECT_EQ(slurp(file), "first");
    try {
        cli::replace_file(file, [](const std::string& tmp) {
            cli::write_text(tmp, "half of the second");
            throw std::runtime_error("disk full");
        });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + file + ": disk full");
    }
    EXPECT_EQ(slurp(file), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A new file gets the permissions any new file gets, not the temporary's owner-only ones.
    const auto perms = fs::status(file).permissions();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(perms) & 0777, 0666 & ~mask);
    fs::remove_all(dir);
}

TEST(LiquidatedText, FromTheRowsKeys) {
    auto rows = [](std::initializer_list<const char*> keys) {
        std::vector<cli::PeriodRow> r;
        for (const char* k : keys) {
            cli::PeriodRow x;
            x.key = k;
            r.push_back(x);
        }
        return r;
    };
    struct Case {
        std::vector<cli::PeriodRow> rows;
        std::string text;
    } cases[] = {
        // yyyymmdd, concept, hundredths since midnight: 09:05:00.00 is 3270000.
        {rows({"20240205003003270120", "20240205000103270000"}), "2024-02-05 09:05"},
        {rows({"20240205000103270000", "20240207009000000100"}),
         "from 2024-02-05 09:05 to 2024-02-07 00:00"},
        {rows({"K1", "20240230000100000000", "2024020500019999999x", "20240205000108640000"}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::liquidated_text(c.rows), c.text);
}

// 10,000 employees of two concepts: the page stays a few megabytes and renders every row; the
// workbook reads back whole and its writer's memory does not grow with the rows (constant-memory
// mode) beyond what the report itself holds.
class LargeForms : public Cli {};

TEST_P(LargeForms, TenThousandEmployees) {
    seed::cptv("C1", "A01", "0100", "Salario básico", 1);
    seed::cptv("C1", "B02", "0200", "Aporte salud empleador", 2);
    int64_t cents = 0;
    db::begin();
    for (int e = 0; e < 10000; ++e) {
        const std::string emp = fmt::format("10{:08}", e);
        seed::emp(emp, fmt::format("APELLIDO{} PÉREZ", e), "NOMBRE MARÍA");
        const char* cpts[] = {"A01", "B02"};
        for (int c = 0; c < 2; ++c) {
            const double v = 1000000 + e * 37 + c * 0.25;
            seed::fill_mlc(fmt::format("20240131{}{:08}", cpts[c], e), "C1", emp, "2024", "01",
                           "01", "0100", v, 240);
            MLC.CPTCNV = cpts[c];
            MLC.BASELIQ = v;
            put(MLC);
            cents += cli::to_cents(v);
        }
    }
    db::commit();
    const fs::path dir = dir_;
    const std::string total = cli::cents_text(cents, true);

    auto r = liqcnv("report --db " + quote(url()) +
                    " --convenio C1 --year 2024 --month 01 --period 01 --format html --output " +
                    quote((dir / "big.html").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(fs::file_size(dir / "big.html"), 5u << 20);
    json p = page(dir / "big.html", dir);
    EXPECT_EQ(p["detail_rows"], 20000);
    EXPECT_EQ(p["grand_total"], total);
    EXPECT_EQ(p["requests"], json::array());

    const std::vector<std::string> base = {bin(),      "report", "--db",    url(),     "--convenio",
                                           "C1",       "--year", "2024",    "--month", "01",
                                           "--period", "01",     "--format"};
    auto with = [&](std::vector<std::string> more) {
        auto a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const long xlsx = peak_kb(with({"xlsx", "--output", (dir / "big.xlsx").string()}));
    const long csv = peak_kb(with({"csv"}));
    // The rows and the CSV text are in memory either way; the workbook adds a little, where
    // a workbook kept in memory until closed adds some 20 MB here. (Under AddressSanitizer
    // freed memory is held back on purpose: the figures say nothing there.)
    if (!kSanitized) {
        EXPECT_LT(xlsx - csv, 8 * 1024) << "xlsx " << xlsx << " kB, csv " << csv << " kB";
    }
    json book = workbook(dir / "big.xlsx", dir, "--fast");
    const json& s = sheet(book, "Rows");
    EXPECT_EQ(s["data_rows"], 20000);
    EXPECT_EQ(s["columns"]["Value"]["sum_cents"], cents);
    EXPECT_EQ(s["columns"]["Value"]["cached_cents"], cents);
    EXPECT_EQ(sheet(book, "By employee")["data_rows"], 10000);
    for (const char* big : {"big.html", "big.xlsx"}) fs::remove(dir / big);
}

// The forms do not depend on the backend: SQLite is enough here.
INSTANTIATE_TEST_SUITE_P(Db, LargeForms, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace liqcnv::test

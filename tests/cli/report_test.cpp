// `liqcnv report` through the binary on both backends: amounts summed in cents without a second
// rounding, CSV that an RFC 4180 reader takes back field for field (quotes, commas, line breaks,
// accents), one JSON document, an aligned table, and the cases that have nothing to report.
#include "review/report.hpp"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli_fixture.hpp"
#include "forms/numbers.hpp"
#include "forms/text_table.hpp"
#include "liqcnv/version.hpp"
#include "utf8_edges.hpp"

namespace liqcnv::test {
namespace {

// An RFC 4180 reader: records of fields, quoted fields may hold commas, quotes and line
// breaks; records end in CRLF.
std::vector<std::vector<std::string>> read_csv(const std::string& text, bool* crlf) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    *crlf = true;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto& field = records.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            records.emplace_back(1);
        } else if (c == '\n') {
            *crlf = false;
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
    return records;
}

// Characters on the screen of a text without combining marks: its UTF-8 lead bytes.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

class Report : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        // Names an exporter gets wrong: a quote and a comma, a line break, accents.
        seed::emp("E1", "O\"NEIL, JR.", "ÁNGELA");
        seed::emp("E2", "PEÑA\nRUIZ", "JOSÉ");
        seed::pro("T9", "Transportes, \"El Rápido\"");
        seed::cptv("C1", "A01", "0100", "Salario, básico", 1);
        seed::cptv("C1", "B02", "0200", "Comisión", 2);
        // Each value rounds on its own: summed first, they would total a cent less.
        billed("K1", "E1", "A01", 0.005, 8.125);
        billed("K2", "E1", "B02", 2.675);
        billed("K3", "E2", "A01", 0.005);
        billed("K4", "E2", "B02", 0.005, 0, 1500000.5);
        billed("K5", "E3", "A01", 1234567.891);  // no EMP row: named by its code
        billed("K6", "E3", "B02", -0.015);
        billed("K7", "800", "A01", 100, 0, 0, "T9");  // a third party row under the convenio's
    }
};

TEST_P(Report, CsvReadsBackFieldForField) {
    auto r = report("--format csv");
    ASSERT_EQ(r.status, 0) << r.err;
    bool crlf = false;
    auto records = read_csv(r.out, &crlf);
    EXPECT_TRUE(crlf);
    for (const auto& rec : records) EXPECT_EQ(rec.size(), 11u) << rec[0];
    ASSERT_EQ(records.size(), 1u + 7 + 4 + 2 + 1);
    EXPECT_EQ(records[0][0], "line");
    // Rows by owner (codes in byte order), each in concept order.
    std::vector<std::string> third = {"row",
                                      "800",
                                      "T9",
                                      "Transportes, \"El Rápido\"",
                                      "A01",
                                      "0100",
                                      "Salario, básico",
                                      "1",
                                      "0.00",
                                      "100.00",
                                      "0.00"};
    EXPECT_EQ(records[1], third);
    std::vector<std::string> e1a = {
        "row",  "E1",   "",    "O\"NEIL, JR. ÁNGELA", "A01", "0100", "Salario, básico", "1",
        "8.13", "0.01", "0.00"};
    EXPECT_EQ(records[2], e1a);
    EXPECT_EQ(records[3][9], "2.68");
    EXPECT_EQ(records[4][3], "PEÑA\nRUIZ JOSÉ");
    EXPECT_EQ(records[5][10], "1500000.50");
    EXPECT_EQ(records[6][3], "E3");
    EXPECT_EQ(records[6][9], "1234567.89");
    EXPECT_EQ(records[7][9], "-0.02");
    // Totals: employees, then concepts, then the period.
    EXPECT_EQ(records[8][0], "employee_total");
    EXPECT_EQ(records[9][9], "2.69");
    EXPECT_EQ(records[12][0], "concept_total");
    EXPECT_EQ(records[12][9], "1234667.91");
    EXPECT_EQ(records[13][9], "2.67");
    std::vector<std::string> total = {"grand_total", "",     "",           "", "", "", "",
                                      "7",           "8.13", "1234670.58", ""};
    EXPECT_EQ(records[14], total);

    // Grouped by concept: the rows of A01 first, its totals lead.
    r = report("--format csv --by concept");
    ASSERT_EQ(r.status, 0) << r.err;
    records = read_csv(r.out, &crlf);
    std::vector<std::string> lines;
    for (const auto& rec : records) lines.push_back(rec[0] + ":" + rec[1] + rec[4]);
    std::vector<std::string> expected = {"line:employeeconcept",
                                         "row:800A01",
                                         "row:E1A01",
                                         "row:E2A01",
                                         "row:E3A01",
                                         "row:E1B02",
                                         "row:E2B02",
                                         "row:E3B02",
                                         "concept_total:A01",
                                         "concept_total:B02",
                                         "employee_total:800",
                                         "employee_total:E1",
                                         "employee_total:E2",
                                         "employee_total:E3",
                                         "grand_total:"};
    EXPECT_EQ(lines, expected);
}

// Texts a spreadsheet would run as formulas, stored as descriptions and names: in the CSV of
// the report, of the review and of status each starts with "'", so the sheet shows it as text;
// the amounts, negative or signed, and the codes of digits stay as they are.
TEST_P(Report, TextsASpreadsheetWouldRunStayTexts) {
    const std::vector<std::pair<const char*, std::string>> hostile = {
        {"H01", "=HYPERLINK(\"http://x\",\"ver\")"},
        {"H02", "+cmd|' /C calc'!A0"},
        {"H03", "@SUM(1)"},
        {"H04", "-2+3"},
        {"H05", "\t=1+1"},
    };
    seed::emp("100200", "=1+1", "");
    seed::cpv("C1", "2023", "12", "01", make_date(2023, 12, 1), make_date(2023, 12, 31));
    db::exec("UPDATE CNV SET DESCRIPCION = '@cliente' WHERE CONVENIO = 'C1'");
    int n = 0;
    for (const auto& [cpt, description] : hostile) {
        seed::cptv("C1", cpt, std::string("09") + std::to_string(n), description, 10 + n);
        const std::string key = std::string("Z") + cpt;
        billed(key.c_str(), "100200", cpt, -127500);
        seed::fill_mlc("D" + key, "C1", "100200", "2023", "12", "01", "0200", -27500 - 1000 * n);
        MLC.CPTCNV = cpt;
        put(MLC);
        ++n;
    }
    auto rows_of = [&](const Result& r, const std::string& line) {
        EXPECT_EQ(r.status, 0) << r.err;
        bool crlf = false;
        std::map<std::string, std::vector<std::string>> of;  // by concept
        for (auto& rec : read_csv(r.out, &crlf))
            if (rec[0] == line && rec[1] == "100200") of[rec[4]] = rec;
        EXPECT_EQ(of.size(), hostile.size()) << r.out;
        return of;
    };
    const auto report_rows = rows_of(report("--format csv"), "row");
    const auto review_rows = rows_of(report("--compare-to 2023/12/01 --format csv"), "key");
    n = 0;
    for (const auto& [cpt, description] : hostile) {
        const auto& row = report_rows.at(cpt);
        EXPECT_EQ(row[0] + row[1] + row[4], std::string("row100200") + cpt);  // a code of digits
        EXPECT_EQ(row[3], "'=1+1") << cpt;
        EXPECT_EQ(row[6], "'" + description) << cpt;
        EXPECT_EQ(row[9], "-127500.00") << cpt;
        const auto& key = review_rows.at(cpt);
        EXPECT_EQ(key[3], "'=1+1") << cpt;
        EXPECT_EQ(key[5], "'" + description) << cpt;
        EXPECT_EQ(key[10], "-" + std::to_string(27500 + 1000 * n) + ".00") << cpt;
        EXPECT_EQ(key[13], "-127500.00") << cpt;
        EXPECT_EQ(key[16], "-" + std::to_string(100000 - 1000 * n) + ".00") << cpt;
        EXPECT_EQ(key[17].substr(0, 1), "-") << cpt;  // the percentage, a negative number
        ++n;
    }
    auto status =
        liqcnv("status --db " + quote(url()) + " --year 2024 --month 01 --period 01 --format csv");
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(has(status.out, "\r\nC1,'@cliente,never,")) << status.out;
}

TEST_P(Report, JsonIsOneDocumentOfExactCents) {
    auto r = report("--format json --by concept");
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);  // throws on anything but one document
    EXPECT_EQ(doc["liqcnv_version"], program_version());
    EXPECT_EQ(doc["convenio"]["code"], "C1");
    EXPECT_EQ(doc["period"]["first_day"], "2024-01-01");
    EXPECT_EQ(doc["by"], "concept");
    ASSERT_EQ(doc["rows"].size(), 7u);
    int64_t cents = 0;
    for (const auto& row : doc["rows"]) cents += std::llround(row["value"].get<double>() * 100);
    EXPECT_EQ(cents, 123467058);
    EXPECT_EQ(doc["total"]["value"].get<double>(), 1234670.58);
    EXPECT_EQ(doc["total"]["rows"], 7);
    EXPECT_EQ(doc["rows"][0]["third_party"], "T9");
    EXPECT_EQ(doc["rows"][0]["name"], "Transportes, \"El Rápido\"");
    EXPECT_EQ(doc["rows"][1]["name"], "O\"NEIL, JR. ÁNGELA");
    EXPECT_EQ(doc["concepts"][1]["value"].get<double>(), 2.67);
    EXPECT_EQ(doc["employees"][2]["name"], "PEÑA\nRUIZ JOSÉ");
}

TEST_P(Report, TableLinesUpAccentedNames) {
    auto r = report("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Grand total: 7 rows, 8.13 hours, value 1,234,670.58\n")) << r.out;
    EXPECT_TRUE(has(r.out, "PEÑA RUIZ JOSÉ")) << "a line break in a name stays in its cell";
    // Every row of the detail ends with its base, right-aligned: all as wide on the screen.
    std::istringstream in(r.out);
    std::string line;
    std::set<std::size_t> widths;
    int detail = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Employee", 0) == 0) detail = 1;
        if (line.rfind("Totals per concept", 0) == 0) break;
        if (detail && line.find("Total ") == std::string::npos && !line.empty()) {
            widths.insert(chars(line));
            ++detail;
        }
    }
    EXPECT_EQ(detail, 1 + 1 + 1 + 7) << r.out;  // titles, rule, rows
    EXPECT_EQ(widths.size(), 1u) << r.out;
    EXPECT_TRUE(has(r.out, "Totals per concept")) << r.out;
    EXPECT_TRUE(has(r.out, "1,234,667.91")) << r.out;
}

TEST_P(Report, NothingToReportExitsWith1) {
    seed::cpv("C1", "2024", "03", "01", make_date(2024, 3, 1), make_date(2024, 3, 31));
    struct Case {
        std::string args, says;
        int status;
    } cases[] = {
        {"--convenio C9 --year 2024 --month 01 --period 01", "convenio C9 does not exist", 1},
        {"--convenio C1 --year 2024 --month 02 --period 01", "has no period 2024/02/01", 1},
        {"--convenio C1 --year 2024 --month 03 --period 01", "has no MLC rows for period", 1},
        {"--convenio C1 --year 2024 --month 13 --period 01", "--month must be 01 to 12", 2},
        {"--convenio C1 --year 2024 --month 01 --period 01 --format xml", "--format", 2},
    };
    for (const auto& c : cases) {
        auto r = liqcnv("report --db " + quote(url()) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

LIQCNV_ON_BOTH_BACKENDS(Report);

TEST(ReportAmounts, EachStoredValueRoundsOnceToTheCent) {
    struct Case {
        double v;
        int64_t cents;
        const char* grouped;
    } cases[] = {
        {2.675, 268, "2.68"},  // from its shortest decimal form, not its binary value
        {1.005, 101, "1.01"},          {-0.015, -2, "-0.02"},
        {0.004999, 0, "0.00"},         {1234567.891, 123456789, "1,234,567.89"},
        {-1000, -100000, "-1,000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::to_cents(c.v), c.cents) << c.v;
        EXPECT_EQ(cli::cents_text(c.cents, true), c.grouped) << c.v;
    }
    EXPECT_EQ(cli::cents_text(-5), "-0.05");
    EXPECT_THROW(cli::to_cents(std::nan("")), std::runtime_error);
    EXPECT_THROW(cli::to_cents(1e300), std::runtime_error);
}

TEST(ReportAmounts, ScreenWidthOfUtf8) {
    EXPECT_EQ(cli::display_width("ÁNGELA"), 6u);
    EXPECT_EQ(cli::display_width("Jose\xCC\x81"), 4u);  // a combining accent takes no cell
    EXPECT_EQ(cli::display_width("日本"), 4u);
    EXPECT_EQ(cli::display_width("\xFF"
                                 "a"),
              2u);  // a stray byte counts as one
}

// A page and a workbook take only well-formed UTF-8: each byte of an ill-formed sequence becomes
// U+FFFD, and takes one cell on a terminal.
TEST(ReportAmounts, CleaningAndScreenWidthsKeepTheEdgesOfTableThree7) {
    for (const Utf8Edge& e : utf8_edges()) {
        const std::string text = "a" + e.bytes + "b";
        std::string replaced = "a";
        for (std::size_t i = 0; i < e.bytes.size(); ++i) replaced += "\xEF\xBF\xBD";
        EXPECT_EQ(cli::clean_text(text), e.well_formed ? text : replaced + "b")
            << percent_encoded(e.bytes);
        EXPECT_EQ(cli::display_width(text), e.well_formed ? 3u : 2 + e.bytes.size())
            << percent_encoded(e.bytes);
    }
}

}  // namespace
}  // namespace liqcnv::test

// What a client's file does to the invoice, and the files operators fill in, on both backends:
// `--show-billing` against a real import and `run --show-changes` on the same data, the demo's
// workbook read back as the very rows the demo's data holds, and the templates as an operator
// opens them.
#include "demo/demo.hpp"
#include "forms/import_template.hpp"
#include "import_fixture.hpp"

namespace liqcnv::test {
namespace {

class Billing : public Import {
  protected:
    // The demo's convenio without January's novelties, which the workbook holds.
    void seed_references() override {
        db::begin();
        ASSERT_EQ(db::run(WDUM, Sql("DELETE FROM ESSO")), 0);  // the demo has its own
        cli::seed_demo(false);
        db::commit();
        workbook_ = dir_ + "/novedades-2024-01.xlsx";
        cli::write_template(desc<NVNV_t>(), cli::TemplateForm::Xlsx, workbook_, ',',
                            cli::january_novelties());
    }
    std::string january() {
        return "--convenio DEMO --year 2024 --month 01 --period 01 --trace " + quote(trace_path());
    }
    // The part of a run's or a preview's output from its changes on.
    static std::string changes(const std::string& out) {
        const auto at = out.find("Changes against the rows stored before the run");
        return at == std::string::npos ? "(no changes in: " + out + ")" : out.substr(at);
    }
    std::string workbook_;
};

TEST_P(Billing, ShowBillingPrintsWhatTheRealImportAndRunChange) {
    // January liquidated before the client's novelties arrive.
    Result r = liqcnv("run --db " + quote(url()) + " " + january() + " --yes --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto billed = mlc_contents("DEMO");
    const int64_t novelties = rows("NVNV");

    const Result preview =
        liqcnv("import --db " + quote(url()) + " --table NVNV " + quote(workbook_) +
               " --show-billing 2024/1/1 --quiet --trace " + quote(trace_path()));
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find(workbook_ + ": 20 rows read into NVNV, checked: 20 inserted"),
              std::string::npos)
        << preview.out;
    EXPECT_NE(
        preview.out.find("convenio DEMO period 2024/01/01: 395 rows would be written (dry run: "
                         "rolled back), 39 employees liquidated"),
        std::string::npos)
        << preview.out;
    // Both rolled back.
    EXPECT_EQ(rows("NVNV"), novelties);
    EXPECT_EQ(mlc_contents("DEMO"), billed);

    const Result json =
        liqcnv("import --db " + quote(url()) + " --table NVNV " + quote(workbook_) +
               " --show-billing 2024/01/01 --format json " + "--trace " + quote(trace_path()));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);

    r = liqcnv("import --db " + quote(url()) + " --table NVNV " + quote(workbook_));
    ASSERT_EQ(r.status, 0) << r.err;
    const Result real =
        liqcnv("run --db " + quote(url()) + " " + january() + " --yes --show-changes");
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(changes(preview.out), changes(real.out));
    EXPECT_NE(changes(real.out).find("Totals after:  395 rows"), std::string::npos) << real.out;

    // The document counts the same changes, and sums to the same totals.
    const auto& b = doc["billing"];
    EXPECT_EQ(b["convenio"]["code"], "DEMO");
    EXPECT_EQ(b["dry_run"], true);
    EXPECT_EQ(b["totals"]["after"]["rows"], 395);
    EXPECT_EQ(b["totals"]["after"]["value"], 196011727.0);
    const std::string counted =
        fmt::format("{} added, {} removed, {} changed, {} unchanged",
                    b["summary"]["added"].get<int>(), b["summary"]["removed"].get<int>(),
                    b["summary"]["changed"].get<int>(), b["summary"]["unchanged"].get<int>());
    EXPECT_NE(real.out.find(counted), std::string::npos) << counted << "\n" << real.out;
    EXPECT_GT(b["changes"].size(), 0u);
}

TEST_P(Billing, TheDemoWorkbookHoldsTheNoveltiesOfTheDemosData) {
    const import::Outcome out = load(workbook_);
    ASSERT_TRUE(out.ok()) << joined(lines(out, workbook_));
    EXPECT_EQ(out.inserted, 20);
    auto next = cli::january_novelties();
    NVNV_t want;
    const TableDesc& t = desc<NVNV_t>();
    int n = 0;
    while (next(&want)) {
        ++n;
        NVNV.clear();
        NVNV.NVNVCNS = want.NVNVCNS;
        ASSERT_EQ(db::fetch(NVNV), 0) << want.NVNVCNS.str();
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            const ColumnDesc& c = t.columns[k];
            SCOPED_TRACE(want.NVNVCNS.str() + " " + c.name);
            void *a = c.field(&want), *b = c.field(&NVNV);
            switch (c.kind) {
                case Kind::Text:
                    EXPECT_EQ(static_cast<TextField*>(a)->v, static_cast<TextField*>(b)->v);
                    break;
                case Kind::Real:
                    EXPECT_EQ(*static_cast<double*>(a), *static_cast<double*>(b));
                    break;
                case Kind::Long:
                    EXPECT_EQ(*static_cast<int32_t*>(a), *static_cast<int32_t*>(b));
                    break;
                case Kind::Short:
                    EXPECT_EQ(*static_cast<int16_t*>(a), *static_cast<int16_t*>(b));
                    break;
                case Kind::Byte:
                    EXPECT_EQ(*static_cast<uint8_t*>(a), *static_cast<uint8_t*>(b));
                    break;
                case Kind::Date:
                    EXPECT_EQ(*static_cast<Date*>(a), *static_cast<Date*>(b));
                    break;
            }
        }
    }
    EXPECT_EQ(n, 20);
}

// A template as an operator opens it: the header frozen, bold, each column formatted for what it
// takes and saying so in a comment, in the command's language; the CSV form is the header line.
TEST_P(Billing, TheTemplatesAsAnOperatorOpensThem) {
    const std::string xlsx = dir_ + "/plantilla.xlsx", csv = dir_ + "/plantilla.csv";
    Result r = liqcnv("import --template nvnv --output " + quote(xlsx));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, xlsx + ": the template of NVNV (69 columns)\n");
    r = liqcnv("import --template EMPV --output " + quote(csv) + " --delimiter ';'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(csv).substr(0, 38), "CONVENIO;EMPLEADO;ESTADO;TIPO_NOM;CLAS");
    EXPECT_EQ(slurp(csv).substr(slurp(csv).size() - 17), "SALARIO;JORNADA\r\n");

    auto check = [&](const std::string& path) {
        const std::string out = dir_ + "/check.json";
        const std::string c =
            "/usr/bin/python3 " +
            quote(std::string(LIQCNV_SOURCE_DIR) + "/tests/import/template_check.py") + " " +
            quote(path) + " >" + quote(out);
        EXPECT_EQ(std::system(c.c_str()), 0) << c;
        return nlohmann::json::parse(slurp(out));
    };
    auto doc = check(xlsx);
    EXPECT_EQ(doc["sheets"], nlohmann::json::array({"NVNV"}));
    EXPECT_EQ(doc["freeze"], "A2");
    const auto& cols = doc["columns"];
    ASSERT_EQ(cols.size(), 69u);
    EXPECT_EQ(cols[0]["title"], "NVNVCNS");
    EXPECT_TRUE(cols[0]["bold"].get<bool>());
    EXPECT_EQ(cols[0]["comment"],
              "NVNVCNS: text of up to 40 characters\nPart of the key: required.");
    EXPECT_EQ(cols[0]["format"], "@");
    EXPECT_EQ(cols[9]["title"], "VALOR");
    EXPECT_EQ(cols[9]["comment"], "VALOR: number");
    EXPECT_EQ(cols[9]["format"], "#,##0.00########");
    EXPECT_EQ(cols[10]["title"], "F_P_LIQ");
    EXPECT_EQ(cols[10]["format"], "yyyy-mm-dd");
    EXPECT_EQ(cols[64]["title"], "CNSEMPZ");
    EXPECT_EQ(cols[64]["comment"], "CNSEMPZ: whole number, -2147483648 to 2147483647");
    EXPECT_EQ(cols[64]["format"], "0");
    EXPECT_TRUE(doc["rows"].empty());

    // In Spanish, the comments; the demo's workbook, its rows as the operator sees them.
    r = liqcnv("--lang es import --template NVNV --output " + quote(xlsx));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check(xlsx)["columns"][5]["comment"], "EMPLEADO: texto de hasta 20 caracteres");
    doc = check(workbook_);
    ASSERT_EQ(doc["rows"].size(), 20u);
    const auto& first = doc["rows"][0];
    EXPECT_EQ(first[0], "NV-2024-01-001");
    EXPECT_EQ(first[3], "01") << "a code stays text, its zero kept";
    EXPECT_EQ(first[10], "2024-01-31") << "a date is a date cell";
}

LIQCNV_ON_BOTH_BACKENDS(Billing);

}  // namespace
}  // namespace liqcnv::test

// The review's sums, read a period at a time without keeping its rows, against the rows the
// report reads, each rounded to the cent on its own, on both backends: amounts at the half cent
// and just beside it, negative and large ones, many rows of one key, rows of one key stored
// apart, third parties and an owner that is one, an owner no table names. The same of the
// pages' readings (the totals of a page of the report, of the review's page), and a stored
// amount that does not read as one, said as the report says it. Then the short way to a cent
// against the long one, over amounts around every kind of boundary.
#include <nlohmann/json.hpp>
#include <random>

#include "cli_fixture.hpp"
#include "forms/compare_format.hpp"
#include "forms/report_format.hpp"
#include "review/compare.hpp"

namespace liqcnv::test {
namespace {

using nlohmann::json;

struct Stored {
    const char *key, *emp, *cpt;
    double valor, horas = 0;
    const char *tercero = "", *tp = "";  // tp: MLC.TP_TERCERO where it is not "T"
};

// December 2023 (the earlier period) and January 2024. Beside each amount, the cents a report
// rounds it to, from its shortest decimal form, half away from zero.
const Stored kDecember[] = {
    {"D01", "E1", "A01", 1.005, 0.125},         // 1.01 (the double is below 1.005), 0.13
    {"D02", "E1", "B02", 2.675},                // 2.68
    {"D03", "E1", "C03", -1.005},               // -1.01
    {"D05", "E2", "D04", 12345678901.235},      // 12,345,678,901.24
    {"D06", "E3", "A01", 68719476736.005},      // 68,719,476,736.01, beyond 2^36
    {"D07", "800", "T05", 60000.005, 0, "T9"},  // 60,000.01, a third party's
    {"D08", "800", "T05", 39999.995, 0, "T9"},  // 40,000.00: 100,000.01 for the key
    {"D09", "800", "T05", 0.125, 0, "", "T"},   // 0.13, "T" without a third party: 800's own
    {"D10", "E5", "A01", 0.285},                // 0.29, an owner without a name anywhere
};
const Stored kJanuary[] = {
    {"J01", "E2", "A01", 0.125, 0.015},     // 0.13 and 0.02, E2's rows stored apart
    {"J02", "E1", "A01", 1.015, 0.125},     // 1.02 (the double is below 1.015)
    {"J03", "E2", "A01", 0.125, 0.015},     // 0.26 and 0.04 for the key
    {"J04", "E1", "B02", 2.675},            // 2.68, the same
    {"J05", "E1", "C03", -2.675},           // -2.68
    {"J06", "E2", "D04", 12345678901.245},  // 12,345,678,901.25
    {"J07", "E4", "A01", 1.255},            // 1.26, new
    {"J08", "800", "T05", 100000, 0, "T9"},
    {"J09", "E5", "A01", 0.285},
    {"J10", "E1", "D04", -0.004},     // 0.00 however negative
    {"J11", "E1", "D04", 0.1 + 0.2},  // 0.30
};

class ReviewSums : public Cli {
  protected:
    const cli::PeriodRef january{"C1", "2024", "01", "01"}, december{"C1", "2023", "12", "01"};

    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        seed::emp("E1", "GÓMEZ", "ANA");
        seed::emp("E2", "PEÑA", "JOSÉ");
        seed::emp("E3", "RUIZ", "LUIS");
        seed::emp("E4", "DÍAZ", "ANA");
        seed::pro("T9", "Transportes El Rápido");
        seed::pro("800", "Cooperativa 800");
        // Liquidation order is not the codes' order.
        int orden = 0;
        for (const char* c : {"D04", "C03", "B02", "A01", "T05"})
            seed::cptv("C1", c, c, std::string("Concepto ") + c, ++orden);
        seed::cpv("C1", "2023", "12", "01", make_date(2023, 12, 1), make_date(2023, 12, 31));
        store(kDecember, "2023", "12");
        store(kJanuary, "2024", "01");
        // Forty rows of half a cent: forty cents, where their sum rounded once would be twenty.
        for (int i = 0; i < 40; ++i)
            store_one({"", "E2", "A01", 0.005, 0.015}, "D2" + std::to_string(100 + i), "2023",
                      "12");
        if (!pg()) store_one({"", "E4", "B02", 7.005, 0, "T7", "TX"}, "J12", "2024", "01");
    }
    void store_one(const Stored& s, const std::string& key, const char* ano, const char* mes) {
        seed::fill_mlc(key, "C1", s.emp, ano, mes, "01", "0100", s.valor, s.horas);
        MLC.CPTCNV = s.cpt;
        MLC.TP_TERCERO = *s.tp ? s.tp : *s.tercero ? "T" : "";
        MLC.IDTERCERO = s.tercero;
        put(MLC);
    }
    template <std::size_t N>
    void store(const Stored (&rows)[N], const char* ano, const char* mes) {
        for (const Stored& s : rows) store_one(s, s.key, ano, mes);
    }
    static int64_t cents(const json& v) { return std::llround(v.get<double>() * 100); }
    // The period's rows as `liqcnv report` gives them, summed per key: employee, third party,
    // concept -> rows, hours, value.
    std::map<std::tuple<std::string, std::string, std::string>, cli::Sums> reported(
        const std::string& month_args) {
        auto r = liqcnv("report --db " + quote(url()) + " --convenio C1 " + month_args +
                        " --format json");
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::tuple<std::string, std::string, std::string>, cli::Sums> keys;
        const json doc = json::parse(r.out);
        for (const auto& row : doc["rows"]) {
            cli::Sums& s = keys[{row["employee"], row["third_party"], row["concept"]}];
            ++s.rows;
            s.horas += cents(row["hours"]);
            s.valor += cents(row["value"]);
        }
        return keys;
    }
};

TEST_P(ReviewSums, EachKeyIsTheSumOfTheReportsCents) {
    auto r = liqcnv("report --db " + quote(url()) +
                    " --convenio C1 --year 2024 --month 01 --period 01 --compare-to previous "
                    "--format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    auto before = reported("--year 2023 --month 12 --period 01"),
         now = reported("--year 2024 --month 01 --period 01");
    std::size_t seen = 0;
    for (const auto& k : doc["rows"]) {
        const std::tuple<std::string, std::string, std::string> key{k["employee"], k["third_party"],
                                                                    k["concept"]};
        SCOPED_TRACE(k.dump());
        const cli::Sums b = before.count(key) ? before[key] : cli::Sums{},
                        n = now.count(key) ? now[key] : cli::Sums{};
        EXPECT_EQ(cents(k["before"]["value"]), b.valor);
        EXPECT_EQ(cents(k["before"]["hours"]), b.horas);
        EXPECT_EQ(cents(k["now"]["value"]), n.valor);
        EXPECT_EQ(cents(k["now"]["hours"]), n.horas);
        ++seen;
    }
    std::set<std::tuple<std::string, std::string, std::string>> all;
    for (const auto& [k, s] : before) all.insert(k);
    for (const auto& [k, s] : now) all.insert(k);
    EXPECT_EQ(seen, all.size());

    // Worked out by hand: each row rounded once, then summed.
    struct Want {
        const char *emp, *tercero, *cpt;
        int64_t before, now, h_before, h_now;
    } want[] = {
        {"800", "", "T05", 13, 0, 0, 0},     {"800", "T9", "T05", 10000001, 10000000, 0, 0},
        {"E1", "", "D04", 0, 30, 0, 0},      {"E1", "", "C03", -101, -268, 0, 0},
        {"E1", "", "A01", 101, 102, 13, 13}, {"E2", "", "D04", 1234567890124, 1234567890125, 0, 0},
        {"E2", "", "A01", 40, 26, 80, 4},    {"E3", "", "A01", 6871947673601, 0, 0, 0},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(std::string(w.emp) + "/" + w.tercero + " " + w.cpt);
        const json* found = nullptr;
        for (const auto& k : doc["rows"])
            if (k["employee"] == w.emp && k["third_party"] == w.tercero && k["concept"] == w.cpt)
                found = &k;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(cents((*found)["before"]["value"]), w.before);
        EXPECT_EQ(cents((*found)["now"]["value"]), w.now);
        EXPECT_EQ(cents((*found)["before"]["hours"]), w.h_before);
        EXPECT_EQ(cents((*found)["now"]["hours"]), w.h_now);
    }
    // In report order: owners by code, then third parties, each's concepts in liquidation order.
    std::vector<std::string> order;
    for (const auto& k : doc["rows"])
        order.push_back(k["employee"].get<std::string>() + "/" +
                        k["third_party"].get<std::string>() + " " +
                        k["concept"].get<std::string>());
    std::vector<std::string> expected = {"800/ T05", "800/T9 T05", "E1/ D04", "E1/ C03", "E1/ B02",
                                         "E1/ A01",  "E2/ D04",    "E2/ A01", "E3/ A01", "E4/ A01"};
    if (!pg()) expected.push_back("E4/T7 B02");
    expected.push_back("E5/ A01");
    EXPECT_EQ(order, expected);
    for (const auto& k : doc["rows"]) {
        if (k["employee"] == "E5") {
            EXPECT_EQ(k["name"], "E5");
        }
        if (k["employee"] == "800") {
            EXPECT_EQ(k["name"],
                      k["third_party"] == "T9" ? "Transportes El Rápido" : "Cooperativa 800");
        }
    }
}

// What each reading gives, against the rows read whole and summed by the comparison of rows.
TEST_P(ReviewSums, EveryReadingAgreesWithTheRowsReadWhole) {
    for (const cli::PeriodRef& p : {january, december}) {
        SCOPED_TRACE(p.mes);
        const std::vector<cli::PeriodRow> rows = cli::read_period_rows(p);
        const std::vector<cli::KeySums> summed = cli::key_sums(rows);
        const cli::PeriodKeys read = cli::read_key_sums(p, {}, true, true);
        ASSERT_EQ(read.keys.size(), summed.size());
        for (std::size_t i = 0; i < summed.size(); ++i) {
            const cli::KeySums &a = read.keys[i], &b = summed[i];
            SCOPED_TRACE(b.empleado + "/" + b.tercero + " " + b.cptcnv);
            EXPECT_EQ(std::tie(a.empleado, a.tercero, a.cptcnv, a.orden),
                      std::tie(b.empleado, b.tercero, b.cptcnv, b.orden));
            EXPECT_EQ(std::tie(a.sums.rows, a.sums.horas, a.sums.valor, a.sums.base),
                      std::tie(b.sums.rows, b.sums.horas, b.sums.valor, b.sums.base));
            EXPECT_EQ(a.nombre ? *a.nombre : a.empleado, *b.nombre);
            EXPECT_EQ(a.descripcion ? *a.descripcion : "", *b.descripcion);
        }
        EXPECT_EQ(read.liquidated, cli::written_when(rows));

        // A page of the report: the period's sums without its rows.
        const cli::PeriodSums sums = cli::read_period_sums(p);
        const cli::Totals whole = cli::totals_of(rows);
        ASSERT_EQ(sums.totals.owners.size(), whole.owners.size());
        for (std::size_t i = 0; i < whole.owners.size(); ++i) {
            const cli::OwnerSums &a = sums.totals.owners[i], &b = whole.owners[i];
            EXPECT_EQ(std::tie(a.empleado, a.tercero, a.sums.rows, a.sums.horas, a.sums.valor),
                      std::tie(b.empleado, b.tercero, b.sums.rows, b.sums.horas, b.sums.valor));
        }
        ASSERT_EQ(sums.totals.concepts.size(), whole.concepts.size());
        for (std::size_t i = 0; i < whole.concepts.size(); ++i) {
            const cli::ConceptSums &a = sums.totals.concepts[i], &b = whole.concepts[i];
            EXPECT_EQ(std::tie(a.cptcnv, a.descripcion, a.sums.rows, a.sums.valor),
                      std::tie(b.cptcnv, b.descripcion, b.sums.rows, b.sums.valor));
        }
        EXPECT_EQ(sums.totals.all.valor, whole.all.valor);
        EXPECT_EQ(sums.totals.third_party.valor, whole.third_party.valor);
        EXPECT_EQ(std::tie(sums.totals.employees, sums.totals.third_parties),
                  std::tie(whole.employees, whole.third_parties));
        EXPECT_EQ(sums.liquidated, cli::written_when(rows));
    }

    // The review, however much of the report it reads, is the comparison of the rows.
    const cli::FlagRule rule{125000, 0};
    cli::PeriodComparison rows_review =
        cli::compare_periods(cli::read_period_rows(december), cli::read_period_rows(january), rule);
    for (auto report :
         {cli::ReviewReport::None, cli::ReviewReport::Totals, cli::ReviewReport::Whole}) {
        cli::Review review;
        std::string why;
        ASSERT_EQ(
            cli::read_review(
                january, std::nullopt, rule, report, [this] { db::open(url()); }, &review, &why),
            0)
            << why;
        rows_review.heading = review.comparison.heading;
        rows_review.compared_to = review.comparison.compared_to;
        EXPECT_EQ(cli::comparison_json(review.comparison, false),
                  cli::comparison_json(rows_review, false));
        if (report == cli::ReviewReport::None) continue;
        cli::PeriodReport whole;
        ASSERT_TRUE(cli::read_report(january, cli::By::Employee, &whole));
        const cli::Totals &a = review.report.totals, &b = whole.totals;
        EXPECT_EQ(std::tie(a.all.rows, a.all.horas, a.all.valor, a.employees, a.third_parties),
                  std::tie(b.all.rows, b.all.horas, b.all.valor, b.employees, b.third_parties));
        EXPECT_EQ(a.third_party.valor, b.third_party.valor);
        EXPECT_EQ(review.report.liquidated, whole.liquidated);
        EXPECT_EQ(review.report.client_name, whole.client_name);
    }
}

// Owners by the thousand are named a few hundred a statement: by EMP, by PRO where EMP has
// none, by their code where neither has.
TEST_P(ReviewSums, OwnersByTheThousandAreEachNamed) {
    db::begin();
    for (int i = 0; i < 1201; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "P%04d", i);
        if (i % 300 == 0)
            seed::pro(code, std::string("Proveedor ") + code);
        else if (i % 100 != 0)
            seed::emp(code, "APELLIDO", code);
        for (auto [ano, mes] : {std::pair{"2023", "12"}, std::pair{"2024", "01"}})
            store_one({"", code, "A01", 10.0 + i}, std::string(mes) + code, ano, mes);
    }
    db::commit();
    cli::Review review;
    std::string why;
    ASSERT_EQ(cli::read_review(
                  january, std::nullopt, {}, cli::ReviewReport::None, [this] { db::open(url()); },
                  &review, &why),
              0)
        << why;
    cli::PeriodComparison rows =
        cli::compare_periods(cli::read_period_rows(december), cli::read_period_rows(january), {});
    rows.heading = review.comparison.heading;
    rows.compared_to = review.comparison.compared_to;
    EXPECT_EQ(cli::comparison_json(review.comparison, false), cli::comparison_json(rows, false));
    std::map<std::string, std::string> names;
    for (const cli::KeyReview& k : review.comparison.keys) names[k.d.empleado] = k.d.nombre;
    EXPECT_EQ(names["P0001"], "APELLIDO P0001");
    EXPECT_EQ(names["P0100"], "P0100");
    EXPECT_EQ(names["P0900"], "Proveedor P0900");
    EXPECT_EQ(names["P1200"], "Proveedor P1200");
}

// A stored amount that does not read as one stops the review and a page's sums with the text
// the report stops with, which names its row.
TEST_P(ReviewSums, AnAmountThatIsNoNumberIsSaidAsTheReportSaysIt) {
    as_other_program("MLC");
    std::vector<std::string> values = {"NULL"};
    if (pg())
        values.push_back("'NaN'");
    else
        values.insert(values.end(), {"'abc'", "'12,5'", "X'01'"});
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        db::exec("UPDATE MLC SET HORAS = " + v + " WHERE MLCCNS = 'J04'");
        auto report = liqcnv("report --db " + quote(url()) +
                             " --convenio C1 --year 2024 --month 01 --period 01");
        auto review = liqcnv("report --db " + quote(url()) +
                             " --convenio C1 --year 2024 --month 01 --period 01 "
                             "--compare-to previous");
        EXPECT_EQ(report.status, 1);
        EXPECT_EQ(review.status, 1);
        EXPECT_TRUE(has(report.err, "MLC.HORAS of the row MLCCNS 'J04' holds")) << report.err;
        EXPECT_EQ(review.err, report.err);
        std::string rows_text, sums_text;
        try {
            cli::read_period_rows(january);
        } catch (const std::exception& e) {
            rows_text = e.what();
        }
        try {
            cli::read_period_sums(january);
        } catch (const std::exception& e) {
            sums_text = e.what();
        }
        EXPECT_FALSE(rows_text.empty());
        EXPECT_EQ(sums_text, rows_text);
        db::exec("UPDATE MLC SET HORAS = 0 WHERE MLCCNS = 'J04'");
    }
}

LIQCNV_ON_BOTH_BACKENDS(ReviewSums);

// The short way to a stored amount's cents (a double far from a half cent, below 2^36) gives
// what the long way gives, from the shortest decimal form: at and around each cent, each half
// cent and the bounds, at every size and sign.
TEST(ReviewCents, TheShortWayGivesTheCentsOfTheLongWay) {
    std::mt19937_64 random(20240101);
    auto check = [](double v) {
        int64_t long_way = 0;
        if (!hundredths(v, &long_way)) return;
        ASSERT_EQ(cli::to_cents(v), long_way) << std::hexfloat << v;
    };
    auto around = [&](double v) {
        double up = v, down = v;
        for (int i = 0; i < 4; ++i) {
            check(up);
            check(down);
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, -INFINITY);
        }
    };
    for (int64_t scale : {1LL, 1000LL, 1000000LL, 1000000000LL, 100000000000LL, 6871947673600LL}) {
        for (int i = 0; i < 2000; ++i) {
            const int64_t k = static_cast<int64_t>(random() % 2000001) - 1000000 + scale;
            for (int64_t c : {k, -k}) {
                around(static_cast<double>(c) / 100);              // a cent
                around((static_cast<double>(c) + 0.5) / 100);      // a half cent
                around(static_cast<double>(c) / 100 + 0.0049999);  // beside one
            }
        }
    }
    for (double v : {0x1p36, -0x1p36, 0x1p36 - 0.005, 0.005, 0.015, 1.005, 2.675, 0.125, -0.125})
        around(v);
    std::uniform_real_distribution<double> any(-1e12, 1e12);
    for (int i = 0; i < 200000; ++i) check(any(random));
}

}  // namespace
}  // namespace liqcnv::test

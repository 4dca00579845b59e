// `liqcnv report --compare-to` through the binary on both backends: a small convenio whose
// December and January rows give every status, a move of exactly the threshold, a move under
// the minimum amount and one from zero, worked out by hand below; the earlier period found by
// `previous` across the year boundary, and its absence; the flags and exit status 4; the JSON
// fields other programs read. Then the flag rule on its own at amounts where a product of
// 64 bits would overflow.
#include "review/compare.hpp"

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_fixture.hpp"

namespace liqcnv::test {
namespace {

// One MLC row to seed. Money and hours are plain units here, while the expected values below are
// in cents. A third party's row carries its id in tercero besides emp; employee rows leave the
// default "", which bill() tests for.
struct Billed {
    const char *key, *emp, *cpt;
    double valor, horas;
    const char* tercero = "";
};

// December (and, the same, November) and January, by hand:
//   E1 A01  1,000,000.00 -> 1,120,000.00  +12.00 %  changed, under the threshold
//   E1 B02    500,000.00 ->   600,000.00  +20.00 %  changed, exactly the threshold: flagged
//   E1 C03        100.00 ->       130.00  +30.00 %  changed, flagged unless --min-amount > 30
//   E2 A01    800,000.00 ->   800,000.00            same
//   E2 B02          0.00 ->    50,000.00  no %      changed from zero: flagged
//   E2 C03   10.00 (8 h) ->  10.00 (10 h)  0.00 %   changed (hours only)
//   E2 D04    -85,000.00 ->  -100,000.00  -17.65 %  changed (a discount grows)
//   E3 A01    700,000.00 ->                         gone: E3 left
//   E4 A01                ->  300,000.00 + 200,000.00 (two rows)  new: E4 was hired
//   800 / T9 T05  60,000.00 + 40,000.00 -> 100,000.00 (one row)  same
const Billed kDecember[] = {
    {"D01", "E1", "A01", 1000000, 240},
    {"D02", "E1", "B02", 500000, 0},
    {"D03", "E1", "C03", 100, 0},
    {"D04", "E2", "A01", 800000, 240},
    {"D05", "E2", "B02", 0, 0},
    {"D06", "E2", "D04", -85000, 0},
    {"D07", "E2", "C03", 10, 8},
    {"D08", "E3", "A01", 700000, 240},
    {"D09", "800", "T05", 60000, 0, "T9"},
    {"D10", "800", "T05", 40000, 0, "T9"},
};
// E4 A01 comes in two rows and T05 in one where December had two, so a comparison row by row would
// fail in both directions. Summed by key, E4 gives 300,000 + 200,000 = 500,000 and 120 + 80 = 200
// hours, and T05 stays at 100,000.
const Billed kJanuary[] = {
    {"J01", "E1", "A01", 1120000, 240}, {"J02", "E1", "B02", 600000, 0},
    {"J03", "E1", "C03", 130, 0},       {"J04", "E2", "A01", 800000, 240},
    {"J05", "E2", "B02", 50000, 0},     {"J06", "E2", "D04", -100000, 0},
    {"J07", "E2", "C03", 10, 10},       {"J08", "E4", "A01", 300000, 120},
    {"J09", "E4", "A01", 200000, 80},   {"J10", "800", "T05", 100000, 0, "T9"},
};

// Seeds one history that the tests below read but never write to: October 2023 and February 2024
// exist without rows, November and December 2023 hold the same rows, January 2024 holds the moved
// ones. A row added here changes the expected totals, counts and flags in several tests at once.
class Compare : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it seeds anything.
        if (IsSkipped()) return;
        seed::emp("E1", "GÓMEZ", "ANA");
        seed::emp("E2", "PEÑA", "JOSÉ");
        seed::emp("E3", "RUIZ", "LUIS");
        seed::emp("E4", "DÍAZ", "ANA");
        seed::pro("T9", "Transportes El Rápido");
        int orden = 0;
        // The description is built from the code, which lets the JSON test rebuild it for each row
        // it checks.
        for (const char* c : {"A01", "B02", "C03", "D04", "T05"})
            seed::cptv("C1", c, c, std::string("Concepto ") + c, ++orden);
        // January 2024 is not in this list although it is billed below: it and convenio C1 have to
        // be there once Cli::SetUp returns. February is there to be passed by when `previous`
        // looks back from January.
        for (auto [ano, mes] : {std::pair{"2023", "10"}, std::pair{"2023", "11"},
                                std::pair{"2023", "12"}, std::pair{"2024", "02"}}) {
            // The month's last day is computed from its first, so February 2024 ends on the 29th.
            const int y = std::stoi(ano), m = std::stoi(mes);
            seed::cpv("C1", ano, mes, "01", make_date(y, m, 1),
                      make_date(y, m, last_day_of_month(make_date(y, m, 1))));
        }
        // Another convenio's period between December and January must not be taken.
        seed::cnv("C2");
        // Period 09 sorts after C1's own 2023/12/01, so a search for the latest earlier period
        // that ignored the convenio would pick this one.
        seed::cpv("C2", "2023", "12", "09", make_date(2023, 12, 9), make_date(2023, 12, 31));
        bill(kDecember, "2023", "12");
        // The same array is billed twice, and the prefix keeps the row keys apart: D01 for
        // December, ND01 for November.
        bill(kDecember, "2023", "11", "N");
        bill(kJanuary, "2024", "01");
    }
    // Taking the array by reference lets the compiler deduce N, so a row can be added to either
    // table without a count to maintain.
    template <std::size_t N>
    void bill(const Billed (&rows)[N], const char* ano, const char* mes, const char* prefix = "") {
        for (const Billed& b : rows) {
            // fill_mlc prepares the global record MLC and put() writes it, so the fields the
            // helper takes no argument for are set between the two calls.
            seed::fill_mlc(std::string(prefix) + b.key, "C1", b.emp, ano, mes, "01", b.cpt, b.valor,
                           b.horas);
            MLC.CPTCNV = b.cpt;
            // These two fields are set only for a third party. The previous call of bill() ended
            // on a T9 row, so fill_mlc has to start each record blank, or the next employee's rows
            // would be reported under T9.
            if (*b.tercero) {
                MLC.TP_TERCERO = "T";
                MLC.IDTERCERO = b.tercero;
            }
            put(MLC);
        }
    }
    // Only the database URL is quoted. The other arguments go to the command line as they are, so
    // callers pass words that need no quoting.
    Result review(const std::string& period, const std::string& more) {
        return liqcnv("report --db " + quote(url()) + " --convenio C1 " + period + " " + more);
    }
    Result january(const std::string& more) {
        return review("--year 2024 --month 01 --period 01", more);
    }
    // Rounds instead of truncating, because a decimal read as a double can fall just short: 0.29 *
    // 100 gives 28.999999999999996, which a cast would turn into 28. Hours go through it too, so
    // 240 hours compare as 24000.
    static int64_t cents(const nlohmann::json& v) { return std::llround(v.get<double>() * 100); }
};

TEST_P(Compare, EveryStatusAndTheThresholdInJson) {
    auto r = january("--compare-to previous --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["convenio"]["code"], "C1");
    EXPECT_EQ(doc["period"]["year"], "2024");
    EXPECT_EQ(doc["period"]["last_day"], "2024-01-31");
    // previous: across the year boundary, C2's period 2023/12/09 and the later 2024/02 passed by.
    EXPECT_EQ(doc["compared_to"]["year"], "2023");
    EXPECT_EQ(doc["compared_to"]["month"], "12");
    EXPECT_EQ(doc["compared_to"]["period"], "01");
    EXPECT_EQ(doc["compared_to"]["first_day"], "2023-12-01");

    // One expected line per key, in report order: by owner, then concept, with "800" ahead of "E1"
    // because digits sort before letters. The value -1000 can mark a null percent since the lowest
    // real one in this table is -100, for a key that is gone.
    struct Want {
        const char *emp, *tercero, *name, *cpt, *status;
        int64_t before, now, h_before, h_now;  // cents
        double percent;                        // -1000: null
        bool flagged;
    } want[] = {
        {"800", "T9", "Transportes El Rápido", "T05", "same", 10000000, 10000000, 0, 0, 0, false},
        {"E1", "", "GÓMEZ ANA", "A01", "changed", 100000000, 112000000, 24000, 24000, 12, false},
        {"E1", "", "GÓMEZ ANA", "B02", "changed", 50000000, 60000000, 0, 0, 20, true},
        {"E1", "", "GÓMEZ ANA", "C03", "changed", 10000, 13000, 0, 0, 30, true},
        {"E2", "", "PEÑA JOSÉ", "A01", "same", 80000000, 80000000, 24000, 24000, 0, false},
        {"E2", "", "PEÑA JOSÉ", "B02", "changed", 0, 5000000, 0, 0, -1000, true},
        {"E2", "", "PEÑA JOSÉ", "C03", "changed", 1000, 1000, 800, 1000, 0, false},
        {"E2", "", "PEÑA JOSÉ", "D04", "changed", -8500000, -10000000, 0, 0, -17.65, false},
        {"E3", "", "RUIZ LUIS", "A01", "gone", 70000000, 0, 24000, 0, -100, true},
        {"E4", "", "DÍAZ ANA", "A01", "new", 0, 50000000, 0, 20000, -1000, true},
    };
    const auto& rows = doc["rows"];
    // The loop below indexes both lists by position, so the sizes must agree first. Matching by
    // position also checks the order of the keys.
    ASSERT_EQ(rows.size(), std::size(want)) << r.out;
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Want& w = want[i];
        const auto& k = rows[i];
        SCOPED_TRACE(std::string(w.emp) + " " + w.cpt);
        EXPECT_EQ(k["employee"], w.emp);
        EXPECT_EQ(k["third_party"], w.tercero);
        EXPECT_EQ(k["name"], w.name);
        EXPECT_EQ(k["concept"], w.cpt);
        EXPECT_EQ(k["description"], std::string("Concepto ") + w.cpt);
        EXPECT_EQ(k["status"], w.status);
        EXPECT_EQ(k["flagged"], w.flagged);
        EXPECT_EQ(cents(k["before"]["value"]), w.before);
        EXPECT_EQ(cents(k["now"]["value"]), w.now);
        EXPECT_EQ(cents(k["difference"]["value"]), w.now - w.before);
        EXPECT_EQ(cents(k["before"]["hours"]), w.h_before);
        EXPECT_EQ(cents(k["now"]["hours"]), w.h_now);
        EXPECT_EQ(cents(k["difference"]["hours"]), w.h_now - w.h_before);
        // There is no percent where the earlier value is zero, whether the key had a row of 0.00
        // (E2 B02) or no row at all (E4 A01). The others are compared exactly, which holds because
        // the figure arrives rounded to two decimals: -15,000 / 85,000 is -17.647...%, reported as
        // -17.65.
        if (w.percent == -1000)
            EXPECT_TRUE(k["percent"].is_null());
        else
            EXPECT_EQ(k["percent"].get<double>(), w.percent);
    }

    // Concept totals count MLC rows, not keys. A01 had 1,000,000 + 800,000 + 700,000 = 2,500,000
    // in three rows and now has 1,120,000 + 800,000 + 300,000 + 200,000 = 2,420,000 in four, E4
    // bringing two of them.
    struct Concept {
        const char* cpt;
        int rows_before, rows_now;
        int64_t before, now;
    } concepts[] = {{"A01", 3, 4, 250000000, 242000000},
                    {"B02", 2, 2, 50000000, 65000000},
                    {"C03", 2, 2, 11000, 14000},
                    {"D04", 1, 1, -8500000, -10000000},
                    {"T05", 2, 1, 10000000, 10000000}};
    ASSERT_EQ(doc["concepts"].size(), std::size(concepts));
    for (std::size_t i = 0; i < std::size(concepts); ++i) {
        const auto& c = doc["concepts"][i];
        SCOPED_TRACE(concepts[i].cpt);
        EXPECT_EQ(c["concept"], concepts[i].cpt);
        EXPECT_EQ(c["before"]["rows"], concepts[i].rows_before);
        EXPECT_EQ(c["now"]["rows"], concepts[i].rows_now);
        EXPECT_EQ(cents(c["before"]["value"]), concepts[i].before);
        EXPECT_EQ(cents(c["now"]["value"]), concepts[i].now);
        EXPECT_EQ(cents(c["difference"]["value"]), concepts[i].now - concepts[i].before);
    }

    // An employee is listed once however many rows there are: E4's two rows add up to 500,000. T9
    // is billed in both periods and so appears in neither list.
    ASSERT_EQ(doc["employees_new"].size(), 1u);
    EXPECT_EQ(doc["employees_new"][0]["employee"], "E4");
    EXPECT_EQ(doc["employees_new"][0]["name"], "DÍAZ ANA");
    EXPECT_EQ(doc["employees_new"][0]["rows"], 2);
    EXPECT_EQ(cents(doc["employees_new"][0]["value"]), 50000000);
    ASSERT_EQ(doc["employees_gone"].size(), 1u);
    EXPECT_EQ(doc["employees_gone"][0]["employee"], "E3");
    EXPECT_EQ(cents(doc["employees_gone"][0]["hours"]), 24000);

    // Both periods have ten rows by coincidence of the data: January loses E3's row and one of
    // T05's, and gains E4's two. Hours are 240 + 240 + 8 + 240 = 728 before and 240 + 240 + 10 +
    // 200 = 690 now.
    const auto& t = doc["totals"];
    EXPECT_EQ(t["before"]["rows"], 10);
    EXPECT_EQ(t["now"]["rows"], 10);
    EXPECT_EQ(cents(t["before"]["value"]), 301511000);
    EXPECT_EQ(cents(t["now"]["value"]), 307014000);
    EXPECT_EQ(cents(t["difference"]["value"]), 5503000);
    EXPECT_EQ(cents(t["before"]["hours"]), 72800);
    EXPECT_EQ(cents(t["now"]["hours"]), 69000);
    // Flags cut across the statuses: three of the five are changed keys, one is new and one is
    // gone. The statuses alone add up to the ten keys.
    EXPECT_EQ(doc["summary"]["flagged"], 5);
    EXPECT_EQ(doc["summary"]["same"], 2);
    EXPECT_EQ(doc["summary"]["changed"], 6);
}

TEST_P(Compare, ThresholdAndMinimumAmountMoveTheFlags) {
    // Each case moves one limit just across a known key. 20.0001 drops E1 B02, which moved exactly
    // 20 %; 12 adds E1 A01 at exactly 12 % and E2 D04 at 17.65 %. A minimum of 30.01 drops E1 C03,
    // which moved 30.00, and 30 keeps it. Under a minimum of 1,000,000 even E2 B02, up from zero,
    // is dropped, while E3 and E4 stay with smaller amounts. Threshold 0 still leaves out E2 C03,
    // whose hours alone changed.
    struct Case {
        std::string args;
        std::vector<std::string> flagged;  // employee concept
    } cases[] = {
        {"", {"E1 B02", "E1 C03", "E2 B02", "E3 A01", "E4 A01"}},
        {"--threshold 20.0001", {"E1 C03", "E2 B02", "E3 A01", "E4 A01"}},
        {"--threshold 12", {"E1 A01", "E1 B02", "E1 C03", "E2 B02", "E2 D04", "E3 A01", "E4 A01"}},
        {"--min-amount 30.01", {"E1 B02", "E2 B02", "E3 A01", "E4 A01"}},
        {"--min-amount 30", {"E1 B02", "E1 C03", "E2 B02", "E3 A01", "E4 A01"}},
        {"--threshold 1000 --min-amount 1000000", {"E3 A01", "E4 A01"}},  // new, gone: always
        {"--threshold 0", {"E1 A01", "E1 B02", "E1 C03", "E2 B02", "E2 D04", "E3 A01", "E4 A01"}},
    };
    for (const auto& c : cases) {
        // Names the period that `previous` would find, so the written form of --compare-to is
        // exercised as well.
        auto r = january("--compare-to 2023/12/01 --format csv --flagged-only " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        std::vector<std::string> got;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) {
            // The first field tells the kind of line, and only the lines of keys are compared
            // here.
            if (l.rfind("key,", 0) != 0) continue;
            std::vector<std::string> f;
            std::stringstream fields(l);
            // A plain split at commas is enough because no seeded name or description contains
            // one. An empty third party still yields a field, so the positions hold: 1 is the
            // employee, 4 the concept, 7 the flag. A column added before these shifts them.
            for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
            EXPECT_EQ(f[7], "true") << l;
            got.push_back(f[1] + " " + f[4]);
        }
        // Comparing whole lists catches a key too many, a key missing and a changed order alike.
        EXPECT_EQ(got, c.flagged) << c.args;
    }
}

TEST_P(Compare, TableMarksTheFlagsAndCountsThem) {
    auto r = january("--compare-to previous");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Period      2024/01/01  2024-01-01 - 2024-01-31\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Compared to 2023/12/01  2023-12-01 - 2023-12-31\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Employees new in 2024/01/01 (1)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Employees gone since 2023/12/01 (1)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Total before: 10 rows, 728.00 hours, value 3,015,110.00\n")) << r.out;
    // 3,070,140 - 3,015,110 = 55,030, which is 1.825...% of the earlier total and prints as 1.83.
    EXPECT_TRUE(has(r.out,
                    "Total now:    10 rows, 690.00 hours, value 3,070,140.00 (difference "
                    "+55,030.00, +1.83%)\n"))
        << r.out;
    const std::string end = "10 keys: 2 same, 6 changed, 1 new, 1 gone; 5 flagged\n";
    // The sizes are unsigned: with an output shorter than the expected ending, the subtraction
    // below would wrap around and substr would throw.
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
    // A flagged line starts with an asterisk and two spaces. The comparison gives 0 or 1, which is
    // added to the count.
    auto marked = [](const std::string& out) {
        int n = 0;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) n += l.rfind("*  ", 0) == 0;
        return n;
    };
    EXPECT_EQ(marked(r.out), 5) << r.out;
    EXPECT_TRUE(has(r.out, "+20.00%")) << r.out;
    EXPECT_TRUE(has(r.out, "-17.65%")) << r.out;

    auto only = january("--compare-to previous --flagged-only");
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(marked(only.out), 5) << only.out;
    // The two spaces match the padded status column and not the word in the summary line, where a
    // comma follows it.
    EXPECT_FALSE(has(only.out, "same  ")) << "no key of status same: " << only.out;
    EXPECT_TRUE(has(only.out, "5 flagged (only those are listed)\n")) << only.out;
    EXPECT_TRUE(has(only.out, "Totals per concept")) << "the sums stay whole";
}

TEST_P(Compare, FailOnFlagsExitsWith4) {
    auto r = january("--compare-to previous --fail-on-flags --flagged-only");
    // Status 4 tells a script that the review ran and found flags, apart from the 1 and 2 that the
    // refused comparisons below give.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(has(r.out, "5 flagged")) << "the review is printed all the same";
    // November holds December's rows: nothing moved.
    r = review("--year 2023 --month 12 --period 1", "--compare-to previous --fail-on-flags");
    EXPECT_EQ(r.status, 0) << r.err;
    // Ten rows make nine keys, since T05's two rows share one.
    EXPECT_TRUE(has(r.out, "9 keys: 9 same, 0 changed, 0 new, 0 gone; 0 flagged\n")) << r.out;
    r = review("--year 2023 --month 12 --period 1",
               "--compare-to 2023/11/01 --flagged-only --fail-on-flags");
    // With nothing flagged, --fail-on-flags leaves the exit status at 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "No key is flagged.\n")) << r.out;
}

TEST_P(Compare, WhatCannotBeComparedIsSaid) {
    // The cases vary the period under review as well as the option, since what lies before it
    // decides some of the answers. The refused numbers are one digit too long: five decimals for
    // --threshold, which takes 20.0001 above, and three for --min-amount. 2024/1/1 is recognised
    // as 2024/01/01, the period under review.
    struct Case {
        std::string period, args, says;
        // The exit status is 1 where a named period has no CPV row or a period has no MLC rows,
        // and 2 where the request itself cannot be carried out, which includes `previous` with no
        // earlier period.
        int status;
    } cases[] = {
        // The first period of the convenio: nothing before it.
        {"--year 2023 --month 10 --period 01", "--compare-to previous",
         "convenio C1 has no period before 2023/10/01 (CPV): nothing to compare with", 2},
        // The period before exists but was not liquidated.
        {"--year 2023 --month 11 --period 01", "--compare-to previous",
         "convenio C1 has no MLC rows for period 2023/10/01: it has not been liquidated", 1},
        {"--year 2024 --month 01 --period 01", "--compare-to 2022/05/01",
         "convenio C1 has no period 2022/05/01 (no CPV row)", 1},
        {"--year 2024 --month 02 --period 01", "--compare-to previous",
         "has no MLC rows for period 2024/02/01", 1},
        {"--year 2024 --month 01 --period 01", "--compare-to 2023-12-01", "YEAR/MONTH/PERIOD", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to 2023/13/01",
         "--compare-to 2023/13/01: --month must be 01 to 12", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to 2024/1/1", "the period itself", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to previous --threshold -5",
         "--threshold takes", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to previous --threshold 1.23456",
         "--threshold takes", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to previous --min-amount 1.005",
         "--min-amount takes", 2},
        {"--year 2024 --month 01 --period 01", "--threshold 10", "--threshold goes with", 2},
        {"--year 2024 --month 01 --period 01", "--fail-on-flags", "--fail-on-flags goes with", 2},
        {"--year 2024 --month 01 --period 01", "--compare-to previous --by concept",
         "--by does not go with --compare-to", 2},
    };
    for (const auto& c : cases) {
        auto r = review(c.period, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.args << "\n" << r.err;
        // Nothing may reach stdout on a refusal, or a program reading the report would take a
        // partial one.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

LIQCNV_ON_BOTH_BACKENDS(Compare);

// Sets only what the rule tests need, with valor in cents. Rows with the same emp and cpt fall
// under one key.
cli::PeriodRow row(const char* emp, const char* cpt, int64_t valor) {
    cli::PeriodRow r;
    r.empleado = emp;
    r.cptcnv = cpt;
    r.valor = valor;
    return r;
}

// The rule decided in integers: a move of exactly the threshold is flagged at any size, where
// |difference| x 10^6 no longer fits 64 bits; a hundredth less is not.
TEST(ReviewRule, ExactAtTheBoundaryAtAnySize) {
    // percent_e4 is the percent times 10,000, so 20 % is 200000, and min is in cents. A flag
    // amounts to |difference| x 10^6 >= |before| x percent_e4: for 300 -> 360 both sides are
    // 60,000,000, for 359 the left is 59,000,000. In the large cases both sides reach 10^20, past
    // the 9.2 x 10^18 a signed 64-bit integer holds, and one cent less must still tell them apart.
    struct Case {
        int64_t before, now, percent_e4, min;
        bool flagged;
    } cases[] = {
        {300, 360, 200000, 0, true},  // 3.00 -> 3.60: 20 %
        {300, 359, 200000, 0, false},
        {300, 240, 200000, 0, true},    // down by 20 %
        {-300, -360, 200000, 0, true},  // a discount: |before| is the base
        {300, 360, 200000, 60, true},   // the minimum amount itself
        {300, 360, 200000, 61, false},
        {0, 1, 200000, 0, true},  // from zero: beyond any share
        {500, 500, 0, 0, false},  // no move is never a flag
        {3, 4, 333333, 0, true},  // 33.3333 % of 0.03 is below 0.01
        {500000000000000, 600000000000000, 200000, 0, true},
        {500000000000000, 599999999999999, 200000, 0, false},
    };
    for (const auto& c : cases) {
        cli::FlagRule rule{c.percent_e4, c.min};
        auto review = cli::compare_periods({row("E", "A", c.before)}, {row("E", "A", c.now)}, rule);
        // One row on each side with the same employee and concept must give a single key. This has
        // to hold before keys[0] is read.
        ASSERT_EQ(review.keys.size(), 1u);
        EXPECT_EQ(review.keys[0].flagged, c.flagged) << c.before << " -> " << c.now;
    }
}

// Rows in any order meet their key: several rows of one key are summed, the keys come out in
// report order.
TEST(ReviewRule, RowsInAnyOrderAreMatchedByKey) {
    // E2's two earlier rows are not adjacent, so adding up only neighbouring rows would leave 100
    // and 25 apart. E1 did not move and is still listed: difference() returns every key, not only
    // those that changed.
    auto d = cli::difference({row("E2", "A", 100), row("E1", "A", 50), row("E2", "A", 25)},
                             {row("E1", "A", 50), row("E3", "A", 7), row("E2", "A", 125)});
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].empleado, "E1");
    EXPECT_EQ(d[1].empleado, "E2");
    EXPECT_EQ(d[1].before.valor, 125);
    EXPECT_EQ(d[1].before.rows, 2);
    EXPECT_EQ(d[1].now.valor, 125);
    EXPECT_EQ(d[2].empleado, "E3");
    // The row count is what tells a new key from one that was billed at zero, as E2 B02 is in
    // December above: both have an earlier value of 0.
    EXPECT_EQ(d[2].before.rows, 0);
}

}  // namespace
}  // namespace liqcnv::test

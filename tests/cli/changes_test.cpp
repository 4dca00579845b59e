// `liqcnv run --dry-run` and `--show-changes` on both backends: a re-run after the period's
// data was corrected shows the rows added, removed and changed with the totals before and
// after; the dry run writes nothing (on SQLite the file keeps every byte), asks nothing and
// leaves no transaction or lock behind; the real re-run commits what it showed.
#include "review/changes.hpp"

#include <sstream>

#include "cli_fixture.hpp"
#include "forms/numbers.hpp"
#include "platform/run_setup.hpp"

namespace liqcnv::test {
namespace {

class Changes : public Cli {
  protected:
    void SetUp() override {
        Cli::SetUp();
        if (IsSkipped()) return;
        seed::cpt("0100", "1");
        seed::cpt("0200", "1");
        seed::cptv("C1", "P01", "0100", "Pago fijo", 1, "LCV05");
        seed::cptv("C1", "Q01", "0200", "Bono único", 2, "LCV05");
        seed::tnm("MEN");
        for (const char* e : {"E1", "E2"}) {
            seed::empv("C1", e, "MEN", "NOR", 1000000);
            seed::hsl(e, make_date(2023, 1, 1), 1000000);
        }
        seed::emp("E1", "GÓMEZ", "ANA");
        seed::emp("E2", "PEÑA", "JOSÉ");
        novelty("N1", "E1", "P01", 100);
        novelty("N2", "E2", "P01", 200);
    }
    void novelty(const char* key, const char* emp, const char* cpt, double valor) {
        seed::nvnv(key, "C1", "2024", "01", "01", emp, cpt, valor, 0, "", make_date(2024, 1, 31));
    }
    // The corrections an operator makes before re-running: one value changed, one novelty
    // moved to another concept.
    void correct() {
        db::exec("UPDATE NVNV SET VALOR = 150 WHERE NVNVCNS = 'N1'");
        db::exec("DELETE FROM NVNV WHERE NVNVCNS = 'N2'");
        novelty("N3", "E2", "Q01", 50);
    }
    std::vector<std::string> stored() {
        std::vector<std::string> r;
        for (const auto& row : cli::read_period_rows({"C1", "2024", "01", "01"}))
            r.push_back(row.empleado + " " + row.cptcnv + " " + cli::cents_text(row.valor));
        return r;
    }
    // The line of the output that starts with `change` and names `who`.
    static std::string line(const std::string& out, const std::string& change,
                            const std::string& who) {
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(change, 0) == 0 && l.find(who) != std::string::npos) return l;
        return "";
    }
    // Each piece in order on the line.
    static bool in_order(const std::string& l, std::vector<std::string> pieces) {
        std::size_t at = 0;
        for (const auto& p : pieces) {
            at = l.find(p, at);
            if (at == std::string::npos) return false;
            at += p.size();
        }
        return !l.empty();
    }
    void expect_differences(const std::string& out) {
        EXPECT_TRUE(has(out, "1 added, 1 removed, 1 changed, 0 unchanged")) << out;
        EXPECT_TRUE(in_order(line(out, "changed", "E1"),
                             {"GÓMEZ ANA", "P01", "Pago fijo", "100.00", "150.00", "+50.00"}))
            << out;
        EXPECT_TRUE(in_order(line(out, "removed", "E2"), {"P01", "200.00", "-200.00"})) << out;
        EXPECT_TRUE(in_order(line(out, "added", "E2"), {"Q01", "Bono único", "50.00", "+50.00"}))
            << out;
        EXPECT_TRUE(has(out, "Totals before: 2 rows, 0.00 hours, value 300.00\n")) << out;
        EXPECT_TRUE(has(out,
                        "Totals after:  2 rows, 0.00 hours, value 200.00 (difference "
                        "-100.00)\n"))
            << out;
    }
};

TEST_P(Changes, DryRunShowsTheDifferenceAndWritesNothing) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const auto before = stored();
    ASSERT_EQ(before, (std::vector<std::string>{"E1 P01 100.00", "E2 P01 200.00"}));
    correct();
    // The run log keeps a row of the dry run too (its only write): without the log the file
    // keeps every byte.
    if (!pg()) db::exec("DROP TABLE LCVRUN");
    const std::string file = pg() ? "" : url().substr(7);
    const std::string bytes = pg() ? "" : slurp(file);

    // No --yes and no terminal: a dry run still goes through the run's question.
    auto r = liqcnv(run_args("--dry-run"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Borrar y Continuar ? -> OK (--dry-run")) << r.err;
    EXPECT_TRUE(has(r.out, "2 rows would be written (dry run: rolled back)")) << r.out;
    EXPECT_TRUE(has(r.out, "Rows the run would store (2; dry run: nothing was written)")) << r.out;
    expect_differences(r.out);
    EXPECT_EQ(stored(), before);
    if (!pg()) {
        EXPECT_TRUE(slurp(file) == bytes) << "the database file changed";
    }

    // The real re-run shows the same difference, from the rows it replaced, and keeps it.
    r = liqcnv(run_args("--yes --show-changes --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "Rows the run would store")) << r.out;
    expect_differences(r.out);
    EXPECT_EQ(stored(), (std::vector<std::string>{"E1 P01 150.00", "E2 Q01 50.00"}));

    // Nothing to change: said so, totals unchanged.
    r = liqcnv(run_args("--dry-run --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0 added, 0 removed, 0 changed, 2 unchanged")) << r.out;
    EXPECT_FALSE(has(r.out, "Change ")) << r.out;
}

// In the library's terms: the command's transaction is gone when the dry run returns, so
// another process liquidates the period at once instead of waiting for a lock.
TEST_P(Changes, DryRunLeavesNoTransactionOrLockBehind) {
    std::string why;
    ASSERT_EQ(load_run_globals({"C1", "2024", "01", "01", ""}, &why), RUN_SETUP_OK) << why;
    auto c = cli::run_comparing({"C1", "2024", "01", "01"}, true);
    EXPECT_TRUE(c.done);
    EXPECT_TRUE(c.before.empty());
    EXPECT_EQ(c.after.size(), 2u);
    EXPECT_FALSE(db::in_transaction());
    EXPECT_EQ(mlc_rows(), 0);
    auto r = liqcnv(run_args("--yes"), "timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mlc_rows(), 2);
}

TEST_P(Changes, FailuresRollBackAndTellWhy) {
    ASSERT_EQ(liqcnv(run_args("--yes")).status, 0);
    const auto before = stored();
    refuse_mlc_deletions();
    for (const char* how : {"--dry-run", "--yes --show-changes"}) {
        auto r = liqcnv(run_args(how));
        EXPECT_EQ(r.status, 1) << how << r.err;
        EXPECT_TRUE(has(r.err, "fatal stop: MLC 2 ")) << how << r.err;
        EXPECT_FALSE(has(r.out, "Changes against")) << how << r.out;
        EXPECT_EQ(stored(), before) << how;
    }
    // Answered No: nothing changed, nothing to compare.
    auto r = liqcnv(run_args("--no --show-changes"));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(has(r.out, "Changes against")) << r.out;
    r = liqcnv(run_args("--dry-run --no"));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "excludes")) << r.err;
}

LIQCNV_ON_BOTH_BACKENDS(Changes);

}  // namespace
}  // namespace liqcnv::test

// O_CPVCONPER: the period's conditioners and the CPV row it leaves in the buffer.
#include "services_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

class PeriodResolver : public test::ServicesTest {};

TEST_P(PeriodResolver, ConditionersOfThePeriod) {
    seed::fill_cpv("C1", "2024", "01", "01", make_date(2024, 1, 1), make_date(2024, 1, 15));
    CPV.CONDPER3 = "X";
    CPV.CONDPER10 = "S";
    put(CPV);
    // The next period, to show the fetch takes the run's period and no other.
    cpv("2024", "01", "02", make_date(2024, 1, 16), make_date(2024, 1, 31));

    struct Case {
        uint8_t n;
        int want;
    } cases[] = {{0, 1}, {3, 1}, {4, 0}, {1, 0}, {10, 1}, {11, 1}, {255, 1}};
    for (auto c : cases) {
        CPV.clear();
        EXPECT_EQ(O_CPVCONPER("C1", c.n), c.want) << "conditioner " << int(c.n);
        EXPECT_EQ(CPV.F_FIN, make_date(2024, 1, 15));
        EXPECT_EQ(CPV.PERIODO, "01");
    }
    // Another convenio with the same period has no row.
    EXPECT_EQ(O_CPVCONPER("C2", 3), 0);
}

TEST_P(PeriodResolver, MissingPeriodRowLeavesTheBufferCleared) {
    cpv("2024", "02", "01", make_date(2024, 2, 1), make_date(2024, 2, 15));
    struct Case {
        uint8_t n;
        int want;
    } cases[] = {{0, 1}, {1, 0}, {3, 0}, {10, 0}, {11, 1}};
    for (auto c : cases) {
        CPV.F_FIN = 12345;
        CPV.CONDPER3 = "X";
        EXPECT_EQ(O_CPVCONPER("C1", c.n), c.want) << "conditioner " << int(c.n);
        EXPECT_EQ(CPV.F_FIN, 0);
        EXPECT_EQ(CPV.F_INI, 0);
        EXPECT_TRUE(CPV.CONVENIO.blank());
        EXPECT_TRUE(CPV.CONDPER3.blank());
    }
}

TEST_P(PeriodResolver, RefusedReadStopsTheRun) {
    // Read as a missing period, it would answer 0 and drop every conditioned concept unseen.
    db::exec("DROP TABLE CPV");
    try {
        O_CPVCONPER("C1", 3);
        ADD_FAILURE() << "no stop";
    } catch (const FatalStop& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CPV ", 0), 0u) << e.what();
    }
}

}  // namespace

LIQCNV_ON_BOTH_BACKENDS(PeriodResolver);

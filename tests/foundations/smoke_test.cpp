/*
 * Stores one row from the MLC buffer and reads it back into that same buffer, on both backends.
 */
#include "testdb.hpp"

using namespace liqcnv;

class Smoke : public test::DbTest {};

TEST_P(Smoke, AddAndRead) {
    MLC.clear();
    MLC.MLCCNS = "k1";
    MLC.CONVENIO = "C1";
    MLC.VALOR = 1234.56;
    MLC.FECHA = make_date(2024, 1, 31);
    put(MLC);
    // Emptied so the checks below cannot pass on values left from the insert.
    MLC.clear();
    Sql s;
    s << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit("C1");
    ASSERT_EQ(db::run(MLC, s), 0) << db::error_text();
    ASSERT_EQ(db::next(MLC), 0);
    EXPECT_EQ(MLC.MLCCNS, "k1");
    EXPECT_EQ(MLC.VALOR, 1234.56);
    EXPECT_EQ(MLC.FECHA, make_date(2024, 1, 31));
    // Exactly one row may match.
    EXPECT_NE(db::next(MLC), 0);
}
LIQCNV_ON_BOTH_BACKENDS(Smoke);

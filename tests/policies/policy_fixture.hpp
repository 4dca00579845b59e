// A convenio, a period, one employee and one concept made current the way the concept loop
// leaves them before it calls a policy, on a real database, so a policy can be called directly
// and the MLC row it writes (or does not write) read back.
#pragma once

#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "seed.hpp"
#include "testdb.hpp"

namespace liqcnv::test {

class PolicyTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        GLO.CONVENIO = "C1";
        GLO.ANO = "2024";
        GLO.MES = "03";
        GLO.PRD = "01";
        GLO.F_INICIAL = make_date(2024, 3, 1);
        GLO.F_FINAL = make_date(2024, 3, 31);
        GLO.NIT = "800123-4";
        GLO.TAB_C.cur = TAB_C_t{};
        GLO.TAB_C.cur.CONCEPTO = "FIJO";
        GLO.TAB_C.cur.DESCRIPCION = "Pago fijo";
        GLO.TAB_C.cur.POLITICA = "LCV05";
        GLO.TAB_C.add();
        GLO.TAB_C.get(1);

        seed::cnv("C1", "900777");
        seed::cpv("C1", "2024", "03", "01", GLO.F_INICIAL, GLO.F_FINAL);
        seed::cptv("C1", "FIJO", "P100", "Pago fijo", 1, "LCV05");

        // The current employee's buffers, without rows behind them.
        seed::fill_empv("C1", "E1", "QUI", "", 3000000);
        EMPV.JORNADA = "J8";
        EMPV.F_ULT_SALAR = make_date(2024, 1, 15);
        seed::fill_emp("E1");
        seed::fill_hsl("E1", 0, 2000000);
        seed::fill_tnm("QUI", 15, 8, 240);
        // Values are stored unrounded, so a row shows exactly what the policy computed.
        param("Redondeo", "N");
    }

    // A concept parameter of the current concept.
    void param(const char* name, const char* value, const char* cpt = "FIJO") {
        seed::varcptv("C1", cpt, name, value);
    }

    // A novelty of the employee that presets the concept (O_NOVREP: operation "P").
    void preset(double valor, double horas) { novelty(valor, horas, "P"); }
    // A novelty of the employee that reports the concept.
    void report(double valor, double horas) { novelty(valor, horas, "+"); }
    void novelty(double valor, double horas, const char* op) {
        TAB_N_t& n = GLO.TAB_N.cur;
        n = TAB_N_t{};
        n.CONCEPTO = "FIJO";
        n.VALOR = valor;
        n.HORAS = horas;
        n.OPERACION = op;
        GLO.TAB_N.add();
    }

    // True when a trace line contains the text.
    bool traced(const std::string& text) {
        for (const auto& l : trace_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // The policy's own trace lines: not the writer's, which start with dashes, "NUEVA" or
    // "GRABANDO".
    std::vector<std::string> policy_lines() {
        std::vector<std::string> r;
        for (auto& l : trace_lines())
            if (l.rfind("---", 0) != 0 && l.rfind("NUEVA", 0) != 0 && l.rfind("GRABANDO", 0) != 0)
                r.push_back(l);
        return r;
    }

    // The MLC rows written so far.
    std::vector<MLC_t> rows() {
        std::vector<MLC_t> r;
        EXPECT_EQ(db::run(MLC, Sql("SELECT * FROM MLC ORDER BY MLCCNS")), 0) << db::error_text();
        while (db::next(MLC) == 0) r.push_back(MLC);
        return r;
    }
};

}  // namespace liqcnv::test

// Shared set-up of the movement services' tests: a convenio "C1" with its run period 2024/01/01,
// one employee, the current concept "X001" of policy LCV01, and the rows of C1 the services
// read (parameters, concept mappings, periods, movements).
#pragma once

#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "seed.hpp"
#include "services/services.hpp"
#include "testdb.hpp"

namespace liqcnv::test {

class ServicesTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        services::end_run_cache();
        GLO.CONVENIO = "C1";
        GLO.ANO = "2024";
        GLO.MES = "01";
        GLO.PRD = "01";
        GLO.NIT = "900123456-7";
        GLO.DRIVERPEGAR = "||";
        GLO.TAB_C.cur.CONCEPTO = "X001";
        GLO.TAB_C.cur.POLITICA = "LCV01";
        seed::fill_empv("C1", "E1");
        seed::fill_cnv("C1", "800999");
        CPV.clear();
        CPV.F_FIN = make_date(2024, 1, 15);
    }
    void TearDown() override {
        services::end_run_cache();
        // The support's schema janitor reopens the connection after this thread's connection
        // state is gone; leave that state without a heap-held error text for it to overwrite.
        if (db::is_open()) db::records(WDUM);
        DbTest::TearDown();
    }

    // A parameter of a concept of C1 (or of another convenio).
    void param(const std::string& name, const std::string& value,
               const std::string& concepto = "X001", const std::string& convenio = "C1") {
        seed::varcptv(convenio, concepto, name, value);
    }
    void cptv(const std::string& cptcnv, const std::string& concepto,
              const std::string& convenio = "C1") {
        seed::cptv(convenio, cptcnv, concepto);
    }
    void cpv(const std::string& ano, const std::string& mes, const std::string& prd, Date f_ini,
             Date f_fin) {
        seed::cpv("C1", ano, mes, prd, f_ini, f_fin);
    }
    // A movement already written (by an earlier concept or period).
    void mlc(const std::string& concepto, const std::string& periodo, double valor, double horas,
             const std::string& empleado = "E1", const std::string& convenio = "C1") {
        seed::mlc("T" + std::to_string(++mlc_n_), convenio, empleado, periodo.substr(0, 4),
                  periodo.substr(4, 2), periodo.substr(6, 2), concepto, valor, horas);
    }
    // Every MLC row, in key order.
    std::vector<MLC_t> rows() {
        std::vector<MLC_t> r;
        Sql s("SELECT * FROM MLC ORDER BY MLC.MLCCNS");
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        while (db::next(MLC) == 0) r.push_back(MLC);
        return r;
    }
    bool traced(const std::string& line) {
        for (const auto& l : trace_lines())
            if (l == line) return true;
        return false;
    }
    bool traced_part(const std::string& part) {
        for (const auto& l : trace_lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

  private:
    int mlc_n_ = 0;
};

}  // namespace liqcnv::test

// Fixture of the employee loop, movement loading and concept loop tests: a run state of the
// test's own (the routines are called directly, inside a transaction as in a run) and the rows
// of the tables those routines read, with the values these tests share.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"
#include "run/run.hpp"
#include "seed.hpp"
#include "testdb.hpp"

namespace liqcnv::test {

class LoopTest : public DbTest {
  protected:
    run::RunState st;

    static Date d(int y, int m, int dd) { return make_date(y, m, dd); }

    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        db::begin();
        run::RUN = &st;
        st.LOC.limiteRetiro = 30;
        st.LOC.LIQUIDARET = "S";
        st.LOC.TIPOLIQ = "N";
        GLO.CONVENIO = "CNV1";
        GLO.ANO = "2024";
        GLO.MES = "01";
        GLO.PRD = "01";
        GLO.F_INICIAL = d(2024, 1, 1);
        GLO.F_FINAL = d(2024, 1, 31);
        GLO.DRIVERPEGAR = "||";
        GLO.TIPPRC = "L";
        GLO.NIT = "900123-4";
    }
    void TearDown() override {
        run::RUN = nullptr;
        DbTest::TearDown();
    }

    // An employee of the convenio with its master, payroll type and salary history rows.
    void employee(const char* code, const char* empv_estado = "", const char* emp_estado = "",
                  Date emp_retiro = 0, const char* tipo = "Q", const char* clase = "N") {
        seed::fill_empv("CNV1", code, tipo, clase, 1000000, empv_estado);
        EMPV.AREA = std::string("AREA-") + code;
        EMPV.DPTO = std::string("DPTO-") + code;
        EMPV.TURNO = "T1";
        EMPV.TP_CONTR = "IND";
        put(EMPV);
        seed::emp(code, std::string("Apellido ") + code + "  ", std::string("Nombre ") + code,
                  emp_estado, emp_retiro);
        seed::hsl(code, d(2023, 1, 1), 1000000);
        TNM.clear();
        TNM.TIPO_NOM = tipo;
        if (db::fetch(TNM) != 0) seed::tnm(tipo);
    }

    void calendar(const char* ano, const char* mes, const char* prd, Date a, Date b,
                  const char* tipo = "Q", const char* clase = "N") {
        seed::cpr(tipo, clase, ano, mes, prd, a, b);
    }

    void movement(const char* emp, const char* prd, const char* concepto, double valor,
                  const char* estado = "", const char* area = "", const char* dpto = "",
                  const char* mes = "01") {
        seed::fill_mlq(emp, "2024", mes, prd, concepto, 8, valor, estado);
        MLQ.CANTIDAD = 3;
        MLQ.AREA = area;
        MLQ.DPTO = dpto;
        put(MLQ);
    }

    void criterion(const char* kind, const char* code) { seed::ccov("CNV1", kind, code); }

    // A novelty of the run's period in the NVNV buffer (not added).
    void fill_novelty(const char* cns, const char* emp, const char* concepto, double valor,
                      double base = 0, double por_base = 0) {
        seed::fill_nvnv(cns, "CNV1", "2024", "01", "01", emp, concepto, valor, 2, "+",
                        d(2024, 1, 15), base, por_base);
    }
    void novelty(const char* cns, const char* emp, const char* concepto, double valor,
                 double base = 0, double por_base = 0) {
        fill_novelty(cns, emp, concepto, valor, base, por_base);
        put(NVNV);
    }

    void parameter(const char* cpt, const char* name, const char* value) {
        seed::varcptv("CNV1", cpt, name, value);
    }

    void tab_c(const char* code, const char* desc, const char* policy) {
        GLO.TAB_C.cur = TAB_C_t{};
        GLO.TAB_C.cur.TIPO = "1";
        GLO.TAB_C.cur.CONCEPTO = code;
        GLO.TAB_C.cur.DESCRIPCION = desc;
        GLO.TAB_C.cur.POLITICA = policy;
        GLO.TAB_C.add();
        GLO.N_CPT = static_cast<int64_t>(GLO.TAB_C.records());
    }

    std::vector<std::string> qmlq() const {
        std::vector<std::string> r;
        for (auto& q : GLO.QMLQ.rows) r.push_back(q.CONCEPTO.str() + "=" + num(q.VALOR));
        return r;
    }

    // Trace lines that contain a text.
    std::vector<std::string> lines_with(const std::string& part) const {
        std::vector<std::string> r;
        for (auto& l : trace_lines())
            if (l.find(part) != std::string::npos) r.push_back(l);
        return r;
    }
};

}  // namespace liqcnv::test

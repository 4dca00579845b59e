// Fixture of the employee loop, movement loading and concept loop tests: a run state of the
// test's own (the routines are called directly, inside a transaction as in a run) and small
// row builders for the tables those routines read.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"
#include "run/run.hpp"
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
        EMPV.clear();
        EMPV.CONVENIO = "CNV1";
        EMPV.EMPLEADO = code;
        EMPV.ESTADO = empv_estado;
        EMPV.TIPO_NOM = tipo;
        EMPV.CLASE_NOM = clase;
        EMPV.AREA = std::string("AREA-") + code;
        EMPV.DPTO = std::string("DPTO-") + code;
        EMPV.TURNO = "T1";
        EMPV.TP_CONTR = "IND";
        EMPV.SALARIO = 1000000;
        put(EMPV);
        EMP.clear();
        EMP.EMPLEADO = code;
        EMP.APELLIDO = std::string("Apellido ") + code + "  ";
        EMP.NOMBRE = std::string("Nombre ") + code;
        EMP.ESTADO = emp_estado;
        EMP.F_RETIRO = emp_retiro;
        put(EMP);
        HSL.clear();
        HSL.EMPLEADO = code;
        HSL.FECHA = d(2023, 1, 1);
        HSL.SALARIO = 1000000;
        put(HSL);
        TNM.clear();
        TNM.TIPO_NOM = tipo;
        if (db::fetch(TNM) != 0) {
            TNM.clear();
            TNM.TIPO_NOM = tipo;
            TNM.DIAS_P = 30;
            TNM.HRS_DIA = 8;
            TNM.HRS_MES = 240;
            put(TNM);
        }
    }

    void calendar(const char* ano, const char* mes, const char* prd, Date a, Date b,
                  const char* tipo = "Q", const char* clase = "N") {
        CPR.clear();
        CPR.TIPO_NOM = tipo;
        CPR.CLASE_NOM = clase;
        CPR.ANO = ano;
        CPR.MES = mes;
        CPR.PERIODO = prd;
        CPR.F_INI = a;
        CPR.F_FIN = b;
        put(CPR);
    }

    void movement(const char* emp, const char* prd, const char* concepto, double valor,
                  const char* estado = "", const char* area = "", const char* dpto = "",
                  const char* mes = "01") {
        MLQ.clear();
        MLQ.EMPLEADO = emp;
        MLQ.ESTADO = estado;
        MLQ.ANO = "2024";
        MLQ.MES = mes;
        MLQ.PERIODO = prd;
        MLQ.CONCEPTO = concepto;
        MLQ.CANTIDAD = 3;
        MLQ.HORAS = 8;
        MLQ.VALOR = valor;
        MLQ.AREA = area;
        MLQ.DPTO = dpto;
        put(MLQ);
    }

    void criterion(const char* kind, const char* code) {
        CCOV.clear();
        CCOV.CONVENIO = "CNV1";
        CCOV.INDICETRC = kind;
        CCOV.CODIGO = code;
        put(CCOV);
    }

    // A novelty of the run's period in the NVNV buffer (not added).
    void fill_novelty(const char* cns, const char* emp, const char* concepto, double valor,
                      double base = 0, double por_base = 0) {
        NVNV.clear();
        NVNV.NVNVCNS = cns;
        NVNV.CONVENIO = "CNV1";
        NVNV.ANO = "2024";
        NVNV.MES = "01";
        NVNV.PERIODO = "01";
        NVNV.EMPLEADO = emp;
        NVNV.CONCEPTO = concepto;
        NVNV.VALOR = valor;
        NVNV.HORAS = 2;
        NVNV.BASE = base;
        NVNV.POR_BASE = por_base;
        NVNV.OPERACION = "+";
        NVNV.F_P_LIQ = d(2024, 1, 15);
    }
    void novelty(const char* cns, const char* emp, const char* concepto, double valor,
                 double base = 0, double por_base = 0) {
        fill_novelty(cns, emp, concepto, valor, base, por_base);
        put(NVNV);
    }

    void parameter(const char* cpt, const char* name, const char* value) {
        VARCPTV.clear();
        VARCPTV.CONVENIO = "CNV1";
        VARCPTV.CPTCNV = cpt;
        VARCPTV.NOMBRE = name;
        VARCPTV.VALOR = value;
        put(VARCPTV);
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

// The generated convenios of the benchmark and of the statement-count tests (see generate.hpp).
#include "generate/generate.hpp"

#include <cstdio>
#include <cstdlib>

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv::bench {
namespace {

// Fills the tables of a benchmark convenio with values computed from loop counters and constants,
// so two databases seeded with the same arguments get the same rows. generate_shared writes the
// calendar, payroll type, workday and concepts; generate_convenio then adds one convenio whose
// rows use those codes. Both fill the global record buffers field by field and pass them to must,
// which adds the row or ends the process. Some rows reuse what an earlier add left in a buffer, so
// the order of the steps matters.
template <class R>
void must(R& buf) {
    if (db::add(buf) == 0) return;
    std::fprintf(stderr, "generate: %s row refused: %s\n", desc<R>().name,
                 db::error_text().c_str());
    std::exit(1);
}

// Pads to four digits, 7 giving 0007, so the codes sort as text in number order up to 9999; a
// larger number just gets longer.
std::string code4(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d", i);
    return b;
}

std::string employee(int e) {
    char b[24];
    std::snprintf(b, sizeof b, "E%07d", e);
    return b;
}

}  // namespace

void generate_shared(int concepts) {
    for (int m = 1; m <= 12; ++m) {
        CPR.clear();
        CPR.TIPO_NOM = "MEN";
        CPR.CLASE_NOM = "NOR";
        CPR.ANO = "2024";
        // Month 3 is 0003 from code4, and dropping the first two digits leaves 03.
        CPR.MES = code4(m).substr(2);
        CPR.PERIODO = "01";
        CPR.F_INI = make_date(2024, m, 1);
        // A month ends the day before the next one starts: for February, 1 March 2024 less one day
        // is the 29th, with no table of month lengths.
        CPR.F_FIN = make_date(2024, m + 1, 1) - 1;
        must(CPR);
    }
    TNM.clear();
    TNM.TIPO_NOM = "MEN";
    TNM.DIAS_P = 30;
    TNM.HRS_DIA = 8;
    TNM.HRS_MES = 240;
    must(TNM);
    JOR.clear();
    JOR.JORNADA = "DIU";
    JOR.FACTOR = 1;
    must(JOR);
    for (int c = 1; c <= concepts; ++c) {
        const std::string code = code4(c);
        CPT.clear();
        CPT.CONCEPTO = code;
        CPT.DESCRIPCION = "Concepto " + code;
        CPT.TIPO = "1";
        must(CPT);
    }
}

// Each employee has two salaries, C payroll movements and one novelty per concept (a preset
// for odd concepts, a report for even ones); the preset concepts carry "LCV:ValorPag", so their
// calculation runs.
void generate_convenio(const std::string& convenio, int employees, int concepts,
                       int first_employee) {
    CNV.clear();
    CNV.CONVENIO = convenio;
    CNV.DESCRIPCION = "Convenio de prueba de rendimiento";
    CNV.NIT = "800100200";
    CNV.NITCLIENTE = "900300400-1";
    CNV.FECHA_INI = make_date(2023, 1, 1);
    CNV.FECHA_FIN = make_date(2025, 12, 31);
    must(CNV);
    CPV.clear();
    CPV.CONVENIO = convenio;
    CPV.ANO = "2024";
    CPV.MES = "01";
    CPV.PERIODO = "01";
    CPV.F_INI = make_date(2024, 1, 1);
    CPV.F_FIN = make_date(2024, 1, 31);
    must(CPV);
    for (int c = 1; c <= concepts; ++c) {
        const std::string code = code4(c);
        CPTV.clear();
        CPTV.CONCEPTO = code;
        CPTV.CONVENIO = convenio;
        CPTV.CPTCNV = code;
        CPTV.DESCRIPCION = "Concepto facturado " + code;
        CPTV.ORDEN = c;
        CPTV.POL_FCT = "LCV05";
        must(CPTV);
        VARCPTV.clear();
        VARCPTV.CONVENIO = convenio;
        VARCPTV.CPTCNV = code;
        VARCPTV.NOMBRE = "Redondeo";
        VARCPTV.VALOR = "C";
        must(VARCPTV);
        if (c % 2 == 1) {
            // No clear() here: the second variable keeps the convenio and concept code of the
            // rounding row just added.
            VARCPTV.NOMBRE = "LCV:ValorPag";
            VARCPTV.VALOR = "5000";
            must(VARCPTV);
        }
    }
    int64_t n = 0;
    for (int i = 0; i < employees; ++i) {
        // Codes and varied values come from e, not i: with first_employee 1000 the first employee
        // is E0001000. Overlapping ranges in one database would repeat EMP codes.
        const int e = first_employee + i;
        const std::string emp = employee(e);
        EMP.clear();
        EMP.EMPLEADO = emp;
        EMP.APELLIDO = "APELLIDO " + emp;
        EMP.NOMBRE = "NOMBRE";
        EMP.DOCTO_IDENT = emp.substr(1);
        EMP.JORNADA = "DIU";
        must(EMP);
        EMPV.clear();
        EMPV.CONVENIO = convenio;
        EMPV.EMPLEADO = emp;
        EMPV.TIPO_NOM = "MEN";
        EMPV.CLASE_NOM = "NOR";
        EMPV.AREA = e % 2 ? "VENTAS" : "BODEGA";
        EMPV.CCOSTO = "CC" + std::to_string(10 + e % 7);
        EMPV.DPTO = "BOG";
        EMPV.F_ULT_SALAR = make_date(2023, 7, 1);
        EMPV.F_ANTIGUEDAD = make_date(2020, 1, 1) + e % 900;
        EMPV.SALARIO = 1300000 + 1000.0 * (e % 500);
        EMPV.JORNADA = "DIU";
        must(EMPV);
        HSL.clear();
        HSL.EMPLEADO = emp;
        HSL.FECHA = make_date(2022, 1, 1);
        // The history ends at the current salary, dated as F_ULT_SALAR, so EMPV must still hold
        // this employee.
        HSL.SALARIO = EMPV.SALARIO - 100000;
        must(HSL);
        HSL.FECHA = make_date(2023, 7, 1);
        HSL.SALARIO = EMPV.SALARIO;
        must(HSL);
        for (int c = 1; c <= concepts; ++c) {
            const std::string code = code4(c);
            MLQ.clear();
            MLQ.EMPLEADO = emp;
            MLQ.ANO = "2024";
            MLQ.MES = "01";
            MLQ.PERIODO = "01";
            MLQ.CONCEPTO = code;
            MLQ.HORAS = 8;
            MLQ.VALOR = 10000 + 37.5 * c + e % 100;
            must(MLQ);
            NVNV.clear();
            // n restarts in each call, so the convenio is part of the key. The N keeps BENCH1 with
            // 11 apart from BENCH11 with 1, which would both read BENCH111.
            NVNV.NVNVCNS = convenio + "N" + std::to_string(++n);
            NVNV.CONVENIO = convenio;
            NVNV.ANO = "2024";
            NVNV.MES = "01";
            NVNV.PERIODO = "01";
            NVNV.EMPLEADO = emp;
            NVNV.CONCEPTO = code;
            // With c = 3 and e = 10 this is 3000 + 123.4 + 0.5 = 3123.9, an amount that rounding
            // to hundreds changes. As c starts at 1, each novelty is above zero.
            NVNV.VALOR = 1000.0 * c + 12.34 * (e % 97) + 0.5;
            NVNV.HORAS = c % 5;
            NVNV.OPERACION = c % 2 ? "P" : "";
            NVNV.F_P_LIQ = make_date(2024, 1, 31);
            NVNV.CCOSTO = EMPV.CCOSTO;
            must(NVNV);
        }
    }
}

}  // namespace liqcnv::bench

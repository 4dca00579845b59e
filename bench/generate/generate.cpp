// The generated convenios of the benchmark and of the statement-count tests (see generate.hpp).
#include "generate/generate.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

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

std::string cost_centre(int e) {
    return "CC" + std::to_string(10 + e % 7);
}

// `per` rows for each of `employees` employees into R's table, one table at a time, so that on
// PostgreSQL they travel in batches through COPY (db::add_checked: the keys are fresh), where a
// row a round trip took minutes at the larger sizes. `make(i, k)` fills the buffer with the k-th
// row of the i-th employee. Exits the process when the database refuses one at once; a refusal
// in a batch stops when it is sent (FatalStop, naming the row).
template <class R, class F>
void each(R& buf, int employees, int per, F make) {
    for (int i = 0; i < employees; ++i)
        for (int k = 0; k < per; ++k) {
            make(i, k);
            if (db::add_checked(desc<R>(), &buf, "generate ") == 0) continue;
            std::fprintf(stderr, "generate: %s row refused: %s\n", desc<R>().name,
                         db::error_text().c_str());
            std::exit(1);
        }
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
            VARCPTV.NOMBRE = "LCV:ValorPag";
            VARCPTV.VALOR = "5000";
            must(VARCPTV);
        }
    }
    // The employees' rows, table by table.
    auto code_of = [&](int i) { return employee(first_employee + i); };
    auto salario = [&](int i) { return 1300000 + 1000.0 * ((first_employee + i) % 500); };
    each(EMP, employees, 1, [&](int i, int) {
        const std::string emp = code_of(i);
        EMP.clear();
        EMP.EMPLEADO = emp;
        EMP.APELLIDO = "APELLIDO " + emp;
        EMP.NOMBRE = "NOMBRE";
        EMP.DOCTO_IDENT = emp.substr(1);
        EMP.JORNADA = "DIU";
    });
    each(EMPV, employees, 1, [&](int i, int) {
        const int e = first_employee + i;
        EMPV.clear();
        EMPV.CONVENIO = convenio;
        EMPV.EMPLEADO = code_of(i);
        EMPV.TIPO_NOM = "MEN";
        EMPV.CLASE_NOM = "NOR";
        EMPV.AREA = e % 2 ? "VENTAS" : "BODEGA";
        EMPV.CCOSTO = cost_centre(e);
        EMPV.DPTO = "BOG";
        EMPV.F_ULT_SALAR = make_date(2023, 7, 1);
        EMPV.F_ANTIGUEDAD = make_date(2020, 1, 1) + e % 900;
        EMPV.SALARIO = salario(i);
        EMPV.JORNADA = "DIU";
    });
    each(HSL, employees, 2, [&](int i, int k) {
        HSL.clear();
        HSL.EMPLEADO = code_of(i);
        HSL.FECHA = k == 0 ? make_date(2022, 1, 1) : make_date(2023, 7, 1);
        HSL.SALARIO = k == 0 ? salario(i) - 100000 : salario(i);
    });
    each(MLQ, employees, concepts, [&](int i, int k) {
        const int e = first_employee + i, c = k + 1;
        MLQ.clear();
        MLQ.EMPLEADO = code_of(i);
        MLQ.ANO = "2024";
        MLQ.MES = "01";
        MLQ.PERIODO = "01";
        MLQ.CONCEPTO = code4(c);
        MLQ.HORAS = 8;
        MLQ.VALOR = 10000 + 37.5 * c + e % 100;
    });
    int64_t n = 0;
    each(NVNV, employees, concepts, [&](int i, int k) {
        const int e = first_employee + i, c = k + 1;
        NVNV.clear();
        NVNV.NVNVCNS = convenio + "N" + std::to_string(++n);
        NVNV.CONVENIO = convenio;
        NVNV.ANO = "2024";
        NVNV.MES = "01";
        NVNV.PERIODO = "01";
        NVNV.EMPLEADO = code_of(i);
        NVNV.CONCEPTO = code4(c);
        NVNV.VALOR = 1000.0 * c + 12.34 * (e % 97) + 0.5;
        NVNV.HORAS = c % 5;
        NVNV.OPERACION = c % 2 ? "P" : "";
        NVNV.F_P_LIQ = make_date(2024, 1, 31);
        NVNV.CCOSTO = cost_centre(e);
    });
}

}  // namespace liqcnv::bench

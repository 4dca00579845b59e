// Rows the tests put in the database: one function a table (see seed.hpp).
#include "seed.hpp"

namespace liqcnv::test::seed {

// The buffers are globals that the code under test reads too, so every call here replaces the
// current row. The services' fixture relies on that: it fills CNV with NIT 800999 and adds no row,
// and the movement written later carries 800999 as its NITCNV.
void fill_cnv(Str convenio, Str nit, Str nitcliente, Date fecha_ini) {
    // Clearing comes first so that no column of an earlier row leaks into this one. The arguments
    // are views read after this point, so they must not point at text held in the buffer itself.
    CNV.clear();
    CNV.CONVENIO = convenio;
    CNV.NIT = nit;
    CNV.NITCLIENTE = nitcliente;
    CNV.FECHA_INI = fecha_ini;
}

void cnv(Str convenio, Str nit, Str nitcliente, Date fecha_ini) {
    fill_cnv(convenio, nit, nitcliente, fecha_ini);
    // Goes through the checked add of seed.hpp. Its failure is non-fatal, so after a refused row
    // the test is marked failed but carries on.
    add(CNV);
}

// The conditioner columns stay blank. A test that needs one sets it after this call and before
// adding the buffer, as the period resolver's test does with CONDPER3.
void fill_cpv(Str convenio, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin) {
    CPV.clear();
    CPV.CONVENIO = convenio;
    CPV.ANO = ano;
    CPV.MES = mes;
    CPV.PERIODO = periodo;
    CPV.F_INI = f_ini;
    CPV.F_FIN = f_fin;
}

void cpv(Str convenio, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin) {
    fill_cpv(convenio, ano, mes, periodo, f_ini, f_fin);
    add(CPV);
}

void fill_tnm(Str tipo_nom, double dias_p, double hrs_dia, double hrs_mes) {
    TNM.clear();
    TNM.TIPO_NOM = tipo_nom;
    TNM.DIAS_P = dias_p;
    TNM.HRS_DIA = hrs_dia;
    TNM.HRS_MES = hrs_mes;
}

void tnm(Str tipo_nom, double dias_p, double hrs_dia, double hrs_mes) {
    fill_tnm(tipo_nom, dias_p, hrs_dia, hrs_mes);
    add(TNM);
}

void cpr(Str tipo_nom, Str clase_nom, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin) {
    CPR.clear();
    CPR.TIPO_NOM = tipo_nom;
    CPR.CLASE_NOM = clase_nom;
    CPR.ANO = ano;
    CPR.MES = mes;
    CPR.PERIODO = periodo;
    CPR.F_INI = f_ini;
    CPR.F_FIN = f_fin;
    add(CPR);
}

// The three codes are all string views, so a swapped pair compiles unnoticed. The order is
// convenio, billing code, payroll concept: "C1", "X001", "0100" makes X001 of C1 map to 0100.
void cptv(Str convenio, Str cptcnv, Str concepto, Str descripcion, int orden, Str pol_fct) {
    CPTV.clear();
    CPTV.CONCEPTO = concepto;
    CPTV.CONVENIO = convenio;
    CPTV.CPTCNV = cptcnv;
    CPTV.DESCRIPCION = descripcion;
    CPTV.ORDEN = orden;
    CPTV.POL_FCT = pol_fct;
    add(CPTV);
}

void cpt(Str concepto, Str tipo, Str descripcion) {
    CPT.clear();
    CPT.CONCEPTO = concepto;
    CPT.TIPO = tipo;
    CPT.DESCRIPCION = descripcion;
    add(CPT);
}

// The concept is given by its billing code (X001), not by the payroll concept it maps to (0100).
// The name is stored as spelled, which lets tests try "Redondeo", "REDONDEO" and "redondeo".
void varcptv(Str convenio, Str cptcnv, Str nombre, Str valor) {
    VARCPTV.clear();
    VARCPTV.CONVENIO = convenio;
    VARCPTV.CPTCNV = cptcnv;
    VARCPTV.NOMBRE = nombre;
    VARCPTV.VALOR = valor;
    add(VARCPTV);
}

void vsv(Str nombre, Str valor) {
    VSV.clear();
    VSV.NOMBRE = nombre;
    VSV.VALOR = valor;
    add(VSV);
}

void fill_empv(Str convenio, Str empleado, Str tipo_nom, Str clase_nom, double salario,
               Str estado) {
    EMPV.clear();
    EMPV.CONVENIO = convenio;
    EMPV.EMPLEADO = empleado;
    EMPV.ESTADO = estado;
    EMPV.TIPO_NOM = tipo_nom;
    EMPV.CLASE_NOM = clase_nom;
    EMPV.SALARIO = salario;
}

void empv(Str convenio, Str empleado, Str tipo_nom, Str clase_nom, double salario, Str estado) {
    fill_empv(convenio, empleado, tipo_nom, clase_nom, salario, estado);
    add(EMPV);
}

// A retirement date of 0 is the same as leaving the column clear.
void fill_emp(Str empleado, Str apellido, Str nombre, Str estado, Date f_retiro) {
    EMP.clear();
    EMP.EMPLEADO = empleado;
    EMP.APELLIDO = apellido;
    EMP.NOMBRE = nombre;
    EMP.ESTADO = estado;
    EMP.F_RETIRO = f_retiro;
}

void emp(Str empleado, Str apellido, Str nombre, Str estado, Date f_retiro) {
    fill_emp(empleado, apellido, nombre, estado, f_retiro);
    add(EMP);
}

void fill_hsl(Str empleado, Date fecha, double salario) {
    HSL.clear();
    HSL.EMPLEADO = empleado;
    HSL.FECHA = fecha;
    HSL.SALARIO = salario;
}

void hsl(Str empleado, Date fecha, double salario) {
    fill_hsl(empleado, fecha, salario);
    add(HSL);
}

// The amount comes before the hours here, as in fill_mlc.
void fill_nvnv(Str nvnvcns, Str convenio, Str ano, Str mes, Str periodo, Str empleado, Str concepto,
               double valor, double horas, Str operacion, Date f_p_liq, double base,
               double por_base) {
    NVNV.clear();
    NVNV.NVNVCNS = nvnvcns;
    NVNV.CONVENIO = convenio;
    NVNV.ANO = ano;
    NVNV.MES = mes;
    NVNV.PERIODO = periodo;
    NVNV.EMPLEADO = empleado;
    NVNV.CONCEPTO = concepto;
    NVNV.VALOR = valor;
    NVNV.HORAS = horas;
    NVNV.OPERACION = operacion;
    NVNV.F_P_LIQ = f_p_liq;
    NVNV.BASE = base;
    NVNV.POR_BASE = por_base;
}

void nvnv(Str nvnvcns, Str convenio, Str ano, Str mes, Str periodo, Str empleado, Str concepto,
          double valor, double horas, Str operacion, Date f_p_liq, double base, double por_base) {
    fill_nvnv(nvnvcns, convenio, ano, mes, periodo, empleado, concepto, valor, horas, operacion,
              f_p_liq, base, por_base);
    add(NVNV);
}

// The hours come before the amount, the reverse of fill_nvnv and fill_mlc. Both are doubles, so a
// call copied from one of those stores them swapped without any error.
void fill_mlq(Str empleado, Str ano, Str mes, Str periodo, Str concepto, double horas, double valor,
              Str estado) {
    MLQ.clear();
    MLQ.EMPLEADO = empleado;
    MLQ.ESTADO = estado;
    MLQ.ANO = ano;
    MLQ.MES = mes;
    MLQ.PERIODO = periodo;
    MLQ.CONCEPTO = concepto;
    MLQ.HORAS = horas;
    MLQ.VALOR = valor;
}

void mlq(Str empleado, Str ano, Str mes, Str periodo, Str concepto, double horas, double valor,
         Str estado) {
    fill_mlq(empleado, ano, mes, periodo, concepto, horas, valor, estado);
    add(MLQ);
}

// The caller supplies the key; none is generated here. CPTCNV and the base columns stay clear, so
// a seeded movement is known by its payroll concept only.
void fill_mlc(Str mlccns, Str convenio, Str empleado, Str ano, Str mes, Str periodo, Str concepto,
              double valor, double horas) {
    MLC.clear();
    MLC.MLCCNS = mlccns;
    MLC.CONVENIO = convenio;
    MLC.EMPLEADO = empleado;
    MLC.ANO = ano;
    MLC.MES = mes;
    MLC.PERIODO = periodo;
    MLC.CONCEPTO = concepto;
    MLC.VALOR = valor;
    MLC.HORAS = horas;
}
// Useful for occupying keys in advance: 150 rows with clock parts 04320050 to 04320199 make the
// writer's next key end in 04320200.
void mlc(Str mlccns, Str convenio, Str empleado, Str ano, Str mes, Str periodo, Str concepto,
         double valor, double horas) {
    fill_mlc(mlccns, convenio, empleado, ano, mes, periodo, concepto, valor, horas);
    add(MLC);
}

// The sign and the percentage are stored as given; neither is applied to the other here.
void cad(Str agrupacion, Str concepto, Str signo, double porcentaje) {
    CAD.clear();
    CAD.AGRUPACION = agrupacion;
    CAD.CONCEPTO = concepto;
    CAD.SIGNO = signo;
    CAD.PORCENTAJE = porcentaje;
    add(CAD);
}

void ccov(Str convenio, Str indicetrc, Str codigo) {
    CCOV.clear();
    CCOV.CONVENIO = convenio;
    CCOV.INDICETRC = indicetrc;
    CCOV.CODIGO = codigo;
    add(CCOV);
}

void pro(Str idtercero, Str nombre) {
    PRO.clear();
    PRO.IDTERCERO = idtercero;
    PRO.NOMBRE = nombre;
    add(PRO);
}

// The year is text, as in the period columns, while the value is a number.
void esso(Str ano, Str clave, double valor) {
    ESSO.clear();
    ESSO.ANO = ano;
    ESSO.CLAVE = clave;
    ESSO.VALOR = valor;
    add(ESSO);
}

}  // namespace liqcnv::test::seed

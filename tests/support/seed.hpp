// Rows the tests put in the database before a run: one function a table, adding one row with
// the fields tests vary as arguments and every other column left clear. A failed add fails the
// test. Each call leaves the row in the table's buffer, as an add does.
//
// A `fill_` function sets the buffer the same way without adding it: for a row that needs a
// column more (set it, then add the buffer), or for a buffer a test makes current without a
// row behind it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "liqcnv/db.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv::test::seed {

using Str = std::string_view;

// Adds the buffer as a row; fails the test on a database error.
template <class R>
void add(R& buf) {
    if (db::add(buf) != 0)
        ADD_FAILURE() << desc<R>().name << " row not added: " << db::error_text();
}

// Convenio.
void fill_cnv(Str convenio, Str nit = "", Str nitcliente = "", Date fecha_ini = 0);
void cnv(Str convenio, Str nit = "", Str nitcliente = "", Date fecha_ini = 0);

// Period of a convenio.
void fill_cpv(Str convenio, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin);
void cpv(Str convenio, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin);

// Payroll type: days of its period, hours a day and a month.
void fill_tnm(Str tipo_nom, double dias_p = 30, double hrs_dia = 8, double hrs_mes = 240);
void tnm(Str tipo_nom, double dias_p = 30, double hrs_dia = 8, double hrs_mes = 240);

// Payroll calendar period of a payroll type and class.
void cpr(Str tipo_nom, Str clase_nom, Str ano, Str mes, Str periodo, Date f_ini, Date f_fin);

// Billing concept of a convenio: its code `cptcnv` and the payroll concept it maps to.
void cptv(Str convenio, Str cptcnv, Str concepto, Str descripcion = "", int orden = 0,
          Str pol_fct = "");

// Payroll concept.
void cpt(Str concepto, Str tipo = "", Str descripcion = "");

// Parameter of a convenio's concept.
void varcptv(Str convenio, Str cptcnv, Str nombre, Str valor);

// Run variable.
void vsv(Str nombre, Str valor);

// Employee of a convenio.
void fill_empv(Str convenio, Str empleado, Str tipo_nom = "", Str clase_nom = "",
               double salario = 0, Str estado = "");
void empv(Str convenio, Str empleado, Str tipo_nom = "", Str clase_nom = "", double salario = 0,
          Str estado = "");

// Company master of an employee.
void fill_emp(Str empleado, Str apellido = "", Str nombre = "", Str estado = "", Date f_retiro = 0);
void emp(Str empleado, Str apellido = "", Str nombre = "", Str estado = "", Date f_retiro = 0);

// Salary of an employee from a date.
void fill_hsl(Str empleado, Date fecha, double salario);
void hsl(Str empleado, Date fecha, double salario);

// Novelty of a convenio's period.
void fill_nvnv(Str nvnvcns, Str convenio, Str ano, Str mes, Str periodo, Str empleado, Str concepto,
               double valor, double horas = 0, Str operacion = "", Date f_p_liq = 0,
               double base = 0, double por_base = 0);
void nvnv(Str nvnvcns, Str convenio, Str ano, Str mes, Str periodo, Str empleado, Str concepto,
          double valor, double horas = 0, Str operacion = "", Date f_p_liq = 0, double base = 0,
          double por_base = 0);

// Payroll movement of an employee.
void fill_mlq(Str empleado, Str ano, Str mes, Str periodo, Str concepto, double horas, double valor,
              Str estado = "");
void mlq(Str empleado, Str ano, Str mes, Str periodo, Str concepto, double horas, double valor,
         Str estado = "");

// Billing movement already written.
void fill_mlc(Str mlccns, Str convenio, Str empleado = "", Str ano = "", Str mes = "",
              Str periodo = "", Str concepto = "", double valor = 0, double horas = 0);
void mlc(Str mlccns, Str convenio, Str empleado = "", Str ano = "", Str mes = "", Str periodo = "",
         Str concepto = "", double valor = 0, double horas = 0);

// Member of a grouping of payroll concepts.
void cad(Str agrupacion, Str concepto, Str signo, double porcentaje);

// Criterion of a convenio on the movements' attributes.
void ccov(Str convenio, Str indicetrc, Str codigo);

// Third party.
void pro(Str idtercero, Str nombre = "");

// Legal value of a year.
void esso(Str ano, Str clave, double valor);

}  // namespace liqcnv::test::seed

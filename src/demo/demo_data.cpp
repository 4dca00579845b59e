// The demo convenio: a staffing firm bills its client "Comercial Andina S.A.S." for December 2023
// and January 2024.
//
// Forty employees in mission at the client (sales, warehouse, field support, administration),
// their payroll of both months, novelties, vacations, social-security entities and
// self-liquidation returns (PILA), accounting vouchers, a tax table and the convenio's billing
// concepts: every policy has at least one, with the parameters a payroll operator would set.
// The figures are Colombian ones (legal minimum salary 1 160 000 in 2023, 1 300 000 in 2024,
// transport allowance 162 000, employer health 8.5 %, pension 12 %, family fund 4 %).
//
// The two months differ as real ones do, so that the review of January against December has
// something to flag: a hire and a retirement, the yearly raise, an overtime spike, the service
// bonus of December, exams, a trip and a PILA filed late (docs/demo.md lists them).
//
// Concepts that sum earlier billing come after the concepts they sum: the run liquidates them
// in that order.
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv::cli {

namespace {

constexpr const char* kConvenio = "DEMO";
constexpr double kMinimo = 1300000;  // legal minimum monthly salary of 2024

template <class R>
void put(R& buf) {
    if (db::add(buf) != 0)
        throw std::runtime_error(std::string("demo: ") + desc<R>().name +
                                 " row refused: " + db::error_text());
}

Date ymd(int v) {
    return make_date(v / 10000, v / 100 % 100, v % 100);
}

double round_to(double v, double step) {
    return std::round(v / step) * step;
}

// An employee in mission at the client.
struct Person {
    const char* code;
    const char* apellido;
    const char* nombre;
    const char* area;    // VENTAS, BODEGA, SOPORTE, ADMIN
    const char* oficio;  // job
    double salario;      // monthly salary of 2024
    int ingreso;         // hire date, yyyymmdd
    const char* riesgo;  // occupational-risk class of the work centre
    const char* tipo = "MEN";
    const char* jornada = "C";
    const char* relacion = "IND";  // "INT": integral salary
};

// Ordered by code, as the run visits them. The last one is the employee retired in November.
const Person kPeople[] = {
    {"1010123456", "GÓMEZ RUIZ", "ANA MARÍA", "VENTAS", "ASESORA COMERCIAL", 1900000, 20210301,
     "1"},
    {"1012345678", "PÉREZ LÓPEZ", "JUAN CARLOS", "VENTAS", "ASESOR COMERCIAL", 1900000, 20220516,
     "1"},
    {"1014567890", "MUÑOZ CASTAÑO", "LUISA FERNANDA", "VENTAS", "ASESORA COMERCIAL", 1750000,
     20230201, "1"},
    {"1016789012", "RODRÍGUEZ PEÑA", "CARLOS ANDRÉS", "VENTAS", "JEFE DE VENTAS", 3800000, 20190801,
     "1"},
    {"1018901234", "NÚÑEZ IBÁÑEZ", "MARÍA JOSÉ", "VENTAS", "ASESORA COMERCIAL", 1750000, 20240115,
     "1"},
    {"1020123456", "O'BRIEN SALAZAR", "PATRICK", "VENTAS", "ASESOR BILINGÜE", 2400000, 20201101,
     "1"},
    {"1022334455", "TORRES DÍAZ", "LUISA", "ADMIN", "AUXILIAR CONTABLE", 1500000, 20220110, "1"},
    {"1024556677", "RAMÍREZ OSPINA", "JORGE ELIÉCER", "BODEGA", "OPERARIO DE BODEGA", 1300000,
     20210601, "3"},
    {"1026778899", "CASTRO VARGAS", "DIEGO ALEJANDRO", "BODEGA", "OPERARIO DE BODEGA", 1300000,
     20220801, "3"},
    {"1028990011", "HERRERA MEJÍA", "SANDRA MILENA", "BODEGA", "MONTACARGUISTA", 1600000, 20200915,
     "3"},
    {"1030112233", "JIMÉNEZ ROJAS", "ANDRÉS FELIPE", "BODEGA", "OPERARIO DE BODEGA", 1300000,
     20230301, "3"},
    {"1032223344", "MORENO QUINTERO", "PAOLA ANDREA", "BODEGA", "AUXILIAR DE INVENTARIOS", 1450000,
     20210118, "3"},
    {"1034334455", "SUÁREZ BELTRÁN", "JOHN JAIRO", "BODEGA", "CONDUCTOR", 1800000, 20190402, "4"},
    {"1036445566", "ÁLVAREZ GIRALDO", "WILSON", "BODEGA", "CONDUCTOR", 1800000, 20200210, "4"},
    {"1038556677", "ROJAS CÁRDENAS", "LINA MARCELA", "SOPORTE", "TÉCNICA DE SOPORTE", 2200000,
     20210705, "1"},
    {"1040667788", "GUTIÉRREZ SOTO", "FABIÁN", "SOPORTE", "TÉCNICO DE SOPORTE", 2200000, 20220103,
     "1"},
    {"1042778899", "ORTIZ PARRA", "CAMILO", "SOPORTE", "TÉCNICO DE SOPORTE", 2100000, 20230612,
     "1"},
    {"1044889900", "VALENCIA RÍOS", "DANIELA", "SOPORTE", "TÉCNICA DE CAMPO", 2300000, 20201019,
     "2"},
    {"1046990011", "MARTÍNEZ LOZANO", "OSCAR IVÁN", "SOPORTE", "COORDINADOR DE SOPORTE", 4200000,
     20180305, "1"},
    {"1048001122", "CORREA BUITRAGO", "NATALIA", "ADMIN", "RECEPCIONISTA", 650000, 20230701, "1",
     "MTP", "P"},
    {"1050112233", "ARIAS MONTOYA", "KAREN JULIETH", "ADMIN", "AUXILIAR ADMINISTRATIVA", 700000,
     20220901, "1", "MTP", "P"},
    {"1052223344", "LONDOÑO CARDONA", "JULIÁN DAVID", "ADMIN", "ANALISTA DE NÓMINA", 2600000,
     20200601, "1"},
    {"1054334455", "BEDOYA ZAPATA", "ÉRIKA", "ADMIN", "ANALISTA FINANCIERA", 2700000, 20210412,
     "1"},
    {"1056445566", "MEDINA ACOSTA", "RICARDO", "ADMIN", "GERENTE DE CUENTA", 18000000, 20170116,
     "1", "MEN", "C", "INT"},
    {"1058556677", "RESTREPO ÁNGEL", "CATALINA", "VENTAS", "ASESORA COMERCIAL", 1750000, 20211108,
     "1"},
    {"1060667788", "PINEDA OROZCO", "MAURICIO", "ADMIN", "ANALISTA DE COMPRAS", 2300000, 20190722,
     "1"},
    {"1062778899", "CÁRDENAS HOYOS", "VALENTINA", "VENTAS", "ASESORA COMERCIAL", 1750000, 20230410,
     "1"},
    {"1064889900", "QUINTERO LÓPEZ", "SEBASTIÁN", "BODEGA", "OPERARIO DE BODEGA", 1300000, 20220221,
     "3"},
    {"1066990011", "MEJÍA ARANGO", "GLORIA INÉS", "ADMIN", "ASISTENTE DE GERENCIA", 2000000,
     20181203, "1"},
    {"1068001122", "ZULUAGA DUQUE", "ESTEBAN", "SOPORTE", "TÉCNICO DE SOPORTE", 2100000, 20220307,
     "1"},
    {"1070112233", "ESCOBAR RUIZ", "MÓNICA", "VENTAS", "ASESORA COMERCIAL", 1750000, 20210920, "1"},
    {"1072223344", "GALLEGO TABARES", "HERNÁN", "BODEGA", "AUXILIAR DE DESPACHOS", 1400000,
     20230109, "3"},
    {"52111222", "TORRES DE ÁVILA", "MARTHA LUCÍA", "ADMIN", "JEFE ADMINISTRATIVA", 5200000,
     20150202, "1"},
    {"52333444", "HINCAPIÉ MARÍN", "ROSA ELENA", "BODEGA", "AUXILIAR DE ASEO", 650000, 20200803,
     "1", "MTP", "P"},
    {"71222333", "OSORIO GÓMEZ", "LUIS ALBERTO", "BODEGA", "JEFE DE BODEGA", 3500000, 20160509,
     "3"},
    {"79888777", "PEÑA VILLAMIZAR", "ÁLVARO", "SOPORTE", "INGENIERO DE SOPORTE", 3900000, 20171002,
     "1"},
    {"80111222", "CAICEDO MOSQUERA", "JHON FREDY", "BODEGA", "CONDUCTOR", 1800000, 20210111, "4"},
    {"80444555", "VELÁSQUEZ ROA", "GERMÁN", "VENTAS", "ASESOR COMERCIAL", 1900000, 20200127, "1"},
    {"94555666", "ARBELÁEZ TRUJILLO", "FERNANDO", "SOPORTE", "TÉCNICO DE SOPORTE", 2100000,
     20220815, "1"},
    {"98765432", "RINCÓN SALGADO", "BEATRIZ", "ADMIN", "AUXILIAR DE ARCHIVO", 1400000, 20200106,
     "1"},
};

// Retirements: from the convenio and the company on 20 January (liquidated for its days), and
// on 15 December (liquidated for its days in December; in January beyond the 10 days of grace
// the convenio gives, "LCV:limiteRetiro": skipped).
constexpr const char* kRetiredJanuary = "1068001122";
constexpr int kRetiredJanuaryOn = 20240120;
constexpr const char* kRetiredDecember = "98765432";
constexpr int kRetiredDecemberOn = 20231215;
// A promotion on 16 January: a second salary-history row of the month.
constexpr const char* kPromoted = "1052223344";
constexpr double kPromotedFrom = 2400000;
// Vacation from 22 January to 5 February, paid in January's payroll.
constexpr const char* kVacationOut = "1058556677";
// Vacations from 26 December to 12 January and from 18 December to 1 January, paid in
// December's payroll.
constexpr const char* kVacationBack = "1060667788";
constexpr const char* kVacationDecember = "71222333";
// Their PILA of January was filed with the salary of 2023.
const char* const kPilaOutdated[] = {"1026778899", "1072223344"};

struct Hours {
    const char* code;
    double horas;
};
// Overtime of each month: the same hours but for a driver's spike in January (6 h to 22 h).
const Hours kOvertime[] = {{"1024556677", 12}, {"1026778899", 18}, {"1030112233", 9},
                           {"1034334455", 22}, {"1036445566", 16}, {"1064889900", 10},
                           {"1072223344", 6},  {"80111222", 20}};
const Hours kOvertimeDecember[] = {{"1024556677", 12}, {"1026778899", 18}, {"1030112233", 9},
                                   {"1034334455", 6},  {"1036445566", 16}, {"1064889900", 10},
                                   {"1072223344", 6},  {"80111222", 20}};
const Hours kNight[] = {{"1024556677", 48}, {"1028990011", 96}, {"1064889900", 40}};

// Hours of support at the client's sites each month, and the hourly rate agreed for each
// technician. The engineer's project at the client ends in December (48 h, then 16 h).
const Hours kSupport[] = {{"1038556677", 36}, {"1040667788", 28}, {"1042778899", 44},
                          {"1044889900", 52}, {"1068001122", 12}, {"79888777", 16},
                          {"94555666", 30}};
const Hours kSupportDecember[] = {{"1038556677", 36}, {"1040667788", 30}, {"1042778899", 40},
                                  {"1044889900", 52}, {"1068001122", 14}, {"79888777", 48},
                                  {"94555666", 30}};
const Hours kSupportRate[] = {{"1038556677", 42000}, {"1040667788", 42000}, {"1042778899", 40000},
                              {"1044889900", 48000}, {"1068001122", 40000}, {"79888777", 65000},
                              {"94555666", 40000}};

// Monthly communications allowance (worker variable 1).
struct Amount {
    const char* code;
    double valor;
};
const Amount kPhone[] = {{"1010123456", 80000},  {"1012345678", 80000}, {"1014567890", 80000},
                         {"1016789012", 120000}, {"1020123456", 80000}, {"1046990011", 120000},
                         {"1070112233", 80000},  {"80444555", 80000}};

// Novelties of the period: commissions reported with the sales they come from, bonuses preset
// by the client (one topped up by a report), discounts, a manual overtime report.
struct Novelty {
    const char* code;
    const char* concepto;
    double valor, horas = 0;
    const char* operacion = "";
    double base = 0, por_base = 0;
};
const Novelty kNovelties[] = {
    {"1010123456", "0030", 820000, 0, "", 41000000, 2},
    {"1012345678", "0030", 640000, 0, "", 32000000, 2},
    {"1014567890", "0030", 1150000, 0, "", 57500000, 2},
    {"1020123456", "0030", 980500, 0, "", 49025000, 2},
    {"1058556677", "0030", 310000, 0, "", 15500000, 2},
    {"1062778899", "0030", 455250, 0, "", 22762500, 2},
    {"1070112233", "0030", 702000, 0, "", 35100000, 2},
    {"80444555", "0030", 590000, 0, "", 29500000, 2},
    {"1016789012", "0040", 1200000, 0, "P"},
    {"1046990011", "0040", 800000, 0, "P"},
    {"1014567890", "0040", 300000, 0, "P"},
    {"1014567890", "0040", 150000},
    {"71222333", "0040", 500000, 0, "P"},
    {"1030112233", "0050", -85000},
    {"1036445566", "0050", -42500},
    {"71222333", "0010", 290000, 14},
};
// December: the Christmas sales (1014567890's best month), the bonus presets without the
// January top-up, the same discount instalments, no manual overtime.
const Novelty kNoveltiesDecember[] = {
    {"1010123456", "0030", 790000, 0, "", 39500000, 2},
    {"1012345678", "0030", 700000, 0, "", 35000000, 2},
    {"1014567890", "0030", 1650000, 0, "", 82500000, 2},
    {"1020123456", "0030", 910000, 0, "", 45500000, 2},
    {"1058556677", "0030", 560000, 0, "", 28000000, 2},
    {"1062778899", "0030", 480000, 0, "", 24000000, 2},
    {"1070112233", "0030", 690000, 0, "", 34500000, 2},
    {"80444555", "0030", 600000, 0, "", 30000000, 2},
    {"1016789012", "0040", 1200000, 0, "P"},
    {"1046990011", "0040", 800000, 0, "P"},
    {"1014567890", "0040", 300000, 0, "P"},
    {"71222333", "0040", 500000, 0, "P"},
    {"1030112233", "0050", -85000},
    {"1036445566", "0050", -42500},
};

// Invoices of third parties, billed to the client as they come (transport) or gathered into
// one row (travel, "Lcv:Agrup_Factor" and "LCV:Sumar").
struct ThirdParty {
    const char* tercero;
    const char* concepto;
    double valor;
    const char* factura;
    const char* ccosto;
    const char* detalle;
};
const ThirdParty kThirdParty[] = {
    {"811222333", "0060", 1850000, "FAC-TV-1187", "CC20", "Transporte de mercancía 1-15 ene"},
    {"811222333", "0060", 2120000, "FAC-TV-1203", "CC20", "Transporte de mercancía 16-31 ene"},
    {"830555666", "0065", 980000, "FAC-VC-0311", "CC10", "Tiquetes Bogotá-Medellín"},
    {"830555666", "0065", 415000, "FAC-VC-0311", "CC10", "Hotel Medellín dos noches"},
};
// December: transport only; the trip is January's.
const ThirdParty kThirdPartyDecember[] = {
    {"811222333", "0060", 1790000, "FAC-TV-1122", "CC20", "Transporte de mercancía 1-15 dic"},
    {"811222333", "0060", 1960000, "FAC-TV-1151", "CC20", "Transporte de mercancía 16-31 dic"},
};

// Accounting vouchers: occupational medical exams paid by the firm. Only the debit lines of
// voucher type "CE", concept "EXMO", of January count.
struct Voucher {
    const char* code;
    const char* ano;
    const char* mes;
    const char* concepto;
    const char* tipo;
    double valor;
};
const Voucher kVouchers[] = {
    {"1018901234", "2024", "01", "EXMO", "DB", 98000},   // on hiring
    {"1068001122", "2024", "01", "EXMO", "DB", 98000},   // on leaving
    {"1034334455", "2024", "01", "EXMO", "DB", 145000},  // drivers' yearly exam
    {"1036445566", "2024", "01", "EXMO", "DB", 145000},
    {"80111222", "2024", "01", "EXMO", "DB", 145000},
    {"1036445566", "2024", "01", "EXMO", "CR", 45000},  // a credit line
    {"1010123456", "2023", "12", "EXMO", "DB", 98000},  // another month
    {"1018901234", "2024", "01", "PAPE", "DB", 35000},  // another concept
};

struct Vacation {
    int32_t cnsvac;
    const char* code;
    int32_t ano;
    int salida, regreso;  // actual leave and return (the first working day after)
    const char* estado;   // "2" enjoyed, "4" cancelled
    double dias;
};
const Vacation kVacations[] = {
    {1, kVacationOut, 2024, 20240122, 20240206, "2", 15},
    {2, kVacationBack, 2023, 20231226, 20240113, "2", 15},
    {3, "1022334455", 2023, 20230710, 20230725, "2", 15},
    {4, "1022334455", 2024, 20240115, 20240201, "4", 15},
    {5, "71222333", 2023, 20231218, 20240102, "2", 15},
};

// Billing concepts of the convenio, in liquidation order.
struct Concept {
    const char* code;
    const char* descripcion;
    const char* politica;
    const char* tipo = "1";  // kind of the payroll concept: "1" adds
};
const Concept kConcepts[] = {
    {"0001", "Salario básico", "LCV01"},
    {"0010", "Horas extra y recargos", "LCV01"},
    {"0200", "Vacaciones disfrutadas", "LCV01"},
    {"0030", "Comisiones por ventas", "LCV05"},
    {"0040", "Bonificación por metas", "LCV05"},
    {"0050", "Descuento dotación", "LCV05", "2"},
    {"0020", "Auxilio de transporte", "LCV03"},
    {"0070", "Horas de soporte en sitio", "LCV06"},
    {"0071", "Auxilio de comunicaciones", "LCV06"},
    {"0501", "Aporte salud empleador", "LCV04"},
    {"0502", "Aporte pensión empleador", "LCV04"},
    {"0503", "Riesgos laborales (ARL)", "LCV04"},
    {"0504", "Caja de compensación", "LCV04"},
    {"0511", "Ajuste salud contra PILA", ""},  // written only as the health adjustment
    {"0600", "Provisión prestaciones", "LCV01"},
    {"0610", "Prima de servicios", "LCV01"},
    {"0080", "Exámenes médicos", "LCV07"},
    {"0085", "Póliza de vida grupo", "LCV02"},
    {"0060", "Transporte contratado", "LCV05"},
    {"0065", "Gastos de viaje reembolsables", "LCV05"},
    {"0095", "Cuota fija de gestión", "LCV08"},
    {"0900", "Administración", "LCV01"},
};

// Payroll concepts that only payroll movements carry.
const Concept kPayrollOnly[] = {
    {"0015", "Recargo nocturno", ""},
    {"0016", "Horas soporte en sitio", ""},
};

struct Parameter {
    const char* concepto;
    const char* nombre;
    const char* valor;
};
const Parameter kParameters[] = {
    // Salary, overtime and vacations: the payroll movements of a grouping, billed as paid.
    {"0001", "LCV:AgrupCptAC", "SAL"},
    {"0010", "LCV:AgrupCptAC", "HEX"},
    {"0200", "LCV:AgrupCptAC", "VAC"},
    {"0200", "LCV:BuscaVac", "S"},
    // Novelties: commissions rounded to hundreds; the discount is billed negative.
    {"0030", "Redondeo", "C"},
    {"0050", "LCV:LiqNeg", "S"},
    // Transport allowance: 162 000.00 for salaries up to two minimum salaries.
    {"0020", "LCV:VALORPAG", "16200000"},
    {"0020", "LCV:TOPE", "260000000"},
    // Support hours at the technician's agreed rate; the communications allowance, one unit.
    {"0070", "LCV:AgrupCptAC", "SOP"},
    {"0070", "LCV:TipVar", "V"},
    {"0070", "LCV:EMVvariable", "TARIFA_HORA_SOPORTE"},
    {"0071", "LCV:AgrupCptAC", "SAL"},
    {"0071", "LCV:N_Var_Trab", "1"},
    {"0071", "LCV:TPBASE", "U"},
    // Health: 8.5 % of the payroll base, at least on the minimum salary, 70 % of an integral
    // salary; the PILA's shortfall billed as 0511.
    {"0501", "LCV:EssSrv", "SA"},
    {"0501", "LCV:FactorSS", "8500"},
    {"0501", "LCV:BuscarAMA", "AGR"},
    {"0501", "LCV:AgrupCptAC", "IBC"},
    {"0501", "LCV:CtrolMin", "VSY"},
    {"0501", "LCV:DiferMin", "S"},
    {"0501", "LCV:Diferencia", "C"},
    {"0501", "LCV:DiasPrd", "P"},
    {"0501", "LCV:FactPrest", "S"},
    {"0501", "LCV:BuscarAjuste", "S"},
    {"0501", "LCV:AgrupCptAJ", "ASA"},
    {"0501", "LCV:CptAjuste", "0511"},
    // Pension: 12 % of the base declared in the PILA, at least on the minimum salary.
    {"0502", "LCV:EssSrv", "PE"},
    {"0502", "LCV:FactorSS", "12000"},
    {"0502", "LCV:CtrolMin", "VSY"},
    {"0502", "LCV:DiferMin", "S"},
    {"0502", "LCV:Diferencia", "C"},
    {"0502", "LCV:DiasPrd", "P"},
    // Occupational risk at the rate of the work centre's class; family fund at the service's.
    {"0503", "LCV:EssSrv", "RP"},
    {"0503", "LCV:BuscarAMA", "AGR"},
    {"0503", "LCV:AgrupCptAC", "IBC"},
    {"0503", "LCV:FactPrest", "S"},
    {"0503", "LCV:SinBasico", "S"},
    {"0504", "LCV:EssSrv", "CC"},
    {"0504", "LCV:BuscarAMA", "AGR"},
    {"0504", "LCV:AgrupCptAC", "IBC"},
    {"0504", "LCV:FactPrest", "S"},
    {"0504", "LCV:SinBasico", "S"},
    // Social benefits: 21.83 % of the billed salary concepts, at least on the minimum salary
    // for the days worked.
    {"0600", "LCV:TPBASE", "C"},
    {"0600", "LCV:AgrupCptAC", "PRE"},
    {"0600", "LCV:OPERACION", "%"},
    {"0600", "LCV:factor", "218300"},
    {"0600", "LCV:CtrolMin", "VSY"},
    {"0600", "LCV:DIFERENCIA", "C"},
    {"0600", "LCV:DiferMin", "S"},
    {"0600", "LCV:DiasPrd", "C"},
    // Service bonus: only in periods whose second conditioner is set (June and December).
    {"0610", "LCV:N_Con_Per", "2"},
    {"0610", "LCV:TPBASE", "C"},
    {"0610", "LCV:AgrupCptAC", "PRE"},
    {"0610", "LCV:OPERACION", "%"},
    {"0610", "LCV:factor", "83300"},
    // Medical exams from the vouchers.
    {"0080", "LCV:Comprobante", "CE"},
    {"0080", "LCV:CPTO", "EXMO"},
    // Group life insurance: the premium of the head count's bracket, shared equally.
    {"0085", "LCV:Tabla", "POLVIDA"},
    {"0085", "LCV:BasLiq", "100"},
    {"0085", "LCV:Vlr_2", "1"},
    // Travel invoices of one reference are summed and billed once, under the client.
    {"0065", "Lcv:Agrup_Factor", "S"},
    {"0065", "LCV:Sumar", "S"},
    // Administration: 10 % of everything billed for the employee (the fee concept).
    {"0900", "LCV:TPBASE", "C"},
    {"0900", "LCV:AgrupCptAC", "ADM"},
    {"0900", "LCV:OPERACION", "%"},
    {"0900", "LCV:factor", "100000"},
};

// Groupings: payroll concepts (bases of payroll movements) and billed concepts (bases of
// earlier billing).
struct Grouping {
    const char* agrupacion;
    const char* conceptos;  // four characters each, blank separated
};
const Grouping kGroupings[] = {
    {"SAL", "0001"},
    {"HEX", "0010 0015"},
    {"VAC", "0200"},
    {"SOP", "0016"},
    {"IBC", "0001 0010 0015 0200"},
    {"ASA", "0501"},
    {"PRE", "0001 0010 0030 0200"},
    {"ADM", "0001 0010 0200 0030 0040 0050 0020 0070 0071 0501 0502 0503 0504 0511 0600 0610 0080"},
};

const Person* person(std::string_view code) {
    for (const auto& p : kPeople)
        if (code == p.code) return &p;
    return nullptr;
}

bool is(const Person& p, const char* code) {
    return std::string_view(p.code) == code;
}

bool pila_outdated(const Person& p) {
    for (const char* c : kPilaOutdated)
        if (is(p, c)) return true;
    return false;
}

double salary_2023(const Person& p) {
    return round_to(p.salario / 1.12, 1000);
}

double hours_a_day(const Person& p) {
    return std::string_view(p.tipo) == "MTP" ? 4 : 8;
}

// A liquidated month of the demo and what its payroll holds.
struct Month {
    const char* ano;
    const char* mes;
    int f_ini, f_fin;  // yyyymmdd
    bool january;      // else December 2023
    double minimo;     // legal minimum monthly salary of its year
    std::span<const Hours> overtime, support;
    std::span<const Novelty> novelties;
    std::span<const ThirdParty> third_party;
};
const Month kDecember{"2023",
                      "12",
                      20231201,
                      20231231,
                      false,
                      1160000,
                      kOvertimeDecember,
                      kSupportDecember,
                      kNoveltiesDecember,
                      kThirdPartyDecember};
const Month kJanuary{"2024",  "01",      20240101, 20240131,   true,
                     kMinimo, kOvertime, kSupport, kNovelties, kThirdParty};
const Month* const kMonths[] = {&kDecember, &kJanuary};

// The value of a code in a list of hours (or rates); 0 when it is not there.
double hours_of(std::span<const Hours> list, const Person& p) {
    for (const auto& h : list)
        if (is(p, h.code)) return h.horas;
    return 0;
}

// The monthly salary in force in the month (the promotion of January apart).
double salary_of(const Person& p, const Month& m) {
    return m.january ? p.salario : salary_2023(p);
}

double hourly(const Person& p, const Month& m) {
    return salary_of(p, m) / (30 * hours_a_day(p));
}

// Whether the month's payroll pays the employee: hired by then, not retired before it.
bool paid_in(const Person& p, const Month& m) {
    if (p.ingreso > m.f_fin) return false;
    return !(is(p, kRetiredDecember) && m.january);
}

// Days of the month's payroll the employee's salary covers (30-day months); vacations paid in
// advance take the half month they cover.
double salary_days(const Person& p, const Month& m) {
    if (!m.january) {
        if (is(p, kRetiredDecember)) return kRetiredDecemberOn % 100;
        if (is(p, kVacationBack) || is(p, kVacationDecember)) return 15;
        return 30;
    }
    if (p.ingreso >= 20240101) return 30 - (p.ingreso % 100) + 1;
    if (is(p, kRetiredJanuary)) return kRetiredJanuaryOn % 100;
    if (is(p, kVacationOut)) return 21;
    if (is(p, kVacationBack)) return 18;
    return 30;
}

// The month's salary: the promoted employee earns the old salary for half of January.
double salary_paid(const Person& p, const Month& m) {
    if (m.january && is(p, kPromoted)) return kPromotedFrom / 2 + p.salario / 2;
    return salary_of(p, m) * salary_days(p, m) / 30;
}

// The vacation the month's payroll pays in advance (15 days, 120 hours): 0 for the others.
double vacation_paid(const Person& p, const Month& m) {
    const bool pays =
        m.january ? is(p, kVacationOut) : is(p, kVacationBack) || is(p, kVacationDecember);
    return pays ? salary_of(p, m) / 2 : 0;
}

void convenio() {
    CNV.clear();
    CNV.CONVENIO = kConvenio;
    CNV.DESCRIPCION = "Comercial Andina S.A.S. - personal en misión";
    CNV.NIT = "800999111";
    CNV.NITCLIENTE = "900123456-7";
    CNV.FECHA_INI = ymd(20231201);  // a year of 360 commercial days
    CNV.FECHA_FIN = ymd(20241130);
    CNV.TOPEFACT = 42000000;  // the yearly fixed management fee: 3 500 000 a month
    put(CNV);

    for (const Month* m : kMonths) {
        CPV.clear();
        CPV.CONVENIO = kConvenio;
        CPV.ANO = m->ano;
        CPV.MES = m->mes;
        CPV.PERIODO = "01";
        CPV.F_INI = ymd(m->f_ini);
        CPV.F_FIN = ymd(m->f_fin);
        CPV.CONDPER1 = "S";  // every month
        // The service bonus is billed in June and December only.
        if (!m->january) CPV.CONDPER2 = "S";
        put(CPV);
    }

    VSY.clear();
    VSY.SAL_MIN_LEGA = kMinimo;
    VSY.PORC_SAL_INT = 30;
    VSY.REL_SALIN = "INT";
    put(VSY);
    for (auto [ano, valor] : {std::pair{"2023", 1160000.0}, std::pair{"2024", kMinimo}}) {
        ESSO.clear();
        ESSO.ANO = ano;
        ESSO.CLAVE = "SALARIOS";
        ESSO.VALOR = valor;
        put(ESSO);
    }
    for (auto [nombre, valor] : {std::pair{"LCV:LiqAdm", "S"}, std::pair{"LCV:CPTADM", "0900"},
                                 std::pair{"LCV:limiteRetiro", "10"}}) {
        VSV.clear();
        VSV.NOMBRE = nombre;
        VSV.VALOR = valor;
        put(VSV);
    }

    // Payroll types (full and half time) and their calendar of December to February.
    struct Tipo {
        const char* tipo;
        double hrs_dia;
    };
    for (auto t : {Tipo{"MEN", 8}, Tipo{"MTP", 4}}) {
        TNM.clear();
        TNM.TIPO_NOM = t.tipo;
        TNM.DIAS_P = 30;
        TNM.HRS_DIA = t.hrs_dia;
        TNM.HRS_MES = 30 * t.hrs_dia;
        put(TNM);
        struct Month {
            const char *ano, *mes;
            int f_ini, f_fin;
        };
        for (auto m :
             {Month{"2023", "12", 20231201, 20231231}, Month{"2024", "01", 20240101, 20240131},
              Month{"2024", "02", 20240201, 20240229}}) {
            CPR.clear();
            CPR.TIPO_NOM = t.tipo;
            CPR.CLASE_NOM = "NOR";
            CPR.ANO = m.ano;
            CPR.MES = m.mes;
            CPR.PERIODO = "01";
            CPR.F_INI = ymd(m.f_ini);
            CPR.F_FIN = ymd(m.f_fin);
            put(CPR);
        }
    }

    auto payroll_concept = [](const Concept& c) {
        CPT.clear();
        CPT.CONCEPTO = c.code;
        CPT.DESCRIPCION = c.descripcion;
        CPT.TIPO = c.tipo;
        put(CPT);
    };
    int32_t orden = 0;
    for (const auto& c : kConcepts) {
        payroll_concept(c);
        CPTV.clear();
        CPTV.CONCEPTO = c.code;  // the billing concept bills the payroll concept of its code
        CPTV.CONVENIO = kConvenio;
        CPTV.CPTCNV = c.code;
        CPTV.DESCRIPCION = c.descripcion;
        CPTV.ORDEN = orden += 10;
        CPTV.POL_FCT = c.politica;
        put(CPTV);
    }
    for (const auto& c : kPayrollOnly) payroll_concept(c);
    for (const auto& p : kParameters) {
        VARCPTV.clear();
        VARCPTV.CONVENIO = kConvenio;
        VARCPTV.CPTCNV = p.concepto;
        VARCPTV.NOMBRE = p.nombre;
        VARCPTV.VALOR = p.valor;
        put(VARCPTV);
    }
    for (const auto& g : kGroupings) {
        std::string_view list = g.conceptos;
        for (std::size_t i = 0; i < list.size(); i += 5) {
            CAD.clear();
            CAD.AGRUPACION = g.agrupacion;
            CAD.CONCEPTO = list.substr(i, 4);
            CAD.SIGNO = "+";
            CAD.PORCENTAJE = 100;
            put(CAD);
        }
    }
}

void social_security() {
    struct Servicio {
        const char* code;
        double aporte;  // per mille
        uint8_t ind_ct;
    };
    for (auto s : {Servicio{"SA", 85, 0}, Servicio{"PE", 120, 0}, Servicio{"RP", 0, 1},
                   Servicio{"CC", 40, 0}}) {
        SER.clear();
        SER.SERVICIO = s.code;
        SER.APORTE = s.aporte;
        SER.IND_CT = s.ind_ct;
        put(SER);
    }
    struct Clase {
        const char* code;
        double aporte;
    };
    for (auto c : {Clase{"1", 5.22}, Clase{"2", 10.44}, Clase{"3", 24.36}, Clase{"4", 43.5},
                   Clase{"5", 69.6}}) {
        CTR.clear();
        CTR.CODIGO_CT = c.code;
        CTR.APORTE = c.aporte;
        put(CTR);
    }

    int n = 0;
    for (const auto& p : kPeople) {
        ++n;
        const char* eps = n % 3 == 0 ? "EPS002" : n % 3 == 1 ? "EPS037" : "EPS010";
        const char* afp = n % 2 ? "AFP230" : "AFP231";
        struct Entidad {
            const char *servicio, *entidad, *clase;
        };
        for (auto e : {Entidad{"SA", eps, ""}, Entidad{"PE", afp, ""},
                       Entidad{"RP", "ARL014", p.riesgo}, Entidad{"CC", "CCF022", ""}}) {
            ESE.clear();
            ESE.DOCTO_IDENT = p.code;
            ESE.EMP_SS = e.entidad;
            ESE.SUCURSAL = "BOG";
            ESE.SERVICIO = e.servicio;
            ESE.CODIGO_CT = e.clase;
            put(ESE);
        }

        // The PILA of each month paid: health and pension, the employer's share rounded up to
        // the hundred as the PILA does, on a base of at least the minimum salary for the days.
        for (const Month* m : kMonths) {
            if (!paid_in(p, *m)) continue;
            const bool part = m->january ? p.ingreso >= 20240101 || is(p, kRetiredJanuary)
                                         : is(p, kRetiredDecember);
            const double dias = part ? salary_days(p, *m) : 30;
            double ibc = salary_paid(p, *m) + vacation_paid(p, *m);
            ibc += hours_of(m->overtime, p) * hourly(p, *m) * 1.25;
            ibc += hours_of(kNight, p) * hourly(p, *m) * 0.35;
            if (std::string_view(p.relacion) == "INT") ibc *= 0.7;
            if (m->january && pila_outdated(p)) ibc = salary_2023(p);
            ibc = std::max(std::round(ibc), std::round(m->minimo * dias / 30));
            for (auto e : {Entidad{"SA", eps, ""}, Entidad{"PE", afp, ""}}) {
                double tasa = std::string_view(e.servicio) == "SA" ? 0.085 : 0.12;
                AMA.clear();
                AMA.DOCTO_IDENT = p.code;
                AMA.EMP_SS = e.entidad;
                AMA.SUCURSAL = "BOG";
                AMA.SERVICIO = e.servicio;
                AMA.ANO = m->ano;
                AMA.MES = m->mes;
                AMA.IBC = ibc;
                AMA.DIAS_COT = dias;
                // Whole pesos, to the hundred above, from the rate's exact product: in floating
                // point an exact 110 500 (8.5 % of 1 300 000) comes out a hair above and goes to
                // 110 600.
                AMA.APORTE = std::ceil(round_decimal(ibc * tasa / 100, -6)) * 100;
                put(AMA);
            }
        }
    }
}

void payroll_movement(const Person& p, const Month& m, const char* concepto, double horas,
                      double valor) {
    MLQ.clear();
    MLQ.EMPLEADO = p.code;
    MLQ.ANO = m.ano;
    MLQ.MES = m.mes;
    MLQ.PERIODO = "01";
    MLQ.CONCEPTO = concepto;
    MLQ.CANTIDAD = horas / hours_a_day(p);
    MLQ.HORAS = horas;
    MLQ.VALOR = std::round(valor);
    MLQ.AREA = p.area;
    MLQ.OFICIO = p.oficio;
    MLQ.TIPO_NOM = p.tipo;
    MLQ.CLASE_NOM = "NOR";
    put(MLQ);
}

void employees() {
    for (const auto& p : kPeople) {
        const bool retired_jan = is(p, kRetiredJanuary), retired_dec = is(p, kRetiredDecember);
        const int retiro = retired_jan ? kRetiredJanuaryOn : retired_dec ? kRetiredDecemberOn : 0;
        const char* ccosto = std::string_view(p.area) == "VENTAS"    ? "CC10"
                             : std::string_view(p.area) == "BODEGA"  ? "CC20"
                             : std::string_view(p.area) == "SOPORTE" ? "CC30"
                                                                     : "CC40";
        EMP.clear();
        EMP.EMPLEADO = p.code;
        EMP.APELLIDO = p.apellido;
        EMP.NOMBRE = p.nombre;
        EMP.ESTADO = retiro ? "R" : "";
        EMP.F_RETIRO = retiro ? ymd(retiro) : 0;
        EMP.DOCTO_IDENT = p.code;
        EMP.JORNADA = p.jornada;
        put(EMP);

        EMPV.clear();
        EMPV.CONVENIO = kConvenio;
        EMPV.EMPLEADO = p.code;
        EMPV.ESTADO = retiro ? "R" : "";
        EMPV.TIPO_NOM = p.tipo;
        EMPV.CLASE_NOM = "NOR";
        EMPV.AREA = p.area;
        EMPV.OFICIO = p.oficio;
        EMPV.TURNO = "DIU";
        EMPV.REL_LABORAL = p.relacion;
        EMPV.DPTO = "11";
        EMPV.CCOSTO = ccosto;
        EMPV.TP_CONTR = "OBR";
        EMPV.UBICACION = "BOG";
        EMPV.SUC_CIA = "BOG";
        EMPV.CLASE_EMP = "MIS";
        EMPV.F_ANTIGUEDAD = ymd(p.ingreso);
        EMPV.F_RETIRO = retiro ? ymd(retiro) : 0;
        EMPV.SALARIO = p.salario;
        EMPV.F_ULT_SALAR = ymd(is(p, kPromoted) ? 20240116 : std::max(p.ingreso, 20240101));
        EMPV.JORNADA = p.jornada;
        put(EMPV);

        // Salary history: the salary of 2023 (or of the hire date) and the raise of 2024.
        auto salary = [&](int from, double s) {
            HSL.clear();
            HSL.EMPLEADO = p.code;
            HSL.FECHA = ymd(from);
            HSL.SALARIO = s;
            put(HSL);
        };
        if (p.ingreso < 20240101) salary(std::max(p.ingreso, 20230101), salary_2023(p));
        if (retired_dec) continue;  // left before the raise
        if (is(p, kPromoted)) {
            salary(20240101, kPromotedFrom);
            salary(20240116, p.salario);
        } else {
            salary(std::max(p.ingreso, 20240101), p.salario);
        }
    }
}

// The payroll of each month: salary for the days worked, vacations paid in advance, overtime,
// night surcharge and the hours of support (valued by the billing, not the payroll).
void payroll() {
    for (const Month* m : kMonths)
        for (const auto& p : kPeople) {
            if (!paid_in(p, *m)) continue;
            payroll_movement(p, *m, "0001", salary_days(p, *m) * hours_a_day(p),
                             salary_paid(p, *m));
            if (double v = vacation_paid(p, *m)) payroll_movement(p, *m, "0200", 15 * 8, v);
            if (double h = hours_of(m->overtime, p))
                payroll_movement(p, *m, "0010", h, h * hourly(p, *m) * 1.25);
            if (double h = hours_of(kNight, p))
                payroll_movement(p, *m, "0015", h, h * hourly(p, *m) * 0.35);
            if (double h = hours_of(m->support, p)) payroll_movement(p, *m, "0016", h, 0);
        }
}

void worker_variables() {
    for (const auto& p : kPeople) {
        if (double tarifa = hours_of(kSupportRate, p)) {
            VEM.clear();
            VEM.EMPLEADO = p.code;
            VEM.VARIABLE = "TARIFA_HORA_SOPORTE";
            VEM.VALOR = std::to_string(static_cast<long>(tarifa));
            put(VEM);
        }
        for (const auto& a : kPhone)
            if (is(p, a.code)) {
                VTR.clear();
                VTR.EMPLEADO = p.code;
                VTR.NUMERO = 1;
                VTR.VALOR = a.valor;
                put(VTR);
            }
    }
}

// The month's novelties, one after another in the NVNV buffer, each handed to `row`.
void novelty_rows(const Month& month, const std::function<void()>& row) {
    const Month* m = &month;
    int n = 0;
    auto key = [&] { return fmt::format("NV-{}-{}-{:03}", m->ano, m->mes, ++n); };
    auto period = [&] {
        NVNV.CONVENIO = kConvenio;
        NVNV.ANO = m->ano;
        NVNV.MES = m->mes;
        NVNV.PERIODO = "01";
        NVNV.F_P_LIQ = ymd(m->f_fin);
        NVNV.F_NOVEDAD = ymd(m->f_fin);
    };
    for (const auto& v : m->novelties) {
        const Person* p = person(v.code);
        NVNV.clear();
        NVNV.NVNVCNS = key();
        period();
        NVNV.EMPLEADO = v.code;
        NVNV.CONCEPTO = v.concepto;
        NVNV.HORAS = v.horas;
        NVNV.VALOR = v.valor;
        NVNV.OPERACION = v.operacion;
        NVNV.BASE = v.base;
        NVNV.POR_BASE = v.por_base;
        NVNV.AREA = p ? p->area : "";
        row();
    }
    for (const auto& t : m->third_party) {
        NVNV.clear();
        NVNV.NVNVCNS = key();
        period();
        NVNV.EMPLEADO = t.tercero;  // a third party novelty is charged to the third party
        NVNV.CONCEPTO = t.concepto;
        NVNV.VALOR = t.valor;
        NVNV.CCOSTO = t.ccosto;
        NVNV.TP_TERCERO = "T";
        NVNV.IDTERCERO = t.tercero;
        NVNV.MCPCNS = t.factura;
        NVNV.DOCUMENTO = t.factura;
        NVNV.DETALLE = t.detalle;
        NVNV.FECHACTABLE = ymd(m->f_fin);
        row();
    }
}

void novelties(bool january) {
    for (const Month* m : kMonths)
        if (january || !m->january) novelty_rows(*m, [] { put(NVNV); });
    struct Tercero {
        const char *id, *nombre;
    };
    for (auto t : {Tercero{"811222333", "Transportes del Valle S.A.S."},
                   Tercero{"830555666", "Agencia de Viajes Cóndor Ltda."},
                   Tercero{"900123456", "Comercial Andina S.A.S."}}) {
        PRO.clear();
        PRO.IDTERCERO = t.id;
        PRO.NOMBRE = t.nombre;
        put(PRO);
    }
}

void vacations_vouchers_and_tax_table() {
    for (const auto& v : kVacations) {
        const Person* p = person(v.code);
        VAC.clear();
        VAC.CNSVAC = v.cnsvac;
        VAC.EMPLEADO = v.code;
        VAC.ANO = v.ano;
        VAC.CNS = 1;
        VAC.F_SAL_P = ymd(v.salida);
        VAC.F_REG_P = ymd(v.regreso);
        VAC.F_SAL_R = ymd(v.salida);
        VAC.F_REG_R = ymd(v.regreso);
        VAC.IND_VAC = "S";
        VAC.DIAS_VAC = v.dias;
        VAC.DIAS_T = v.dias;
        VAC.ESTADO = v.estado;
        VAC.APELLIDO = p ? p->apellido : "";
        VAC.TIPO_NOM = p ? p->tipo : "";
        VAC.CLASE_NOM = "NOR";
        VAC.CONVENIO = kConvenio;
        put(VAC);
    }
    for (const auto& v : kVouchers) {
        MCN.clear();
        MCN.ANO = v.ano;
        MCN.MES = v.mes;
        MCN.TIPO_PPR = "C";
        MCN.COMPROBANTE = "CE";
        MCN.CONCEPTO = v.concepto;
        MCN.TIPO = v.tipo;
        MCN.EMPLEADO = v.code;
        MCN.VALOR = v.valor;
        MCN.BASE = v.valor;
        put(MCN);
    }
    struct Tramo {
        double desde, hasta, prima;
    };
    for (auto t : {Tramo{1, 20, 1450000}, Tramo{21, 50, 2850000}, Tramo{51, 200, 6200000}}) {
        TIM.clear();
        TIM.TABLA = "POLVIDA";
        TIM.DESDE = t.desde;
        TIM.HASTA = t.hasta;
        TIM.VALOR = t.prima;
        put(TIM);
    }
}

}  // namespace

std::vector<PeriodRef> demo_periods() {
    std::vector<PeriodRef> r;
    for (const Month* m : kMonths) r.push_back({kConvenio, m->ano, m->mes, "01"});
    return r;
}

PeriodRef demo_period() {
    return demo_periods().back();
}

std::function<bool(void*)> january_novelties() {
    auto rows = std::make_shared<std::vector<NVNV_t>>();
    novelty_rows(kJanuary, [&] { rows->push_back(NVNV); });
    auto next = std::make_shared<std::size_t>(0);
    return [rows, next](void* buffer) {
        if (*next >= rows->size()) return false;
        *static_cast<NVNV_t*>(buffer) = (*rows)[(*next)++];
        return true;
    };
}

DemoSize seed_demo(bool january_novelties) {
    convenio();
    employees();
    payroll();
    worker_variables();
    social_security();
    novelties(january_novelties);
    vacations_vouchers_and_tax_table();
    return {std::size(kPeople), std::size(kConcepts)};
}

}  // namespace liqcnv::cli

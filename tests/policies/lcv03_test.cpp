// LCV03 payment value: the eligibility checks, the fixed payment and the computed payment, each
// read back from the MLC row the policy writes (value, hours, base) or from its absence.
#include <gtest/gtest.h>

#include <filesystem>

#include "policy_fixture.hpp"

using namespace liqcnv;
namespace seed = liqcnv::test::seed;

namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

class Lcv03 : public test::PolicyTest {
  protected:
    void SetUp() override {
        PolicyTest::SetUp();
        if (IsSkipped()) return;
        GLO.TAB_C.cur.POLITICA = "LCV03";
        GLO.DRIVERPEGAR = "||";
        // A monthly salary that the arithmetic keeps exact: 2 400 000 over 30 days of 8 hours,
        // 240 hours a month, workday factor 1 (no JOR row): SalMES$ 2 400 000, 10 000 an hour.
        TNM.DIAS_P = 30;
        HSL.SALARIO = 2400000;
        EMP.DOCTO_IDENT = "77";
        param("LCV:VALORPAG", "1234500");  // 12 345
    }

    // The MLC rows of the concept (not the earlier movements a test put there).
    std::vector<MLC_t> written() {
        std::vector<MLC_t> r;
        for (const MLC_t& m : rows())
            if (m.CPTCNV == "FIJO") r.push_back(m);
        return r;
    }
    // The one row of the concept; fails when there is not exactly one.
    MLC_t row() {
        auto r = written();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? MLC_t{} : r[0];
    }
    // The one row of the concept carries this value, these hours and this base.
    void expect_row(double valor, double horas, double base) {
        MLC_t r = row();
        EXPECT_DOUBLE_EQ(r.VALOR, valor);
        EXPECT_EQ(r.HORAS, horas);
        EXPECT_DOUBLE_EQ(r.BASELIQ, base);
    }
    // The concept's rows written: 0 or 1.
    std::size_t paid() { return written().size(); }
    // Runs LCV03 afresh: no row, no trace, the period list to rebuild.
    void again() {
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC WHERE MLC.CPTCNV = 'FIJO'")), 0);
        trace::close();
        std::filesystem::remove(trace_path());
        GLO.BOTON[202] = ' ';
        MODULE.BASELIQ = 0;  // as the concept loop sets it before each policy
        LCV03();
    }
    // A convenio movement already written for the employee (an earlier concept or period).
    void earlier(const char* ano, const char* mes, const char* concepto, double valor,
                 double horas) {
        seed::mlc("M" + std::to_string(++mlc_n_), "C1", "E1", ano, mes, "01", concepto, valor,
                  horas);
    }
    void ama(const char* ano, const char* mes, double ibc, double dias) {
        AMA.clear();
        AMA.DOCTO_IDENT = "77";
        AMA.EMP_SS = "EPS1";
        AMA.SUCURSAL = "S1";
        AMA.SERVICIO = "SA";
        AMA.ANO = ano;
        AMA.MES = mes;
        AMA.IBC = ibc;
        AMA.DIAS_COT = dias;
        seed::add(AMA);
    }
    // Payroll movements of the run's span: `horas` of concept H001 (grouping "GH") or another.
    void payroll_hours(double horas, const char* concepto = "H001") {
        seed::empv("C1", "E1", "QUI", "", 3000000);
        seed::fill_empv("C1", "E1", "QUI", "", 3000000);
        EMPV.JORNADA = "J8";
        seed::cpr("QUI", "", "2024", "03", "01", GLO.F_INICIAL, GLO.F_FINAL);
        seed::mlq("E1", "2024", "03", "01", concepto, horas, 0);
        seed::cad("GH", "H001", "+", 100);
    }
    void workday_factor(double f) {
        JOR.clear();
        JOR.JORNADA = "J8";
        JOR.FACTOR = f;
        seed::add(JOR);
    }

    // A parameter of the current concept, replacing the value it had.
    void param(const char* name, const char* value) {
        Sql del;
        del << "DELETE FROM VARCPTV WHERE VARCPTV.CPTCNV = " << lit("FIJO")
            << " AND VARCPTV.NOMBRE = " << lit(name);
        ASSERT_EQ(db::run(VARCPTV, del), 0) << db::error_text();
        PolicyTest::param(name, value);
    }

  private:
    int mlc_n_ = 0;
};

// ---- Eligibility and caps ----

TEST_P(Lcv03, FixedPaymentAddsToThePresetAndKeepsItsHours) {
    preset(100, 8);
    LCV03();
    expect_row(12445, 8, 12345);

    // A reporting novelty replaces the calculation: only the novelties are billed.
    report(50, 4);
    again();
    expect_row(150, 12, 0);
}

TEST_P(Lcv03, SalaryCapPaysUpToTheCap) {
    TNM.DIAS_P = 2;  // SalMES$ = salary / 8 * 8 = the salary itself
    TNM.HRS_DIA = 4;
    TNM.HRS_MES = 8;
    param("LCV:TOPE", "500");
    struct Case {
        double salario;
        const char* tipo;
        bool paid;
    } cases[] = {{5, "", true}, {5.01, "", false}, {5.01, "x", false}, {5.01, "H", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.salario) + " " + c.tipo);
        HSL.SALARIO = c.salario;
        param("LCV:TipoTope", c.tipo);
        again();
        EXPECT_EQ(paid(), c.paid ? 1u : 0u);
        if (c.paid) {
            EXPECT_EQ(row().VALOR, 12345);
        }
    }
}

// "H" compares the payroll hours with the threshold scaled by the workday factor and ignores
// the salary cap; "A" applies both; without an hours grouping the hours are 0.
TEST_P(Lcv03, HoursThresholdScaledByTheWorkdayFactor) {
    workday_factor(0.5);
    payroll_hours(50);
    param("LCV:TOPE", "100");  // far below SalMES$ 1 200 000
    param("LCV:Debug", "1");
    struct Case {
        const char* tipo;
        const char* grupo;
        const char* fuente;
        const char* topehrs;
        bool paid;
    } cases[] = {{"H", "GH", "", "9600", true},   {"h", "GH", "s", "9600", true},
                 {"H", "GH", "", "10100", false},  // 50.5 hours needed
                 {"H", "GH", "N", "9600", false},  // another source: 0 hours
                 {"A", "GH", "", "9600", false},   // the salary cap too
                 {"A", "", "", "9600", false},     // no grouping: 0 hours
                 {"H", "", "", "0", true}};        // no threshold
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + "/" + c.grupo + "/" + c.fuente);
        param("LCV:TipoTope", c.tipo);
        param("LCV:AgrupCptHrs", c.grupo);
        param("LCV:TPBASEHrs", c.fuente);
        param("LCV:TOPEHrs", c.topehrs);
        again();
        EXPECT_EQ(paid(), c.paid ? 1u : 0u);
    }
    param("LCV:TipoTope", "H");
    param("LCV:AgrupCptHrs", "GH");
    param("LCV:TPBASEHrs", "s");
    param("LCV:TOPEHrs", "9600");  // 96 hours, 48 at factor 0.5
    again();
    EXPECT_TRUE(traced(" LCV:AgrupCptHrs  GH LCV:TPBASEHrs S F_INI$ 01.03.2024 F_FIN$ 31.03.2024"));
    EXPECT_TRUE(
        traced(" w_HRSTOPE$ 50 Para LCV:AgrupCptHrs GH F_INI$ 01.03.2024 F_FIN$ 31.03.2024"));
}

TEST_P(Lcv03, HireAndRetirementDates) {
    struct Case {
        const char* estado;
        Date retiro, antiguedad;
        bool paid;
    } cases[] = {
        {"R", d(2024, 2, 29), 0, false},             // retired before the run's start
        {"R", d(2024, 3, 1), 0, true},               // retired on its first day
        {"R", 0, 0, true},                           // inactive without a retirement date
        {"R", d(2024, 3, 10), d(2024, 4, 5), true},  // an inactive one's hire is not checked
        {"", 0, d(2024, 4, 1), false},               // active, hired after the run's end
        {"", 0, d(2024, 3, 31), true},               // hired on its last day
        {"", d(2024, 1, 31), 0, true},               // an active one's retirement is not checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.estado) + " " + date_dmy(c.retiro) + " " +
                     date_dmy(c.antiguedad));
        EMPV.ESTADO = c.estado;
        EMPV.F_RETIRO = c.retiro;
        EMPV.F_ANTIGUEDAD = c.antiguedad;
        again();
        EXPECT_EQ(paid(), c.paid ? 1u : 0u);
    }
}

// The salary source: the history, the employee record, or the employee record as a daily wage
// made monthly ("M"); seen through the cap at the salary each gives.
TEST_P(Lcv03, SalarySources) {
    EMPV.SALARIO = 100000;  // "M": 100 000 / 8 * 240 = 3 000 000
    struct Case {
        const char* fuente;
        double tope;  // in hundredths
        bool paid;
    } cases[] = {{"", 240000000, true}, {"", 239999900, false}, {"E", 10000000, true},
                 {"e", 9999900, false}, {"M", 300000000, true}, {"m", 299999900, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fuente) + " " + std::to_string(c.tope));
        param("LCV:TpHslSalario", c.fuente);
        param("LCV:TOPE", std::to_string(static_cast<long long>(c.tope)).c_str());
        again();
        EXPECT_EQ(paid(), c.paid ? 1u : 0u);
    }
}

TEST_P(Lcv03, NpagStopsOnlyTheUpperCaseS) {
    param("LCV:Debug", "1");
    param("LCV:Npag", "S");
    LCV03();
    EXPECT_EQ(policy_lines(), (std::vector<std::string>{
                                  " Inicia Convenio Concepto C1 FIJO EMPLEADO E1 tbc:SCtrolFAnt N",
                                  " Concepto no Liquidado  por S"}));
    EXPECT_EQ(paid(), 0u);
    param("LCV:Npag", "s");
    again();
    EXPECT_EQ(paid(), 1u);
}

// A payroll type without days or hours divides by zero: the monthly salary is 0, and a
// hours-priced form pays 0, so no row (and never an infinity) is written.
TEST_P(Lcv03, PayrollTypeWithoutHoursGivesZero) {
    TNM.HRS_DIA = 0;
    TNM.HRS_MES = 0;
    param("LCV:TOPE", "100");  // SalMES$ 0 is under any cap
    param("LCV:TpHslSalario", "M");
    LCV03();
    EXPECT_EQ(row().VALOR, 12345);

    earlier("2024", "03", "P900", 0, 40);
    seed::cad("GC", "P900", "+", 100);
    param("LCV:TipoPL", "A");
    param("LCV:AgrupCptAC", "GC");
    param("LCV:TPBASE", "C");
    for (const char* forma : {"B", "P", "", "A"}) {
        SCOPED_TRACE(forma);
        param("LCV:FormaPago", forma);
        again();
        EXPECT_EQ(paid(), 0u);
    }
}

// Every line of a paid fixed payment, as the operator reads them.
TEST_P(Lcv03, TraceOfAFixedPayment) {
    param("LCV:Debug", "1");
    param("LCV:SCtrolFAnt", "s");
    param("LCV:TOPE", "300000000");
    param("LCV:TipoMes", "a");
    param("LCV:EssSrv", "SA");
    param("LCV:TOPEHrs", "150");
    param("LCV:TipoTope", "x");
    EMPV.ESTADO = "R";
    EMPV.F_RETIRO = d(2024, 3, 20);
    GLO.TAB_C.cur.FACTOR = 2;
    LCV03();
    EXPECT_EQ(policy_lines(),
              (std::vector<std::string>{
                  " Inicia Convenio Concepto C1 FIJO EMPLEADO E1 tbc:SCtrolFAnt s",
                  " EMPV:ESTADO R FIJO EMPV:F_RETIRO 20.03.2024 GLO:F_iNICIAL 01.03.2024 "
                  "EMPV:F_ANTIGUEDAD 00.00.0000 GLO:F_FINAL 31.03.2024 EMPLEADO E1",
                  "E1 EMPV E1 TIPO_NOM QUI EMPV:F_Ult_Salar 15.01.2024 CONCEPTO FIJO LCV:TipoMes A "
                  "LCV:EssSrv SA LCV:TipoTope X LCV:TOPE 3000000 LCV:TOPEHrs 1.5 "
                  "LCV:TpHslSalario  EMPV:Salario 3000000",
                  " EMPV Empleado E1 SalMES$ 2400000 Tbc:TOPE 3000000 LCV:TipoTope X",
                  " EMPV Empleado E1 SalMES$ 2400000 Tbc:TOPE 3000000 Lcv:TipoPl  "
                  "LCV:TpHslSalario  HslsSalalrio$ 2400000 w_HRSTOPE$ 0",
                  " SalMES$ 2400000 w_HRSLiq$ 0 F_INI$ 0 F_FIN$ 0 LCV:VALORPAG  12345 "
                  "w_Vlr_Liq$ 12345 EMPLEADO E1 glo:w_Vlr_Liq 12345 Tbc:TPBASE  Tbc:TipoPl  "
                  "LCV:FACTOR 2"}));
    expect_row(12345, 0, 12345);
}

// ---- Computed payment ----

class Lcv03Pago : public Lcv03 {
  protected:
    void SetUp() override {
        Lcv03::SetUp();
        if (IsSkipped()) return;
        param("LCV:TipoPL", "a");
        param("LCV:AgrupCptAC", "GC");
        seed::cad("GC", "P900", "+", 100);
        seed::cad("GC", "P901", "-", 100);
    }
};

TEST_P(Lcv03Pago, BlankGroupingPaysNothing) {
    param("LCV:AgrupCptAC", "");
    param("LCV:FormaPago", "I");
    preset(100, 8);
    LCV03();
    expect_row(100, 8, 0);
}

// Base "V" sums the grouping's movements since the convenio's start, earlier periods included;
// "I" pays the fixed value while they total 0 or less, "R" while they are above 0.
TEST_P(Lcv03Pago, ValueSinceTheConveniosStartDecidesTheFixedValue) {
    seed::cpv("C1", "2023", "12", "01", d(2023, 12, 1), d(2023, 12, 31));
    seed::cpv("C1", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    seed::cpv("C1", "2024", "02", "01", d(2024, 2, 1), d(2024, 2, 29));
    CNV.FECHA_INI = d(2024, 1, 1);
    param("LCV:TPBASE", "V");
    param("LCV:Debug", "1");
    struct Case {
        const char* forma;
        std::vector<std::pair<const char*, double>> movimientos;  // year and month, value
        bool paid;
    } cases[] = {
        {"I", {}, true},
        {"I", {{"202401", 100}}, false},
        {"I", {{"202401", 100}, {"202402", -100}}, true},
        {"I", {{"202312", 500}}, true},  // before the convenio's start
        {"R", {}, false},
        {"R", {{"202402", 100}}, true},
        {"r", {{"202401", 100}, {"202402", -40}, {"202312", -500}}, true},
        {"R", {{"202401", 100}, {"202403", -100}}, false},  // the run's own period counts too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forma) + " " + std::to_string(c.movimientos.size()));
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0);
        for (auto [periodo, valor] : c.movimientos) {
            const std::string p = periodo;
            earlier(p.substr(0, 4).c_str(), p.substr(4, 2).c_str(), "P900", valor, 0);
        }
        param("LCV:FormaPago", c.forma);
        again();
        ASSERT_EQ(paid(), c.paid ? 1u : 0u);
        if (c.paid) {
            expect_row(12345, 0, 12345);
        }
    }
    EXPECT_TRUE(traced(" w_HRSLiq$ 0 wVALORLIQ$ 0 F_INI$ 01.01.2024 F_FIN$ 31.03.2024"));
}

// "U" and "R" sum the value of the run's periods: "U" rebuilds the period list, "R" reuses the
// list the previous caller left; a value form then scales it.
TEST_P(Lcv03Pago, ValueOfTheRunsPeriodScaledByTheFactor) {
    earlier("2024", "03", "P900", 1000, 5);
    earlier("2024", "02", "P900", 7000, 5);  // another period
    param("LCV:FormaPago", "C");
    struct Case {
        const char* base;
        const char* factor;  // hundred-thousandths
        double valor;
    } cases[] = {{"U", "150000", 1500},
                 {"U", "", 1000},
                 {"R", "0", 1000},
                 {"u", "-5", 1000},
                 {"R", "50000", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.factor);
        param("LCV:TPBASE", c.base);
        param("LCV:factor", c.factor);
        again();
        expect_row(c.valor, 0, 12345);
        EXPECT_EQ(GLO.TAB_C.cur.FACTOR, c.valor / 1000);
    }

    // "R" with the flag still set reuses a list of another span: here an empty one.
    param("LCV:TPBASE", "R");
    GLO.BOTON[202] = ' ';
    O_BASEMLC("C1", "GC", d(2024, 3, 1), d(2024, 4, 30), 0);
    ASSERT_EQ(GLO.BOTON[202], 'C');
    ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC WHERE MLC.CPTCNV = 'FIJO'")), 0);
    LCV03();
    EXPECT_EQ(paid(), 0u);
}

// The hours of the grouping's convenio movements ("C") or payroll movements (other bases),
// priced at the net hourly value of the monthly salary times the factor ("B"), or at the fixed
// value per hour of the month ("P", factor not applied; other forms also per workday factor).
TEST_P(Lcv03Pago, HoursPricedByTheForm) {
    earlier("2024", "03", "P900", 0, 40);
    earlier("2024", "03", "P901", 0, 4);  // subtracted
    payroll_hours(12, "P900");
    param("LCV:factor", "150000");
    struct Case {
        const char* base;
        const char* forma;
        double horas, valor, base_liq, factor;
    } cases[] = {
        {"C", "B", 36, 36 * 10000 * 1.5, 2400000, 1.5},
        {"X", "b", 12, 12 * 10000 * 1.5, 2400000, 1.5},
        {"", "B", 12, 12 * 10000 * 1.5, 2400000, 1.5},
        {"C", "P", 36, 36 * 12345.0 / 240, 12345, 1.5},
        {"C", "", 36, 36 * 12345.0 / 240, 12345, 7},  // the factor is not read
        {"C", "Z", 36, 36 * 12345.0 / 240, 12345, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + "/" + c.forma);
        param("LCV:TPBASE", c.base);
        param("LCV:FormaPago", c.forma);
        GLO.TAB_C.cur.FACTOR = 7;
        preset(10, 2);
        again();
        GLO.TAB_N.free();
        expect_row(10 + c.valor, 2 + c.horas, c.base_liq);
        EXPECT_EQ(GLO.TAB_C.cur.FACTOR, c.factor);
    }

    // The workday factor divides the hourly value of the forms other than "P".
    workday_factor(0.5);
    struct Case2 {
        const char* forma;
        double valor;
    } by_factor[] = {
        {"", 36 * 12345.0 / 120}, {"P", 36 * 12345.0 / 240}, {"B", 36 * (1200000.0 / 120) * 1.5}};
    param("LCV:TPBASE", "C");
    for (const auto& c : by_factor) {
        SCOPED_TRACE(std::string("factor 0.5 ") + c.forma);
        param("LCV:FormaPago", c.forma);
        again();
        EXPECT_DOUBLE_EQ(row().VALOR, c.valor);
    }
}

// An integral salary is priced net of its non-salary share: 70 % of the hourly value.
TEST_P(Lcv03Pago, IntegralSalaryNetHourlyValue) {
    earlier("2024", "03", "P900", 0, 40);
    param("LCV:TPBASE", "C");
    param("LCV:FormaPago", "B");
    VSY.REL_SALIN = "INT";
    VSY.PORC_SAL_INT = 30;
    EMPV.REL_LABORAL = "INT";
    LCV03();
    expect_row(40 * 7000.0, 40, 7000.0 * 240);

    EMPV.REL_LABORAL = "ORD";
    again();
    EXPECT_EQ(row().VALOR, 40 * 10000);
}

// Form "A" prices the hours at the income declared in the self-liquidation of the month
// (or the month before, limited to its 30th), from the hire date on.
TEST_P(Lcv03Pago, SelfLiquidationMonthOfTheSearch) {
    param("LCV:TPBASE", "C");
    param("LCV:FormaPago", "A");
    param("LCV:EssSrv", "SA");
    ama("2023", "11", 999, 30);
    ama("2023", "12", 3600000, 20);
    ama("2024", "1", 1200000, 30);
    ama("2024", "02", 4800000, 29);
    ama("2024", "03", 7200000, 30);
    AMA.SERVICIO = "SB";  // another service
    AMA.IBC = 5;
    seed::add(AMA);
    seed::cpv("C1", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    struct Case {
        Date ini, fin, antiguedad;
        const char* tipomes;
        const char* span;  // the A2 line's dates
        double salmes;
    } cases[] = {
        {d(2024, 3, 1), d(2024, 3, 31), 0, "A", "01.02.2024 amaF_FIN$ 29.02.2024", 4800000},
        {d(2024, 1, 1), d(2024, 1, 31), 0, "a", "01.12.2023 amaF_FIN$ 30.12.2023", 3600000},
        {d(2024, 3, 1), d(2024, 3, 31), 0, "", "01.03.2024 amaF_FIN$ 01.03.2024", 7200000},
        {d(2024, 3, 1), d(2024, 3, 31), d(2024, 2, 10), "A", "10.02.2024 amaF_FIN$ 29.02.2024",
         4800000},
        {d(2024, 3, 1), d(2024, 3, 31), d(2024, 3, 10), "A", "10.03.2024 amaF_FIN$ 29.02.2024", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(date_dmy(c.ini) + " " + c.tipomes + " " + date_dmy(c.antiguedad));
        GLO.F_INICIAL = c.ini;
        GLO.F_FINAL = c.fin;
        GLO.MES = c.ini == d(2024, 1, 1) ? "01" : "03";
        EMPV.F_ANTIGUEDAD = c.antiguedad;
        param("LCV:TipoMes", c.tipomes);
        param("LCV:Debug", "1");
        ASSERT_EQ(db::run(MLC, Sql("DELETE FROM MLC")), 0);
        earlier("2024", GLO.MES.c_str(), "P900", 0, 40);
        again();
        EXPECT_TRUE(traced(std::string("buscar fechas EMPLEADO E1 amaf_ini$ ") + c.span +
                           " Lcv:TipoMes " + upper(c.tipomes)));
        EXPECT_TRUE(traced(" SalMES$ " + num(c.salmes) + " W_promibc$ " + num(c.salmes)));
        // 40 hours at SalMES$ / 240 an hour.
        if (c.salmes > 0) {
            expect_row(40 * c.salmes / 240, 40, 40 * c.salmes / 240);
        } else {
            EXPECT_EQ(paid(), 0u);
        }
    }
}

// Without a service the search does nothing: the salary-based SalMES$ prices the hours.
TEST_P(Lcv03Pago, SelfLiquidationWithoutServiceKeepsTheSalary) {
    earlier("2024", "03", "P900", 0, 40);
    ama("2024", "02", 4800000, 29);
    param("LCV:TPBASE", "C");
    param("LCV:FormaPago", "A");
    param("LCV:TipoMes", "A");
    for (const char* srv : {"", "n"}) {
        SCOPED_TRACE(srv);
        param("LCV:EssSrv", srv);
        again();
        expect_row(40 * 10000, 40, 40 * 10000);
    }
}

// Every line of a computed payment of form "A", in order. The options are stored in lower case
// and read upper-cased: the statement looks for the returns of service "SA" (the declared
// income prices the hours, not the salary's 10 000 an hour) and the trace shows "SA" and "A".
TEST_P(Lcv03Pago, TraceOfASelfLiquidationPayment) {
    earlier("2024", "03", "P900", 0, 40);
    ama("2024", "02", 4800000, 29);
    param("LCV:Debug", "1");
    param("LCV:TPBASE", "c");
    param("LCV:FormaPago", "a");
    param("LCV:TipoMes", "a");
    param("LCV:EssSrv", "sa");
    param("LCV:TipoTope", "h");
    param("LCV:TpHslSalario", "m");
    EMPV.SALARIO = 80000;  // "M": 80 000 a day of 8 hours, 240 hours: 2 400 000 as the history
    LCV03();
    std::vector<std::string> lines;
    for (auto& l : policy_lines())  // the accumulator's lines start in lower case or a blank
        if (l.rfind("o_basemlc", 0) != 0 && l.rfind(" GLO:BOTON", 0) != 0 &&
            l.rfind(" F_ini", 0) != 0 && l.rfind("ADD CPV", 0) != 0 &&
            l.rfind(" RECORDS", 0) != 0 && l.rfind(" FILTRADO", 0) != 0 &&
            l.rfind(" w_Base_V$", 0) != 0)
            lines.push_back(l);
    const std::string F_INI = num(static_cast<double>(d(2024, 3, 1)));
    const std::string F_FIN = num(static_cast<double>(d(2024, 3, 31)));
    ASSERT_EQ(lines.size(), 14u);  // T1, T3 to T6 as for a fixed payment, then these
    EXPECT_EQ(lines[2],
              "E1 EMPV E1 TIPO_NOM QUI EMPV:F_Ult_Salar 15.01.2024 CONCEPTO FIJO LCV:TipoMes A "
              "LCV:EssSrv SA LCV:TipoTope H LCV:TOPE 0 LCV:TOPEHrs 0 LCV:TpHslSalario M "
              "EMPV:Salario 80000");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{
                  " Tbc:AgrupCptAC GC Tbc:TPBASE C F_INI$ 01.03.2024 F_FIN$ 31.03.2024",
                  " w_HRSLiq$ 40 wVALORLIQ$ 0 F_INI$ 01.03.2024 F_FIN$ 31.03.2024",
                  " lcv:FormaPago A w_HRSLiq$ 40 LCV:VALORPAG 12345 wVALORLIQ$ 0",
                  "--Inicia Buscar AMA  LCV:EssSrv SA Lcv:TipoMes A GLO:F_Inicial 01.03.2024 "
                  "amaf_ini$ 00.00.0000 amaF_FIN$ 00.00.0000",
                  "buscar fechas EMPLEADO E1 amaf_ini$ 01.02.2024 amaF_FIN$ 29.02.2024 "
                  "Lcv:TipoMes A",
                  " SELECT * FROM AMA  WHERE  AMA.DOCTO_IDENT = '77' AND  AMA.SERVICIO = 'SA' "
                  "ORDER BY AMA.ANO,AMA.MES",
                  " 0 W_promibc$ 4800000 w_promdias$ 29 ama:ibc 4800000 ama:dias_cot 29 "
                  "ama:ano 2024 ama:mes 02 ama:emp_ss EPS1 ama:sucursal S1 ama:servicio SA",
                  " SalMES$ 4800000 W_promibc$ 4800000 w_promdias$ 29",
                  " SalMES$ 4800000 w_HRSLiq$ 40 F_INI$ " + F_INI + " F_FIN$ " + F_FIN +
                      " LCV:VALORPAG  12345 w_Vlr_Liq$ 800000 EMPLEADO E1 glo:w_Vlr_Liq 800000 "
                      "Tbc:TPBASE C Tbc:TipoPl A LCV:FACTOR 1",
              }));
    expect_row(800000, 40, 800000);
}

// "U" traces its span before its base.
TEST_P(Lcv03Pago, BaseUTracesItsSpan) {
    param("LCV:Debug", "1");
    param("LCV:TPBASE", "U");
    param("LCV:FormaPago", "R");
    LCV03();
    EXPECT_TRUE(traced(" F_INI$ 01.03.2024 F_FIN$ 31.03.2024"));
    EXPECT_EQ(paid(), 0u);
}

LIQCNV_ON_BOTH_BACKENDS(Lcv03);
LIQCNV_ON_BOTH_BACKENDS(Lcv03Pago);

}  // namespace

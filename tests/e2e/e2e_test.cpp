// End-to-end scenarios through the `liqcnv` command, on SQLite and on the PostgreSQL server of the
// test script. Each policy has a small convenio, built here row by row, that `liqcnv run`
// liquidates; its MLC rows are checked field by field (owner, third party, both concept codes,
// value, hours, base and rate) against figures worked out by hand from the policies' rules.
// Then the runs an operator makes around a period: a re-run that asks before it replaces, a
// partial run that replaces one employee's rows and the closing rows, a dry run that changes
// nothing; and the demo convenio, whose rows cover the eight policies.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/cli_fixture.hpp"
#include "demo/demo.hpp"
#include "explained.hpp"

namespace liqcnv::test {
namespace {

Date d(int y, int m, int dd) {
    return make_date(y, m, dd);
}

// An MLC row as the checks see it. Employee rows have a blank third party.
struct Row {
    std::string owner, tercero, cptcnv, concepto;
    double valor = 0, horas = 0, base = 0, rate = 0;
};

std::string show(const Row& r) {
    return r.owner + (r.tercero.empty() ? "" : " / " + r.tercero) + " " + r.cptcnv + "->" +
           r.concepto + " valor " + num(r.valor) + " horas " + num(r.horas) + " base " +
           num(r.base) + " rate " + num(r.rate);
}

bool by_key(const Row& a, const Row& b) {
    return std::tie(a.owner, a.tercero, a.cptcnv, a.valor) <
           std::tie(b.owner, b.tercero, b.cptcnv, b.valor);
}

// The command on a test database without any convenio: each fixture below builds its own.
class Command : public Cli {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        dir_ = std::filesystem::path(trace_path()).parent_path().string();
    }

    // The stored MLC rows of a convenio's period 2024/01/01, in key order (with their keys).
    std::vector<std::pair<std::string, Row>> keyed(const std::string& convenio = "C1") {
        std::vector<std::pair<std::string, Row>> r;
        Sql s;
        s << "SELECT * FROM MLC WHERE MLC.CONVENIO = " << lit(convenio) << " ORDER BY MLC.MLCCNS";
        EXPECT_EQ(db::run(MLC, s), 0) << db::error_text();
        while (db::next(MLC) == 0) {
            EXPECT_EQ(MLC.ANO.str() + MLC.MES.str() + MLC.PERIODO.str(), "20240101");
            EXPECT_EQ(MLC.FECHA, d(2024, 1, 31));  // the period's last day
            r.push_back({MLC.MLCCNS.str(),
                         {MLC.EMPLEADO.str(), MLC.IDTERCERO.str(), MLC.CPTCNV.str(),
                          MLC.CONCEPTO.str(), MLC.VALOR, MLC.HORAS, MLC.BASELIQ, MLC.MLQPRO_BASE}});
        }
        return r;
    }
    std::vector<Row> stored(const std::string& convenio = "C1") {
        std::vector<Row> r;
        for (auto& [key, row] : keyed(convenio)) r.push_back(row);
        std::sort(r.begin(), r.end(), by_key);
        return r;
    }

    // The explanation of one employee's (or third party's) rows of the period 2024/01/01.
    explain::Explanation explanation(const char* code, const char* concepto = "") {
        return explained("C1", "2024", "01", "01", code, concepto);
    }

    // The stored rows are exactly `want`, field by field, and `liqcnv explain` gives each of
    // them and the reason of every concept an employee has no row of.
    void expect_rows(std::vector<Row> want, const std::string& convenio = "C1") {
        expect_stored(want, convenio);
        expect_explained(convenio);
    }
    void expect_stored(std::vector<Row> want, const std::string& convenio) {
        std::sort(want.begin(), want.end(), by_key);
        const std::vector<Row> got = stored(convenio);
        auto listing = [](const std::vector<Row>& rows) {
            std::string s;
            for (const auto& r : rows) s += "\n  " + show(r);
            return s;
        };
        ASSERT_EQ(got.size(), want.size())
            << "stored:" << listing(got) << "\nexpected:" << listing(want);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Row &g = got[i], &w = want[i];
            SCOPED_TRACE(show(w));
            EXPECT_EQ(g.owner, w.owner);
            EXPECT_EQ(g.tercero, w.tercero);
            EXPECT_EQ(g.cptcnv, w.cptcnv);
            EXPECT_EQ(g.concepto, w.concepto);
            EXPECT_NEAR(g.valor, w.valor, 1e-6);
            EXPECT_NEAR(g.horas, w.horas, 1e-6);
            EXPECT_NEAR(g.base, w.base, 1e-6);
            EXPECT_NEAR(g.rate, w.rate, 1e-9);
        }
    }
};

// One convenio C1 (third party 900777, client 800123-4, 1 January to 31 December 2024, billing
// cap 42 000 000) with its monthly period 2024/01/01 (1 to 31 January, conditioner 1 set),
// the legal minimum of 2024 (1 300 000), integral salaries of relation "INT" with 30 % of
// benefits, a full-time and a half-time payroll type and their January payroll period.
class E2e : public Command {
  protected:
    void SetUp() override {
        Command::SetUp();
        if (IsSkipped()) return;
        seed::fill_cnv("C1", "900777", "800123-4", d(2024, 1, 1));
        CNV.DESCRIPCION = "Cliente de prueba";
        CNV.FECHA_FIN = d(2024, 12, 31);
        CNV.TOPEFACT = 42000000;
        seed::add(CNV);
        seed::fill_cpv("C1", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
        CPV.CONDPER1 = "S";
        seed::add(CPV);
        seed::esso("2024", "SALARIOS", 1300000);
        VSY.clear();
        VSY.SAL_MIN_LEGA = 1300000;
        VSY.PORC_SAL_INT = 30;
        VSY.REL_SALIN = "INT";
        seed::add(VSY);
        seed::tnm("MEN", 30, 8, 240);  // full time
        seed::tnm("MTP", 30, 4, 120);  // half time
        for (const char* tipo : {"MEN", "MTP"})
            seed::cpr(tipo, "", "2024", "01", "01", d(2024, 1, 1), d(2024, 1, 31));
    }

    // An employee of the convenio with its master row (identity document "CC" + code) and its
    // salary since 2023.
    struct Staff {
        const char* code;
        double salario = 1500000;
        const char* tipo = "MEN";
        const char* estado = "";    // EMPV.ESTADO: "R" retired from the convenio
        Date retiro = 0;            // EMPV.F_RETIRO
        Date ingreso = 0;           // EMPV.F_ANTIGUEDAD
        const char* relacion = "";  // EMPV.REL_LABORAL
    };
    void staff(const Staff& s) {
        seed::fill_empv("C1", s.code, s.tipo, "", s.salario, s.estado);
        EMPV.F_RETIRO = s.retiro;
        EMPV.F_ANTIGUEDAD = s.ingreso;
        EMPV.REL_LABORAL = s.relacion;
        seed::add(EMPV);
        seed::fill_emp(s.code, "APELLIDO", s.code);
        EMP.DOCTO_IDENT = docto(s.code);
        seed::add(EMP);
        seed::hsl(s.code, d(2023, 1, 1), s.salario);
    }
    static std::string docto(const char* code) { return std::string("CC") + code; }

    // A billing concept `cptcnv` of the convenio that bills the payroll concept `concepto`
    // (kind "1"), with its parameters.
    using Params = std::vector<std::pair<const char*, const char*>>;
    void billing(const char* cptcnv, const char* concepto, int orden, const char* policy,
                 const Params& params = {}) {
        seed::cptv("C1", cptcnv, concepto, std::string("Concepto ") + cptcnv, orden, policy);
        seed::cpt(concepto, "1");
        for (const auto& [name, value] : params) seed::varcptv("C1", cptcnv, name, value);
    }
    void grouping(const char* code, std::initializer_list<const char*> conceptos) {
        for (const char* c : conceptos) seed::cad(code, c, "+", 100);
    }
    void payroll(const char* empleado, const char* concepto, double horas, double valor) {
        seed::mlq(empleado, "2024", "01", "01", concepto, horas, valor);
    }
    // A novelty of the period: a report (operation blank) or a preset ("P").
    void novelty(const char* cns, const char* empleado, const char* cpt, double valor,
                 const char* operacion = "", double horas = 0, double base = 0,
                 double por_base = 0) {
        seed::nvnv(cns, "C1", "2024", "01", "01", empleado, cpt, valor, horas, operacion,
                   d(2024, 1, 31), base, por_base);
    }
    // An invoice of third party `tercero` charged to the convenio.
    void third_party_novelty(const char* cns, const char* tercero, const char* cpt, double valor,
                             const char* mcpcns) {
        seed::fill_nvnv(cns, "C1", "2024", "01", "01", tercero, cpt, valor, 0, "", d(2024, 1, 31));
        NVNV.TP_TERCERO = "T";
        NVNV.IDTERCERO = tercero;
        NVNV.MCPCNS = mcpcns;
        seed::add(NVNV);
    }

    // A first run of the period: done, nothing asked, no warning in the trace.
    void liquidate() {
        auto r = liqcnv(run_args("--yes --quiet"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "warnings in the trace:\n" << slurp(trace_path());
        EXPECT_EQ(r.err, "");
    }

    // ---- The LCV05 scenario, also the one re-run below ----

    // Reported commissions with their sales as base, bonuses preset and reported, a negative
    // discount, a transport invoice of a third party and two travel invoices of another, summed
    // and billed once to the client by the aggregate pass.
    void novelties_scenario() {
        billing("COMI", "0030", 10, "LCV05", {{"Redondeo", "C"}});
        billing("BONO", "0040", 20, "LCV05");
        billing("DSCT", "0050", 30, "LCV05", {{"LCV:LiqNeg", "S"}});
        // The closing passes key these by the payroll concept: the two codes are the same.
        billing("0060", "0060", 40, "LCV05");
        billing("0065", "0065", 50, "LCV05", {{"Lcv:Agrup_Factor", "S"}, {"LCV:Sumar", "S"}});
        for (const char* e : {"E1", "E2", "E3"}) staff({.code = e});
        novelty("N1", "E1", "COMI", 455250, "", 0, 22762500, 2);  // 2 % of the sales
        novelty("N2", "E1", "BONO", 300000, "P");
        novelty("N3", "E1", "BONO", 150000);
        novelty("N4", "E2", "BONO", 200000, "P", 8);
        novelty("N5", "E2", "DSCT", -85000);
        novelty("N6", "E3", "BONO", -100, "P");  // a preset below zero is ignored
        seed::pro("P1", "Transportes");
        seed::pro("P2", "Viajes");
        third_party_novelty("T1", "P1", "0060", 1850000, "FAC-1");
        third_party_novelty("T2", "P2", "0065", 650000, "FAC-2");
        third_party_novelty("T3", "P2", "0065", 745000, "FAC-2");
    }
    std::vector<Row> novelties_rows() {
        return {
            // 455 250 to the hundred, half away from zero; the base is the novelty's.
            {"E1", "", "COMI", "0030", 455300, 0, 22762500, 2},
            {"E1", "", "BONO", "0040", 450000, 0, 0, 0},  // preset 300 000 + report 150 000
            {"E2", "", "BONO", "0040", 200000, 8, 0, 0},  // a preset alone, with its hours
            {"E2", "", "DSCT", "0050", -85000, 0, 0, 0},
            // Third party rows belong to the convenio's third party.
            {"900777", "P1", "0060", "0060", 1850000, 0, 0, 0},
            // The aggregate concept's row is the client's (without check digit).
            {"900777", "800123", "0065", "0065", 1395000, 0, 0, 0},
        };
    }
};

// LCV01: the salary and the vacation from the payroll, and health at 8.5 % of what was billed,
// raised to the minimum for the days the employee counts.
TEST_P(E2e, Lcv01PercentageOfABase) {
    billing("SALB", "0001", 10, "LCV01", {{"LCV:AgrupCptAC", "GSAL"}});
    billing("VACA", "0200", 20, "LCV01", {{"LCV:AgrupCptAC", "GVAC"}, {"LCV:BuscaVac", "S"}});
    billing("SSAL", "0501", 30, "LCV01",
            {{"LCV:TPBASE", "C"},
             {"LCV:AgrupCptAC", "GBIL"},
             {"LCV:factor", "85000"},
             {"LCV:OPERACION", "%"},
             {"LCV:CtrolMin", "VSY"},
             {"LCV:DiferMin", "S"},
             {"LCV:DIFERENCIA", "C"},
             {"LCV:DiasPrd", "C"}});
    grouping("GSAL", {"0001"});
    grouping("GVAC", {"0200"});
    grouping("GBIL", {"0001"});  // the billed salary (payroll concept of SALB)

    staff({.code = "E1", .salario = 1900000});
    staff({.code = "E2", .salario = 650000, .tipo = "MTP"});
    staff({.code = "E3", .salario = 1200000, .estado = "R", .retiro = d(2024, 1, 20)});
    payroll("E1", "0001", 240, 1900000);
    payroll("E1", "0200", 120, 950000);  // 15 days of vacation, paid in January
    payroll("E2", "0001", 120, 650000);
    payroll("E3", "0001", 160, 800000);
    // E1 left on 22 January and returns on 6 February; a later vacation was cancelled.
    VAC.clear();
    VAC.CNSVAC = 1;
    VAC.EMPLEADO = "E1";
    VAC.ESTADO = "2";
    VAC.F_SAL_R = d(2024, 1, 22);
    VAC.F_REG_R = d(2024, 2, 6);
    seed::add(VAC);
    VAC.CNSVAC = 2;
    VAC.ESTADO = "4";
    VAC.F_SAL_R = d(2024, 2, 20);
    VAC.F_REG_R = d(2024, 3, 1);
    seed::add(VAC);

    liquidate();
    expect_rows({
        {"E1", "", "SALB", "0001", 1900000, 240, 1900000, 1},
        {"E2", "", "SALB", "0001", 650000, 120, 650000, 1},
        {"E3", "", "SALB", "0001", 800000, 160, 800000, 1},
        // Five vacation days (1 to 5 February) lie past the period: 40 of 120 hours off, the
        // value in proportion, 950 000 x 80 / 120.
        {"E1", "", "VACA", "0200", 633333, 80, 950000, 1},
        // Above the minimum: 8.5 % of 1 900 000, the billed hours.
        {"E1", "", "SSAL", "0501", 161500, 240, 1900000, 0.085},
        // Half time: the minimum for 30 days of 4 hours is 1 300 000; 8.5 % of 650 000 billed
        // plus the missing 55 250, and the base is the minimum.
        {"E2", "", "SSAL", "0501", 110500, 120, 1300000, 0.085},
        // Retired on the 20th: 20 days, a minimum of 1 300 000 / 240 x 160 = 866 666.67;
        // 8.5 % of it is 73 666.67.
        {"E3", "", "SSAL", "0501", 73667, 160, 866667, 0.085},
    });

    // E2's health by hand: 8.5 % of the 650 000 billed for its salary this run, below the
    // minimum of 1 300 000 / 120 hours x 30 days x 4 hours = 1 300 000: 8.5 % of it is 110 500,
    // of which 55 250 are owed as the difference; the base stored is the minimum.
    auto e = explanation("E2", "SSAL");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Row& r = e.rows[0];
    EXPECT_EQ(r.policy, "LCV01");
    EXPECT_EQ(used_number(r, "LCV:factor"), 8.5);
    const explain::Step* sum = step_of(r, "sum of earlier convenio movements");
    ASSERT_TRUE(sum);
    EXPECT_EQ(figure(sum->result, "value"), 650000);
    EXPECT_EQ(figure(sum->result, "hours"), 120);
    auto src = sources_of(r, sum);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "MLC");
    EXPECT_EQ(src[0]->key, "");  // written by this run, like the row it explains
    EXPECT_EQ(src[0]->concepto, "0001");
    EXPECT_EQ(src[0]->value, 650000);
    const explain::Step* days = step_of(r, "period days");
    ASSERT_TRUE(days);
    EXPECT_EQ(figure(days->result, "days"), 30);
    EXPECT_EQ(figure(days->result, "hours"), 120);
    const explain::Step* prorated = step_of(r, "proration of the minimum");
    ASSERT_TRUE(prorated);
    EXPECT_NEAR(figure(prorated->result, "minimum of the period"), 1300000, 1e-6);
    const explain::Step* control = step_of(r, "minimum-contribution control");
    ASSERT_TRUE(control);
    EXPECT_NEAR(figure(control->result, "contribution on the minimum"), 110500, 1e-6);
    EXPECT_NEAR(figure(control->result, "contribution paid"), 55250, 1e-6);
    EXPECT_NEAR(figure(control->result, "difference"), 55250, 1e-6);
    const explain::Step* op = step_of(r, "percentage or factor");
    ASSERT_TRUE(op);
    EXPECT_NEAR(figure(op->inputs, "value before"), 55250, 1e-6);
    EXPECT_NEAR(figure(op->result, "value"), 110500, 1e-6);
    EXPECT_NEAR(figure(op->result, "rate"), 0.085, 1e-12);
    const explain::Step* stored_base = step_of(r, "base stored with the row");
    ASSERT_TRUE(stored_base);
    EXPECT_NEAR(figure(stored_base->result, "base"), 1300000, 1e-6);
    EXPECT_EQ(r.rounding.rule, "");
    EXPECT_EQ(r.rounding.applied, "to a multiple of 1");
    EXPECT_EQ(r.value, 110500);
    EXPECT_EQ(r.hours, 120);
    EXPECT_EQ(r.base, 1300000);

    // E1's vacation: the last day, 5 February, lies 5 days past the period: 40 hours off.
    e = explanation("E1", "VACA");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Step* vac = step_of(e.rows[0], "vacation");
    ASSERT_TRUE(vac);
    EXPECT_EQ(figure(vac->inputs, "hours before"), 120);
    EXPECT_EQ(figure(vac->result, "vacation hours"), -40);
    EXPECT_EQ(figure(vac->result, "hours"), 80);
    EXPECT_NEAR(figure(vac->result, "value"), 950000.0 * 80 / 120, 1e-6);
    src = sources_of(e.rows[0], vac);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "VAC");
    EXPECT_EQ(src[0]->key, "1");  // the cancelled vacation (state 4) is not the one taken
}

// LCV02: the table's amount for the head count, shared equally.
TEST_P(E2e, Lcv02TaxTableShare) {
    billing("POLI", "0085", 10, "LCV02",
            {{"LCV:Tabla", "POLV"}, {"LCV:BasLiq", "100"}, {"LCV:Vlr_2", "1"}});
    for (auto [desde, hasta, valor] : {std::tuple{1, 2, 900}, {3, 10, 1500}}) {
        TIM.clear();
        TIM.TABLA = "POLV";
        TIM.DESDE = desde;
        TIM.HASTA = hasta;
        TIM.VALOR = valor;
        seed::add(TIM);
    }
    for (const char* e : {"E1", "E2", "E3"}) {
        staff({.code = e});
        payroll(e, "0001", 240, 1500000);
    }
    staff({.code = "E4"});  // active, without payroll movements: not counted
    staff({.code = "E5", .estado = "R", .retiro = d(2024, 1, 10)});  // retired: not counted
    payroll("E5", "0001", 80, 500000);

    liquidate();
    // Three counted: the row 3 to 10, 1 500 / 1 x 100 / 100 / 3 = 500 each, to the three of
    // them; the employees the count leaves out take no share, so the rows total the amount.
    std::vector<Row> want;
    for (const char* e : {"E1", "E2", "E3"}) want.push_back({e, "", "POLI", "0085", 500});
    expect_rows(want);

    auto e = explanation("E1");
    const explain::Row* r = row_of(e, "POLI");
    ASSERT_TRUE(r);
    const explain::Step* count = step_of(*r, "head count");
    ASSERT_TRUE(count);
    EXPECT_EQ(figure(count->result, "employees counted"), 3);
    const explain::Step* table = step_of(*r, "tax table row");
    ASSERT_TRUE(table);
    auto src = sources_of(*r, table);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "TIM");
    EXPECT_EQ(src[0]->key, "POLV/3");
    EXPECT_EQ(src[0]->value, 1500);
    const explain::Step* share = step_of(*r, "share of a tax-table amount");
    ASSERT_TRUE(share);
    EXPECT_EQ(figure(share->inputs, "divisor (LCV:Vlr_2)"), 1);
    EXPECT_EQ(figure(share->result, "value"), 500);
    // Without payroll movements, and retired: no share, and the reason.
    for (const char* other : {"E4", "E5"})
        EXPECT_NE(reason_of(explanation(other), "POLI").find("not among those counted"),
                  std::string::npos)
            << other;
}

// LCV03: a transport allowance below a salary cap, within the employee's dates, and overtime
// hours priced at the net hourly salary with a factor.
TEST_P(E2e, Lcv03PaymentValueAndCaps) {
    billing("AUXT", "0020", 10, "LCV03", {{"LCV:VALORPAG", "16200000"}, {"LCV:TOPE", "260000000"}});
    billing("HEXT", "0011", 20, "LCV03",
            {{"LCV:TipoPL", "A"},
             {"LCV:AgrupCptAC", "GHEX"},
             {"LCV:FormaPago", "B"},
             {"LCV:factor", "125000"}});
    grouping("GHEX", {"H001"});

    staff({.code = "E1", .salario = 1900000});
    staff({.code = "E2", .salario = 2600000});  // exactly the cap
    staff({.code = "E3", .salario = 2700000, .relacion = "INT"});
    staff({.code = "E4", .ingreso = d(2024, 2, 5)});                  // hired after the period
    staff({.code = "E5", .estado = "R", .retiro = d(2023, 12, 20)});  // retired before it
    payroll("E1", "H001", 10, 0);
    payroll("E2", "H001", 6, 0);
    payroll("E3", "H001", 8, 0);
    payroll("E4", "H001", 4, 0);
    payroll("E5", "H001", 4, 0);

    liquidate();
    expect_rows({
        {"E1", "", "AUXT", "0020", 162000, 0, 162000, 0},
        {"E2", "", "AUXT", "0020", 162000, 0, 162000, 0},
        // Hours x salary / 240 x 1.25; the base is the net hourly value x 240.
        {"E1", "", "HEXT", "0011", 98958, 10, 1900000, 0},  // 98 958.33
        {"E2", "", "HEXT", "0011", 81250, 6, 2600000, 0},
        // An integral salary pays on its 70 %: 11 250 x 0.7 = 7 875 an hour.
        {"E3", "", "HEXT", "0011", 78750, 8, 1890000, 0},
    });

    // E1's overtime by hand: 10 hours x 1 900 000 / 240 x 1.25 = 98 958.33.
    auto e = explanation("E1", "HEXT");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Row& r = e.rows[0];
    const explain::Step* base = step_of(r, "base of the computed payment");
    ASSERT_TRUE(base);
    EXPECT_EQ(figure(base->result, "hours base"), 10);
    const explain::Step* mlq = step_of(r, "sum of payroll movements");
    ASSERT_TRUE(mlq);
    auto src = sources_of(r, mlq);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "MLQ");
    EXPECT_EQ(src[0]->key, "E1/2024/01/01");
    EXPECT_EQ(src[0]->concepto, "H001");
    EXPECT_EQ(src[0]->hours, 10);
    const explain::Step* priced = step_of(r, "hours at the net hourly value");
    ASSERT_TRUE(priced);
    EXPECT_NEAR(figure(priced->inputs, "hourly value"), 1900000.0 / 240, 1e-6);
    EXPECT_EQ(figure(priced->inputs, "factor"), 1.25);
    EXPECT_NEAR(figure(priced->result, "value"), 10 * 1900000.0 / 240 * 1.25, 1e-6);
    const explain::Step* added = step_of(r, "hours of the calculation added");
    ASSERT_TRUE(added);
    EXPECT_EQ(figure(added->result, "hours"), 10);
    EXPECT_EQ(r.value, 98958);
    // Outside the employee's dates: the reasons name the dates.
    EXPECT_NE(reason_of(explanation("E4"), "AUXT").find("hired on 05.02.2024"), std::string::npos);
    EXPECT_NE(reason_of(explanation("E5"), "AUXT").find("retired on 20.12.2023"),
              std::string::npos);
}

// LCV04: health at the concept's 8.5 % with the minimum and the integral salary's 70 %, the
// adjustment where the self-liquidation return paid less than was billed, and occupational risk
// at the rate of the employee's work-centre class.
TEST_P(E2e, Lcv04ContributionsAndAdjustment) {
    billing("SALU", "0501", 10, "LCV04",
            {{"LCV:EssSrv", "SA"},
             {"LCV:FactorSS", "8500"},
             {"LCV:BuscarAMA", "AGR"},
             {"LCV:AgrupCptAC", "GIBC"},
             {"LCV:CtrolMin", "VSY"},
             {"LCV:DiferMin", "S"},
             {"LCV:Diferencia", "C"},
             {"LCV:DiasPrd", "P"},
             {"LCV:FactPrest", "S"},
             {"LCV:BuscarAjuste", "S"},
             {"LCV:AgrupCptAJ", "GASA"},
             {"LCV:CptAjuste", "AJSA"}});
    billing("ARLR", "0503", 20, "LCV04",
            {{"LCV:EssSrv", "RP"},
             {"LCV:BuscarAMA", "AGR"},
             {"LCV:AgrupCptAC", "GIBC"},
             {"LCV:SinBasico", "S"}});
    billing("AJSA", "0511", 90, "");  // only the adjustment's row: the loop skips it
    grouping("GIBC", {"0001"});
    grouping("GASA", {"0501"});
    SER.clear();
    SER.SERVICIO = "SA";
    SER.APORTE = 85;
    seed::add(SER);
    SER.SERVICIO = "RP";
    SER.APORTE = 0;
    SER.IND_CT = 1;  // rated by work-centre class
    seed::add(SER);
    for (auto [clase, aporte] : {std::pair{"1", 5.22}, {"3", 24.36}}) {
        CTR.clear();
        CTR.CODIGO_CT = clase;
        CTR.APORTE = aporte;
        seed::add(CTR);
    }
    // The employee's entities and its January return of the health service.
    auto entity = [&](const char* e, const char* servicio, const char* clase) {
        ESE.clear();
        ESE.DOCTO_IDENT = docto(e);
        ESE.EMP_SS = std::string(servicio) + "01";
        ESE.SERVICIO = servicio;
        ESE.CODIGO_CT = clase;
        seed::add(ESE);
    };
    auto health_return = [&](const char* e, const char* mes, double ibc, double aporte) {
        AMA.clear();
        AMA.DOCTO_IDENT = docto(e);
        AMA.EMP_SS = "SA01";
        AMA.SERVICIO = "SA";
        AMA.ANO = "2024";
        AMA.MES = mes;
        AMA.IBC = ibc;
        AMA.DIAS_COT = 30;
        AMA.APORTE = aporte;
        seed::add(AMA);
    };

    staff({.code = "E1", .salario = 1900000});
    staff({.code = "E2", .salario = 1300000});
    staff({.code = "E3", .salario = 10000000, .relacion = "INT"});
    staff({.code = "E4", .salario = 650000, .tipo = "MTP"});
    payroll("E1", "0001", 240, 1900000);
    payroll("E2", "0001", 240, 1300000);
    payroll("E3", "0001", 240, 10000000);
    payroll("E4", "0001", 120, 650000);
    entity("E1", "SA", "");
    entity("E1", "RP", "3");
    entity("E2", "SA", "");
    entity("E2", "RP", "1");
    entity("E3", "SA", "");  // no risk entity: no risk row
    entity("E4", "SA", "");
    entity("E4", "RP", "1");
    health_return("E1", "1", 1900000, 161500);  // the month as "1" is January too
    health_return("E2", "01", 1160000, 98600);  // declared on the salary of 2023
    health_return("E3", "01", 7000000, 595000);
    health_return("E4", "01", 1300000, 110500);

    liquidate();
    expect_rows({
        {"E1", "", "SALU", "0501", 161500, 0, 1900000, 8.5},
        {"E2", "", "SALU", "0501", 110500, 0, 1300000, 8.5},
        // Billed 110 500 for January, the return paid 98 600: 11 900 more, with the concept's
        // base and rate.
        {"E2", "", "AJSA", "0511", 11900, 0, 1300000, 8.5},
        // 8.5 % of 70 % of 10 000 000; the row keeps the whole base.
        {"E3", "", "SALU", "0501", 595000, 0, 10000000, 8.5},
        // Half time below the minimum: 8.5 % of 650 000 plus the missing 55 250.
        {"E4", "", "SALU", "0501", 110500, 0, 1300000, 8.5},
        // Class 3 is 24.36 per mille, class 1 5.22.
        {"E1", "", "ARLR", "0503", 46284, 0, 1900000, 2.436},
        {"E2", "", "ARLR", "0503", 6786, 0, 1300000, 0.522},
        {"E4", "", "ARLR", "0503", 3393, 0, 650000, 0.522},
    });

    // E2's adjustment by hand: billed 110 500 for January, its return paid 98 600.
    auto e = explanation("E2");
    const explain::Row* adj = row_of(e, "AJSA");
    ASSERT_TRUE(adj);
    EXPECT_EQ(adj->liquidated_by, "SALU");
    const explain::Step* step = step_of(*adj, "self-liquidation adjustment");
    ASSERT_TRUE(step);
    EXPECT_EQ(figure(step->inputs, "billed to the convenio"), 110500);
    EXPECT_EQ(figure(step->inputs, "contribution paid (self-liquidation)"), 98600);
    EXPECT_EQ(figure(step->result, "adjustment"), 11900);
    auto src = sources_of(*adj, step);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "AMA");
    EXPECT_EQ(src[0]->key, "CCE2/SA01/SA/2024/01");
    EXPECT_EQ(src[0]->value, 1160000);
    EXPECT_EQ(adj->value, 11900);
    // E4's occupational risk: class 1 at 5.22 per mille, the concept having no rate.
    e = explanation("E4", "ARLR");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Step* rate = step_of(e.rows[0], "contribution rate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(figure(rate->inputs, "service or class rate per mille"), 5.22);
    EXPECT_NEAR(figure(rate->result, "rate"), 0.522, 1e-12);
    src = sources_of(e.rows[0], rate);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table, "CTR");
    const explain::Step* value = step_of(e.rows[0], "value of the contribution");
    ASSERT_TRUE(value);
    EXPECT_NEAR(figure(value->result, "value"), 650000 * 0.522 / 100, 1e-6);
    // E3 has no risk entity: the reason says so.
    EXPECT_NE(reason_of(explanation("E3"), "ARLR").find("no social-security entity"),
              std::string::npos);
}

// LCV05: what the novelties preset and report, and the closing passes' rows.
TEST_P(E2e, Lcv05NoveltiesAndTheClosingRows) {
    novelties_scenario();
    liquidate();
    expect_rows(novelties_rows());

    // E1's bonus: the preset 300 000 and the report 150 000, from their novelties.
    auto e = explanation("E1");
    const explain::Row* bono = row_of(e, "BONO");
    ASSERT_TRUE(bono);
    const explain::Step* nov = step_of(*bono, "novelties");
    ASSERT_TRUE(nov);
    EXPECT_EQ(figure(nov->inputs, "preset value"), 300000);
    EXPECT_EQ(figure(nov->inputs, "reported value"), 150000);
    EXPECT_EQ(figure(nov->result, "value"), 450000);
    std::set<std::string> keys;
    for (const auto* s : sources_of(*bono, nov)) keys.insert(s->table + " " + s->key);
    EXPECT_EQ(keys, (std::set<std::string>{"NVNV N2", "NVNV N3"}));
    // The commission rounded to the hundred.
    const explain::Row* comi = row_of(e, "COMI");
    ASSERT_TRUE(comi);
    EXPECT_EQ(comi->rounding.rule, "C");
    EXPECT_EQ(comi->rounding.value_before, 455250);
    EXPECT_EQ(comi->rounding.value, 455300);
    // The travel invoices of P2, summed into one aggregate row for the client.
    e = explanation("P2");
    const explain::Row* viaje = row_of(e, "0065");
    ASSERT_TRUE(viaje);
    EXPECT_EQ(viaje->pass, "aggregate");
    keys.clear();
    for (const auto& s : viaje->sources) keys.insert(s.key + " " + num(s.value));
    EXPECT_EQ(keys, (std::set<std::string>{"T2 650000", "T3 745000"}));
    // E3's preset below zero is ignored: nothing to bill.
    EXPECT_NE(reason_of(explanation("E3"), "BONO").find("no novelty presets or reports"),
              std::string::npos);
}

// LCV06: hours of the payroll times the technician's hourly rate with a factor, and one unit of
// a worker variable.
TEST_P(E2e, Lcv06WorkVariables) {
    billing("SOPO", "0070", 10, "LCV06",
            {{"LCV:AgrupCptAC", "GSOP"},
             {"LCV:TipVar", "V"},
             {"LCV:EMVvariable", "TARIFA_HORA"},
             {"LCV:factor", "1250000"},
             {"LCV:OPERACION", "%"}});
    billing("COMU", "0071", 20, "LCV06",
            {{"LCV:AgrupCptAC", "GSAL"}, {"LCV:N_Var_Trab", "1"}, {"LCV:TPBASE", "U"}});
    grouping("GSOP", {"0016"});
    grouping("GSAL", {"0001"});
    auto rate = [&](const char* e, const char* valor) {
        VEM.clear();
        VEM.EMPLEADO = e;
        VEM.VARIABLE = "TARIFA_HORA";
        VEM.VALOR = valor;
        seed::add(VEM);
    };
    auto allowance = [&](const char* e, double valor) {
        VTR.clear();
        VTR.EMPLEADO = e;
        VTR.NUMERO = 1;
        VTR.VALOR = valor;
        seed::add(VTR);
    };
    for (const char* e : {"E1", "E2", "E3"}) staff({.code = e});
    payroll("E1", "0016", 52, 0);
    payroll("E2", "0016", 30, 0);
    payroll("E3", "0016", 10, 0);
    rate("E1", "48000");
    rate("E2", "cuarenta mil");  // not a number: no unit value, no row
    rate("E3", "40000.5");
    allowance("E1", 80000);
    allowance("E3", 120000);

    liquidate();
    expect_rows({
        // 1 250 000 / 10 000 = 125, taken as a percentage: 52 x 48 000 x 1.25.
        {"E1", "", "SOPO", "0070", 3120000, 52, 48000, 1.25},
        // 10 x 40 000.5 x 1.25 = 500 006.25; the base rounds as the value does.
        {"E3", "", "SOPO", "0070", 500006, 10, 40001, 1.25},
        {"E1", "", "COMU", "0071", 80000, 1, 80000, 1},
        {"E3", "", "COMU", "0071", 120000, 1, 120000, 1},
    });

    // E1's support hours by hand: 52 hours x 48 000 x 1 250 000 / 10 000 / 100.
    auto e = explanation("E1", "SOPO");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Row& r = e.rows[0];
    const explain::Step* unit = step_of(r, "unit value");
    ASSERT_TRUE(unit);
    EXPECT_EQ(figure(unit->result, "unit value"), 48000);
    auto src = sources_of(r, unit);
    ASSERT_EQ(src.size(), 1u);
    EXPECT_EQ(src[0]->table + " " + src[0]->key, "VEM E1/TARIFA_HORA");
    const explain::Step* product = step_of(r, "quantity x unit value");
    ASSERT_TRUE(product);
    EXPECT_EQ(figure(product->inputs, "hours"), 52);
    EXPECT_EQ(figure(product->result, "value"), 52 * 48000);
    const explain::Step* factor = step_of(r, "percentage or factor");
    ASSERT_TRUE(factor);
    EXPECT_EQ(figure(factor->inputs, "factor"), 125);
    EXPECT_EQ(figure(factor->result, "value"), 3120000);
    EXPECT_EQ(figure(factor->result, "rate"), 1.25);
    // A rate that is not a number is no unit value.
    EXPECT_NE(reason_of(explanation("E2"), "SOPO").find("unit value is not above 0"),
              std::string::npos);
}

// LCV07: the employee's debit lines of one voucher type and accounting concept in the run's
// month, within the convenio's criteria.
TEST_P(E2e, Lcv07VoucherSums) {
    billing("EXAM", "0080", 10, "LCV07", {{"LCV:Comprobante", "CE"}, {"LCV:CPTO", "EXMO"}});
    seed::ccov("C1", "Area", "A1");
    auto line = [&](const char* e, const char* mes, const char* comprobante, const char* cpto,
                    const char* tipo, const char* area, double valor, double base) {
        MCN.clear();
        MCN.ANO = "2024";
        MCN.MES = mes;
        MCN.TIPO_PPR = "C";
        MCN.COMPROBANTE = comprobante;
        MCN.CONCEPTO = cpto;
        MCN.TIPO = tipo;
        MCN.EMPLEADO = e;
        MCN.AREA = area;
        MCN.VALOR = valor;
        MCN.BASE = base;
        seed::add(MCN);
    };
    staff({.code = "E1"});
    staff({.code = "E2"});
    line("E1", "01", "CE", "EXMO", "DB", "A1", 98000, 98000);
    line("E1", "01", "CE", "EXMO", "DB", "A1", 47000, 0);
    // None of these counts: a credit, another month, concept, voucher type or area.
    line("E1", "01", "CE", "EXMO", "CR", "A1", 10000, 0);
    line("E1", "12", "CE", "EXMO", "DB", "A1", 5000, 0);
    line("E1", "01", "CE", "OTRO", "DB", "A1", 7000, 0);
    line("E1", "01", "CI", "EXMO", "DB", "A1", 3000, 0);
    line("E1", "01", "CE", "EXMO", "DB", "A2", 11000, 0);
    line("E2", "01", "CE", "EXMO", "DB", "A2", 60000, 0);
    novelty("N1", "E2", "EXAM", 100, "P");  // the sum replaces a preset: 0, no row

    liquidate();
    expect_rows({{"E1", "", "EXAM", "0080", 145000, 0, 98000, 0}});

    // The two lines that count, and the criterion that left the others out.
    auto e = explanation("E1", "EXAM");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Step* sum = step_of(e.rows[0], "voucher sum");
    ASSERT_TRUE(sum);
    EXPECT_EQ(words(sum->inputs, "criteria"), "Area A1");
    EXPECT_EQ(figure(sum->result, "value"), 145000);
    EXPECT_EQ(figure(sum->result, "base"), 98000);
    std::multiset<double> lines;
    for (const auto* s : sources_of(e.rows[0], sum)) lines.insert(s->value);
    EXPECT_EQ(lines, (std::multiset<double>{47000, 98000}));
    // E2's only line is of another area, and its preset is replaced by the sum.
    EXPECT_NE(reason_of(explanation("E2"), "EXAM").find("writes only a value above 0"),
              std::string::npos);
}

// LCV08: the billing cap over the convenio's 360 commercial days, for the period's days, once.
TEST_P(E2e, Lcv08BillingCapOncePerPeriod) {
    billing("CUOT", "0095", 10, "LCV08");
    billing("CUOQ", "0096", 20, "LCV08", {{"LCV:N_Con_Per", "1"}, {"LCV:Dias_Per", "15"}});
    billing("CUON", "0097", 30, "LCV08", {{"LCV:N_Con_Per", "2"}, {"LCV:Dias_Per", "15"}});
    for (const char* e : {"E1", "E2"}) staff({.code = e});

    liquidate();
    expect_rows({
        // 31 January counts as the 30th: 42 000 000 / 360 x 30, by the first employee only.
        {"E1", "", "CUOT", "0095", 3500000, 0, 0, 0},
        // Conditioner 1 is set: its 15 days. Conditioner 2 is blank: nothing.
        {"E1", "", "CUOQ", "0096", 1750000, 0, 0, 0},
    });

    auto e = explanation("E1", "CUOT");
    ASSERT_EQ(e.rows.size(), 1u);
    const explain::Step* days = step_of(e.rows[0], "period days");
    ASSERT_TRUE(days);
    EXPECT_EQ(figure(days->result, "days"), 30);
    const explain::Step* cap = step_of(e.rows[0], "billing cap prorated");
    ASSERT_TRUE(cap);
    EXPECT_EQ(figure(cap->inputs, "convenio days"), 360);
    EXPECT_EQ(figure(cap->result, "value"), 3500000);
    // Billed once: E2 finds it billed; CUON's conditioner is blank in the period.
    e = explanation("E2");
    EXPECT_NE(reason_of(e, "CUOT").find("already billed"), std::string::npos);
    EXPECT_NE(reason_of(e, "CUON").find("conditioner 2"), std::string::npos);
}

// A second run of the period asks first: No keeps every row (its key included), OK replaces
// them with the same liquidation under new keys, never beside the old one.
TEST_P(E2e, RerunAsksAndReplaces) {
    novelties_scenario();
    liquidate();
    const auto first = keyed();

    auto r = liqcnv(run_args("--no"));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "Existe Mvto liquidado - Borrar y Continuar ? -> No")) << r.err;
    EXPECT_EQ(keyed().size(), first.size());
    for (const auto& [key, row] : keyed()) {
        auto at = std::find_if(first.begin(), first.end(), [&](auto& e) { return e.first == key; });
        EXPECT_TRUE(at != first.end()) << key << " " << show(row);
    }

    r = liqcnv(run_args("--yes"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Existe Mvto liquidado - Borrar y Continuar ? -> OK (--yes)")) << r.err;
    expect_rows(novelties_rows());
    for (const auto& [key, row] : keyed())
        for (const auto& [old, old_row] : first) EXPECT_NE(key, old) << show(row);
}

// After a full run the data of two employees and of a third party change. A partial run of one
// employee rewrites that employee's rows and the closing rows from the data as it stands, and
// leaves the other employees' rows as they were, keys included. A dry run afterwards shows the
// other employee's change and changes nothing (on SQLite not a byte of the file).
TEST_P(E2e, PartialRunReplacesOneEmployeeAndTheClosingRows) {
    novelties_scenario();
    liquidate();
    std::map<std::string, std::string> e1;  // E1's rows by key
    for (const auto& [key, row] : keyed())
        if (row.owner == "E1") e1[key] = show(row);
    ASSERT_EQ(e1.size(), 2u);

    db::exec("UPDATE NVNV SET VALOR = 500000 WHERE NVNVCNS = 'N1'");   // E1's commission
    db::exec("UPDATE NVNV SET VALOR = -90000 WHERE NVNVCNS = 'N5'");   // E2's discount
    db::exec("UPDATE NVNV SET VALOR = 1900000 WHERE NVNVCNS = 'T1'");  // the transport invoice
    auto r = liqcnv(run_args("--employee E2 --yes --quiet"));
    ASSERT_EQ(r.status, 0) << r.err;

    auto want = novelties_rows();
    for (Row& w : want) {
        if (w.cptcnv == "DSCT") w.valor = -90000;
        if (w.cptcnv == "0060") w.valor = 1900000;
    }
    // E1's rows are those of the data before the change: not what a partial run of it writes now.
    expect_stored(want, "C1");
    std::map<std::string, std::string> e1_after;
    for (const auto& [key, row] : keyed())
        if (row.owner == "E1") e1_after[key] = show(row);
    EXPECT_EQ(e1_after, e1);

    // The run log keeps a row of the dry run (its only write): without the log the file keeps
    // every byte.
    if (!pg()) db::exec("DROP TABLE LCVRUN");
    const std::string file = pg() ? "" : url().substr(std::string("sqlite:").size());
    const std::string bytes = pg() ? "" : slurp(file);
    const auto before = keyed();
    r = liqcnv(run_args("--dry-run"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0 added, 0 removed, 1 changed, 5 unchanged")) << r.out;
    EXPECT_TRUE(has(r.out, "455,300.00")) << r.out;
    EXPECT_TRUE(has(r.out, "500,000.00")) << r.out;
    const auto after = keyed();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first);
        EXPECT_EQ(show(after[i].second), show(before[i].second));
    }
    if (!pg()) {
        EXPECT_TRUE(slurp(file) == bytes) << "the dry run changed the database file";
    }
}

// A third party's invoices run every concept of the convenio, and only the concepts an invoice
// carries bill: a fixed allowance is an employee's, and a fee on billed concepts would sum, for
// each invoice, every row of the third party so far (the second invoice's fee counting the
// first one again).
TEST_P(E2e, ThirdPartyInvoicesBillOnlyWhatTheyCarry) {
    billing("AUXT", "0020", 10, "LCV03", {{"LCV:VALORPAG", "16200000"}, {"LCV:TOPE", "260000000"}});
    billing("0060", "0060", 40, "LCV05");
    billing("ADMI", "0900", 90, "LCV01",
            {{"LCV:TPBASE", "C"},
             {"LCV:AgrupCptAC", "GADM"},
             {"LCV:OPERACION", "%"},
             {"LCV:factor", "100000"}});
    grouping("GADM", {"0020", "0060"});
    staff({.code = "E1", .salario = 1900000});
    seed::pro("P1", "Transportes");
    third_party_novelty("T1", "P1", "0060", 1000000, "FAC-1");
    third_party_novelty("T2", "P1", "0060", 2000000, "FAC-2");

    liquidate();
    expect_explained("C1");
    double fee = 0;
    for (const Row& r : stored()) {
        if (r.owner != "900777") continue;
        EXPECT_NE(r.cptcnv, "AUXT") << show(r);
        if (r.cptcnv == "ADMI") fee += r.valor;
    }
    EXPECT_LE(fee, 300000) << "at most 10 % of the two invoices";
}

LIQCNV_ON_BOTH_BACKENDS(E2e);

// The demo convenio of `liqcnv demo` (on PostgreSQL the same rows, seeded by the command's own
// builder, then `liqcnv run`): rows of the eight policies, with figures of each worked out from
// the demo's data (docs/demo.md), and a dry run after a novelty changed.
class DemoRun : public Command {
  protected:
    std::string demo_file() const { return dir_ + "/e2e_demo.db"; }
    std::string demo_args(const std::string& db, const std::string& more) {
        return "run --db " + quote(db) +
               " --convenio DEMO --year 2024 --month 01 --period 01 --trace " +
               quote(trace_path()) + " " + more;
    }
    void TearDown() override {
        Command::TearDown();
        if (dir_.empty() || pg()) return;
        for (const char* tail : {".db", ".db-journal", "-RRU.txt"})
            std::filesystem::remove(dir_ + "/e2e_demo" + tail);
    }
};

TEST_P(DemoRun, EveryPolicyBillsItsFigures) {
    std::string db = url();
    if (pg()) {
        db::begin();
        cli::seed_demo();
        db::commit();
        auto r = liqcnv(demo_args(db, "--yes --quiet"));
        ASSERT_EQ(r.status, 0) << r.err;
    } else {
        db = demo_file();
        auto r = liqcnv("demo --db " + quote(db) + " --force");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "Grand total: ")) << r.out;
        db::close();
        db::open(db);
        // The demo liquidates December first (its review is checked by the demo's own test);
        // the figures here are January's.
        db::exec("DELETE FROM MLC WHERE MLC.ANO = '2023'");
    }

    // Every policy has rows.
    std::map<std::string, std::string> policy;  // convenio concept -> policy
    ASSERT_EQ(db::run(CPTV, Sql("SELECT * FROM CPTV WHERE CPTV.CONVENIO = 'DEMO'")), 0);
    while (db::next(CPTV) == 0) policy[CPTV.CPTCNV.str()] = CPTV.POL_FCT.str();
    std::map<std::string, int> rows_of;
    std::multimap<std::string, Row> rows;  // by owner and concept
    for (const Row& r : stored("DEMO")) {
        ++rows_of[policy[r.cptcnv]];
        rows.emplace(r.owner + " " + r.cptcnv, r);
    }
    for (const char* p : {"LCV01", "LCV02", "LCV03", "LCV04", "LCV05", "LCV06", "LCV07", "LCV08"})
        EXPECT_GT(rows_of[p], 0) << p;

    struct Figure {
        const char *owner, *cptcnv;
        double valor, horas, base, rate;
        const char* why;
    } figures[] = {
        {"1010123456", "0001", 1900000, 240, 1900000, 1, "LCV01 salary from the payroll"},
        {"1010123456", "0600", 593776, 240, 2720000, 0.2183,
         "LCV01 21.83 % of salary + commission"},
        {"52333444", "0600", 283790, 120, 1300000, 0.2183,
         "LCV01 half time, raised to the minimum"},
        {"1058556677", "0200", 583333, 80, 875000, 1, "LCV01 80 of the 120 vacation hours"},
        {"1010123456", "0900", 403119, 481, 4031194, 0.1, "LCV01 10 % of the employee's billing"},
        {"1010123456", "0085", 75000, 0, 0, 0, "LCV02 2 850 000 / 38"},
        {"1010123456", "0020", 162000, 0, 162000, 0, "LCV03 below the cap"},
        {"1052223344", "0020", 162000, 0, 162000, 0, "LCV03 exactly the cap"},
        {"1010123456", "0501", 161500, 0, 1900000, 8.5, "LCV04 8.5 % of the payroll"},
        {"52333444", "0501", 110500, 0, 1300000, 8.5, "LCV04 half time, the minimum"},
        {"1056445566", "0501", 1071000, 0, 18000000, 8.5, "LCV04 70 % of an integral salary"},
        {"1024556677", "0503", 35864, 0, 1472250, 2.436, "LCV04 class 3 on salary + overtime"},
        {"1062778899", "0030", 455300, 0, 22762500, 2, "LCV05 455 250 to the hundred"},
        {"1014567890", "0040", 450000, 0, 0, 0, "LCV05 preset 300 000 + report 150 000"},
        {"1030112233", "0050", -85000, 0, 0, 0, "LCV05 a negative discount"},
        {"1044889900", "0070", 2496000, 52, 48000, 1, "LCV06 52 h x 48 000"},
        {"1010123456", "0071", 80000, 1, 80000, 1, "LCV06 one unit of variable 1"},
        {"1018901234", "0080", 98000, 0, 98000, 0, "LCV07 the hiring exam"},
        {"80111222", "0080", 145000, 0, 145000, 0, "LCV07 the driver's exam"},
        {"1010123456", "0095", 3500000, 0, 0, 0, "LCV08 42 000 000 / 360 x 30"},
    };
    for (const auto& f : figures) {
        SCOPED_TRACE(std::string(f.owner) + " " + f.cptcnv + ": " + f.why);
        auto at = rows.equal_range(std::string(f.owner) + " " + f.cptcnv);
        ASSERT_EQ(std::distance(at.first, at.second), 1);
        const Row& r = at.first->second;
        EXPECT_EQ(r.concepto, f.cptcnv);  // the demo's concepts bill their own code
        EXPECT_NEAR(r.valor, f.valor, 1e-6);
        EXPECT_NEAR(r.horas, f.horas, 1e-6);
        EXPECT_NEAR(r.base, f.base, 1e-6);
        EXPECT_NEAR(r.rate, f.rate, 1e-9);
    }
    EXPECT_EQ(rows.count("1016789012 0020"), 0u) << "3 800 000 is above the transport cap";
    int cap_rows = 0;
    for (const auto& [k, r] : rows) cap_rows += r.cptcnv == "0095";
    EXPECT_EQ(cap_rows, 1) << "the billing cap is billed once in the period";
    expect_explained("DEMO");

    // The closing rows: the two transport invoices under the convenio's third party, the
    // travel invoices summed once for the client.
    std::multiset<double> transport;
    for (auto [at, end] = rows.equal_range("800999111 0060"); at != end; ++at) {
        EXPECT_EQ(at->second.tercero, "811222333");
        transport.insert(at->second.valor);
    }
    EXPECT_EQ(transport, (std::multiset<double>{1850000, 2120000}));
    auto travel = rows.equal_range("800999111 0065");
    ASSERT_EQ(std::distance(travel.first, travel.second), 1);
    EXPECT_EQ(travel.first->second.tercero, "900123456");
    EXPECT_NEAR(travel.first->second.valor, 1395000, 1e-6);

    // The health adjustment bills what the two outdated returns paid short of the billing.
    std::set<std::string> adjusted;
    for (const auto& [k, r] : rows) {
        if (r.cptcnv != "0511") continue;
        adjusted.insert(r.owner);
        Sql s;
        s << "SELECT * FROM AMA WHERE AMA.DOCTO_IDENT = " << lit(r.owner)
          << " AND AMA.SERVICIO = 'SA' AND AMA.ANO = '2024' AND AMA.MES = '01'";
        ASSERT_EQ(db::run(AMA, s), 0) << db::error_text();
        ASSERT_EQ(db::next(AMA), 0) << r.owner;
        const double paid = AMA.APORTE;
        while (db::next(AMA) == 0) {
        }
        auto billed = rows.equal_range(r.owner + " 0501");
        ASSERT_EQ(std::distance(billed.first, billed.second), 1);
        EXPECT_NEAR(r.valor, billed.first->second.valor - paid, 1e-6) << r.owner;
    }
    EXPECT_EQ(adjusted, (std::set<std::string>{"1026778899", "1072223344"}));

    // A commission corrected by 100 000 moves three rows of the employee: the commission, the
    // provision (21.83 % of 2 820 000) and the fee (10 % of 4 153 024). A dry run shows them
    // and keeps the database as it is.
    db::exec("UPDATE NVNV SET VALOR = 920000 WHERE EMPLEADO = '1010123456' AND CONCEPTO = '0030'");
    const auto before = keyed("DEMO");
    std::string bytes;
    if (!pg()) {
        // Without the run log, which keeps a row of the dry run, the file keeps every byte.
        db::exec("DROP TABLE LCVRUN");
        db::close();
        bytes = slurp(db);
    }
    auto r = liqcnv(demo_args(db, "--dry-run"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0 added, 0 removed, 3 changed, ")) << r.out;
    for (const char* amount : {"920,000.00", "+100,000.00", "615,606.00", "415,302.00"})
        EXPECT_TRUE(has(r.out, amount)) << amount << "\n" << r.out;
    if (!pg()) {
        EXPECT_TRUE(slurp(db) == bytes) << "the dry run changed the database file";
        db::open(db);
    }
    const auto after = keyed("DEMO");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].first, before[i].first);
}

LIQCNV_ON_BOTH_BACKENDS(DemoRun);

}  // namespace
}  // namespace liqcnv::test

// LCV04 social-security and parafiscal contributions: health, pension, occupational risk and
// the like, billed to the client for each employee.
//
// The contribution is base × rate / 100. The rate is the concept's own ("LCV:FactorSS") or the
// rate of the employee's social-security service or work-centre class, or both added; the base
// comes, by parameter, from payroll movements, earlier convenio movements, the salary or the
// employee's self-liquidation return. A minimum control can add what is missing up to the
// contribution on a minimum base. After the concept's own row, an adjustment can bill what the
// self-liquidation shows short against what the convenio billed for the month.
//
// The calculation runs in stages, each of which can end it: eligibility (A), period days (B),
// service and service rate (C), base (D), work-centre rate (E), basic-salary fallback (F),
// minimum control and value (G). The stages are local routines sharing the call's state.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/calendar.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/steps.hpp"
#include "services/services.hpp"

namespace liqcnv {

namespace {

using explain::amount, explain::date, explain::flag, explain::hours, explain::number, explain::text,
    explain::words;
using trace::cat;
using trace::D;

// Explaining: the calculation ends here, for this reason.
void fin(explain::Words why) {
    if (auto* x = explain::on()) x->stop(std::move(why));
}

// The state of one call: the parameter group, the working values, and the states of the shared
// steps, which hold the working values those steps set (their names in comments).
struct LCV04_t {
    struct {
        uint8_t DEBUG = 0;
        Text<1> NPAG;
        uint8_t N_CON_PER = 0;
        double FACTORSS = 0;  // the rate in percent
        Text<4> PORESSADC;
        Text<2> ESSSRV;
        Text<4> MANEJFEB;
        Text<5> CTROLPARC;
        Text<5> LIQPARC;
        Text<5> TIPOSAL;
        Text<5> TOPESAL;
        int64_t TOPE = 0;  // "LCV:Tope" is a LONG; in minimum salaries it may grow past one
        Text<4> DIFERENCIA;
        Text<4> SOLOAMA;
        Text<4> TPCALENDARIO;
        Text<5> FACTPREST;
        Text<11> TIPOMES;
        Text<8> BUSCARAMA;
        Text<4> SINBASICO;
        Text<12> AGRUPCPTAC;
        Text<12> TPBASE;
        Text<20> TIPOMESAJ;
        Text<20> BUSCARAJUSTE;
        Text<20> AGRUPCPTAJ;
        uint8_t NCONPERAJ = 0;
        Text<20> CPTAJUSTE;
        // REVANTMESC and DIASPRD live in `dias`; CTROLMIN, TOPEDIASMIN, OTRABASE, VLRMINIMO,
        // AGRUPOTRCPTAC and DIFERMIN in `min`.
    } TBC;
    struct {
        Text<4> LIQNEG;
        Text<2> SERVICIO;
        Text<20> CODIGO_CT;
    } LOC;
    int32_t w_Rep = 0;
    TOPE_t tope;     // Fact$, SalHoraMES$, FACT_PREST$, CONTINUA#
    DIASPRD_t dias;  // LOC:F_INICIAL, LOC:FINI, LOC:FFIN, diasprd$, horasMes$, FEC#, DIASFEB# ...
    int32_t encont = 0;
    double APORTE = 0;  // the service or work-centre rate, per mille
    Date amaf_ini = 0, amaF_FIN = 0;
    AMA_SUMAS_t ama;  // W_promibc$, w_promdias$, the self-liquidated contribution
    double W_IBC = 0;
    double w_sal = 0;
    double WHRS = 0;
    Date F_INI = 0, F_FIN = 0;  // span of the grouping bases
    MINIMO_t min;           // SalarioOk$, w_OTRABASE$, LOC:APORTEMIN, LOC:APORTEPAG, LOC:DIFERENCIA
    bool ese_read = false;  // this call looked the employee's entity row up (stage C)

    LCV04_t() { tope.CONTINUA = 0; }
};

// A trace line of the concept, when its "LCV:Debug" is on.
template <class... A>
void T(const LCV04_t& S, const A&... a) {
    if (S.TBC.DEBUG) trace::line(cat(a...));
}

const Text<4>& concepto() {
    return GLO.TAB_C.cur.CONCEPTO;
}

bool solo_ama(const LCV04_t& S) {
    return opt(S.TBC.SOLOAMA.str()) == "S";
}

// The payroll type's salary per hour: HSL.SALARIO over the hours of its period.
double salario_hora() {
    return quotient(HSL.SALARIO, TNM.DIAS_P * TNM.HRS_DIA);
}

// A keyed fetch that leaves the buffer cleared when no row has the key.
template <class R>
void fetch_or_clear(R& buf, const char* tag) {
    if (db::fetch(buf) == 0) return;
    if (db::error_code() != "35") stop_db(tag);  // "35": no row with that key
    buf.clear();
}

// The rows of a keyed table read during one run, by key (a cleared row for a missing key).
template <class R>
struct RunRows {
    uint64_t generation = 0;
    std::map<std::string, R> rows;
};

// fetch_or_clear of the row whose key is set in `buf`. Services and work-centre classes are the
// same for every employee: within a run each key is read once.
template <class R>
void fetch_for_run(R& buf, RunRows<R>& kept, const std::string& key, const char* tag) {
    if (!payroll::run_cache_loaded()) return fetch_or_clear(buf, tag);
    if (kept.generation != payroll::run_generation()) {
        kept.rows.clear();
        kept.generation = payroll::run_generation();
    }
    auto it = kept.rows.find(key);
    if (it != kept.rows.end()) {
        buf = it->second;
        return;
    }
    fetch_or_clear(buf, tag);
    kept.rows.emplace(key, buf);
}
thread_local RunRows<SER_t> SER_RUN;
thread_local RunRows<CTR_t> CTR_RUN;

// ---- Stage A: eligibility ----

// The salary cap: the employee passes only with a monthly salary above "LCV:Tope" (an amount,
// or a number of legal minimum salaries with "LCV:TopeSal" "VSY").
void TOPE_SALARIAL_LCV04(LCV04_t& S) {
    S.tope.CONTINUA = 1;
    S.TBC.TOPE = param::whole("LCV:Tope");
    T(S, " TOPE_SALARIAL LCV:Tope ", S.TBC.TOPE, " LCV:TopeSal ", S.TBC.TOPESAL);
    if (S.TBC.TOPE <= 0) return;
    if (opt(S.TBC.TOPESAL.str()) == "VSY") {
        // Truncated to a whole number, held wide enough not to overflow (a LONG holds little
        // more than 1,600 minimum salaries of 1.3 million).
        const double cap = std::trunc(static_cast<double>(S.TBC.TOPE) * VSY.SAL_MIN_LEGA);
        constexpr double top = static_cast<double>(std::numeric_limits<int64_t>::max());
        const int64_t salaries = S.TBC.TOPE;
        S.TBC.TOPE = !(cap < top) ? std::numeric_limits<int64_t>::max()
                     : cap < -top ? -std::numeric_limits<int64_t>::max()
                                  : static_cast<int64_t>(cap);
        T(S, " LCV:Tope ", S.TBC.TOPE, " VSY:SAL_MIN_LEGA ", VSY.SAL_MIN_LEGA);
        if (auto* x = explain::on())
            x->step("cap in legal minimum salaries (LCV:TopeSal VSY)",
                    {{"LCV:Tope", number(static_cast<double>(salaries))},
                     {N_("legal minimum"), amount(VSY.SAL_MIN_LEGA)}},
                    {{N_("cap"), amount(static_cast<double>(S.TBC.TOPE))}});
    }
    TOPE_SALARIAL(S.tope, static_cast<double>(S.TBC.TOPE), true, S.TBC.DEBUG != 0);
}

bool ELEGIBILIDAD(LCV04_t& S) {
    auto& B = S.TBC;
    T(S, " --Inicia Convenio Concepto ", GLO.CONVENIO, " ", concepto(), " EMPLEADO ",
      EMPV.EMPLEADO);

    // Compared as stored: only the upper-case letter stops the concept.
    param::text(B.NPAG, "LCV:Npag");
    if (B.NPAG == "S") {
        T(S, " Concepto no Liquidado  por ", B.NPAG);
        NO_LIQUIDA_NPAG();
        return false;
    }
    B.N_CON_PER = param::byte("LCV:N_Con_Per");
    if (O_CPVCONPER(GLO.CONVENIO.str(), B.N_CON_PER) == 0) {
        T(S, " Concepto no Liquidado  por Condicionador del Perioso ", B.N_CON_PER);
        CONDICIONADOR(B.N_CON_PER, false);
        return false;
    }
    CONDICIONADOR(B.N_CON_PER, true);

    B.FACTORSS = param::number("LCV:FactorSS", 3);
    param::text(B.PORESSADC, "LCV:PorEssAdc", 1);
    param::text(B.ESSSRV, "LCV:EssSrv", 1);
    param::text(B.MANEJFEB, "LCV:ManejFeb");
    param::text(B.CTROLPARC, "LCV:CtrolParc");
    param::text(B.LIQPARC, "LCV:LiqParc");
    T(S, " LCV:CtrolParc ", B.CTROLPARC, " LCV:LiqParc ", B.LIQPARC, " EMPV:JORNADA ",
      EMPV.JORNADA);

    param::text(B.TIPOSAL, "LCV:TipoSal");
    param::text(B.TOPESAL, "LCV:TopeSal");
    auto* x = explain::on();
    if (B.TIPOSAL.blank()) {
        B.TIPOSAL = "SM";
        if (x) x->used("LCV:TipoSal", text("SM"));
    }
    if (B.TOPESAL.blank()) {
        B.TOPESAL = "VSY";
        if (x) x->used("LCV:TopeSal", text("VSY"));
    }
    T(S, " LCV:TipoSal ", B.TIPOSAL, " LCV:TopeSal ", B.TOPESAL);
    if (opt(B.TIPOSAL.str()) == "SM") {
        TOPE_SALARIAL_LCV04(S);
        if (S.tope.CONTINUA == 0) {
            fin(words(
                "the monthly salary is not above the cap (LCV:Tope): the concept applies only "
                "above it"));
            return false;
        }
    }

    // Part-time control, case-sensitive: "N" skips part-time employees, "S" full-time ones.
    if (B.CTROLPARC == "S") {
        if (B.LIQPARC == "N" && EMPV.JORNADA == "P") {
            fin(
                words("part-time control (LCV:CtrolParc S, LCV:LiqParc N): a part-time employee "
                      "(EMPV.JORNADA P) is not liquidated"));
            return false;
        }
        if (B.LIQPARC == "S" && EMPV.JORNADA == "C") {
            fin(
                words("part-time control (LCV:CtrolParc S, LCV:LiqParc S): a full-time employee "
                      "(EMPV.JORNADA C) is not liquidated"));
            return false;
        }
    }
    if (B.ESSSRV.blank()) {
        fin(words("LCV:EssSrv is blank: no social-security service, not liquidated"));
        return false;
    }
    T(S, " EMPV ", EMPV.EMPLEADO, " LCV:EssSrv ", B.ESSSRV);

    param::text(B.DIFERENCIA, "LCV:Diferencia");
    param::text(B.SOLOAMA, "LCV:SoloAma");
    param::text(B.TPCALENDARIO, "LCV:TpCalendario");
    param::text(B.FACTPREST, "LCV:FactPrest");
    S.tope.Fact = O_FACTOR(EMPV.JORNADA.str());
    if (B.TPCALENDARIO.blank()) {
        B.TPCALENDARIO = "C";
        if (x) x->used("LCV:TpCalendario", text("C"));
    }
    T(S, " EMPV ", EMPV.EMPLEADO, " TIPO_NOM ", EMPV.TIPO_NOM, " EMPV:F_ULT_SALAR ",
      D{EMPV.F_ULT_SALAR}, " EMPV:F_ANTIGUEDAD ", D{EMPV.F_ANTIGUEDAD}, " GLO:F_INICIAL ",
      D{GLO.F_INICIAL}, " GLO:F_Final ", D{GLO.F_FINAL}, " LCV:SoloAma ", B.SOLOAMA,
      " LCV:ManejFeb ", B.MANEJFEB, " LCV:DIFERENCIA ", B.DIFERENCIA, " lcv:TpCalendario ",
      B.TPCALENDARIO);
    return true;
}

// ---- Stage B: period days ----

bool DIAS_PERIODO(LCV04_t& S) {
    DIASPRD_t& d = S.dias;
    DIASPRD_LINES lines{
        .start_rule = [&] { T(S, " tbc:RevAntMesC ", d.REVANTMESC); },
        .start_moved = [&] { T(S, " LOC:F_INICIAL ", D{d.F_INICIAL}); },
        .before_start_test =
            [&] {
                T(S, " LOC:FINI ", D{d.FINI}, " LOC:FFIN ", D{d.FFIN}, " EMPV:F_ANTIGUEDAD ",
                  D{EMPV.F_ANTIGUEDAD}, " lcv:TpCalendario ", S.TBC.TPCALENDARIO);
            },
        .counted =
            [&] {
                T(S, " EMPLEADO ", EMPV.EMPLEADO, " diasprd$ ", d.diasprd, " horasMes$ ",
                  d.horasMes, " TNM:Hrs_Dia ", TNM.HRS_DIA, " LCV:DiasPrd ", d.DIASPRD,
                  " EMPV:F_ANTIGUEDAD ", D{EMPV.F_ANTIGUEDAD}, " LOC:F_INICIAL ", D{d.F_INICIAL},
                  " LCV:DiasPrd ", d.DIASPRD);
            },
        .seniority =
            [&] {
                T(S, " EMPLEADO ", EMPV.EMPLEADO, " EMPV:ESTADO ", EMPV.ESTADO, " EMPV:F_RETIRO ",
                  D{EMPV.F_RETIRO}, " LOC:F_INICIAL ", D{d.F_INICIAL}, " Año Mes retiro ",
                  calendar::year_month(EMPV.F_RETIRO), " Año Mes fecha Inicial ",
                  calendar::year_month(d.F_INICIAL), " LCV:DiasPrd ", d.DIASPRD, " FEC# ", d.FEC);
            },
        .done =
            [&] {
                T(S, " FEC# ", d.FEC, " LOC:FINI ", D{d.FINI}, " LOC:FFIN ", D{d.FFIN},
                  " diasprd$ ", d.diasprd, " horasMes$ ", d.horasMes, " TNM:Hrs_Dia ", TNM.HRS_DIA,
                  " LCV:DiasPrd ", d.DIASPRD);
                T(S, " EMPLEADO ", EMPV.EMPLEADO, " diasprd$ ", d.diasprd, " DIASFEB# ",
                  d.FEB.DiasFeb);
            },
    };
    if (DIAS_PRD(d, DaysRules::LCV04, S.TBC.TPCALENDARIO, S.TBC.MANEJFEB, S.TBC.DEBUG != 0, lines))
        return true;
    if (EMPV.F_ANTIGUEDAD > d.FFIN)
        fin(words("the employee starts on {}, after the last day counted: not liquidated",
                  explain::day(EMPV.F_ANTIGUEDAD)));
    else
        fin(words("the employee retired on {}, before the period's month: not liquidated",
                  explain::day(EMPV.F_RETIRO)));
    return false;
}

// ---- Stage C: service and service rate ----

// The employee's entity row for the concept's service, the one of the lowest entity code, in
// the ESE buffer (cleared when there is none).
void BUSCA_ESE(LCV04_t& S) {
    ESE.clear();
    S.encont = 0;
    S.ese_read = true;
    Sql q;
    q << " SELECT * FROM ESE  WHERE  ESE.DOCTO_IDENT = " << lit(EMP.DOCTO_IDENT) << " AND "
      << " ESE.SERVICIO = " << lit(S.TBC.ESSSRV) << " ORDER BY ESE.EMP_SS";
    if (db::run(ESE, q) != 0) stop_db("");
    if (db::next(ESE) == 0) {
        S.encont = 1;
        return;
    }
    if (db::error() != 0) stop_db("");
    ESE.clear();
}

bool SERVICIO(LCV04_t& S) {
    auto& B = S.TBC;
    const bool adicional = opt(B.PORESSADC.str()) == "S";
    S.tope.Fact = O_FACTOR(EMPV.JORNADA.str());
    S.LOC.SERVICIO = B.ESSSRV;
    ESE.clear();
    auto* x = explain::on();
    if (!solo_ama(S)) {
        BUSCA_ESE(S);
        T(S, " SERVICIO ", ESE.SERVICIO, " LCV:EssSrv ", B.ESSSRV, " EMPRESA ", ESE.EMP_SS,
          " encont# ", S.encont, " TBC:PorEssAdc ", B.PORESSADC);
        if (x) {
            if (S.encont)
                x->source(
                    {"ESE",
                     ESE.DOCTO_IDENT.str() + "/" + ESE.SERVICIO.str() + "/" + ESE.EMP_SS.str(),
                     ESE.SERVICIO.str(),
                     0,
                     0,
                     {{N_("entity"), text(ESE.EMP_SS.str())},
                      {N_("branch"), text(ESE.SUCURSAL.str())},
                      {N_("work-centre class"), text(ESE.CODIGO_CT.str())}},
                     -1,
                     EMPV.EMPLEADO.str()});
            x->step("social-security entity",
                    {{N_("identity document"), text(EMP.DOCTO_IDENT.str())},
                     {N_("service (LCV:EssSrv)"), text(B.ESSSRV.str())}},
                    {{N_("found"), flag(S.encont != 0)},
                     {N_("entity"), text(ESE.EMP_SS.str())},
                     {N_("work-centre class"), text(ESE.CODIGO_CT.str())}});
        }
        if (!adicional && S.encont == 0) {
            fin(
                words("the employee has no social-security entity (ESE) for service {}: not "
                      "liquidated",
                      B.ESSSRV.str()));
            return false;
        }
        S.LOC.SERVICIO = ESE.SERVICIO;
        if (adicional && S.LOC.SERVICIO.blank()) S.LOC.SERVICIO = B.ESSSRV;
    }
    T(S, " LOC:SERVICIO ", S.LOC.SERVICIO, " ESE:SERVICIO ", ESE.SERVICIO, " TBC:EssSrv ",
      B.ESSSRV);

    SER.clear();
    SER.SERVICIO = S.LOC.SERVICIO;
    fetch_for_run(SER, SER_RUN, SER.SERVICIO.str(), "SER ");
    S.APORTE = SER.APORTE;
    if (x) {
        if (!SER.SERVICIO.blank())
            x->source({"SER",
                       SER.SERVICIO.str(),
                       "",
                       SER.APORTE,
                       0,
                       {{N_("rated by work-centre class"), flag(SER.IND_CT != 0)}},
                       -1,
                       ""});
        x->step("service rate", {{N_("service"), text(S.LOC.SERVICIO.str())}},
                {{N_("rate per mille"), number(S.APORTE)},
                 {N_("rated by work-centre class"), flag(SER.IND_CT != 0)}});
    }
    S.LOC.CODIGO_CT = solo_ama(S) ? std::string() : ESE.CODIGO_CT.str();
    S.w_sal = 0;
    return true;
}

// ---- Stage D: contribution base ----

// The employee's self-liquidation rows of the months from..to: of the entity row in the ESE
// buffer, or with "LCV:SoloAma" "S" of the identity document and the concept's service (the
// work-centre class then comes from the rows).
void SCAN_AMA(LCV04_t& S, Date from, Date to) {
    const bool solo = solo_ama(S);
    AMA_SUMAS_t s;
    SUMA_AMA(s, from, to, solo ? nullptr : &ESE, EMP.DOCTO_IDENT.str(), S.TBC.ESSSRV.str(), solo,
             S.TBC.DEBUG != 0);
    S.ama = s;
    if (solo) S.LOC.CODIGO_CT = s.CODIGO_CT;
}

// The declared base of the month of the period start (or the month before, "LCV:TipoMes" "A")
// and the base per day contributed.
void PROMEDIOS_AMA(LCV04_t& S) {
    S.amaf_ini = S.amaF_FIN = GLO.F_INICIAL;
    if (opt(S.TBC.TIPOMES.str()) == "A")
        calendar::previous_month(GLO.F_INICIAL, &S.amaf_ini, &S.amaF_FIN);
    if (S.amaf_ini < EMPV.F_ANTIGUEDAD) S.amaf_ini = EMPV.F_ANTIGUEDAD;
    T(S, "EMPLEADO ", EMPV.EMPLEADO, calendar::year_month(S.amaf_ini), " ",
      calendar::year_month(S.amaF_FIN));
    SCAN_AMA(S, S.amaf_ini, S.amaF_FIN);
    S.w_sal = S.ama.IBC;
    S.W_IBC = quotient(S.ama.IBC, S.ama.DIAS);
    if (auto* x = explain::on())
        x->step("self-liquidation: the base declared for the month",
                {{"LCV:TipoMes", text(S.TBC.TIPOMES.str())},
                 {N_("from"), date(S.amaf_ini)},
                 {N_("to"), date(S.amaF_FIN)},
                 {N_("service"), text(S.TBC.ESSSRV.str())}},
                {{N_("declared base"), amount(S.ama.IBC)},
                 {N_("days contributed"), number(S.ama.DIAS)},
                 {N_("contribution paid"), amount(S.ama.APORTE)},
                 {N_("base per day"), amount(S.W_IBC)}});
    T(S, " 1 w_sal$ ", S.w_sal, " W_promibc$ ", S.ama.IBC, " w_promdias$ ", S.ama.DIAS, " W_IBC$ ",
      S.W_IBC, " W_promdias$ ", S.ama.DIAS);
}

// The base of the grouping "LCV:AgrupCptAC" over the run's period (from the month's first day
// with "LCV:RevAntMesC" "S"), by "LCV:TPBASE".
void BASE_AGRUPACION(LCV04_t& S) {
    auto& B = S.TBC;
    param::text(B.AGRUPCPTAC, "LCV:AgrupCptAC", 1);
    if (B.AGRUPCPTAC.blank()) return;
    param::text(B.TPBASE, "LCV:TPBASE");
    S.F_INI = GLO.F_INICIAL;
    S.F_FIN = GLO.F_FINAL;
    if (opt(S.dias.REVANTMESC.str()) == "S") S.F_INI = S.dias.F_INICIAL;
    T(S, "AGRUPACION ", B.AGRUPCPTAC, " TIPO BASE ", B.TPBASE, " F_INI$ ", D{S.F_INI}, " F_FIN$ ",
      D{S.F_FIN}, " GLO:F_Inicial ", D{GLO.F_INICIAL}, " LOC:F_INICIAL ", D{S.dias.F_INICIAL});

    const std::string tp = opt(B.TPBASE.str());
    const std::string cnv = GLO.CONVENIO.str(), grp = B.AGRUPCPTAC.str();
    if (tp == "C") {
        LQCPV_PARA(cnv, S.F_INI, S.F_FIN);
        S.w_sal = O_BASEMLC(cnv, grp, S.F_INI, S.F_FIN, 0);
    } else if (tp == "SM") {
        GLO.BOTON[202] = 'H';
        S.tope.Fact = O_FACTOR(EMPV.JORNADA.str());
        S.w_sal = salario_hora() * TNM.HRS_MES * S.tope.Fact;
    } else if (tp == "H") {
        GLO.BOTON[202] = 'S';
        S.tope.Fact = O_FACTOR(EMPV.JORNADA.str());
        S.w_sal = salario_hora() * S.tope.Fact;
    } else {
        S.w_sal = O_BASEMLQCNV(cnv, grp, S.F_INI, S.F_FIN, tp == "SH" ? 1 : 0, EMPV.EMPLEADO.str());
    }
    if (auto* x = explain::on()) {
        const bool salary = tp == "SM" || tp == "H";
        if (salary) FUENTE_SALARIO(true);
        const explain::Words how = tp == "C" ? words("the value billed to the convenio (MLC)")
                                   : tp == "SM"
                                       ? words("the monthly salary at the payroll type's hours")
                                   : tp == "H"  ? words("the hourly salary")
                                   : tp == "SH" ? words("the hours of the payroll movements")
                                                : words("the value of the payroll movements");
        explain::Items in = {{"LCV:TPBASE", text(B.TPBASE.str())},
                             {N_("grouping"), text(grp)},
                             {N_("from"), date(S.F_INI)},
                             {N_("to"), date(S.F_FIN)},
                             {N_("base"), text(how)}};
        if (salary) {
            in.push_back({N_("salary"), amount(HSL.SALARIO)});
            in.push_back({N_("payroll type days"), number(TNM.DIAS_P)});
            in.push_back({N_("hours a day"), hours(TNM.HRS_DIA)});
            in.push_back({N_("hours a month"), hours(TNM.HRS_MES)});
            in.push_back({N_("workday factor"), number(S.tope.Fact)});
        }
        x->step("grouping base", std::move(in), {{N_("base"), amount(S.w_sal)}});
    }
    T(S, "AGRUPACION ", B.AGRUPCPTAC, " TIPO BASE ", B.TPBASE, " F_INI$ ", D{S.F_INI}, " F_FIN$ ",
      D{S.F_FIN}, " w_sal$ ", S.w_sal, " w_OTRABASE$ ", S.min.w_OTRABASE, " LCV:AgrupOtrCptAC ",
      S.min.AGRUPOTRCPTAC);
}

void BASE(LCV04_t& S) {
    auto& B = S.TBC;
    param::text(B.TIPOMES, "LCV:TipoMes");
    param::text(B.BUSCARAMA, "LCV:BuscarAMA");
    param::text(B.SINBASICO, "LCV:SinBasico");
    const std::string fuente = opt(B.BUSCARAMA.str());
    if (fuente == "AGR") {
        BASE_AGRUPACION(S);
    } else if (fuente == "AMA") {
        // The return's base per day, for the days the grouping's hours make.
        BASE_AGRUPACION(S);
        S.WHRS = S.w_sal;
        S.w_sal = 0;
        PROMEDIOS_AMA(S);
        T(S, " AMA SERVICIO ", S.LOC.SERVICIO, " APORTE$ ", S.APORTE, " WHRS ", S.WHRS, " w_sal$ ",
          S.w_sal, " W_IBC$ ", S.W_IBC, " TNM:Hrs_Dia ", TNM.HRS_DIA, " Fact$ ", S.tope.Fact);
        S.w_sal = S.WHRS == 0 ? 0 : quotient(S.W_IBC * S.WHRS, TNM.HRS_DIA * S.tope.Fact);
        if (auto* x = explain::on())
            x->step("base from the return's base per day (LCV:BuscarAMA AMA)",
                    {{N_("grouping base"), amount(S.WHRS)},
                     {N_("base per day"), amount(S.W_IBC)},
                     {N_("hours a day"), hours(TNM.HRS_DIA)},
                     {N_("workday factor"), number(S.tope.Fact)}},
                    {{N_("base"), amount(S.w_sal)}});
        T(S, " w_sal$ ", S.w_sal, " W_IBC$ ", S.W_IBC, " TNM:Hrs_Dia ", TNM.HRS_DIA, " Fact$ ",
          S.tope.Fact);
    } else {
        PROMEDIOS_AMA(S);
    }
}

// ---- Stage E: work-centre rate and the final rate ----

bool TARIFA(LCV04_t& S) {
    auto& B = S.TBC;
    T(S, " LOC:SERVICIO ", S.LOC.SERVICIO, " APORTE$ ", S.APORTE, " SER:IND_CT ", SER.IND_CT,
      " ESE:CODIGO_CT ", ESE.CODIGO_CT, " LOC:CODIGO_CT ", S.LOC.CODIGO_CT, " LCV:SoloAma ",
      B.SOLOAMA);
    if (SER.IND_CT != 0) {
        auto centro = [&] {
            CTR.clear();
            CTR.CODIGO_CT = S.LOC.CODIGO_CT;
            fetch_for_run(CTR, CTR_RUN, CTR.CODIGO_CT.str(), "CTR ");
            S.APORTE = CTR.APORTE;
        };
        if (solo_ama(S)) {
            centro();
            T(S, " LOC:SERVICIO ", S.LOC.SERVICIO, " APORTE$ ", S.APORTE, " CTR:APORTE ",
              CTR.APORTE, " LOC:CODIGO_CT ", S.LOC.CODIGO_CT);
        } else {
            if (!ESE.CODIGO_CT.blank())
                centro();
            else
                S.APORTE = 0;
            T(S, " LOC:SERVICIO ", S.LOC.SERVICIO, " APORTE$ ", S.APORTE, " CTR:APORTE ",
              CTR.APORTE, " ESE:CODIGO_CT ", ESE.CODIGO_CT);
        }
    }
    // Added to the concept's rate, or taken only when the concept has none.
    const double own = B.FACTORSS;
    if (opt(B.PORESSADC.str()) == "S")
        B.FACTORSS = B.FACTORSS + S.APORTE / 10;
    else if (!(B.FACTORSS > 0))
        B.FACTORSS = S.APORTE / 10;
    if (auto* x = explain::on()) {
        if (SER.IND_CT != 0 && !CTR.CODIGO_CT.blank())
            x->source({"CTR", CTR.CODIGO_CT.str(), "", CTR.APORTE, 0, {}, -1, ""});
        const explain::Words how =
            opt(B.PORESSADC.str()) == "S"
                ? words(
                      "the concept's rate + the service's (or class's) rate / 10 "
                      "(LCV:PorEssAdc S)")
            : own > 0 ? words("the concept's rate (LCV:FactorSS)")
                      : words("the service's (or class's) rate / 10, the concept having none");
        x->step("contribution rate",
                {{"LCV:FactorSS", number(own)},
                 {N_("rated by work-centre class"), flag(SER.IND_CT != 0)},
                 {N_("work-centre class"), text(S.LOC.CODIGO_CT.str())},
                 {N_("service or class rate per mille"), number(S.APORTE)},
                 {N_("how"), text(how)}},
                {{N_("rate"), number(B.FACTORSS)}});
        if (!(B.FACTORSS > 0))
            x->stop(words("the contribution rate is not above 0: not liquidated"));
    }
    T(S, " Tbc:FactorSS ", B.FACTORSS, " TBC:PorEssAdc ", B.PORESSADC, " APORTE$ ", S.APORTE);
    return B.FACTORSS > 0;
}

// ---- Stage F: basic-salary fallback ----

bool BASICO(LCV04_t& S) {
    auto& B = S.TBC;
    T(S, " ANTES DE AL BASICO  w_sal$ ", S.w_sal, " LCV:SinBasico ", B.SINBASICO);
    if (opt(B.SINBASICO.str()) != "S" && !(S.w_sal > 0)) {
        S.tope.Fact = O_FACTOR(EMPV.JORNADA.str());
        S.w_sal = salario_hora() * S.dias.horasMes * S.tope.Fact;
        if (auto* x = explain::on()) {
            FUENTE_SALARIO(true);
            x->step("basic-salary fallback: the base is not above 0",
                    {{N_("salary"), amount(HSL.SALARIO)},
                     {N_("payroll type days"), number(TNM.DIAS_P)},
                     {N_("hours a day"), hours(TNM.HRS_DIA)},
                     {N_("hours counted"), hours(S.dias.horasMes)},
                     {N_("workday factor"), number(S.tope.Fact)}},
                    {{N_("base"), amount(S.w_sal)}});
        }
        T(S, "AL BASICO ", S.w_sal, " HSL:Salario ", HSL.SALARIO, " Fact$ ", S.tope.Fact,
          " TNM:Dias_P ", TNM.DIAS_P, " TNM:Hrs_Dia ", TNM.HRS_DIA, " horasMes$ ", S.dias.horasMes);
    }
    T(S, " DESPUES DE AL BASICO  w_sal$ ", S.w_sal, " LCV:SinBasico ", B.SINBASICO,
      " LCV:BuscarAMA ", B.BUSCARAMA);
    const bool go_on = S.w_sal > 0 || opt(S.LOC.LIQNEG.str()) == "S";
    if (!go_on)
        fin(opt(B.SINBASICO.str()) == "S"
                ? words("the base is not above 0 and LCV:SinBasico S forbids the basic salary: "
                        "not liquidated")
                : words("the base is not above 0, also on the basic salary: not liquidated"));
    return go_on;
}

// ---- Stage G: minimum control, integral-salary factor and value ----

void MINIMO_Y_VALOR(LCV04_t& S) {
    auto& B = S.TBC;
    MINIMO_t& m = S.min;
    MODULE.BASELIQ = S.w_sal;
    GLO.MLQPRO_BASE = B.FACTORSS;
    auto* x = explain::on();
    if (x)
        x->step("base and rate stored with the row", {},
                {{N_("base"), amount(MODULE.BASELIQ)}, {N_("rate"), number(GLO.MLQPRO_BASE)}});

    m.w_sal = S.w_sal;
    const double& diasprd = S.dias.diasprd;
    CTRLMIN(m, {.rate = B.FACTORSS,
                .prorated = {"P", "C", "FC"},
                .diferencia = {"S", "C"},
                .DIASPRD = &S.dias.DIASPRD,
                .diasprd = &S.dias.diasprd,
                .other_from = S.F_INI,
                .other_to = S.F_FIN,
                .base_read =
                    [&] {
                        T(S, " TBC:TopeDiasMin ", m.TOPEDIASMIN, " diasprd$ ", diasprd,
                          " LCV:OtraBASE ", m.OTRABASE, " LCV:CtrolMin ", m.CTROLMIN);
                    },
                .minimum =
                    [&] {
                        T(S, " LCV:CtrolMin ", m.CTROLMIN, " LCV:VlrMinimo ", m.VLRMINIMO,
                          " w_sal$ ", m.w_sal, " LCV:DIASPRD ", S.dias.DIASPRD, " diasprd$ ",
                          diasprd);
                    },
                .other_base =
                    [&] {
                        T(S, " SalarioOk$ ", m.SalarioOk, " w_sal$ ", m.w_sal, " w_OTRABASE$ ",
                          m.w_OTRABASE, " LCV:AgrupOtrCptAC ", m.AGRUPOTRCPTAC);
                    },
                .prorated_line =
                    [&] {
                        T(S, " w_sal$ ", m.w_sal, " TBC:VLRMINIMO ", m.VLRMINIMO, " diasprd$ ",
                          diasprd);
                    },
                .aporte_minimo =
                    [&] {
                        T(S, " APORTE AL MINIMO ", m.APORTE_MINIMO, " VALOR MINIMO ", m.VLRMINIMO,
                          " PORCENTAJE APLICAR ", B.FACTORSS);
                    },
                .aporte_pagado =
                    [&] {
                        T(S, " APORTE AL PAGADO ", m.APORTE_PAGADO, " w_sal$ ", m.w_sal,
                          " PORCENTAJE APLICAR ", B.FACTORSS);
                    },
                .difermin = [&] { T(S, " TBC:DiferMin ", m.DIFERMIN); },
                .diferencia_line =
                    [&] {
                        T(S, " LOC:DIFERENCIA ", m.DIFERENCIA, " LOC:APORTEMIN ", m.APORTE_MINIMO,
                          " LOC:APORTEPAG ", m.APORTE_PAGADO);
                    }});
    S.w_sal = m.w_sal;

    // An integral salary contributes on its salary share; the row keeps the whole base.
    T(S, " EMPV:REL_LABORAL ", EMPV.REL_LABORAL, " VSY:REL_SALIN ", VSY.REL_SALIN, " w_sal$ ",
      S.w_sal, " LCV:FactPrest ", B.FACTPREST);
    if (opt(B.FACTPREST.str()) == "S" && SALARIO_INTEGRAL()) {
        S.tope.FACT_PREST = FACTOR_INTEGRAL();
        if (x)
            x->step("integral-salary share (LCV:FactPrest)",
                    {{N_("base"), amount(S.w_sal)},
                     {N_("labour relation"), text(EMPV.REL_LABORAL.str())},
                     {N_("benefit percentage"), number(VSY.PORC_SAL_INT)},
                     {N_("salary share"), number(S.tope.FACT_PREST)}},
                    {{N_("base"), amount(S.w_sal * S.tope.FACT_PREST)}});
        S.w_sal = S.w_sal * S.tope.FACT_PREST;
        T(S, " w_sal$ ", S.w_sal, " FACT_PREST$ ", S.tope.FACT_PREST, " CONTINUA# ",
          S.tope.CONTINUA);
    }

    T(S, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " LOC:DIFERENCIA ", m.DIFERENCIA, " TBC:CtrolMin ",
      m.CTROLMIN, " LCV:DIFERENCIA ", B.DIFERENCIA);
    const std::string ctrl = opt(m.CTROLMIN.str());
    const double before = GLO.W_VLR_LIQ;
    if (ctrl == "VSY" || ctrl == "VAR") {
        const std::string dif = opt(B.DIFERENCIA.str());
        auto linea_m2 = [&] {
            T(S, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " w_sal$ ", S.w_sal, " Tbc:FactorSS ",
              B.FACTORSS, " LOC:DIFERENCIA ", m.DIFERENCIA);
        };
        if (dif == "M" || dif == "C") {
            GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + S.w_sal * B.FACTORSS / 100;
            if (m.DIFERENCIA > 0) MODULE.BASELIQ = m.VLRMINIMO;
            linea_m2();
        } else if (dif == "S") {
            if (m.DIFERENCIA > 0) MODULE.BASELIQ = m.VLRMINIMO;
            linea_m2();
        }
        GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + m.DIFERENCIA;
        T(S, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " LOC:DIFERENCIA ", m.DIFERENCIA);
    } else {
        GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + S.w_sal * B.FACTORSS / 100;
        T(S, " w_sal$ ", S.w_sal, " Tbc:FactorSS ", B.FACTORSS, " amaf_ini$ ", D{S.amaf_ini, '/'},
          " amaF_FIN$ ", D{S.amaF_FIN}, " glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ, " EMPLEADO ",
          EMPV.EMPLEADO);
    }
    if (x) {
        const std::string dif = opt(B.DIFERENCIA.str());
        const explain::Words how =
            ctrl != "VSY" && ctrl != "VAR" ? words("value + base x rate / 100")
            : dif == "M" || dif == "C"
                ? words(
                      "value + base x rate / 100 + difference; base the minimum when "
                      "owed (LCV:Diferencia M or C)")
            : dif == "S" ? words(
                               "value + difference only; base the minimum when owed "
                               "(LCV:Diferencia S)")
                         : words(
                               "value + difference only (LCV:Diferencia neither M, C "
                               "nor S)");
        x->step(
            "value of the contribution",
            {{N_("how"), text(how)},
             {N_("value before"), amount(before)},
             {N_("base"), amount(S.w_sal)},
             {N_("rate"), number(B.FACTORSS)},
             {N_("difference"), amount(m.DIFERENCIA)}},
            {{N_("value"), amount(GLO.W_VLR_LIQ)}, {N_("base stored"), amount(MODULE.BASELIQ)}});
    }
}

// CALCULA_LCV04: the stages in order; the first that ends the calculation leaves the value as
// it stands.
void CALCULA_LCV04(LCV04_t& S) {
    if (!ELEGIBILIDAD(S) || !DIAS_PERIODO(S) || !SERVICIO(S)) return;
    BASE(S);
    if (!TARIFA(S) || !BASICO(S)) return;
    MINIMO_Y_VALOR(S);
}

// ---- Adjustment against the self-liquidation ----

// AJUSTE_AMA: when the convenio billed more for the grouping "LCV:AgrupCptAJ" over the month
// (the run's, or the one before with "LCV:TipoMesAj" "A") than the self-liquidation shows
// contributed, one more row for the difference under the concept "LCV:CptAjuste". The concept's
// own result and code are as they were on return.
void AJUSTE_AMA(LCV04_t& S) {
    auto& B = S.TBC;
    param::text(B.TIPOMESAJ, "LCV:TipoMesAj");
    param::text(B.BUSCARAJUSTE, "LCV:BuscarAjuste");
    double liquidado = 0;
    const std::string buscar = opt(B.BUSCARAJUSTE.str());
    if (buscar.empty() || buscar == "N") return;
    param::text(B.AGRUPCPTAJ, "LCV:AgrupCptAJ", 1);
    if (B.AGRUPCPTAJ.blank()) return;
    B.NCONPERAJ = param::byte("LCV:NConPerAJ");
    if (O_CPVCONPER(GLO.CONVENIO.str(), B.NCONPERAJ) == 0) {
        T(S, " Ajuste No Buscado por Condicionador del Perioso (LCV:NConPerAJ) ", B.NCONPERAJ);
        return;
    }
    param::text(B.CPTAJUSTE, "LCV:CptAjuste");
    if (B.CPTAJUSTE.blank()) return;

    S.amaf_ini = S.amaF_FIN = GLO.F_INICIAL;
    if (opt(B.TIPOMESAJ.str()) == "A")
        calendar::previous_month(GLO.F_INICIAL, &S.amaf_ini, &S.amaF_FIN);
    const std::string cnv = GLO.CONVENIO.str();
    LQCPV_PARA(cnv, S.amaf_ini, S.amaF_FIN);
    liquidado = O_BASEMLC(cnv, B.AGRUPCPTAJ.str(), S.amaf_ini, S.amaF_FIN, 0);

    // The employee's own return: a calculation that ended (or did not run) before the entity
    // search leaves the parameters unread and the ESE buffer as an earlier call left it.
    param::text(B.SOLOAMA, "LCV:SoloAma");
    param::text(B.ESSSRV, "LCV:EssSrv", 1);
    if (!solo_ama(S) && !S.ese_read) BUSCA_ESE(S);
    SCAN_AMA(S, S.amaf_ini, S.amaF_FIN);
    const double autoliquidado = S.ama.APORTE;
    if (auto* x = explain::on())
        x->step("self-liquidation adjustment",
                {{N_("grouping (LCV:AgrupCptAJ)"), text(B.AGRUPCPTAJ.str())},
                 {N_("from"), date(S.amaf_ini)},
                 {N_("to"), date(S.amaF_FIN)},
                 {N_("billed to the convenio"), amount(liquidado)},
                 {N_("contribution paid (self-liquidation)"), amount(autoliquidado)},
                 {N_("adjustment concept"), text(B.CPTAJUSTE.str())}},
                {{N_("adjustment"),
                  amount(autoliquidado >= liquidado ? 0 : liquidado - autoliquidado)}});
    if (autoliquidado >= liquidado) return;

    TAB_C_t& c = GLO.TAB_C.cur;
    const Text<1> tipo = c.TIPO;
    const Text<4> codigo = c.CONCEPTO;
    const double valor = GLO.W_VLR_LIQ;
    GLO.W_VLR_LIQ = liquidado - autoliquidado;
    c.CONCEPTO = B.CPTAJUSTE;
    T(S, " Valor Liquidado ", liquidado, " Valor Autoliquidacion ", autoliquidado,
      " Ajuste = GLO:w_vlr_liq ", GLO.W_VLR_LIQ, " TBC:Concepto ", c.CONCEPTO, " del  ",
      D{S.amaf_ini}, " al ", D{S.amaF_FIN});
    if (GLO.W_VLR_LIQ > 0) O_GRABAMLC(cnv);
    GLO.W_VLR_LIQ = valor;
    c.CONCEPTO = codigo;
    c.TIPO = tipo;
}

}  // namespace

// LCV04: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee, then runs the adjustment against the employee's self-liquidation.
// Reads: GLO.CONVENIO, GLO.TAB_C.cur, GLO.F_INICIAL, GLO.F_FINAL, GLO.ANO/MES/PRD; the concept
// parameters of its group ("LCV:LiqNeg", "LCV:Debug", "LCV:Npag", "LCV:N_Con_Per",
// "LCV:FactorSS", "LCV:PorEssAdc", "LCV:EssSrv", "LCV:ManejFeb", "LCV:CtrolParc",
// "LCV:LiqParc", "LCV:TipoSal", "LCV:TopeSal", "LCV:Tope", "LCV:Diferencia", "LCV:SoloAma",
// "LCV:TpCalendario", "LCV:FactPrest", "LCV:RevAntMesC", "LCV:DiasPrd", "LCV:TipoMes",
// "LCV:BuscarAMA", "LCV:SinBasico", "LCV:AgrupCptAC", "LCV:TPBASE", "LCV:CtrolMin",
// "LCV:TopeDiasMin", "LCV:OtraBASE", "LCV:VlrMinimo", "LCV:AgrupOtrCptAC", "LCV:DiferMin",
// "LCV:TipoMesAj", "LCV:BuscarAjuste", "LCV:AgrupCptAJ", "LCV:NConPerAJ", "LCV:CptAjuste");
// the EMPV, EMP, HSL, TNM and VSY buffers as the run left them; the tables ESE, SER, CTR and
// AMA; the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ; GLO.BASELIQ and GLO.MLQPRO_BASE when the calculation
// reaches its last stage; GLO.BOTON[202]; the ESE, SER, CTR, AMA, CPV and MLC buffers; at most
// one row of the concept and one adjustment row through O_GRABAMLC(GLO.CONVENIO); trace lines
// when "LCV:Debug" is on. GLO.TAB_C.cur is as it was on return.
void LCV04() {
    LCV04_t S;
    POLFRAME(S.LOC.LIQNEG, S.w_Rep,
             {.opened =
                  [&] {
                      S.TBC.DEBUG = param::byte("LCV:Debug");
                      T(S, " w_Rep# ", S.w_Rep, " GLO:w_Vlr_P ", GLO.W_VLR_P, " GLO:w_Hrs_P ",
                        GLO.W_HRS_P);
                  },
              .reported =
                  [&] {
                      T(S, " w_Rep# ", S.w_Rep, " GLO:w_vlr_liq ", GLO.W_VLR_LIQ, " GLO:w_Hrs_Liq ",
                        GLO.W_HRS_LIQ);
                  },
              .calculation = [&] { CALCULA_LCV04(S); },
              .settled = [&] { T(S, " glo:w_Vlr_Liq ", GLO.W_VLR_LIQ); },
              .closing = [&] { AJUSTE_AMA(S); }});
}

}  // namespace liqcnv

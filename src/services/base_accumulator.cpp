// Base accumulator: O_BASEMLC and its routines CARGALQCPV, CARGAQCADL, SUMAMLC and the driver
// CALCULABASE.
//
// A base is the signed, percentage-weighted sum of the value or the hours of the employee's MLC
// rows whose payroll concept belongs to a grouping, over a span of the convenio's periods.
// The period list LQCPV is a cache of the process, valid while GLO.BOTON[202] is "C": only the
// callers and the run reset the flag, so a call with other dates under a set flag sums the span
// of the list already built. Policies make two calls per concept (value, then hours) and rely
// on the second reusing the first's list.
//
// The date form takes a period that holds the whole span. A span of several periods (LCV03's
// base "V", from the convenio's start) is held by none, so that caller asks for the periods
// inside the span as well through services::base_mlc; O_BASEMLC keeps the holding rule.
#include <algorithm>
#include <string>
#include <tuple>

#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/queue.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "services/services.hpp"

namespace liqcnv {

using explain::words;

namespace {

// An entry of the grouping list: a payroll concept with its sign and percentage.
struct QCADL_t {
    Text<4> CONCEPTO;
    Text<1> SIGNO;
    double PORCENT = 0;
};

// The state of one call, shared by its routines.
struct BASEMLC_t {
    std::string convenio;
    std::string agrupacion;
    Date F_INI = 0;
    Date F_FIN = 0;
    services::SpanRule rule = services::SpanRule::holds_span;
    bool DEBUG = false;
    Text<4> TIPOLIQ;
    double w_Base_V = 0;
    double w_Base_H = 0;
    Queue<QCADL_t> QCADL;
    LQCPV_t first, last;
    Sql SQL;
};
thread_local BASEMLC_t B;

bool by_period(const LQCPV_t& a, const LQCPV_t& b) {
    return std::tie(a.ANO.v, a.MES.v, a.PRD.v) < std::tie(b.ANO.v, b.MES.v, b.PRD.v);
}
bool by_concept(const QCADL_t& a, const QCADL_t& b) {
    return a.CONCEPTO < b.CONCEPTO;
}

std::string period_code(const LQCPV_t& p) {
    return p.ANO.v + p.MES.v + p.PRD.v;
}

// The grouping entry of a payroll concept, or null.
const QCADL_t* grouping_entry(const TextField& concepto) {
    QCADL_t key;
    key.CONCEPTO = concepto.str();
    auto& rows = B.QCADL.rows;
    auto it = std::lower_bound(rows.begin(), rows.end(), key, by_concept);
    return (it != rows.end() && it->CONCEPTO == concepto) ? &*it : nullptr;
}

// Adds a grouping entry unless its concept is there already: the first entry wins.
void add_grouping(const TextField& concepto, const TextField& signo, double porcent) {
    if (grouping_entry(concepto)) return;
    B.QCADL.cur.CONCEPTO = concepto.str();
    B.QCADL.cur.SIGNO = signo.str();
    B.QCADL.cur.PORCENT = porcent;
    B.QCADL.add_sorted(by_concept);
}

// CARGALQCPV: builds the period list, or keeps it while GLO.BOTON[202] is "C".
void CARGALQCPV() {
    if (B.DEBUG)
        trace::line(trace::cat(" GLO:BOTON[202] ", GLO.BOTON[202], " LOC:TIPOLIQ ", B.TIPOLIQ));
    if (GLO.BOTON[202] == 'C') return;

    LQCPV.free();
    B.SQL.clear();
    B.SQL << "Select * from CPV  WHERE  CPV.CONVENIO = " << lit(B.convenio)
          << " ORDER BY CPV.ANO,CPV.MES,CPV.PERIODO";
    if (db::run(CPV, B.SQL) != 0) stop_db("CPV ");
    const bool by_code = opt(B.TIPOLIQ.str()) == "P";
    const std::string run_code = GLO.ANO.v + GLO.MES.v + GLO.PRD.v;
    while (db::next(CPV) == 0) {
        const std::string code = CPV.ANO.v + CPV.MES.v + CPV.PERIODO.v;
        bool take;
        if (by_code) {
            if (B.DEBUG) trace::line(trace::cat(" CPV PERIODO ", code, " GLO PERIODO ", run_code));
            take = code == run_code;
        } else {
            if (B.DEBUG)
                trace::line(trace::cat(" F_ini ", trace::D{B.F_INI}, " F_FIN ", trace::D{B.F_FIN},
                                       " CPV:f_ini ", trace::D{CPV.F_INI}, " CPV:f_fin ",
                                       trace::D{CPV.F_FIN}));
            // The period must hold the whole span (or, when asked, lie inside it); one that
            // only overlaps it is not taken.
            take = CPV.F_INI <= B.F_INI && B.F_INI <= CPV.F_FIN && CPV.F_INI <= B.F_FIN &&
                   B.F_FIN <= CPV.F_FIN;
            if (B.rule == services::SpanRule::holds_or_inside_span)
                take = take || (B.F_INI <= CPV.F_INI && CPV.F_FIN <= B.F_FIN);
        }
        if (!take) continue;
        LQCPV.cur.ANO = CPV.ANO;
        LQCPV.cur.MES = CPV.MES;
        LQCPV.cur.PRD = CPV.PERIODO;
        const LQCPV_t probe = LQCPV.cur;
        if (std::binary_search(LQCPV.rows.begin(), LQCPV.rows.end(), probe, by_period)) continue;
        LQCPV.add_sorted(by_period);
        if (B.DEBUG)
            trace::line(trace::cat("ADD CPV:ano cpV:mes cpV:periodo ", code, " ",
                                   trace::D{CPV.F_INI}, " ", trace::D{CPV.F_FIN}));
    }
    // A statement can be refused at its first row as well as when it is run.
    if (db::error() != 0) stop_db("CPV ");
    GLO.BOTON[202] = 'C';
    MODULE.LQCPV_SPAN = {B.convenio, by_code, run_code,
                         B.F_INI,    B.F_FIN, B.rule == services::SpanRule::holds_or_inside_span};
    if (B.DEBUG)
        trace::line(
            trace::cat(" RECORDS(LQCPV) ", LQCPV.records(), " GLO:BOTON[202] ", GLO.BOTON[202]));
}

// CARGAQCADL: the grouping's concepts, from GLO.QCAD when the run loaded it, else from CAD.
void CARGAQCADL() {
    B.QCADL.free();
    if (!GLO.QCAD.empty()) {
        const std::string want = opt(B.agrupacion);
        for (const auto& e : GLO.QCAD.rows)
            if (opt(e.AGRUPACION.str()) == want) add_grouping(e.CONCEPTO, e.SIGNO, e.PORCENTAJE);
        return;
    }
    B.SQL.clear();
    B.SQL << "Select * from CAD  WHERE CAD.AGRUPACION = " << lit(B.agrupacion) << " AND "
          << "CAD.CONCEPTO > " << lit("");
    if (db::run(CAD, B.SQL) != 0) stop_db("CAD ");
    while (db::next(CAD) == 0) add_grouping(CAD.CONCEPTO, CAD.SIGNO, CAD.PORCENTAJE);
    if (db::error() != 0) stop_db("CAD ");
}

// SUMAMLC: sums the employee's rows of the grouping between the first and the last period.
void SUMAMLC() {
    // Third party rows are stored under the convenio's third party identifier.
    const std::string empleado = NVNV.TP_TERCERO.str() == "T" ? CNV.NIT.str() : EMPV.EMPLEADO.str();
    const std::string op(clip(GLO.DRIVERPEGAR.str()));
    B.SQL.clear();
    B.SQL << "Select * FROM MLC  WHERE  MLC.CONVENIO = " << lit(B.convenio) << " AND "
          << " MLC.EMPLEADO = " << lit(empleado) << " AND "
          << " MLC.ANO " << op << " MLC.MES " << op
          << " MLC.PERIODO >= " << lit(period_code(B.first)) << " AND "
          << " MLC.ANO " << op << " MLC.MES " << op
          << " MLC.PERIODO <= " << lit(period_code(B.last));
    if (B.DEBUG) trace::line(trace::cat(" FILTRADO MLC ESTO SUMA ", B.SQL.shown()));
    if (db::run(MLC, B.SQL) != 0) stop_db("MLC 3 ");
    auto* x = explain::on();
    while (db::next(MLC) == 0) {
        const QCADL_t* g = grouping_entry(MLC.CONCEPTO);
        if (!g) continue;
        const double p = g->PORCENT;
        if (x)
            x->source(
                {"MLC",
                 MLC.MLCCNS.str(),
                 MLC.CONCEPTO.str(),
                 MLC.VALOR,
                 MLC.HORAS,
                 {{N_("convenio concept"), explain::text(MLC.CPTCNV.str())},
                  {N_("period"), explain::text(MLC.ANO.v + "/" + MLC.MES.v + "/" + MLC.PERIODO.v)},
                  {N_("sign"), explain::text(g->SIGNO.str())},
                  {N_("percent"), explain::number(p)}},
                 -1,
                 MLC.EMPLEADO.str()});
        if (g->SIGNO.str() == "+") {
            B.w_Base_V += MLC.VALOR * p / 100;
            B.w_Base_H += MLC.HORAS * p / 100;
        } else {
            B.w_Base_V -= MLC.VALOR * p / 100;
            B.w_Base_H -= MLC.HORAS * p / 100;
        }
    }
    if (db::error() != 0) stop_db("MLC 3 ");
}

// CALCULABASE: the driver of the three stages.
void CALCULABASE() {
    CARGALQCPV();
    if (LQCPV.empty()) {
        if (B.DEBUG)
            trace::line(trace::cat(" Liquidando Concepto ", GLO.TAB_C.cur.CONCEPTO, " Politica ",
                                   GLO.TAB_C.cur.POLITICA,
                                   " Periodos No encontrados EN ProcesoMLC LOC:TIPOLIQ ",
                                   B.TIPOLIQ));
        return;
    }
    CARGAQCADL();
    if (B.QCADL.empty()) {
        trace::warn(trace::cat("Agrupación ", clip(B.agrupacion), " sin conceptos - Revise"));
        return;
    }
    B.first = LQCPV.rows.front();
    B.last = LQCPV.rows.back();
    SUMAMLC();
    if (B.DEBUG) trace::line(trace::cat(" w_Base_V$ ", B.w_Base_V, " w_Base_H$ ", B.w_Base_H));
}

// The liquidation form of the current concept: its "LCV:TIPOLIQ", else the system variable.
Text<4> liquidation_form() {
    Text<4> form = param::raw("LCV:TIPOLIQ");
    if (form.blank())
        form = LEERVSV("LCV:TIPOLIQ", 0, "Forma de Liquidacion Convenio P-Periodo ", "Alfanumerica",
                       "N");
    return form;
}

}  // namespace

// O_BASEMLC(convenio, agrupacion, F_INI, F_FIN, horas)
// Arguments: the convenio; the grouping (CAD.AGRUPACION); the span F_INI..F_FIN (used by the
// date form only: a period is taken when it holds the whole span); horas 0 for the value sum,
// anything else for the hours sum.
// Reads: the current GLO.TAB_C entry (its "LCV:Debug" and "LCV:TIPOLIQ", with the system
// variable "LCV:TIPOLIQ" when the concept's is blank; its policy for the trace), EMPV.EMPLEADO,
// NVNV.TP_TERCERO and CNV.NIT (third party rows), GLO.ANO/MES/PRD, GLO.DRIVERPEGAR,
// GLO.BOTON[202], GLO.QCAD.
// Writes: LQCPV and GLO.BOTON[202] = "C" when it rebuilds the list; the CPV buffer (CPV.F_FIN
// put back as it was) and the MLC and CAD buffers; trace lines. Stops the run on a refused
// statement ("CPV ", "CAD ", "MLC 3 ").
// Result: the value or hours sum; 0 without periods, grouping concepts or rows.
double O_BASEMLC(std::string_view convenio, std::string_view agrupacion, int32_t F_INI,
                 int32_t F_FIN, uint8_t horas) {
    return services::base_mlc(convenio, agrupacion, F_INI, F_FIN, horas,
                              services::SpanRule::holds_span);
}

namespace services {

double base_mlc(std::string_view convenio, std::string_view agrupacion, int32_t F_INI,
                int32_t F_FIN, uint8_t horas, SpanRule rule) {
    B.convenio = std::string(convenio);
    B.agrupacion = std::string(agrupacion);
    B.F_INI = F_INI;
    B.F_FIN = F_FIN;
    B.rule = rule;
    B.DEBUG = param::whole("LCV:Debug") != 0;
    B.TIPOLIQ = liquidation_form();
    const Date f_fin = CPV.F_FIN;
    if (B.DEBUG)
        trace::line(trace::cat("o_basemlc F_INI ", trace::D{F_INI}, " F_FIN ", trace::D{F_FIN},
                               " LCV:TIPOLIQ ", B.TIPOLIQ));
    B.w_Base_V = 0;
    B.w_Base_H = 0;
    B.first = B.last = LQCPV_t{};
    CALCULABASE();
    CPV.F_FIN = f_fin;
    if (auto* x = explain::on()) {
        using explain::text;
        const bool by_code = opt(B.TIPOLIQ.str()) == "P";
        explain::Items in = {{N_("grouping"), text(clip(agrupacion))}};
        if (by_code) {
            in.push_back({N_("periods"), text(words("the run's period (LCV:TIPOLIQ P)"))});
        } else {
            in.push_back({N_("from"), explain::date(F_INI)});
            in.push_back({N_("to"), explain::date(F_FIN)});
        }
        if (LQCPV.empty())
            in.push_back({N_("convenio periods"), text(words("none"))});
        else
            in.push_back({N_("convenio periods"),
                          text(words("{} to {} ({})", period_code(LQCPV.rows.front()),
                                     period_code(LQCPV.rows.back()), LQCPV.records()))});
        if (!LQCPV.empty() && B.QCADL.empty())
            in.push_back({N_("grouping concepts"), text(words("none"))});
        x->step("sum of earlier convenio movements (MLC)", std::move(in),
                {{N_("value"), explain::amount(B.w_Base_V)},
                 {N_("hours"), explain::hours(B.w_Base_H)}});
    }
    return horas == 0 ? B.w_Base_V : B.w_Base_H;
}

}  // namespace services

void LQCPV_PARA(std::string_view convenio, int32_t F_INI, int32_t F_FIN) {
    if (GLO.BOTON[202] != 'C') return;  // rebuilt anyway
    const LQCPV_SPAN_t& built = MODULE.LQCPV_SPAN;
    const bool by_code = opt(liquidation_form().str()) == "P";
    bool same = built.convenio == convenio && built.by_code == by_code;
    if (same && by_code) same = built.run_code == GLO.ANO.v + GLO.MES.v + GLO.PRD.v;
    if (same && !by_code) same = built.F_INI == F_INI && built.F_FIN == F_FIN && !built.inside_span;
    if (!same) GLO.BOTON[202] = 'A';
}

}  // namespace liqcnv

// LCV02 tax table: an equal share, per employee, of the amount a tax table gives for the head
// count of the convenio's employees with payroll movements in the run's span.
//
// The head count cannot change during a run (the module never writes MLQ, and the employee
// list and the span are fixed), so it is counted once per run, by the first call that needs it,
// and kept in the run's state: counted again for every employee, its statements would grow with
// the square of the employees. It is counted with one statement per payroll period of the span,
// which lists the convenio's active employees with movements in that period, instead of one
// statement per employee and period.
#include <algorithm>
#include <set>
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/queue.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/policies.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::words;

namespace {

// The payroll periods of one count, unique, in key order.
struct LQCPR_t {
    Text<4> ANO;
    Text<2> MES;
    Text<2> PRD;
};

bool lqcpr_less(const LQCPR_t& a, const LQCPR_t& b) {
    if (!(a.ANO == b.ANO)) return a.ANO < b.ANO;
    if (!(a.MES == b.MES)) return a.MES < b.MES;
    return a.PRD < b.PRD;
}

// LQCPR := the payroll periods (of any payroll type) that overlap the span F_INI..F_FIN by more
// than its first or last day. The calendar is read in period order and the periods end at the
// first one that starts after the span (the rest is read, unused, so no cursor stays open).
void PERIODOS_CPR(Queue<LQCPR_t>& LQCPR, Date F_INI, Date F_FIN) {
    LQCPR.free();
    if (db::run(CPR, Sql("Select * from CPR  ORDER BY CPR.ANO,CPR.MES,CPR.PERIODO")) != 0)
        stop_db("");
    bool ended = false;
    while (db::next(CPR) == 0) {
        if (ended || CPR.F_INI > F_FIN) {
            ended = true;
            continue;
        }
        // A period that only touches the span on its first or last day does not count.
        if (CPR.F_FIN <= F_INI || CPR.F_INI >= F_FIN) continue;
        LQCPR.cur.ANO = CPR.ANO;
        LQCPR.cur.MES = CPR.MES;
        LQCPR.cur.PRD = CPR.PERIODO;
        const auto& rows = LQCPR.rows;
        if (std::binary_search(rows.begin(), rows.end(), LQCPR.cur, lqcpr_less)) continue;
        LQCPR.add_sorted(lqcpr_less);
    }
    if (db::error() != 0) stop_db("");
}

// The employee count ("Base de Liquidacion"): the employees of the list with at least one
// payroll movement (state blank) in a payroll period of the span. The list is QEMPV, which a
// full run builds from the convenio's active employees; a partial run builds none (and a list a
// full run left in the process may be another convenio's), so there it is the convenio's
// active employees as a full run lists them. Outside a run QEMPV is taken as it stands. The
// employees counted go into `counted`.
int32_t BASE_LIQUIDACION(Date F_INI, Date F_FIN, std::set<std::string>* counted) {
    const bool partial = POLRUN() && opt(GLO.TIPPRC) != "L";
    counted->clear();
    if (!partial && QEMPV.empty()) return 0;

    Queue<LQCPR_t> LQCPR;
    PERIODOS_CPR(LQCPR, F_INI, F_FIN);

    // The convenio's active employees with movements in each period.
    std::set<std::string> with_movements;
    for (const LQCPR_t& p : LQCPR.rows) {
        Sql s;
        s << "Select DISTINCT MLQ.EMPLEADO FROM MLQ, EMPV  WHERE EMPV.CONVENIO = "
          << lit(GLO.CONVENIO) << " AND "
          << "EMPV.ESTADO   = " << lit("") << " AND "
          << "MLQ.EMPLEADO   = EMPV.EMPLEADO AND "
          << "MLQ.ESTADO    = " << lit("") << " AND "
          << "MLQ.Ano       = " << lit(p.ANO) << " AND "
          << "MLQ.Mes       = " << lit(p.MES) << " AND "
          << "MLQ.Periodo   = " << lit(p.PRD);
        if (db::run(WDUM, s) != 0) stop_db("");
        while (db::next(WDUM) == 0) with_movements.insert(WDUM.C1.str());
        if (db::error() != 0) stop_db("");
    }
    LQCPR.free();

    if (partial) {
        *counted = std::move(with_movements);
    } else {
        for (const QEMPV_t& e : QEMPV.rows)
            if (with_movements.count(e.EMPLEADO.str())) counted->insert(e.EMPLEADO.str());
    }
    return static_cast<int32_t>(counted->size());
}

// The count of this run, counted by its first call; counted at every call outside a run. With
// it, whether the current employee is one of those counted.
int32_t BASE_LIQUIDACION_RUN(Date F_INI, Date F_FIN, bool* counted) {
    POLRUN_t* memo = POLRUN();
    thread_local std::set<std::string> alone;  // outside a run
    const std::set<std::string>* employees = &alone;
    int32_t count = 0;
    if (!memo) {
        count = BASE_LIQUIDACION(F_INI, F_FIN, &alone);
    } else {
        if (!memo->LCV02_counted) {
            memo->LCV02_count = BASE_LIQUIDACION(F_INI, F_FIN, &memo->LCV02_employees);
            memo->LCV02_counted = true;
        }
        count = memo->LCV02_count;
        employees = &memo->LCV02_employees;
    }
    *counted = employees->count(EMPV.EMPLEADO.str()) > 0;
    return count;
}

}  // namespace

// LCV02: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee as a share of a tax table's amount: tax variable / "LCV:Vlr_2" (100 when not above
// 0) x "LCV:BasLiq" / 100 / the employee count, added to the preset value.
// Reads: GLO.CONVENIO, GLO.TAB_C.cur, GLO.TIPPRC, GLO.F_INICIAL, GLO.F_FINAL, QEMPV, the
// concept parameters "LCV:LiqNeg", "LCV:Debug", "LCV:Npag", "LCV:Tabla", "LCV:BasLiq",
// "LCV:Vlr_2"; the EMP buffer (trace); CPR, MLQ and EMPV (the count, once per run); the tax
// table through O_TABIMP; the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ; GLO.TAB_C.cur.TABLA ("LCV:Tabla", kept after the call);
// the CPR, WDUM and TIM buffers; at most one MLC row through O_GRABAMLC(GLO.CONVENIO); trace
// lines when "LCV:Debug" is on. GLO.BASELIQ and GLO.MLQPRO_BASE are left as the concept loop set
// them. A refused CPR or MLQ statement stops the run with the error code and text.
void LCV02() {
    struct {
        uint8_t DEBUG = 0;
        Text<1> NPAG;
        double BASLIQ = 0;
        double VLR_2 = 0;
    } TBC;
    struct {
        Text<4> LIQNEG;
    } LOC;
    int32_t w_Rep = 0;
    Date F_INI = 0, F_FIN = 0;  // the span
    int32_t base = 0;           // the employee count
    bool counted = false;       // the current employee is one of them
    double variable = 0;        // the tax variable of the table's row

    auto CALCULA_LCV02 = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        auto line = [&](const std::string& text) {
            if (TBC.DEBUG) trace::line(text);
        };
        const auto& c = GLO.TAB_C.cur;
        line(trace::cat(" Inicia Convenio Concepto ", GLO.CONVENIO, " ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO));

        if (NPAG_NO_LIQUIDA(TBC.NPAG, TBC.DEBUG)) return;

        auto* x = explain::on();
        auto stop = [x](explain::Words why) {
            if (x) x->stop(std::move(why));
        };
        GLO.TAB_C.cur.TABLA = param::raw("LCV:Tabla", 1);
        if (c.TABLA.blank())
            return stop(words("LCV:Tabla is blank: no tax table, nothing is liquidated"));
        TBC.BASLIQ = param::number("LCV:BasLiq", 0, 1);
        if (!(TBC.BASLIQ > 0))
            return stop(words("LCV:BasLiq is not above 0: nothing is liquidated"));

        F_INI = GLO.F_INICIAL;
        F_FIN = GLO.F_FINAL;
        base = BASE_LIQUIDACION_RUN(F_INI, F_FIN, &counted);
        line(trace::cat("Base de Liquidacion ", base));
        if (x)
            x->step(
                "head count",
                {{N_("from"), explain::date(F_INI)},
                 {N_("to"), explain::date(F_FIN)},
                 {N_("who"), explain::text(words("the convenio's active employees with payroll "
                                                 "movements in the payroll periods of the span"))}},
                {{N_("employees counted"), explain::number(base)},
                 {N_("this employee counted"), explain::flag(counted)}});
        if (!(base > 0)) return stop(words("the head count is 0: nothing is liquidated"));
        // The table's amount is shared among the employees counted: one the count leaves out (a
        // retired employee liquidated for a novelty, one without payroll movements, a third
        // party's row) takes no share, or the shares would bill more than the amount.
        if (!counted) {
            line(trace::cat(" Empleado sin movimientos de nomina en la Base de Liquidacion ",
                            EMPV.EMPLEADO));
            return stop(words(
                "the employee is not among those counted (no payroll movements in the span, or "
                "not an active employee of the convenio): it takes no share"));
        }

        if (!(O_TABIMP(c.TABLA.str(), base) > 0)) {
            line("No liquidado por Factor de Tabla de Impuestos no encontrado ");
            return stop(
                words("tax table {} has no row (TIM) for a count of {}: nothing is liquidated",
                      c.TABLA.str(), base));
        }
        variable = TIM.VALOR;
        if (x) {
            x->source(
                {"TIM",
                 TIM.TABLA.str() + "/" + num(TIM.DESDE),
                 "",
                 TIM.VALOR,
                 0,
                 {{N_("from"), explain::number(TIM.DESDE)}, {N_("to"), explain::number(TIM.HASTA)}},
                 -1,
                 ""});
            x->step(
                "tax table row",
                {{N_("table"), explain::text(c.TABLA.str())}, {N_("count"), explain::number(base)}},
                {{N_("tax variable"), explain::amount(variable)}});
        }
        line(trace::cat("Variable de Impuesto ", variable));

        TBC.VLR_2 = param::number("LCV:Vlr_2");
        if (!(TBC.VLR_2 > 0)) {
            TBC.VLR_2 = 100;
            if (x) x->used("LCV:Vlr_2", explain::number(100));
        }
        const double before = GLO.W_VLR_LIQ;
        GLO.W_VLR_LIQ = GLO.W_VLR_LIQ + variable / TBC.VLR_2 * TBC.BASLIQ / 100 / base;
        if (x)
            x->step("share of a tax-table amount",
                    {{N_("how"),
                      explain::text(words("value + tax variable / divisor x LCV:BasLiq / 100 / "
                                          "count"))},
                     {N_("value before"), explain::amount(before)},
                     {N_("tax variable"), explain::amount(variable)},
                     {N_("divisor (LCV:Vlr_2)"), explain::number(TBC.VLR_2)},
                     {"LCV:BasLiq", explain::number(TBC.BASLIQ)},
                     {N_("count"), explain::number(base)}},
                    {{N_("value"), explain::amount(GLO.W_VLR_LIQ)}});
        line(trace::cat("Valor Liquidado ", GLO.W_VLR_LIQ, " Base Liquidacion ", TBC.BASLIQ,
                        " Variable de Impuesto ", variable, " Divisor ", TBC.VLR_2));
    };

    POLFRAME(LOC.LIQNEG, w_Rep, {.calculation = CALCULA_LCV02});
}

}  // namespace liqcnv

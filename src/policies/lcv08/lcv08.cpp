// LCV08 period proration and billing cap: the convenio's billing cap spread over its life in
// commercial days (360 a year, 30 a month) and prorated to the days of the run's period.
//
// The amount is billed once per convenio, period and concept: the first employee for whom the
// concept is liquidated carries it, and every later call of the period (in the same run or in a
// later partial run) finds the concept's movement already in MLC and yields 0. The test matches
// MLC.CONCEPTO with the payroll concept that the movement writer stores there for the convenio
// concept (its CPTV mapping, read once per run), not with the convenio concept code, which that
// column never holds.
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/calendar.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/policies.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::words;

namespace {

// The payroll concept that O_GRABAMLC stores in MLC.CONCEPTO for the current convenio concept:
// the first CPTV row of the convenio that maps it, as the writer finds it; blank without one.
// Read once per run; every call outside a run. Overwrites the CPTV buffer; a refused statement
// stops the run with "CPTV ", as the writer's does.
std::string CONCEPTO_GRABADO() {
    const std::string code = GLO.TAB_C.cur.CONCEPTO.str();
    POLRUN_t* memo = POLRUN();
    if (memo) {
        auto it = memo->LCV08_concepto.find(code);
        if (it != memo->LCV08_concepto.end()) return it->second;
    }
    Sql s;
    s << "SELECT * FROM CPTV  WHERE CPTV.CONVENIO = " << lit(GLO.CONVENIO) << " AND "
      << "CPTV.CPTCNV = " << lit(code);
    if (db::run(CPTV, s) != 0) stop_db("CPTV ");
    std::string concepto;
    if (db::next(CPTV) == 0) {
        concepto = CPTV.CONCEPTO.str();
        while (db::next(CPTV) == 0) {
        }
    }
    if (db::error() != 0) stop_db("CPTV ");
    if (memo) memo->LCV08_concepto[code] = concepto;
    return concepto;
}

}  // namespace

// LCV08: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee: CNV.TOPEFACT / the convenio's commercial days x the period's days, rounded to a
// whole number, unless the concept already has a movement of positive sum in the period.
// The period's days are "LCV:Dias_Per" when "LCV:N_Con_Per" is not 0 and it is above 0;
// otherwise the commercial days of the CPV row, February counting 30 under "LCV:ManejFeb" "S".
// A convenio whose dates give no days (none, or an end before the start) bills nothing.
// Reads: GLO.CONVENIO, GLO.ANO / MES / PRD, GLO.F_FINAL, GLO.TAB_C.cur, the CNV buffer (cap and
// dates, as the run loaded it), the concept parameters "LCV:LiqNeg", "LCV:Debug",
// "LCV:ManejFeb", "LCV:Npag", "LCV:N_Con_Per", "LCV:Dias_Per"; CPTV (once per run) and MLC; the
// EMP buffer (trace); the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ; the CPV buffer (O_CPVCONPER: the run period's row), the
// CPTV and WQBS buffers; at most one MLC row through O_GRABAMLC(GLO.CONVENIO); trace lines when
// "LCV:Debug" is on, and the lines " TBC:N_Con_Per ..." (P1, P2) whatever it is. GLO.BASELIQ is
// left as the concept loop set it. A refused MLC sum stops the run with "WQBS MLC ".
void LCV08() {
    struct {
        uint8_t DEBUG = 0;
        Text<4> MANEJFEB;
        Text<1> NPAG;
        uint8_t N_CON_PER = 0;
        int32_t DIAS_PER = 0;
    } TBC;
    struct {
        Text<4> LIQNEG;
        double VALORLIQ = 0;
        double VALOR_L = 0;
    } LOC;
    int32_t w_Rep = 0;
    int32_t DAYI = 0, DAYF = 0;  // first and last day numbers, the 31st counting as the 30th
    FEBRERO_t FEB;               // Mes#, DayF$, FechaFeb$, DIASFEB#
    int64_t total = 0;           // "DIAS TOTALES": the convenio's commercial days

    auto line = [&](const std::string& text) {
        if (TBC.DEBUG) trace::line(text);
    };
    const auto& c = GLO.TAB_C.cur;
    auto P1 = [&] {
        return trace::cat(" TBC:N_Con_Per ", TBC.N_CON_PER, " TBC:Dias_Per ", TBC.DIAS_PER,
                          " CPV:F_INI ", trace::D{CPV.F_INI}, " CPV:F_FIN ", trace::D{CPV.F_FIN});
    };

    auto opened = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        param::text(TBC.MANEJFEB, "LCV:ManejFeb");
        line(trace::cat(" ENTRO CONVENIO ", GLO.CONVENIO, " CONCEPTO ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO));
        param::text(TBC.NPAG, "LCV:Npag");
    };
    auto reported = [&] { line(trace::cat(" w_Rep# ", w_Rep)); };

    auto CALCULA_LCV08 = [&] {
        line(trace::cat(" --Inicia Convenio Concepto ", GLO.CONVENIO, " ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO));

        if (NPAG_NO_LIQUIDA(TBC.NPAG, TBC.DEBUG)) return;

        TBC.N_CON_PER = param::byte("LCV:N_Con_Per");
        if (O_CPVCONPER(GLO.CONVENIO.str(), TBC.N_CON_PER) == 0) {
            line(trace::cat(" Concepto no Liquidado  por Condicionador del Perioso ",
                            TBC.N_CON_PER));
            return CONDICIONADOR(TBC.N_CON_PER, false);
        }
        CONDICIONADOR(TBC.N_CON_PER, true);
        auto* x = explain::on();

        // The proration's own lines: written whatever the switch, not counted as warnings.
        TBC.DIAS_PER = param::whole("LCV:Dias_Per");
        trace::line(P1());

        const bool counted = TBC.N_CON_PER == 0 || !(TBC.DIAS_PER > 0);
        if (counted) {
            DAYI = calendar::commercial_day(CPV.F_INI);
            DAYF = calendar::commercial_day(CPV.F_FIN);
            MANEJOFEBRERO(FEB, TBC.MANEJFEB, GLO.F_FINAL, GLO.F_FINAL, TBC.DEBUG);
            TBC.DIAS_PER =
                static_cast<int32_t>(calendar::commercial_days(CPV.F_INI, CPV.F_FIN) + FEB.DiasFeb);
        }
        if (x)
            x->step("period days",
                    {{N_("source"),
                      counted ? explain::text(words("the convenio period's commercial days"))
                              : explain::text("LCV:Dias_Per")},
                     {N_("period from"), explain::date(CPV.F_INI)},
                     {N_("period to"), explain::date(CPV.F_FIN)},
                     {N_("February days"), explain::number(FEB.DiasFeb)}},
                    {{N_("days"), explain::number(TBC.DIAS_PER)}});
        trace::line(trace::cat(P1(), " DAYI# ", DAYI, " DAYF# ", DAYF, " CNV:TOPEFACT ",
                               CNV.TOPEFACT, " DIASFEB# ", FEB.DiasFeb));

        if (!(CNV.TOPEFACT > 0)) {
            if (x)
                x->stop(
                    words("the convenio's billing cap (CNV.TOPEFACT) is not above 0: nothing is "
                          "liquidated"));
            return;
        }

        DAYI = calendar::commercial_day(CNV.FECHA_INI);
        DAYF = calendar::commercial_day(CNV.FECHA_FIN);
        total = calendar::commercial_days(CNV.FECHA_INI, CNV.FECHA_FIN);
        line(trace::cat(" DIAS TOTALES ", total, " CNV:FECHA_INI ", trace::D{CNV.FECHA_INI},
                        " CNV:FECHA_FIN ", trace::D{CNV.FECHA_FIN}));

        // Dates that give no days (no end date, an end before the start) bill nothing.
        LOC.VALORLIQ =
            total > 0 ? round_decimal(CNV.TOPEFACT / static_cast<double>(total) * TBC.DIAS_PER, 0)
                      : 0;
        line(trace::cat(" LOC:VALORLIQ ", LOC.VALORLIQ, " CNV:TOPEFACT ", CNV.TOPEFACT,
                        " DIAS TOTALES ", total, " TBC:Dias_Per ", TBC.DIAS_PER));

        GLO.W_VLR_LIQ = LOC.VALORLIQ;
        GLO.W_HRS_LIQ = 0;
        if (x) {
            x->source({"CNV",
                       GLO.CONVENIO.str(),
                       "",
                       CNV.TOPEFACT,
                       0,
                       {{N_("from"), explain::date(CNV.FECHA_INI)},
                        {N_("to"), explain::date(CNV.FECHA_FIN)}},
                       -1,
                       ""});
            x->step(
                "billing cap prorated",
                {{N_("billing cap"), explain::amount(CNV.TOPEFACT)},
                 {N_("convenio from"), explain::date(CNV.FECHA_INI)},
                 {N_("convenio to"), explain::date(CNV.FECHA_FIN)},
                 {N_("convenio days"), explain::number(static_cast<double>(total))},
                 {N_("period days"), explain::number(TBC.DIAS_PER)},
                 {N_("how"),
                  explain::text(words("cap / convenio days x period days, to a whole number"))}},
                {{N_("value"), explain::amount(GLO.W_VLR_LIQ)}});
            if (!(total > 0))
                x->stop(words("the convenio's dates give no days: nothing is liquidated"));
        }
        line(trace::cat(" glo:w_Vlr_Liq ", GLO.W_VLR_LIQ, " EMPLEADO ", EMP.EMPLEADO));

        // Already billed for the period: the concept's movements, under the code they carry.
        Sql s;
        s << " SELECT SUM(VALOR) FROM MLC  WHERE  MLC.CONVENIO = " << lit(GLO.CONVENIO) << " AND "
          << " MLC.ANO = " << lit(GLO.ANO) << " AND "
          << " MLC.MES = " << lit(GLO.MES) << " AND "
          << " MLC.PERIODO = " << lit(GLO.PRD) << " AND "
          << " MLC.CONCEPTO = " << lit(CONCEPTO_GRABADO());
        line(trace::cat(" FILTRADO VERIFICA MLC ", clip(s.shown())));
        if (db::run(WQBS, s) != 0) stop_db("WQBS MLC ");
        LOC.VALOR_L = 0;
        while (db::next(WQBS) == 0) LOC.VALOR_L = WQBS.C1;
        if (db::error() != 0) stop_db("WQBS MLC ");
        line(trace::cat(" LOC:VALOR_L ", LOC.VALOR_L));

        if (LOC.VALOR_L > 0) {
            GLO.W_VLR_LIQ = 0;
            GLO.W_HRS_LIQ = 0;
        }
        if (x) {
            x->step("already billed in the period",
                    {{N_("payroll concept"), explain::text(CONCEPTO_GRABADO())},
                     {N_("sum of its rows"), explain::amount(LOC.VALOR_L)}},
                    {{N_("value"), explain::amount(GLO.W_VLR_LIQ)}});
            if (LOC.VALOR_L > 0)
                x->stop(
                    words("already billed in the period ({}): billed once per convenio, "
                          "period and concept",
                          LOC.VALOR_L));
        }
    };

    POLFRAME(LOC.LIQNEG, w_Rep,
             {.opened = opened, .reported = reported, .calculation = CALCULA_LCV08});
}

}  // namespace liqcnv

// LCV05 fixed payment: concepts paid as a fixed amount per employee and period.
//
// The concept carries what the employee's novelties preset and report for it. When no novelty
// reports it, the calculation is gated by "LCV:Npag" and a positive "LCV:ValorPag", works out
// the salary-based amount of the period and runs the vacation service when "LCV:MnjVaca" is
// "R"; the amount it adds is nothing, as the suite's liquidations have billed this policy so
// far, so the value and hours stay as the novelties set them.
#include "foundations/recorder.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::words;

// Liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current employee.
// Reads: GLO.CONVENIO, GLO.TAB_C.cur, the concept parameters "LCV:LiqNeg", "LCV:Debug",
// "LCV:Npag", "LCV:ValorPag", "LCV:TpHslSalario", "LCV:MnjVaca"; the EMPV, EMP, HSL and TNM
// buffers as the run left them; the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ; the VAC buffer and GLOQVAC (through O_VACACI) when the
// vacation step runs; at most one MLC row through O_GRABAMLC(GLO.CONVENIO); trace lines when
// "LCV:Debug" is on. GLO.BASELIQ is left as the concept loop set it.
void LCV05() {
    struct {
        uint8_t DEBUG = 0;
        Text<1> NPAG;
        double VALORPAG = 0;
        Text<4> TPHSLSALARIO;
        Text<11> MNJVACA;
    } TBC;
    struct {
        Text<4> LIQNEG;
    } LOC;
    int32_t w_Rep = 0;
    double Fact = 0;                        // workday factor
    double HslsSalalrio = 0;                // monthly salary used
    double w_sal = 0;                       // salary-based amount of the period
    const Date amaf_ini = 0, amaF_FIN = 0;  // date slots of the last trace line; no date here

    auto CALCULA_LCV05 = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        if (TBC.DEBUG)
            trace::line(trace::cat(" Inicia Convenio Concepto ", GLO.CONVENIO, " ",
                                   GLO.TAB_C.cur.CONCEPTO, " EMPLEADO ", EMPV.EMPLEADO));

        // Compared as stored: only the upper-case letter stops the concept.
        param::text(TBC.NPAG, "LCV:Npag");
        if (TBC.NPAG == "S") {
            if (TBC.DEBUG) trace::line(trace::cat(" Concepto no Liquidado  por ", TBC.NPAG));
            return NO_LIQUIDA_NPAG();
        }

        auto* x = explain::on();
        TBC.VALORPAG = param::number("LCV:ValorPag", 0, 1);
        if (!(TBC.VALORPAG > 0)) {
            if (x)
                x->stop(words(
                    "LCV:ValorPag is not above 0: no novelty presets or reports the concept, and "
                    "the calculation adds nothing"));
            return;
        }

        param::text(TBC.TPHSLSALARIO, "LCV:TpHslSalario");
        if (TBC.DEBUG)
            trace::line(trace::cat(EMP.EMPLEADO, " EMPV ", EMPV.EMPLEADO, " TIPO_NOM ",
                                   EMPV.TIPO_NOM, " EMPV:F_Ult_Salar ",
                                   trace::D{EMPV.F_ULT_SALAR}));

        Fact = O_FACTOR(EMPV.JORNADA.str());
        HslsSalalrio = HSL.SALARIO;
        if (opt(TBC.TPHSLSALARIO.str()) == "E") HslsSalalrio = EMPV.SALARIO;

        // A payroll type without days or daily hours has no hourly salary: the amount is 0.
        double horas_prd = TNM.DIAS_P * TNM.HRS_DIA;
        w_sal = horas_prd != 0 ? HslsSalalrio / horas_prd * TNM.HRS_MES * Fact : 0;

        param::text(TBC.MNJVACA, "LCV:MnjVaca", 1);
        if (opt(TBC.MNJVACA.str()) == "R") {
            VAC.clear();
            O_VACACI(GLOQVAC);
        }

        // Nothing is billed on top of the novelties: the amount is zero, so the value and its
        // hours stay as the entry set them and the line below is not written.
        double amount = 0;
        if (x) {
            FUENTE_SALARIO(opt(TBC.TPHSLSALARIO.str()) != "E");
            x->step("fixed payment: the salary-based amount of the period",
                    {{"LCV:ValorPag", explain::amount(TBC.VALORPAG)},
                     {N_("salary"), explain::amount(HslsSalalrio)},
                     {N_("workday factor"), explain::number(Fact)},
                     {N_("amount of the period"), explain::amount(w_sal)}},
                    {{N_("added to the value"), explain::amount(amount)}});
            if (!(GLO.W_VLR_LIQ > 0))
                x->stop(
                    words("no novelty presets or reports the concept: this policy bills only the "
                          "novelties' values"));
        }
        if (amount != 0) {
            GLO.W_VLR_LIQ += amount;
            if (TBC.DEBUG)
                trace::line(trace::cat(" w_sal$ ", amount, " Tbc:ValorPag ", TBC.VALORPAG,
                                       " amaf_ini$ ", trace::D{amaf_ini, '/'}, " amaF_FIN$ ",
                                       trace::D{amaF_FIN}, " glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ,
                                       " EMPLEADO ", EMPV.EMPLEADO, " LCV:TpHslSalario ",
                                       TBC.TPHSLSALARIO, " HslsSalalrio$ ", HslsSalalrio));
        }
    };

    POLFRAME(LOC.LIQNEG, w_Rep, {.calculation = CALCULA_LCV05});
}

}  // namespace liqcnv

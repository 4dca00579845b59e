// LCV06 work variables: a quantity of hours times a unit value of the employee, scaled by the
// concept's factor.
//
// The unit value is a named employee variable, a numbered worker variable or a fixed amount of
// the concept; the quantity is the hours of the employee's convenio movements of a grouping in
// the run's period, the hours of its payroll movements of that grouping, or one unit. Every
// missing input ends the calculation silently: the concept then bills what its novelties
// preset and report.
#include "foundations/recorder.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/policies.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::words;

// LCV06: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee: hours x unit value, then the factor ("LCV:OPERACION" "*" or blank multiplies, "%"
// multiplies by factor / 100, "/" divides, any other leaves the value unscaled).
// Reads: GLO.CONVENIO, GLO.TAB_C.cur, GLO.F_INICIAL, GLO.F_FINAL, the concept parameters
// "LCV:LiqNeg", "LCV:Debug", "LCV:Npag", "LCV:OPERACION", "LCV:factor", "LCV:AgrupCptAC",
// "LCV:TipVar", "LCV:EMVvariable", "LCV:VarFijo", "LCV:N_Var_Trab", "LCV:TPBASE"; the EMP and
// EMPV buffers; the employee's variables (O_VAREMP, LEERVRBTRB), convenio movements (O_BASEMLC,
// with the period list as the last caller left it) or payroll movements (O_BASEMLQCNV); the
// novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ, GLO.W_HRS_LIQ (the hours); when the value is computed GLO.BASELIQ (the
// unit value) and, unless the operation leaves the value unscaled, GLO.MLQPRO_BASE (the factor
// applied); the factor of GLO.TAB_C.cur; at most one MLC row through O_GRABAMLC(GLO.CONVENIO);
// trace lines when "LCV:Debug" is on.
void LCV06() {
    struct {
        uint8_t DEBUG = 0;
        Text<1> NPAG;
        Text<1> OPERACION;
        Text<20> AGRUPCPTAC;
        Text<4> TIPVAR;
        Text<20> EMVVARIABLE;
        double VARFIJO = 0;
        uint8_t N_VAR_TRAB = 0;
        Text<20> TPBASE;
    } TBC;
    struct {
        Text<4> LIQNEG;
    } LOC;
    int32_t w_Rep = 0;
    double ValorVarTrab = 0;  // unit value
    double w_HRSLiq = 0;      // quantity, in hours
    double factor = 0;

    auto line = [&](const std::string& text) {
        if (TBC.DEBUG) trace::line(text);
    };
    const auto& c = GLO.TAB_C.cur;

    auto opened = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        line(trace::cat(" ENTRO CONVENIO ", GLO.CONVENIO, " CONCEPTO ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO));
        param::text(TBC.NPAG, "LCV:Npag");
    };
    auto reported = [&] { line(trace::cat(" w_Rep# ", w_Rep)); };

    auto CALCULA_LCV06 = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        param::folded(TBC.OPERACION, "LCV:OPERACION");
        factor = FACTOR_CONCEPTO(4);
        line(trace::cat(" Inicia Convenio Concepto ", GLO.CONVENIO, " ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO, " Tbc:Factor ", factor));

        if (NPAG_NO_LIQUIDA(TBC.NPAG, TBC.DEBUG)) return;

        auto* x = explain::on();
        auto stop = [x](explain::Words why) {
            if (x) x->stop(std::move(why));
        };
        param::text(TBC.AGRUPCPTAC, "LCV:AgrupCptAC", 1);
        line(trace::cat(" LCV:AgrupCptAC ", TBC.AGRUPCPTAC));
        if (TBC.AGRUPCPTAC.blank())
            return stop(words("LCV:AgrupCptAC is blank: nothing is liquidated"));

        param::folded(TBC.TIPVAR, "LCV:TipVar");
        line(trace::cat(" LCV:TipVar ", TBC.TIPVAR));
        const std::string tipvar = opt(TBC.TIPVAR);
        if (tipvar == "V") {
            param::text(TBC.EMVVARIABLE, "LCV:EMVvariable");
            if (TBC.EMVVARIABLE.blank())
                return stop(
                    words("LCV:EMVvariable is blank: no employee variable, nothing is liquidated"));
            const std::string value = O_VAREMP(EMP.EMPLEADO.str(), TBC.EMVVARIABLE.str());
            ValorVarTrab = param::as_number(value);
            if (x) {
                x->source({"VEM",
                           EMP.EMPLEADO.str() + "/" + TBC.EMVVARIABLE.str(),
                           "",
                           ValorVarTrab,
                           0,
                           {{N_("stored"), explain::text(value)}},
                           -1,
                           EMP.EMPLEADO.str()});
                x->step("unit value: employee variable",
                        {{N_("variable (LCV:EMVvariable)"), explain::text(TBC.EMVVARIABLE.str())}},
                        {{N_("unit value"), explain::amount(ValorVarTrab)}});
            }
            line(trace::cat(" ValorVarTrab$ ", ValorVarTrab, " Tbc:EMVvariable ", TBC.EMVVARIABLE));
        } else if (tipvar == "F") {
            TBC.VARFIJO = param::number("LCV:VarFijo", 2);
            ValorVarTrab = TBC.VARFIJO;
            if (x)
                x->step("unit value: fixed amount (LCV:VarFijo)", {},
                        {{N_("unit value"), explain::amount(ValorVarTrab)}});
        } else {
            TBC.N_VAR_TRAB = param::byte("LCV:N_Var_Trab");
            line(trace::cat(" LCV:N_Var_Trab ", TBC.N_VAR_TRAB));
            if (TBC.N_VAR_TRAB == 0)
                return stop(
                    words("LCV:N_Var_Trab is 0: no worker variable, nothing is liquidated"));
            ValorVarTrab = LEERVRBTRB(TBC.N_VAR_TRAB);
            if (x) {
                x->source({"VTR",
                           EMPV.EMPLEADO.str() + "/" + std::to_string(TBC.N_VAR_TRAB),
                           "",
                           ValorVarTrab,
                           0,
                           {},
                           -1,
                           EMPV.EMPLEADO.str()});
                x->step("unit value: worker variable",
                        {{N_("number (LCV:N_Var_Trab)"), explain::number(TBC.N_VAR_TRAB)}},
                        {{N_("unit value"), explain::amount(ValorVarTrab)}});
            }
            line(trace::cat(" ValorVarTrab$ ", ValorVarTrab, " Tbc:N_Var_Trab ", TBC.N_VAR_TRAB));
        }
        if (!(ValorVarTrab > 0))
            return stop(words("the unit value is not above 0: nothing is computed"));

        param::folded(TBC.TPBASE, "LCV:TPBASE");
        const std::string tpbase = opt(TBC.TPBASE);
        if (tpbase == "C")
            // The period list as the last caller that reset its flag left it.
            w_HRSLiq =
                O_BASEMLC(GLO.CONVENIO.str(), TBC.AGRUPCPTAC.str(), GLO.F_INICIAL, GLO.F_FINAL, 1);
        else if (tpbase == "U")
            w_HRSLiq = 1;
        else
            w_HRSLiq = O_BASEMLQCNV(GLO.CONVENIO.str(), TBC.AGRUPCPTAC.str(), GLO.F_INICIAL,
                                    GLO.F_FINAL, 1, EMPV.EMPLEADO.str());

        GLO.W_VLR_LIQ = w_HRSLiq * ValorVarTrab;
        GLO.W_HRS_LIQ = w_HRSLiq;
        MODULE.BASELIQ = ValorVarTrab;
        if (x)
            x->step("quantity x unit value",
                    {{"LCV:TPBASE", explain::text(TBC.TPBASE.str())},
                     {N_("quantity"),
                      explain::text(tpbase == "C"   ? words("hours of earlier convenio movements")
                                    : tpbase == "U" ? words("one unit")
                                                    : words("hours of payroll movements"))},
                     {N_("hours"), explain::hours(w_HRSLiq)},
                     {N_("unit value"), explain::amount(ValorVarTrab)}},
                    {{N_("value"), explain::amount(GLO.W_VLR_LIQ)},
                     {N_("hours"), explain::hours(GLO.W_HRS_LIQ)},
                     {N_("base"), explain::amount(MODULE.BASELIQ)}});
        const double unscaled = GLO.W_VLR_LIQ;
        line(trace::cat(" w_HRSLiq$ ", w_HRSLiq, " ValorVarTrab$ ", ValorVarTrab,
                        " glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ, " EMPLEADO ", EMP.EMPLEADO, " FACTOR ",
                        factor, " OPERACION ", TBC.OPERACION));

        // The factor is never 0 (FACTOR_CONCEPTO makes it 1), so "/" never divides by zero.
        const std::string operacion = opt(TBC.OPERACION);
        if (operacion == "*" || operacion.empty()) {
            GLO.W_VLR_LIQ = GLO.W_VLR_LIQ * factor;
            GLO.MLQPRO_BASE = factor;
        } else if (operacion == "%") {
            GLO.W_VLR_LIQ = factor / 100 * GLO.W_VLR_LIQ;
            GLO.MLQPRO_BASE = factor / 100;
        } else if (operacion == "/") {
            GLO.W_VLR_LIQ = GLO.W_VLR_LIQ / factor;
            GLO.MLQPRO_BASE = factor;
        }
        if (x)
            x->step("percentage or factor",
                    {{"LCV:OPERACION", explain::text(TBC.OPERACION.str())},
                     {N_("how"),
                      explain::text(operacion == "*" || operacion.empty() ? words("value x factor")
                                    : operacion == "%" ? words("value x factor / 100")
                                    : operacion == "/" ? words("value / factor")
                                                       : words("unscaled (not an operation)"))},
                     {N_("value"), explain::amount(unscaled)},
                     {N_("factor"), explain::number(factor)}},
                    {{N_("value"), explain::amount(GLO.W_VLR_LIQ)},
                     {N_("rate"), explain::number(GLO.MLQPRO_BASE)}});
        line(trace::cat(" w_HRSLiq$ ", w_HRSLiq, " ValorVarTrab$ ", ValorVarTrab,
                        " glo:w_Vlr_Liq  ", GLO.W_VLR_LIQ, " EMPLEADO ", EMP.EMPLEADO));
    };

    POLFRAME(LOC.LIQNEG, w_Rep,
             {.opened = opened, .reported = reported, .calculation = CALCULA_LCV06});
}

}  // namespace liqcnv

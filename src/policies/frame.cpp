// The policy frame shared by LCV01 ... LCV08: zero start, preset, reported novelties, the
// policy's calculation when nothing is reported, and the negative-value write rule.
//
// "LCV:LiqNeg" is read before O_NOVREP is asked in every policy: the two reads are independent
// (a concept parameter and the employee's novelties), and LCV01 needs the rule in its first
// trace line, before its period condition decides whether O_NOVREP is asked at all.
#include "policies/frame.hpp"

#include "foundations/recorder.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"

namespace liqcnv {

using explain::words;

bool REGLANEG(const Text<4>& LIQNEG, const double* hours) {
    std::string rule = opt(LIQNEG.str());
    bool write = false;
    if (rule == "S")
        write = GLO.W_VLR_LIQ != 0;
    else if (rule.empty() || rule == "N")
        write = GLO.W_VLR_LIQ > 0;
    auto* x = explain::on();
    if (x) x->write_rule(rule, GLO.W_VLR_LIQ, write);
    if (!write) return false;
    if (hours) {
        if (x && *hours != 0)
            x->step("hours of the calculation added",
                    {{N_("hours"), explain::hours(GLO.W_HRS_LIQ)},
                     {N_("calculation's hours"), explain::hours(*hours)}},
                    {{N_("hours"), explain::hours(GLO.W_HRS_LIQ + *hours)}});
        GLO.W_HRS_LIQ += *hours;
    }
    O_GRABAMLC(GLO.CONVENIO.str());
    return true;
}

namespace {

// For an explanation: what the novelties of the concept preset and report, with their rows.
void NOVEDADES(explain::Recorder& x, int32_t w_Rep) {
    if (GLO.W_VLR_P == 0 && GLO.W_HRS_P == 0 && w_Rep == 0) return;
    using explain::amount, explain::hours;
    x.novelty_sources(GLO.TAB_C.cur.CONCEPTO, GLO.TAB_N.records());
    explain::Items in = {{N_("preset value"), amount(GLO.W_VLR_P)},
                         {N_("preset hours"), hours(GLO.W_HRS_P)}};
    if (!(GLO.W_VLR_P > 0) && GLO.W_VLR_P != 0)
        in.push_back({N_("preset"), explain::text(words("ignored: not above 0"))});
    in.push_back({N_("reported value"), amount(GLO.W_VLR)});
    in.push_back({N_("reported hours"), hours(GLO.W_HRS)});
    in.push_back({N_("reporting novelties"), explain::number(w_Rep)});
    explain::Items out = {{N_("value"), amount(GLO.W_VLR_LIQ)},
                          {N_("hours"), hours(GLO.W_HRS_LIQ)}};
    if (w_Rep > 0)
        out.push_back(
            {N_("calculation"), explain::text(words("not run: novelties report the concept"))});
    x.step("novelties", std::move(in), std::move(out));
}

}  // namespace

void POLFRAME(Text<4>& LIQNEG, int32_t& w_Rep, const POLENTRY_t& entry) {
    LIQNEG = "";
    w_Rep = 0;
    GLO.W_VLR_LIQ = 0;
    GLO.W_HRS_LIQ = 0;

    param::text(LIQNEG, "LCV:LiqNeg");
    if (entry.opening && !entry.opening()) return;

    w_Rep = O_NOVREP(GLO.TAB_C.cur.CONCEPTO.str());
    if (entry.opened) entry.opened();

    // A preset of zero or less is ignored, its hours with it.
    if (GLO.W_VLR_P > 0) {
        GLO.W_VLR_LIQ = GLO.W_VLR_P;
        GLO.W_HRS_LIQ = GLO.W_HRS_P;
    }
    if (w_Rep > 0) {
        GLO.W_HRS_LIQ += GLO.W_HRS;
        GLO.W_VLR_LIQ += GLO.W_VLR;
    }
    if (auto* x = explain::on()) NOVEDADES(*x, w_Rep);
    if (entry.reported) entry.reported();

    if (w_Rep == 0 && entry.calculation) entry.calculation();
    if (entry.settled) entry.settled();

    REGLANEG(LIQNEG, entry.hours);
    if (entry.closing) entry.closing();
}

}  // namespace liqcnv

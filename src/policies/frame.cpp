// The policy frame shared by LCV01 ... LCV08: zero start, preset, reported novelties, the
// policy's calculation when nothing is reported, and the negative-value write rule.
//
// "LCV:LiqNeg" is read before O_NOVREP is asked in every policy: the two reads are independent
// (a concept parameter and the employee's novelties), and LCV01 needs the rule in its first
// trace line, before its period condition decides whether O_NOVREP is asked at all.
#include "policies/frame.hpp"

#include "liqcnv/globals.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"

namespace liqcnv {

bool REGLANEG(const Text<4>& LIQNEG, const double* hours) {
    std::string rule = opt(LIQNEG.str());
    bool write = false;
    if (rule == "S")
        write = GLO.W_VLR_LIQ != 0;
    else if (rule.empty() || rule == "N")
        write = GLO.W_VLR_LIQ > 0;
    if (!write) return false;
    if (hours) GLO.W_HRS_LIQ += *hours;
    O_GRABAMLC(GLO.CONVENIO.str());
    return true;
}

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
    if (entry.reported) entry.reported();

    if (w_Rep == 0 && entry.calculation) entry.calculation();
    if (entry.settled) entry.settled();

    REGLANEG(LIQNEG, entry.hours);
    if (entry.closing) entry.closing();
}

}  // namespace liqcnv

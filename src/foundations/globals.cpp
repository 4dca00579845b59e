// Storage of the dictionary's per-thread globals and of the module's per-process state.
#include "liqcnv/globals.hpp"

namespace liqcnv {

// Holds the state a run works on and returns it to its defaults at three depths: the calling
// thread's globals with the buffers, the module's state, or what one run must not inherit from the
// last.
thread_local Globals GLO;
ModuleState MODULE;

std::string_view without_check_digit(std::string_view nit) {
    nit = clip(nit);
    // The first dash ends the number: "900123-4" gives "900123"; with no dash, find yields npos
    // and the whole text stays.
    return nit.substr(0, nit.find('-'));
}

std::string_view nit_without_check_digit() {
    return without_check_digit(GLO.NIT.str());
}

void reset_dictionary() {
    GLO = Globals{};
    clear_all_buffers();
}

void reset_module() {
    MODULE = ModuleState{};
}

// CNV, CPV and VSY are copied out first because clearing the buffers would lose them.
void reset_for_run() {
    const CNV_t cnv = CNV;
    const CPV_t cpv = CPV;
    const VSY_t vsy = VSY;
    clear_all_buffers();
    CNV = cnv;
    CPV = cpv;
    VSY = vsy;

    // Only these four totals carry over; the rest of MODULE returns to its defaults.
    ModuleState counts{};
    counts.rows_added = MODULE.rows_added;
    counts.value_added = MODULE.value_added;
    counts.hours_added = MODULE.hours_added;
    counts.rows_deleted = MODULE.rows_deleted;
    MODULE = std::move(counts);

    // GLO is reset field by field, since assigning a fresh Globals would also drop the fields not
    // named here.
    GLO.TAB_N.free();
    GLO.TAB_N.cur = TAB_N_t{};
    GLO.QMLQ.free();
    GLO.QMLQ.cur = QMLQ_t{};
    GLO.N_NVN = 0;
    GLO.W_VLR_LIQ = GLO.W_HRS_LIQ = GLO.MLQPRO_BASE = GLO.W_VLR_ASO = 0;
    GLO.W_NVP_EST = "";
    GLO.TBW = TBW_t{};
    GLO.VALOR_A = 0;
    GLO.W_VLR_P = GLO.W_HRS_P = GLO.W_VLR = GLO.W_HRS = 0;
}

}  // namespace liqcnv

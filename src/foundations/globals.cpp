// Storage of the dictionary's per-thread globals and of the module's per-process state.
#include "liqcnv/globals.hpp"

namespace liqcnv {

thread_local Globals GLO;
ModuleState MODULE;

std::string_view nit_without_check_digit() {
    std::string_view nit = clip(GLO.NIT.str());
    return nit.substr(0, nit.find('-'));
}

void reset_dictionary() {
    GLO = Globals{};
    clear_all_buffers();
}

void reset_module() {
    MODULE = ModuleState{};
}

}  // namespace liqcnv

// Storage of the dictionary's per-thread globals and of the module's per-process state.
#include "liqcnv/globals.hpp"

namespace liqcnv {

thread_local Globals GLO;
ModuleState MODULE;

void reset_dictionary() {
    GLO = Globals{};
    clear_all_buffers();
}

void reset_module() {
    MODULE = ModuleState{};
}

}  // namespace liqcnv

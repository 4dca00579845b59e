// The policies' values of the current run, kept in the run's state.
#include "policies/policies.hpp"

#include "run/run_state.hpp"

namespace liqcnv {

POLRUN_t* POLRUN() {
    return run::RUN ? &run::RUN->POL : nullptr;
}

}  // namespace liqcnv

// Internal hooks of the movement services for the run and for tests.
//
// The writer may keep the convenio-concept to payroll-concept mapping of CPTV for the length of
// one run instead of reading it for every row. The cache is off unless a run turns it on, so a
// caller outside a run (another module, a policy test) always reads CPTV as it stands.
#pragma once

#include <cstdint>

namespace liqcnv::services {

// Turns the writer's CPTV mapping cache on, empty: the run entry calls it at its start.
void start_run_cache();
// Empties the cache and turns it off: the run entry calls it at its end, fatal stop included.
void end_run_cache();

// The process's sequence of movement keys: the number ADDMLC appends to its next key.
uint64_t mlc_sequence();
void set_mlc_sequence(uint64_t next);

}  // namespace liqcnv::services

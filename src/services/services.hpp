// Internal hooks of the movement services for the run and for tests.
//
// The writer may keep the convenio-concept to payroll-concept mapping of CPTV for the length of
// one run instead of reading it for every row. The cache is off unless a run turns it on, so a
// caller outside a run (another module, a policy test) always reads CPTV as it stands. The key
// clock can be frozen, so tests write many rows within one hundredth.
#pragma once

#include <cstdint>

namespace liqcnv::services {

// Turns the writer's CPTV mapping cache on, empty: the run entry calls it at its start.
void start_run_cache();
// Empties the cache and turns it off: the run entry calls it at its end, fatal stop included.
void end_run_cache();

// The clock movement keys are built from (hundredths since midnight): tests freeze it;
// nullptr puts the system clock back. Process-wide.
void set_key_clock(int64_t (*clock)());
// Forgets the second this thread holds for its keys, as a new process starts (tests).
void reset_key_clock();

}  // namespace liqcnv::services

// The internal liquidation policies (LCV01 to LCV05 are exported, in liqcnv.hpp) and what the
// policies compute once per run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "liqcnv/records.hpp"

namespace liqcnv {

// Liquidate the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current employee; the
// contracts are at their definitions. The concept loop calls them by name.
void LCV06();
void LCV07();
void LCV08();

// Values a policy would otherwise read again for every employee although nothing they depend
// on changes during one run: the module writes only MLC, and the run's span, its convenio and
// its employee list are fixed. Each is filled by the first call of the run that needs it.
// It is part of the run's state: created empty when ZUNTAR starts and released when it ends,
// so every run (a second one in the same process, a partial one) reads the database afresh.
struct POLRUN_t {
    // LCV02: the count of employees with payroll movements in the span ("Base de Liquidacion").
    bool LCV02_counted = false;
    int32_t LCV02_count = 0;
    std::set<std::string> LCV02_employees;  // the employees counted
    // LCV07: the convenio's criteria, in their order.
    bool LCV07_loaded = false;
    std::vector<CCOV_t> LCV07_criteria;
    // LCV08: the payroll concept the movement writer stores for a convenio concept code.
    std::map<std::string, std::string> LCV08_concepto;
};

// The current run's values; nullptr outside a run, where a policy called on its own (by
// another module, or a test) reads everything at every call.
POLRUN_t* POLRUN();

}  // namespace liqcnv

// The check that an explanation is honest: after a real run of a period, every employee of the
// convenio and every identifier its closing rows are recorded under is explained, and the rows
// the explanations give (value, hours, base, rate, owner, third party, concept) are exactly the
// stored rows; every concept of an employee that has no stored row is explained with a reason;
// and the period's rows, keys included, are as they were.
#pragma once

#include <string>
#include <vector>

#include "liqcnv/explain.hpp"

namespace liqcnv::test {

// The explanation of one code, as `liqcnv explain` makes it (run globals loaded for the
// partial run, then EXPLICA), with the trace off.
explain::Explanation explained(const std::string& convenio, const std::string& ano,
                               const std::string& mes, const std::string& prd,
                               const std::string& code, const std::string& concepto = "");

// Reading an explanation in tests. The row of a concept (the first; null when none), the first
// step whose name starts with `name` (null when none), a figure of its inputs or result (NaN
// when absent) or a text of them ("" when absent), the sources a step read, and the reason a
// concept wrote no row ("" when it is not listed).
const explain::Row* row_of(const explain::Explanation& e, const std::string& concepto);
const explain::Step* step_of(const explain::Row& r, const std::string& name);
double figure(const explain::Items& items, const std::string& name);
std::string words(const explain::Items& items, const std::string& name);
std::vector<const explain::Source*> sources_of(const explain::Row& r, const explain::Step* s);
std::string reason_of(const explain::Explanation& e, const std::string& concepto);
// The value a parameter was used with, as text or number.
std::string used_text(const explain::Row& r, const std::string& name);
double used_number(const explain::Row& r, const std::string& name);

// The check described above, for the convenio's period; failures are test failures.
void expect_explained(const std::string& convenio, const std::string& ano = "2024",
                      const std::string& mes = "01", const std::string& prd = "01");

}  // namespace liqcnv::test

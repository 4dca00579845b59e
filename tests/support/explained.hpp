// The check that an explanation is honest: after a real run of a period, every employee of the
// convenio and every identifier its closing rows are recorded under is explained, and the rows
// the explanations give (value, hours, base, rate, owner, third party, concept) are exactly the
// stored rows; every concept of an employee that has no stored row is explained with a reason;
// and the period's rows, keys included, are as they were.
#pragma once

#include <string>

#include "liqcnv/explain.hpp"

namespace liqcnv::test {

// The explanation of one code, as `liqcnv explain` makes it (run globals loaded for the
// partial run, then EXPLICA), with the trace off.
explain::Explanation explained(const std::string& convenio, const std::string& ano,
                               const std::string& mes, const std::string& prd,
                               const std::string& code, const std::string& concepto = "");

// The check described above, for the convenio's period; failures are test failures.
void expect_explained(const std::string& convenio, const std::string& ano = "2024",
                      const std::string& mes = "01", const std::string& prd = "01");

}  // namespace liqcnv::test

// Payroll movement loading (placeholder until it lands).
#include "run/run.hpp"

namespace liqcnv::run {
void CARGAMLQ() {}
void CARGACPR() {}
void FILTROCCOV() {}
}  // namespace liqcnv::run

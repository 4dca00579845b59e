// Concept loop and policy dispatch (placeholder until it lands).
#include "run/run.hpp"

namespace liqcnv::run {
void LIQCONCEPTOS() {}
void LIQCONCEPTO() {}
void EJECUTAPOL() {}
void ADDTABN() {}
}  // namespace liqcnv::run

// Third party novelty liquidation (placeholder until it lands).
#include "run/run.hpp"

namespace liqcnv::run {
void LIQTERCEROS() {}
void CARGANOVTER() {}
void SUMAQNVNV() {}
void ADDQNVNV() {}
void CARGAPRO() {}
void LIQTERCERO() {}
}  // namespace liqcnv::run

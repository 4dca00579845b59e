// Aggregate concepts and administration fee (placeholder until they land).
#include "run/run.hpp"

namespace liqcnv::run {
void LIQAGRUPA() {}
void LIQADMIN() {}
void VERIFICAMLC() {}
void VERIFPOL08() {}
}  // namespace liqcnv::run

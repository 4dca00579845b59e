// Employee loop (placeholder until the loop lands).
#include "run/run.hpp"

namespace liqcnv::run {
void LIQEMPLEADOS() {}
void CARGAQEMPV() {}
void CARGANOV() {}
void LLENAMLCEMP() {}
}  // namespace liqcnv::run

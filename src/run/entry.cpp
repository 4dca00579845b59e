// Run entry (placeholder until it lands).
#include "liqcnv/liqcnv.hpp"
#include "run/run.hpp"

namespace liqcnv {
namespace run {
RunState* RUN = nullptr;
void BUSCAMLC() {}
void BORRAMLC() {}
}  // namespace run
void ZUNTAR() {}
}  // namespace liqcnv

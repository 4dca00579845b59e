// LCV05 fixed payment (placeholder until it lands).
#include "liqcnv/liqcnv.hpp"

namespace liqcnv {
void LCV05() {}
}  // namespace liqcnv

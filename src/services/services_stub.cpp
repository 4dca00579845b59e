// Movement services (placeholder until they land).
#include "liqcnv/liqcnv.hpp"

namespace liqcnv {
void O_GRABAMLC(std::string_view) {}
double O_BASEMLC(std::string_view, std::string_view, int32_t, int32_t, uint8_t) { return 0; }
int O_CPVCONPER(std::string_view, uint8_t) { return 1; }
}  // namespace liqcnv

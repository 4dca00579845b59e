// The version text the build compiles in (LIQCNV_VERSION, from the CMake project version).
#include "liqcnv/version.hpp"

#ifndef LIQCNV_VERSION
#define LIQCNV_VERSION "unknown"
#endif

namespace liqcnv {

const char* program_version() {
    return LIQCNV_VERSION;
}

}  // namespace liqcnv

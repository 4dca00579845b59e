// The version texts: the project version the build compiles in (LIQCNV_VERSION), the checkout's
// description that the build writes to a header of its own (so that a new description
// recompiles this file alone), and the client libraries' own version calls.
#include "liqcnv/version.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include "liqcnv_describe.h"

#ifndef LIQCNV_VERSION
#define LIQCNV_VERSION "unknown"
#endif
#ifndef LIQCNV_DESCRIBE_SUFFIX
#define LIQCNV_DESCRIBE_SUFFIX ""
#endif

namespace liqcnv {

const char* program_version() {
    return LIQCNV_VERSION LIQCNV_DESCRIBE_SUFFIX;
}

std::string sqlite_version() {
    return sqlite3_libversion();
}

std::string libpq_version() {
    // major * 10000 + minor since 10; major * 10000 + minor * 100 + patch before.
    const int v = PQlibVersion();
    const int major = v / 10000;
    if (major >= 10) return std::to_string(major) + "." + std::to_string(v % 10000);
    return std::to_string(major) + "." + std::to_string(v / 100 % 100) + "." +
           std::to_string(v % 100);
}

}  // namespace liqcnv

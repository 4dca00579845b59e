// The program's version, as the build named it, and the database client libraries the process
// runs with: the run log, the JSON reports and `liqcnv --version` all show these texts.
#pragma once

#include <string>

namespace liqcnv {

// The project version ("0.9.0"), followed by the checkout's description when the build was
// made from a git checkout ("0.9.0 (git v0.9.0-3-g1a2b3c4-dirty)"). Reads and writes nothing.
const char* program_version();

// The version of the SQLite library loaded in this process ("3.40.1"): the one that runs the
// statements, which may be newer than the headers the build saw.
std::string sqlite_version();

// The version of the libpq library loaded in this process ("15.13"; "9.6.24" before 10).
std::string libpq_version();

}  // namespace liqcnv

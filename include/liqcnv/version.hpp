// The program's version, as the build named it: the run log, the JSON reports and
// `liqcnv --version` all show this one text.
#pragma once

namespace liqcnv {

// The project version ("0.9.0"), with the checkout's description appended when the build knew
// one. Reads and writes nothing.
const char* program_version();

}  // namespace liqcnv

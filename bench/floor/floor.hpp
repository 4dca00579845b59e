// The floor of the benchmark: the least a program can do to write the MLC rows that `liqcnv run`
// writes for a generated convenio (see generate.hpp), against which the run is measured.
//
// Each table is read once, with one statement, in the order the liquidation needs it (the
// convenio's employees in code order, the other tables merged with them as they stream); the
// values are computed from the rows as they arrive, and each row goes from a struct straight into
// one prepared insert (SQLite) or a COPY stream (PostgreSQL), in one transaction. Nothing is kept
// beyond the current employee's rows. It talks to the client libraries directly.
#pragma once

#include <string>

namespace liqcnv::bench {

// Liquidates the convenio `convenio` for 2024/01/01 in the database at `url` (a SQLite path,
// "sqlite:PATH" or a "postgresql://" URI) and prints a line with the rows written. Exits the
// process with a message on any failure, also when the database orders employee codes otherwise
// than byte by byte (the merge relies on it).
void floor(const std::string& url, const std::string& convenio);

// How many rows of the MLC-shaped table_a at url_a and table_b at url_b the other lacks,
// compared on every column but the key in one ordered pass over each: 0 exactly when both hold
// the same rows, as many times; the first such row in `first`.
long long differing_rows(const std::string& url_a, const std::string& table_a,
                         const std::string& url_b, const std::string& table_b, std::string* first);

}  // namespace liqcnv::bench

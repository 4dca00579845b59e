// Generated convenios for measuring and for the tests that count statements: N employees x C
// concepts with the inputs a real convenio has (salary history, payroll movements, a novelty a
// concept), every concept under the fixed-payment policy so that any program can compute the
// expected rows: the preset (odd concepts, 5000) plus the reported values, rounded to hundreds.
#pragma once

#include <string>

namespace liqcnv::bench {

// The tables every generated convenio shares: the payroll type MEN with its 2024 calendar, the
// workday DIU and the concepts 0001..C. Adds through db::add into the open database; the caller
// holds the transaction. Exits the process naming the row when one is refused.
void generate_shared(int concepts);

// The convenio `convenio` (period 2024/01/01) with `employees` employees, coded from
// `first_employee` on (E0000000 ...) so that several convenios of one database do not share one,
// and the billing concepts 0001..C. Needs generate_shared(C) in the same database. The
// employees' rows go table by table through db::add_checked (in batches through COPY on
// PostgreSQL, inside the caller's transaction); exits the process naming the table when a row
// is refused at once, and a refusal in a batch stops when it is sent.
void generate_convenio(const std::string& convenio, int employees, int concepts,
                       int first_employee = 0);

}  // namespace liqcnv::bench

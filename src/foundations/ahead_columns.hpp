// The columns the run's reads ahead fill, each list written once.
//
// The employee loop reads the rows of a batch of employees ahead, one statement per table: their
// EMP rows, their novelties (NVNV), their salary history (HSL) and their payroll movements
// (MLQ). Each of these statements names only the columns the run uses of its rows, so a stored
// value that does not read as its column's type stops the run where the run uses the column,
// and a column the run never reads costs nothing and stops nothing. A run with "LCV:DEBUG" on
// reads nothing ahead: each employee's own statements, whose trace it shows, read whole rows.
//
// The statements are composed from these lists (select()), and docs/foundations.md's table of
// them is checked against them by a test (tests/foundations/ahead_columns_test.cpp), so the
// lists are written here and nowhere else.
#pragma once

#include <string>
#include <vector>

#include "liqcnv/records.hpp"

namespace liqcnv::ahead {

// Columns of a read and what the run uses them for.
struct Use {
    const char* columns;  // comma separated, as tables.def writes keys
    const char* what;     // for the documentation
};

struct Read {
    const char* table;
    std::vector<Use> uses;
};

extern const Read kEmp;
extern const Read kNvnv;
extern const Read kHsl;
extern const Read kMlq;

// Every read ahead, in the order the employee loop issues them.
const std::vector<const Read*>& reads();

// The read's columns, each once, in the table's record order.
std::vector<const ColumnDesc*> columns(const Read& r);

// "SELECT c1, c2, ... FROM T": the start of the read's statement, its columns in record order.
const std::string& select(const Read& r);

}  // namespace liqcnv::ahead

// A cell read as the value of its column: the run's rules for numbers, dates and text widths
// (foundations' read_real, read_integer, from_iso and the Text fields), applied to what a
// spreadsheet or a CSV file holds.
#pragma once

#include <string>
#include <string_view>

#include "import/reader.hpp"
#include "liqcnv/records.hpp"

namespace liqcnv::import {

struct CellRules {
    bool decimal_comma = false;  // a CSV file separated by ';': numbers are written "1234,5"
    bool dates_from_1904 = false;
    bool person = true;  // messages for a person
};

// Stores the cell as the value of `col` in its field of `buffer` (an empty cell: the column's
// default, blank, 0 or no date). False, with the reason in *why and the field untouched, when
// the cell is no value of the column: a text wider than the column, a number that does not
// read whole, a date that is no day of the calendar from 1801, a formula without its value...
bool read_cell(const Cell& c, const ColumnDesc& col, void* buffer, const CellRules& rules,
               std::string* why);

// Whether the cell holds nothing (an empty text is nothing too).
bool empty(const Cell& c);

// Every column of the row in `buffer` to its default: blank, 0, no date.
void clear_row(const TableDesc& t, void* buffer);

}  // namespace liqcnv::import

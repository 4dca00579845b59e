// The period's inputs from the files clients send: a CSV file or an XLSX workbook read into a
// table of the schema, checked against it before anything is written, all rows or none.
//
// Operators receive each period's novelties, payroll movements, employees and third parties as
// spreadsheets. `liqcnv import` reads such a file as a run would read the rows (the same rules
// for numbers, dates and text widths), checks every cell, the keys and the references a run
// relies on, and only then writes the rows, in the caller's transaction. Files come from outside:
// the readers stream them with bounded memory and refuse what is hostile (a zip bomb, entity
// expansion, a cell of megabytes) with an error naming the file and the row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "liqcnv/records.hpp"

namespace liqcnv::import {

// What the file does to the rows already stored.
//   Insert: a table with a key: a key already stored is an error.
//   Replace: the stored rows of the file's keys are updated (those equal to the file's are left).
//   Append: the rows are added (a table without a key; with a key as Insert).
//   ReplaceBy: the stored rows that match any row of the file on `replace_by` are deleted first.
enum class Mode { Insert, Replace, Append, ReplaceBy };

// Text encodings of a CSV file. XLSX is always UTF-8.
enum class Encoding { Utf8, Latin1, Windows1252 };

// Xls: the binary workbook of Excel 97-2003, recognised to be refused with its name.
enum class FileFormat { Detect, Csv, Xlsx, Xls };

struct Request {
    std::string file;                  // the path, as messages name it
    const TableDesc* table = nullptr;  // a table of the schema
    FileFormat format = FileFormat::Detect;
    std::string sheet;                   // XLSX: the sheet's name; "" the first sheet
    char delimiter = 0;                  // CSV: ',', ';' or '\t'; 0 detected from the header
    Encoding encoding = Encoding::Utf8;  // CSV
    Mode mode = Mode::Insert;
    std::vector<std::string> replace_by;    // ReplaceBy: columns of the table
    uint64_t max_size = uint64_t{1} << 30;  // bytes of text read (CSV) or inflated (XLSX)
    bool person = true;                     // messages for a person (translated) or for programs
};

// One error found in the file: `row` 0 is the file as a whole, `column` "" the row as a whole.
struct Problem {
    int64_t row = 0;
    std::string column;
    std::string message;
};

// Errors shown at the most; the rest are counted.
inline constexpr std::size_t kShownProblems = 100;

struct Outcome {
    int64_t read = 0;  // rows of data read (blank rows are not counted)
    int64_t inserted = 0, updated = 0, deleted = 0, unchanged = 0;
    std::vector<Problem> problems;       // the first kShownProblems, in the file's order
    int64_t problem_count = 0;           // all of them
    std::vector<std::string> convenios;  // the file's convenios (a table with CONVENIO), in order
    bool ok() const { return problem_count == 0; }
};

// "FILE:ROW:COLUMN: message", "FILE:ROW: message" or "FILE: message".
std::string problem_line(const std::string& file, const Problem& p);

// The tables a file may be imported into: every table of the schema but what runs and the
// command write (MLC, the run log LCVRUN, the closes of invoiced periods LCVCIERRE).
bool importable(const TableDesc& t);
// The table of that name (case ignored), or nullptr.
const TableDesc* table_named(const std::string& name);
// Whether the table has a key of its own (a primary key): its rows are told apart by it.
bool keyed(const TableDesc& t);

// Checks a request against its table before any file is read: the mode fits the table (a table
// without a key needs Append or ReplaceBy, Replace needs a key), the ReplaceBy columns are the
// table's (names upper-cased in place). False with the reason in *why.
bool check_request(Request& r, std::string* why);

// Reads, checks and writes the file's rows into the open database, inside the transaction the
// caller holds (it commits, or rolls back when the outcome has problems or for a dry run).
// Every cell is read with the run's rules and checked against its column; keys repeated in the
// file, keys already stored (Insert) and the references of docs/import.md are checked; only
// when nothing is wrong are the rows written, as set-based statements from a staging table
// (TEMP, dropped with the transaction). Reads the table and the tables it refers to; writes the
// table; overwrites the table's record buffer and WDUM's. The outcome counts what was written.
// Throws std::runtime_error for a refused statement (the caller rolls back).
Outcome load(const Request& r);

// The file's format, from its first bytes and its name: a zip is a workbook, anything else a
// CSV file; a pipe is taken by its name (.xlsx), its bytes being read only once. Detect only
// for a file that cannot be read (*why then says why).
FileFormat detect_format(const std::string& file, std::string* why);

}  // namespace liqcnv::import

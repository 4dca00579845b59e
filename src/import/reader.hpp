// The rows of a file as its reader finds them, before any column has a meaning: cells as the
// file holds them (a CSV field, or a workbook cell with its kind), one row at a time.
//
// A reader never holds more than one row, and no cell beyond kCellBytes nor beyond the columns
// it is told to keep: what a file holds in excess is only counted, so memory stays bounded
// whatever is sent. A fault of the whole file (not a zip, a bomb, broken XML, an unterminated
// quote) throws FileError; a fault of one row marks that row, and reading goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/import.hpp"

namespace liqcnv::import {

// The most bytes a cell's value is kept to: a text column holds 255 characters at the most (four
// bytes each), so anything longer is an error that needs only its start shown.
inline constexpr std::size_t kCellBytes = 4096;
// The most columns a header may have.
inline constexpr std::size_t kMaxColumns = 1024;

struct Cell {
    enum Kind : uint8_t {
        Empty,    // nothing, or a blank CSV field
        Text,     // a CSV field, a workbook's shared, inline or formula text
        Number,   // a workbook number, as the file writes it ("1900000", "1.5E-3")
        Bool,     // a workbook boolean: "1" or "0"
        Error,    // a workbook error value ("#DIV/0!")
        NoValue,  // a formula without a cached value
        IsoDate,  // a workbook date cell of the ISO kind ("2024-01-31T00:00:00")
    };
    Kind kind = Empty;
    std::string text;
    bool date = false;      // Number: the cell's format is a date's
    bool too_long = false;  // the value ran over kCellBytes: `text` holds its start
    void clear() {
        kind = Empty;
        text.clear();
        date = too_long = false;
    }
};

struct Row {
    int64_t number = 0;       // the line its record starts on (CSV), the sheet's row (XLSX)
    std::vector<Cell> cells;  // by column from the first, at most the columns kept
    std::size_t fields = 0;   // CSV: the fields of the record (0 in a workbook)
    std::size_t extra = 0;    // the first column beyond those kept holding a value (1-based), 0
    std::string problem;      // why the row cannot be read; its cells then mean nothing
    bool blank() const {
        if (!problem.empty() || extra) return false;
        for (const Cell& c : cells)
            if (c.kind != Cell::Empty && !(c.kind == Cell::Text && c.text.empty())) return false;
        return true;
    }
};

// A fault of the whole file; `row` is where it was found (0: the file itself).
struct FileError : std::runtime_error {
    FileError(int64_t r, const std::string& message) : std::runtime_error(message), row(r) {}
    int64_t row;
};

class Reader {
  public:
    virtual ~Reader() = default;
    // The next row that holds anything (or a problem); false after the last.
    virtual bool next(Row& row) = 0;
    // How the file names a column (1-based): "12" in a CSV file, "L" in a workbook.
    virtual std::string column_label(std::size_t column) const = 0;
    // The separator of a CSV file's fields (0 for a workbook).
    virtual char separator() const { return 0; }
    // Whether the file's date cells count their days from 1904 (a workbook's setting).
    virtual bool dates_from_1904() const { return false; }
    // Cells kept per row from now on: the header's columns.
    void keep(std::size_t columns) { keep_ = columns; }

  protected:
    std::size_t keep_ = kMaxColumns;
};

// Readers of the request's file; FileError when it cannot be opened as such.
std::unique_ptr<Reader> open_csv(const Request& r);
std::unique_ptr<Reader> open_xlsx(const Request& r);

// The value as a message shows it: quoted, control characters and bytes that are not UTF-8
// written as escapes, cut after 40 characters with the length said.
std::string shown(std::string_view value, bool too_long = false);

}  // namespace liqcnv::import

// Text as it goes into a form: its width on a terminal, cut to a column, cleaned for a page or
// a workbook, and columns of it lined up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace liqcnv::cli {

// Columns of text lined up for a terminal: widths counted in characters on the screen, not in
// bytes, so accented names line up; numbers right-aligned. Control characters in a cell become
// blanks; cells longer than a column's maximum are cut with "…".
struct Column {
    std::string title;
    bool right = false;
    std::size_t max = 0;  // 0: no limit
};

class TextTable {
  public:
    explicit TextTable(std::vector<Column> columns);
    // Room for `rows` rows, where the caller knows how many come.
    void reserve(std::size_t rows);
    void row(const std::vector<std::string>& cells);
    // The same of cells that need not be strings of their own (names, codes, amounts just
    // written): nothing is copied but into the table.
    void row(std::initializer_list<std::string_view> cells);
    std::string str() const;
    // The same appended to `out`: a table of a period's 240,000 rows is not copied once more.
    void append_to(std::string& out) const;

  private:
    void cell(std::size_t column, std::string_view text);
    // The cells are kept one after the other in one text, each with its width, measured once:
    // a table of 250,000 lines holds no string of its own per cell.
    struct Cell {
        uint32_t size, width;  // of the cell's text in text_, after the cell before
    };
    std::vector<Column> cols_;
    std::vector<std::size_t> widths_;  // of each column: its title's and its widest cell's
    std::string text_;
    std::vector<Cell> cells_;
    std::size_t row_bytes_ = 0, widest_row_ = 0;  // of the cells of the row being added, of any
};

// The text cut to `width` characters on the screen, with "…" where it was cut.
std::string cut_to_width(std::string_view s, std::size_t width);

// Characters a text takes on a terminal (UTF-8; combining marks take none, wide East Asian
// characters two; a byte that starts no well-formed sequence counts as one). UTF-8 is read
// through the program's one reader, utf8_char (liqcnv/text.hpp).
std::size_t display_width(std::string_view s);

// The text as a page or a workbook can hold it: each byte that starts no well-formed UTF-8
// sequence (an overlong form, a surrogate, a stray byte) becomes U+FFFD, and control characters
// blanks (a line break too, unless kept), as XML and HTML allow neither.
std::string clean_text(std::string_view s, bool keep_line_breaks = false);

}  // namespace liqcnv::cli

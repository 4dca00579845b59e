// Text as it goes into a form: its width on a terminal, cut to a column, cleaned for a page or
// a workbook, and columns of it lined up.
#pragma once

#include <cstddef>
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
    explicit TextTable(std::vector<Column> columns) : cols_(std::move(columns)) {}
    void row(std::vector<std::string> cells);
    std::string str() const;

  private:
    std::vector<Column> cols_;
    std::vector<std::vector<std::string>> rows_;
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

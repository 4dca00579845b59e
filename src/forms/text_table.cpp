// Widths on a terminal, cutting and cleaning UTF-8 text, and the aligned table.
#include "forms/text_table.hpp"

#include <algorithm>
#include <utility>

#include "liqcnv/text.hpp"

namespace liqcnv::cli {

namespace {

// Measures, cuts and cleans UTF-8 text by the cells it takes on a terminal, and lines up tables
// from those measures. cell_width gives the cells of one code point; display_width adds them up
// and cut_to_width stops before they exceed the limit. TextTable measures each cell once, as a row
// is added, and keeps the texts end to end in text_ with their sizes and widths in cells_.
// append_to then walks both in the same order, so cells_ must hold whole rows.
int cell_width(int32_t cp) {
    if (cp < 0) return 1;
    // Marks drawn over the character before them: "e" followed by U+0301 counts 1 + 0 = 1.
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
        (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
        (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x200B && cp <= 0x200F))
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

}  // namespace

std::string cut_to_width(std::string_view s, std::size_t width) {
    if (display_width(s) <= width) return std::string(s);
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = utf8_char(s, i);
        std::size_t w = static_cast<std::size_t>(cell_width(cp));
        // The 1 keeps a cell free for "…": "abcdefg" cut to 5 stops at "e" (4 + 1 + 1 > 5) and
        // gives "abcd…". A combining mark after the "d" would still go in, as 4 + 0 + 1 fits.
        if (used + w + 1 > width) break;
        out.append(s.substr(i, len));
        used += w;
        i += len;
    }
    return out + "…";
}

std::size_t display_width(std::string_view s) {
    // Codes and amounts are ASCII, a character a cell each.
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    // The ASCII start counts a cell per byte; decoding begins at the first other byte.
    std::size_t w = i;
    while (i < s.size()) {
        const auto [cp, len] = utf8_char(s, i);
        w += static_cast<std::size_t>(cell_width(cp));
        i += len;
    }
    return w;
}

// The line break is tested before the other control characters, or it would become a blank as
// well. "a\r\nb" gives "a \nb" when breaks are kept and "a", two blanks, "b" when not.
std::string clean_text(std::string_view s, bool keep_line_breaks) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = utf8_char(s, i);
        if (cp < 0)
            out += "\xEF\xBF\xBD";
        else if (cp == '\n' && keep_line_breaks)
            out += '\n';
        else if (cp < 0x20 || cp == 0x7F)
            out += ' ';
        else
            out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// Starting from the titles gives widths_ an entry per column and keeps a column from being
// narrower than its title. The loop reads cols_ because `columns` has been moved from.
TextTable::TextTable(std::vector<Column> columns) : cols_(std::move(columns)) {
    for (const Column& c : cols_) widths_.push_back(display_width(c.title));
}

void TextTable::reserve(std::size_t rows) {
    cells_.reserve(rows * cols_.size());
    // Eight bytes a cell is only an estimate; longer texts make text_ grow.
    text_.reserve(rows * cols_.size() * 8);
}

void TextTable::cell(std::size_t i, std::string_view text) {
    // Most cells are codes and amounts: plain ASCII, a character a cell each, seen in one pass.
    bool plain = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            plain = false;
            break;
        }
    std::size_t w = text.size();
    std::string own;  // the text as the table holds it, where it differs
    if (!plain) {
        // A line break or a tab stored in a name would break the line of the table.
        auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
        if (std::any_of(text.begin(), text.end(), control)) {
            own = text;
            for (char& c : own)
                if (control(c)) c = ' ';
            text = own;
        }
        w = display_width(text);
    }
    // cut_to_width returns a new string before `own` is replaced, so `text` may view `own` here,
    // but must be pointed at it again afterwards. The width is measured anew because a wide
    // character can leave a cell unused: three of them cut to 4 give one and "…", 3 cells.
    if (cols_[i].max && w > cols_[i].max) {
        own = cut_to_width(text, cols_[i].max);
        text = own;
        w = display_width(text);
    }
    // A cell of 4 GB is no cell of a table.
    if (text.size() > UINT32_MAX) {
        own = cut_to_width(text, 1u << 20);
        text = own;
        w = display_width(text);
    }
    widths_[i] = std::max(widths_[i], w);
    row_bytes_ += text.size();
    text_ += text;
    cells_.push_back({static_cast<uint32_t>(text.size()), static_cast<uint32_t>(w)});
}

// Missing cells are added empty and surplus ones dropped, so cells_ grows by exactly one entry per
// column.
void TextTable::row(const std::vector<std::string>& cells) {
    row_bytes_ = 0;
    for (std::size_t i = 0; i < cols_.size(); ++i)
        cell(i, i < cells.size() ? std::string_view(cells[i]) : std::string_view());
    widest_row_ = std::max(widest_row_, row_bytes_);
}

void TextTable::row(std::initializer_list<std::string_view> cells) {
    row_bytes_ = 0;
    auto c = cells.begin();
    for (std::size_t i = 0; i < cols_.size(); ++i)
        cell(i, c != cells.end() ? *c++ : std::string_view());
    widest_row_ = std::max(widest_row_, row_bytes_);
}

void TextTable::append_to(std::string& out) const {
    const std::size_t n = cols_.size();
    std::size_t line_width = 0, titles = 0;
    for (std::size_t i = 0; i < n; ++i)
        line_width += widths_[i] + 2, titles += cols_[i].title.size();
    // The max avoids a division by zero in a table without columns.
    const std::size_t lines = cells_.size() / std::max<std::size_t>(n, 1);
    // At most every cell's text and every pad: written without growing the text again.
    out.reserve(out.size() + titles + text_.size() + (lines + 2) * (line_width + 1));
    // Each line made in a buffer that holds the longest, then added whole.
    std::string buffer(std::max(widest_row_, titles) + line_width + 1, ' ');
    char* const line = buffer.data();
    char* at = line;
    auto cell = [&](std::size_t i, std::string_view text, std::size_t width) {
        if (i) at = std::fill_n(at, 2, ' ');
        // Padding counts cells, not bytes: "José" is 5 bytes but 4 cells, so a column of 6 adds 2
        // blanks. It cannot go below zero, since widths_ holds the largest width seen.
        const std::size_t pad = widths_[i] - width;
        if (cols_[i].right) at = std::fill_n(at, pad, ' ');
        at = std::copy(text.begin(), text.end(), at);
        if (!cols_[i].right) at = std::fill_n(at, pad, ' ');
    };
    // Drops the blanks at the end of the line, then rewinds `at` for the next one.
    auto end_line = [&] {
        while (at > line && at[-1] == ' ') --at;
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
        at = line;
    };
    for (std::size_t i = 0; i < n; ++i) cell(i, cols_[i].title, display_width(cols_[i].title));
    end_line();
    for (std::size_t i = 0; i < n; ++i) {
        if (i) at = std::fill_n(at, 2, ' ');
        at = std::fill_n(at, widths_[i], '-');
    }
    end_line();
    const char* from = text_.data();
    for (std::size_t k = 0; k < cells_.size(); k += n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Cell& c = cells_[k + i];
            cell(i, std::string_view(from, c.size), c.width);
            from += c.size;
        }
        end_line();
    }
}

std::string TextTable::str() const {
    std::string out;
    append_to(out);
    return out;
}

}  // namespace liqcnv::cli

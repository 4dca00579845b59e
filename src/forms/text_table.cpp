// Widths on a terminal, cutting and cleaning UTF-8 text, and the aligned table.
#include "forms/text_table.hpp"

#include <algorithm>
#include <utility>

#include "liqcnv/text.hpp"

namespace liqcnv::cli {

namespace {

int cell_width(int32_t cp) {
    if (cp < 0) return 1;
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
        if (used + w + 1 > width) break;
        out.append(s.substr(i, len));
        used += w;
        i += len;
    }
    return out + "…";
}

std::size_t display_width(std::string_view s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = utf8_char(s, i);
        w += static_cast<std::size_t>(cell_width(cp));
        i += len;
    }
    return w;
}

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

void TextTable::row(std::vector<std::string> cells) {
    cells.resize(cols_.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A line break or a tab stored in a name would break the line of the table.
        for (char& c : cells[i])
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        if (cols_[i].max) cells[i] = cut_to_width(cells[i], cols_[i].max);
    }
    rows_.push_back(std::move(cells));
}

std::string TextTable::str() const {
    std::vector<std::size_t> width(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        width[i] = display_width(cols_[i].title);
        for (const auto& r : rows_) width[i] = std::max(width[i], display_width(r[i]));
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::string pad(width[i] - display_width(cells[i]), ' ');
            if (i) l += "  ";
            l += cols_[i].right ? pad + cells[i] : cells[i] + pad;
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l + "\n";
    };
    std::vector<std::string> titles, rules;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        titles.push_back(cols_[i].title);
        rules.push_back(std::string(width[i], '-'));
    }
    std::string out = line(titles) + line(rules);
    for (const auto& r : rows_) out += line(r);
    return out;
}

}  // namespace liqcnv::cli

// The file an operator fills in: the table's columns as a header, from the schema, as CSV or as
// a workbook (libxlsxwriter) whose columns are formatted for their types, so that what a client
// types in reads back as the import reads it: codes stay text ("0010" keeps its zeros), dates are
// dates, amounts numbers. Rows given by the caller (the demo's novelties) are written the same way.
#include "forms/import_template.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "forms/documents.hpp"
#include "forms/xlsx.hpp"
#include "liqcnv/decimal.hpp"
#include "platform/messages.hpp"

namespace liqcnv::cli {

namespace {

// The key is a list of column names split by commas. The commas put around both sides let only
// whole names match: with the key "ANO,MES", "MES" is found as ",MES," but "ME" is not. A blank
// after a comma in the list would prevent the match.
bool in_key(const TableDesc& t, const char* column) {
    std::string key = std::string(",") + t.key + ",";
    return key.find(std::string(",") + column + ",") != std::string::npos;
}

// What a column takes, as its header's comment tells it.
std::string comment_of(const TableDesc& t, const ColumnDesc& c) {
    std::string s;
    switch (c.kind) {
        case Kind::Text:
            s = _f("{}: text of up to {} characters", c.name, c.width);
            break;
        case Kind::Real:
            s = _f("{}: number", c.name);
            break;
        case Kind::Long:
            // The limits come from the integer type that write_csv and write_xlsx read the field
            // as, here -2147483648 to 2147483647.
            s = _f("{}: whole number, {} to {}", c.name, std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
            break;
        case Kind::Short:
            s = _f("{}: whole number, {} to {}", c.name, std::numeric_limits<int16_t>::min(),
                   std::numeric_limits<int16_t>::max());
            break;
        case Kind::Byte:
            s = _f("{}: whole number, 0 to 255", c.name);
            break;
        case Kind::Date:
            s = _f("{}: date", c.name);
            break;
    }
    // Being in the key is not enough: the note is added only where the table's key is unique.
    if (t.unique && in_key(t, c.name)) s += "\n" + std::string(_("Part of the key: required."));
    return s;
}

// A date as the spreadsheets count days: 1 is 1 January 1900 (and 60 a day that never was).
double serial_of(Date d) {
    // Counting from 30 December 1899 allows for that day 60: 1 March 1900 comes out as 61, the
    // number a spreadsheet gives it, and later dates follow on.
    static const Date base = make_date(1899, 12, 30);
    return static_cast<double>(d - base);
}

// A field's value as the CSV form writes it: numbers with a decimal comma in a file separated by
// ';', dates in ISO, defaults (blank, 0, no date) as nothing.
std::string csv_value(const ColumnDesc& c, void* buffer, char sep) {
    // The pointer carries no type, so each case must cast to the type its Kind stands for. A new
    // Kind needs its case here, in write_xlsx and in comment_of.
    void* f = c.field(buffer);
    switch (c.kind) {
        case Kind::Text:
            return static_cast<TextField*>(f)->v;
        case Kind::Real: {
            const double v = *static_cast<double*>(f);
            if (v == 0) return "";
            std::string s = num(v);
            // 1234.5 becomes 1234,5 in a file separated by ';'. With ',' as the separator the
            // point stays, since a comma would make csv_line put the number in quotes.
            if (sep == ';') std::replace(s.begin(), s.end(), '.', ',');
            return s;
        }
        case Kind::Long:
            return *static_cast<int32_t*>(f) ? std::to_string(*static_cast<int32_t*>(f)) : "";
        case Kind::Short:
            return *static_cast<int16_t*>(f) ? std::to_string(*static_cast<int16_t*>(f)) : "";
        case Kind::Byte:
            // to_string takes the byte as an int, so a 7 is written as the digit and not as the
            // character of that code.
            return *static_cast<uint8_t*>(f) ? std::to_string(*static_cast<uint8_t*>(f)) : "";
        case Kind::Date:
            return to_iso(*static_cast<Date*>(f));
    }
    return "";
}

// Writes the header, then a line for each row that next_row puts into the table's buffer, until it
// returns false.
void write_csv(const TableDesc& t, const std::string& path, char sep,
               const std::function<bool(void*)>& next_row) {
    // Binary mode keeps the CRLF of csv_line as it is; text mode on Windows would add a second
    // carriage return.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
    auto put = [&](const std::vector<CsvField>& fields) {
        const std::string line = csv_line(fields, sep);
        // The FILE has no owner to close it when the exception leaves, so it is closed by hand.
        // What was written up to then stays on disk.
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
            std::fclose(f);
            throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
        }
    };
    std::vector<CsvField> fields;
    for (std::size_t k = 0; k < t.ncolumns; ++k) fields.emplace_back(t.columns[k].name);
    put(fields);
    void* buffer = t.buffer();
    // Testing next_row first matters, because calling an empty std::function throws. Without one
    // the file is the header alone.
    while (next_row && next_row(buffer)) {
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            const ColumnDesc& c = t.columns[k];
            fields[k] = CsvField(csv_value(c, buffer, sep));
            // Marked as a number, a -5 is written as it is; otherwise csv_line would put a "'"
            // before it as a possible formula. Texts and dates keep that check.
            fields[k].number = c.kind != Kind::Text && c.kind != Kind::Date;
        }
        put(fields);
    }
    // Buffered data may reach the disk only at fclose, so a full disk can show up here first.
    if (std::fclose(f) != 0)
        throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
}

void write_xlsx(const TableDesc& t, const std::string& path,
                const std::function<bool(void*)>& next_row) {
    lxw_workbook_options options{};
    // In this mode the library writes out each row when the next one begins, so cells must be
    // written in row order: header first, then downwards.
    options.constant_memory = LXW_TRUE;  // a sheet of rows given need not be held
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) throw std::runtime_error(_f("cannot create the workbook {}", path));
    lxw_worksheet* ws = workbook_add_worksheet(wb, t.name);
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bottom(head, LXW_BORDER_THIN);
    format_set_num_format(head, "@");
    lxw_format* text = workbook_add_format(wb);
    format_set_num_format(text, "@");  // typed codes keep their zeros
    lxw_format* number = workbook_add_format(wb);
    // At least two decimals and at most ten: 1234.5 shows as 1,234.50, and 0.0833 keeps its four.
    format_set_num_format(number, "#,##0.00########");
    lxw_format* whole = workbook_add_format(wb);
    format_set_num_format(whole, "0");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    auto format_of = [&](const ColumnDesc& c) {
        switch (c.kind) {
            case Kind::Text:
                return text;
            case Kind::Real:
                return number;
            case Kind::Date:
                return date;
            default:
                return whole;
        }
    };

    worksheet_freeze_panes(ws, 1, 0);
    for (std::size_t k = 0; k < t.ncolumns; ++k) {
        const ColumnDesc& c = t.columns[k];
        // Widths in characters: a text column takes its own width up to 38, and a date the 10 of
        // yyyy-mm-dd. The header's length is the minimum, so a column 4 wide under a name of 8
        // letters gets 8.
        const std::size_t chars = c.kind == Kind::Text   ? std::min<std::size_t>(c.width, 38)
                                  : c.kind == Kind::Date ? 10
                                                         : 12;
        const auto col = static_cast<lxw_col_t>(k);
        // The column's format applies to the cells still empty, which is where the client types.
        // Without it a typed 0010 would turn into the number 10.
        check(worksheet_set_column(ws, col, col, width_of(std::max(chars, std::strlen(c.name))),
                                   format_of(c)),
              path);
    }
    // Zeroed first, so that the options not set here keep the library's defaults.
    lxw_comment_options note{};
    note.author = const_cast<char*>("liqcnv");
    note.width = 260;
    note.height = 60;
    for (std::size_t k = 0; k < t.ncolumns; ++k) {
        const auto col = static_cast<lxw_col_t>(k);
        check(worksheet_write_string(ws, 0, col, t.columns[k].name, head), path);
        const std::string says = comment_of(t, t.columns[k]);
        check(worksheet_write_comment_opt(ws, 0, col, says.c_str(), &note), path);
    }
    void* buffer = t.buffer();
    lxw_row_t row = 0;
    while (next_row && next_row(buffer)) {
        // Raised before use, so data starts at row 1, under the header in row 0. Rows count from 0
        // and LXW_ROW_MAX is 1048576, so 1048575 rows of data fit.
        if (++row >= LXW_ROW_MAX) {
            // workbook_close is also what frees the workbook, so it has to come before the throw.
            // It still writes a file with the rows so far.
            workbook_close(wb);
            throw std::runtime_error(_f("a sheet holds {} rows", LXW_ROW_MAX));
        }
        for (std::size_t k = 0; k < t.ncolumns; ++k) {
            const ColumnDesc& c = t.columns[k];
            const auto col = static_cast<lxw_col_t>(k);
            void* f = c.field(buffer);
            lxw_error e = LXW_NO_ERROR;
            // Defaults write no cell, as csv_value writes nothing for them: `e` then stays
            // LXW_NO_ERROR, and the empty cell keeps the column's format.
            switch (c.kind) {
                case Kind::Text:
                    if (!static_cast<TextField*>(f)->blank())
                        e = worksheet_write_string(ws, row, col,
                                                   static_cast<TextField*>(f)->c_str(), text);
                    break;
                case Kind::Real:
                    if (*static_cast<double*>(f) != 0)
                        e = worksheet_write_number(ws, row, col, *static_cast<double*>(f), number);
                    break;
                case Kind::Long:
                    if (*static_cast<int32_t*>(f))
                        e = worksheet_write_number(ws, row, col, *static_cast<int32_t*>(f), whole);
                    break;
                case Kind::Short:
                    if (*static_cast<int16_t*>(f))
                        e = worksheet_write_number(ws, row, col, *static_cast<int16_t*>(f), whole);
                    break;
                case Kind::Byte:
                    if (*static_cast<uint8_t*>(f))
                        e = worksheet_write_number(ws, row, col, *static_cast<uint8_t*>(f), whole);
                    break;
                case Kind::Date:
                    if (*static_cast<Date*>(f) > 0)
                        e = worksheet_write_number(ws, row, col, serial_of(*static_cast<Date*>(f)),
                                                   date);
                    break;
            }
            // The error reported is the one from the cell; the result of this closing call is not
            // looked at.
            if (e != LXW_NO_ERROR) {
                workbook_close(wb);
                check(e, path);
            }
        }
    }
    // The library puts the file together only now, so a path that cannot be written shows up here.
    // The workbook, its sheet and its formats are gone after this call.
    check(workbook_close(wb), path);
}

}  // namespace

// A `delimiter` of '\0' means none was chosen and gives ','. The workbook form does not use it.
void write_template(const TableDesc& t, TemplateForm form, const std::string& path, char delimiter,
                    const std::function<bool(void*)>& next_row) {
    if (form == TemplateForm::Xlsx)
        write_xlsx(t, path, next_row);
    else
        write_csv(t, path, delimiter ? delimiter : ',', next_row);
}

}  // namespace liqcnv::cli

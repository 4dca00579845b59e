// The pieces of the documents other programs read: a CSV line, an amount as a JSON number, the
// period as the JSON documents give it, and a JSON document as the commands and pages print it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "review/period.hpp"

namespace liqcnv::cli {

// A field of a CSV line: a text (the default), or a number written as it stands. The caller
// says which, since a number and a text may start alike ("-127500.00", "-2+3").
struct CsvField {
    CsvField(std::string text) : value(std::move(text)) {}
    CsvField(const char* text) : value(text) {}
    std::string value;
    bool number = false;
};
// A number of a CSV line: an amount, a count, a percentage ("-127500.00", "+150000.00").
inline CsvField csv_number(std::string figure) {
    CsvField f(std::move(figure));
    f.number = true;
    return f;
}
// Texts as CSV fields (a line of column names, say).
std::vector<CsvField> csv_texts(const std::vector<std::string>& texts);

// One RFC 4180 line (CRLF) of the fields. Most readers of these files open them in a
// spreadsheet, which runs a cell that starts like a formula: a text whose first character is
// "=", "+", "-", "@", a tab or a carriage return is written after a "'" (OWASP's advice against
// CSV injection), so that the sheet shows it as the text it is. Numbers are written unchanged.
// The fields are separated by ',' (or `separator`: ';' for a file spreadsheets in Spanish
// open as columns).
std::string csv_line(const std::vector<CsvField>& fields, char separator = ',');
// A JSON number holding exactly the cent amount.
double json_amount(int64_t cents);
// A row as the report's JSON gives it: key (when `key`), employee, third_party, name, concept,
// payroll_concept, description, hours, value, base.
nlohmann::ordered_json row_json(const PeriodRow& r, bool key = true);
// The period as the JSON documents give it: year, month, period, first_day, last_day.
nlohmann::ordered_json period_json(const PeriodHeading& h);
// A JSON document as the commands and pages print it: indented by two, ending in a newline, a
// text stored in another encoding replaced rather than making the document unreadable.
std::string json_document(const nlohmann::ordered_json& doc);

}  // namespace liqcnv::cli

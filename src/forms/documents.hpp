// The pieces of the documents other programs read: a CSV line, an amount as a JSON number, the
// period as the JSON documents give it, and a JSON document as the commands and pages print it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "review/period.hpp"

namespace liqcnv::cli {

// One RFC 4180 line (CRLF) of the fields, separated by ',' (or `separator`: ';' for a file
// spreadsheets in Spanish open as columns).
std::string csv_line(const std::vector<std::string>& fields, char separator = ',');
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

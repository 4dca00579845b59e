// CSV lines and JSON pieces, the same in every language.
#include "forms/documents.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

#include "liqcnv/decimal.hpp"

namespace liqcnv::cli {

namespace {

// RFC 4180: fields with the separator, a quote or a line break are quoted, quotes doubled; lines
// end in CRLF.
std::string csv_field(std::string_view s, char separator) {
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    if (s.find_first_of(special) == std::string_view::npos) return std::string(s);
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// A text a spreadsheet would take as a formula (or as the start of one, after a tab or a
// carriage return it skips).
bool formula_like(std::string_view s) {
    return !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos;
}

}  // namespace

std::vector<CsvField> csv_texts(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

std::string csv_line(const std::vector<CsvField>& fields, char separator) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const CsvField& f = fields[i];
        if (i) line += separator;
        line += csv_field(!f.number && formula_like(f.value) ? "'" + f.value : f.value, separator);
    }
    return line + "\r\n";
}

// The double nearest the cent amount, which prints as the amount itself (trailing zeros
// dropped) and reads back as the same cents.
double json_amount(int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

nlohmann::ordered_json row_json(const PeriodRow& r, bool key) {
    nlohmann::ordered_json j;
    if (key) j["key"] = r.key;
    j["employee"] = r.empleado;
    j["third_party"] = r.tercero;
    j["name"] = r.nombre;
    j["concept"] = r.cptcnv;
    j["payroll_concept"] = r.concepto;
    j["description"] = r.descripcion;
    j["hours"] = json_amount(r.horas);
    j["value"] = json_amount(r.valor);
    j["base"] = json_amount(r.base);
    return j;
}

std::string json_document(const nlohmann::ordered_json& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json period_json(const PeriodHeading& h) {
    return {{"year", h.ref.ano},
            {"month", h.ref.mes},
            {"period", h.ref.prd},
            {"first_day", to_iso(h.f_ini)},
            {"last_day", to_iso(h.f_fin)}};
}

}  // namespace liqcnv::cli

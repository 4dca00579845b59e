// The one formatter of the numbers and dates the command prints, in the reader's language
// (program/language.hpp). Plain is for programs (CSV, JSON texts): "1234567.89" in every
// language. Grouped is for a person: "1,234,567.89" in English, "1.234.567,89" in Spanish.
#pragma once

#include <cstdint>
#include <string>

#include "liqcnv/records.hpp"

namespace liqcnv::cli {

// A number of `scaled` units of 10^-decimals (decimals 0 to 9).
std::string number_text(int64_t scaled, int decimals, bool grouped);
// The decimal point of a grouped number: "." in English, "," in Spanish.
char decimal_point();
// An amount in hundredths: number_text(cents, 2, grouped).
std::string cents_text(int64_t cents, bool grouped = false);
// "+1,234.50", "-12.00", "0.00": a difference, grouped.
std::string signed_cents_text(int64_t cents);
// A measured figure (seconds, a percentage) rounded half away from zero to `decimals`, grouped.
std::string decimal_text(double v, int decimals);
// A date for a person: "2024-01-31" in English, "31/01/2024" in Spanish; "" for 0.
std::string date_text(Date d);
// A time of the run log ("2024-01-31T10:00:00.123Z", UTC) for a person: "2024-01-31 10:00:00"
// in English, "31/01/2024 10:00:00" in Spanish; a text of another shape as it is.
std::string timestamp_text(const std::string& iso);
// A time as the database's clock gives it (UTC, ISO 8601) in this machine's time zone, to the
// minute, as the language writes dates: "2024-02-03 10:00", "03/02/2024 10:00"; the text itself
// when it is not such a time.
std::string local_minutes_text(const std::string& iso);

}  // namespace liqcnv::cli

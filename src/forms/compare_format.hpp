// The review of a period against an earlier one (review/compare.hpp) as an aligned table, RFC
// 4180 CSV or one JSON document, and the words the page and the workbook share with them.
#pragma once

#include <optional>
#include <string>

#include "review/compare.hpp"

namespace liqcnv::cli {

// "new or gone keys, and values that moved by at least 20% and by at least 0.00".
std::string rule_text(const FlagRule& r);
// "+12.50%", "-3.00%"; "" for none.
std::string shown_percent(const std::optional<double>& p);

// Renderers of a review; `flagged_only` lists only the flagged keys (the sums stay whole). The
// page and the workbook (report_html.cpp, report_xlsx.cpp) add the review to the report.
std::string comparison_table(const PeriodComparison& c, bool flagged_only);
std::string comparison_csv(const PeriodComparison& c, bool flagged_only);
std::string comparison_json(const PeriodComparison& c, bool flagged_only);

}  // namespace liqcnv::cli

// The report as one self-contained HTML page: style sheet and charts (SVG) inline, nothing
// fetched, so it opens offline, travels as an e-mail attachment and prints on A4 landscape.
//
// The page is made of pieces that other pages of the command reuse, each callable on its own
// over the report's rows and its totals (computed once, by read_report). Every text that comes
// from the database, or from anywhere but this file, goes through html::text and only there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/report.hpp"

namespace liqcnv::cli {

// The whole page of the report: header, totals, the chart of value per concept, the detail
// grouped by `by` (employees and third parties apart), and the totals of the other key. With
// a review (r.comparison) the header names the earlier period, the totals give its value and
// the flagged keys, the chart has before and after bars, the flagged keys are listed, and the
// rows of flagged keys are marked ("flag") in the detail.
std::string html_report(const PeriodReport& r);

namespace html {

// Text for an element or an attribute value: clean_text, then & < > " ' as character
// references. A name holding "<script>" shows as those characters.
std::string text(std::string_view s);

// An amount in hundredths as the page shows it: "1,234,567.89".
std::string money(int64_t cents);

// The style sheet of the pages (screen and print), for their <style> element.
std::string_view style();

// A whole page: doctype, head (charset, title, style) and `body` (markup, not escaped).
std::string page(std::string_view title, std::string_view body);

// The pieces of the report's page, each an element of its own.
std::string header(const PeriodReport& r);  // convenio, client, period, when liquidated
std::string totals(const PeriodReport& r);  // rows, employees, hours, value
std::string concept_chart(const PeriodReport& r);
std::string flagged(const PeriodReport& r);  // the review's flagged keys; "" without a review
std::string detail(const PeriodReport& r);   // the rows, a subtotal after each group
std::string sums(const PeriodReport& r);     // totals per concept (or employee), grand total

// A horizontal bar chart in SVG: a label and one bar per series for each entry, amounts in
// hundredths, negative ones to the left of the zero line. Each bar is a <rect class="bar">
// (and "s<k>" for its series) with a <title> giving its label and amount; a legend names the
// series when there are several.
struct ChartEntry {
    std::string label;
    std::vector<int64_t> values;  // one per series
};
std::string bar_chart(const std::vector<std::string>& series,
                      const std::vector<ChartEntry>& entries);

}  // namespace html

}  // namespace liqcnv::cli

// The report as one self-contained HTML page: style sheet and charts (SVG) inline, nothing
// fetched, so it opens offline, travels as an e-mail attachment and prints on A4 landscape.
//
// The page is made of pieces that other pages of the command reuse, each callable on its own
// over the report's rows and its totals (computed once, by read_report). Every text that comes
// from the database, or from anywhere but this file, goes through html::text and only there.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "review/report.hpp"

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
// The same in two parts, for a page sent while it is made: all before the body's content and
// all after it. `nonce` marks the style element for a Content-Security-Policy that allows only
// it; `head` is more markup for the head (not escaped).
std::string page_start(std::string_view title, std::string_view nonce = {},
                       std::string_view head = {});
std::string_view page_end();

// Where the pieces link the codes they show, on pages served with links: each gives the URL of
// an owner's (employee's or third party's) page, of one row of an owner, of a concept's rows,
// or "" for none. The files the report writes link nothing (no Links).
struct Links {
    std::function<std::string(const std::string& empleado, const std::string& tercero)> owner;
    std::function<std::string(const std::string& empleado, const std::string& tercero,
                              const std::string& cptcnv)>
        row;
    std::function<std::string(const std::string& cptcnv)> concept_rows;
};

// The text as one segment of a URL's path, or its fragment: every byte but letters, digits and
// "-._~" percent-encoded, so a code holding "/", "?", "#" or blanks stays one segment.
std::string url_segment(std::string_view s);

// A table's heading row; `titles` are markup (escaped already).
std::string head_row(std::initializer_list<std::string_view> titles);

// A term of the pages in the reader's language (msgid marked N_ where it is written), escaped:
// the catalog's text may hold any character.
std::string word(const char* msgid);

// The markup, in a link to `url` when there is one (escaped here).
std::string linked(std::string_view markup, const std::string& url);

// The pieces of the report's page, each an element of its own.
std::string header(const PeriodReport& r);  // convenio, client, period, when liquidated
std::string totals(const PeriodReport& r);  // rows, employees, hours, value
std::string concept_chart(const PeriodReport& r);
// The review's flagged keys; "" without a review.
std::string flagged(const PeriodReport& r, const Links* links = nullptr);
// The rows, a subtotal after each group.
std::string detail(const PeriodReport& r, const Links* links = nullptr);
// Totals per concept (or employee), grand total.
std::string sums(const PeriodReport& r, const Links* links = nullptr);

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

// What the pages of `liqcnv serve` are made of besides their readings: the checks of an
// address's segments (a refusal with its status), the addresses of the pages and the links
// between them, the trail, the pager and the replies. Shared by the pages, kept apart from them
// so that a page's file holds what it reads and shows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "forms/report_html.hpp"
#include "review/period.hpp"
#include "review/report.hpp"
#include "serve/serve.hpp"

namespace liqcnv::cli::serve::parts {

// A segment of an address, percent-encoded.
std::string seg(std::string_view s);

// Ends the page with an error page of `status` saying `message` (throws Refusal).
[[noreturn]] void refuse(int status, std::string message);

// A segment as a message quotes it: a hostile one of 10,000 characters is not repeated whole.
std::string segment_text(const std::string& s);

// A code of the schema: 1 to `width` characters, no trailing blanks; else a 400.
std::string code(const std::string& s, std::size_t width, const char* what);

// The period of an address, padded as the command pads it; else a 400.
PeriodRef period(const std::string& convenio, std::string y, std::string m, std::string p);

// "2024/01/01", and the addresses of a period's, a convenio's, its history's and an
// employee's pages.
std::string period_text(const PeriodRef& p);
std::string period_url(const PeriodRef& p);
std::string convenio_url(const PeriodRef& p);
std::string history_url(const std::string& convenio);
std::string employee_url(const PeriodRef& p, const std::string& party);

// Whose page a row leads to: a third party's rows are explained under the third party, every
// other row under its owner.
std::string party_of(const std::string& empleado, const std::string& tercero);

// The links of a report's rows, owners and concepts to their pages.
html::Links links_of(const PeriodRef& p);

// A link with its words escaped, and the trail from the periods through `steps` (an empty
// address: the page itself, not linked).
std::string link(const std::string& url, const std::string& words);
std::string trail(std::initializer_list<std::pair<std::string, std::string>> steps);

// The whole number of the query's `name`, `otherwise` when absent; else a 400.
std::size_t number(const Asked& a, const char* name, std::size_t otherwise);

Reply json_reply(std::string doc);
Reply html_reply(std::string body);

// The pager of a paged page: which owners it shows and the pages before and after.
// `whose` counts the owners shown: "employees {} to {} of {}".
std::string pager(const std::string& url, const ReportPage& pg, const char* whose);

// The links between a convenio's pages, marked so that a script finds them in any language.
std::string to_report(const PeriodRef& p);
std::string to_review(const PeriodRef& p);
std::string to_runs(const PeriodRef& p);

// The links of a convenio's period to its other pages and downloads.
std::string actions(const PeriodRef& p, bool report, bool review);

}  // namespace liqcnv::cli::serve::parts

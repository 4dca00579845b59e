// Queries and form bodies (application/x-www-form-urlencoded): "name=value&..." with each side
// percent-decoded ('+' a blank). One reading for the pages' queries, the sign-in's form and the
// access log's dropping of the token, so that all three agree on what a name is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace liqcnv::cli::serve {

// %HH as its byte and, with `plus`, '+' as a blank; false for a broken %-escape.
bool percent_decoded(std::string_view s, bool plus, std::string* out);

// The pieces of a query or form between its "&", as sent, empty ones left out.
std::vector<std::string_view> raw_pairs(std::string_view text);

// The pairs of a query or form, decoded, in order; false for a broken %-escape. A pair without
// "=" has an empty value; empty pairs ("a=1&&b=2") are skipped.
using Pairs = std::vector<std::pair<std::string, std::string>>;
bool form_pairs(std::string_view text, Pairs* out);

// A form that may hold a password: its values are wiped when it goes.
struct Form {
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();
    Pairs pairs;
    // The first value of the name, "" when there is none.
    const std::string& get(std::string_view name) const;
};

}  // namespace liqcnv::cli::serve

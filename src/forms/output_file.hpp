// Files the command writes for a person (a report's page or workbook): written whole or not at
// all, so a report that fails half-way never replaces the annex an operator already has.
#pragma once

#include <functional>
#include <string>

namespace liqcnv::cli {

// Lets `fill` write a new file beside `path` (it gets the temporary's name), then puts it in
// place of `path` in one step, with the permissions a newly created file gets. On any failure
// the temporary is removed, `path` is as it was, and std::runtime_error names `path` and why
// (the text of what `fill` threw).
void replace_file(const std::string& path, const std::function<void(const std::string&)>& fill);

// Writes `text` to the file `path`; throws std::runtime_error with the system's reason.
void write_text(const std::string& path, const std::string& text);

}  // namespace liqcnv::cli

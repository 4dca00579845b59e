// The command line parser's own words in the language of the command (program/language.hpp):
// its help's headings, type names and help flag, and its usage errors.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace liqcnv::cli {

// The parser's own words in the language: the help's headings, type names and help flag, and
// its usage errors (the common ones; another keeps CLI11's English). Called once every
// subcommand is registered.
void translate_parser(CLI::App& app);
// A usage error of the parser as the language words it ("--year is required").
std::string parser_error_text(const std::string& english);

}  // namespace liqcnv::cli

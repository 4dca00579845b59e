// What-if values of concept parameters: `liqcnv run --dry-run --set CONCEPT:PARAMETER=VALUE`
// and `liqcnv explain --set ...`.
//
// An operator about to change a concept's parameter (the administration fee from 10 % to 12 %, a
// cap, a factor) sees what the change bills before it is stored: the run is made as if the
// parameter were stored so, and rolled back. The values reach the run through the one reader of
// concept parameters (set_parameter_values, VARCPTVGEN), so they are folded, read as numbers and
// checked as a stored value is. Here: the names of the parameters each policy reads, and the
// reading of a --set against the convenio's concepts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "liqcnv/payroll.hpp"

namespace liqcnv::whatif {

// The concept parameters the code reads for a concept of `policy` ("LCV01" ... "LCV08"; any
// other: those read for every concept), as docs/parameters.md lists them: those of every concept
// first, then the policy's, each name once (names match without regard to letter case).
std::vector<std::string> parameter_names(std::string_view policy);
// The convenio's own parameters, read from its base concept ("LCV:Cpto_Bas"): what `*` names.
std::vector<std::string> convenio_parameter_names();

// One --set as given: "CONCEPT:PARAMETER=VALUE", the concept up to the first ":", the parameter
// up to the first "=" after it (parameter names hold ":" themselves), the value all the rest
// (empty: as if the parameter were blank, that is unset).
struct Setting {
    std::string given, concept_code, name, value;
};
// Splits a --set; false with *why when it is not of that shape.
bool parse(const std::string& given, Setting* s, std::string* why);
// Splits each of them, in their order; false with *why at the first that is not of that shape.
bool parse_all(const std::vector<std::string>& given, std::vector<Setting>* out, std::string* why);

// The values of the settings for a run of `convenio`: each concept a CPTV code of the convenio
// (compared without trailing blanks) or "*" (its base concept, the run variable "LCV:Cpto_Bas",
// default "0001"), each parameter one its policy reads (parameter_names; of "*",
// convenio_parameter_names), spelt as the list spells it. False with *why, naming the
// candidates, for an unknown concept or parameter, a parameter set twice, or a value longer than
// VARCPTV.VALOR holds. Reads CPTV and VSV (the database is open, no run cache loaded); a refused
// statement is a FatalStop.
bool resolve(const std::string& convenio, const std::vector<Setting>& settings,
             std::vector<ParameterValue>* out, std::string* why);

// "0900:LCV:factor=120000, *:LCV:TIPOLIQ=P": the values as an operator gave them, for the run
// log and the summary.
std::string described(const std::vector<Setting>& settings);

}  // namespace liqcnv::whatif

// What-if values of concept parameters: the names each policy reads and the reading of a --set.
#include "platform/what_if.hpp"

#include <map>
#include <set>

#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/text.hpp"
#include "platform/messages.hpp"

namespace liqcnv::whatif {

namespace {

// The parameters every concept may carry: the concept loop's, the movement writer's, the base
// accumulator's and the third party pass's.
const std::vector<std::string> kEveryConcept = {"Origen",      "LCV:Debug", "Lcv:Agrup_Factor",
                                                "LCV:LiqNeg",  "Redondeo",  "LCV:TipoLiqTer",
                                                "LCV:TIPOLIQ", "LCV:Sumar"};

// Each policy's own, in the order of docs/parameters.md.
const std::map<std::string, std::vector<std::string>, std::less<>> kPolicies = {
    {"LCV01", {"LCV:N_Con_Per",  "LCV:ManejFeb",    "LCV:Npag",        "LCV:AgrupCptAC",
               "LCV:TPBASE",     "LCV:AgrupCptBA",  "LCV:AgrupCptNF",  "LCV:FteBASE",
               "LCV:VlrHora",    "LCV:TipoFact",    "LCV:Tope",        "LCV:ManejaTope",
               "LCV:CtrolMin",   "LCV:VlrMinimo",   "LCV:DiasPrd",     "LCV:TpCalendario",
               "LCV:RevAntMesC", "LCV:TopeDiasMin", "LCV:OtraBASE",    "LCV:AgrupOtrCptAC",
               "LCV:DiferMin",   "LCV:DIFERENCIA",  "LCV:FactPrest",   "LCV:factor",
               "LCV:OPERACION",  "LCV:BuscaVac",    "LCV:TpHslSalario"}},
    {"LCV02", {"LCV:Npag", "LCV:Tabla", "LCV:BasLiq", "LCV:Vlr_2"}},
    {"LCV03",
     {"LCV:SCtrolFAnt", "LCV:Npag", "LCV:VALORPAG", "LCV:TpHslSalario", "LCV:TOPE", "LCV:TOPEHrs",
      "LCV:AgrupCptHrs", "LCV:TPBASEHrs", "LCV:TipoTope", "LCV:TipoPL", "LCV:AgrupCptAC",
      "LCV:TPBASE", "LCV:FormaPago", "LCV:factor", "LCV:EssSrv", "LCV:TipoMes"}},
    {"LCV04", {"LCV:Npag",          "LCV:N_Con_Per",  "LCV:FactorSS",    "LCV:PorEssAdc",
               "LCV:EssSrv",        "LCV:SoloAma",    "LCV:TipoSal",     "LCV:TopeSal",
               "LCV:Tope",          "LCV:CtrolParc",  "LCV:LiqParc",     "LCV:DiasPrd",
               "LCV:TpCalendario",  "LCV:ManejFeb",   "LCV:RevAntMesC",  "LCV:BuscarAMA",
               "LCV:TipoMes",       "LCV:AgrupCptAC", "LCV:TPBASE",      "LCV:SinBasico",
               "LCV:CtrolMin",      "LCV:VlrMinimo",  "LCV:TopeDiasMin", "LCV:OtraBASE",
               "LCV:AgrupOtrCptAC", "LCV:DiferMin",   "LCV:Diferencia",  "LCV:FactPrest",
               "LCV:BuscarAjuste",  "LCV:AgrupCptAJ", "LCV:NConPerAJ",   "LCV:CptAjuste",
               "LCV:TipoMesAj"}},
    {"LCV05", {"LCV:Npag", "LCV:ValorPag", "LCV:TpHslSalario", "LCV:MnjVaca"}},
    {"LCV06",
     {"LCV:Npag", "LCV:AgrupCptAC", "LCV:TipVar", "LCV:EMVvariable", "LCV:VarFijo",
      "LCV:N_Var_Trab", "LCV:TPBASE", "LCV:factor", "LCV:OPERACION"}},
    {"LCV07", {"LCV:Npag", "LCV:Comprobante", "LCV:CPTO"}},
    {"LCV08", {"LCV:Npag", "LCV:N_Con_Per", "LCV:Dias_Per", "LCV:ManejFeb"}},
};

// The separator goes in front of a name once the result holds text, so "A" and "B" give "A, B" and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string r;
    for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
    return r;
}

// The list's spelling of a name, or "".
std::string spelt(const std::vector<std::string>& names, std::string_view name) {
    // Both sides are folded, but the list's own entry is returned: "lcv:FACTOR" comes back as
    // "LCV:factor". Callers test for an empty result to see that nothing matched.
    const std::string want = upper(name);
    for (const auto& n : names)
        if (upper(n) == want) return n;
    return "";
}

}  // namespace

std::vector<std::string> parameter_names(std::string_view policy) {
    std::vector<std::string> out = kEveryConcept;
    // After clipping, the policy must match its key exactly, letter case included. An unknown or
    // blank policy is no error: it gets just the common names.
    auto it = kPolicies.find(clip(policy));
    if (it == kPolicies.end()) return out;
    // Each name is checked against the list as it grows, so a repeat is dropped whether it comes
    // from the common names or from the policy itself, and the first spelling stays.
    for (const auto& n : it->second)
        if (spelt(out, n).empty()) out.push_back(n);
    return out;
}

// For "*" this list is the whole check in resolve: "*:LCV:Debug=1" is refused, although a concept
// named by its code accepts LCV:Debug.
std::vector<std::string> convenio_parameter_names() {
    return {"LCV:TIPOLIQ"};
}

bool parse(const std::string& given, Setting* s, std::string* why) {
    const auto colon = given.find(':');
    // Without a colon the search is skipped, because npos + 1 wraps to 0 and would scan from the
    // start. In "0900:LCV:factor=120000" the colon is at 4 and the equals sign at 15, so the name
    // is the 10 characters from 5.
    const auto equals = colon == std::string::npos ? colon : given.find('=', colon + 1);
    // An empty concept or an empty parameter is refused here, while an empty value passes. On
    // refusal *s is left as it was; why is written without a null check, so it must be given.
    if (colon == std::string::npos || equals == std::string::npos || colon == 0 ||
        equals == colon + 1) {
        *why =
            _f("--set {}: give CONCEPT:PARAMETER=VALUE (0900:LCV:factor=120000; * for the "
               "convenio's own parameters)",
               given);
        return false;
    }
    s->given = given;
    s->concept_code = given.substr(0, colon);
    s->name = given.substr(colon + 1, equals - colon - 1);
    // Later equals signs and any blanks stay in the value; nothing is trimmed at this stage.
    s->value = given.substr(equals + 1);
    return true;
}

// On failure the list still holds the settings split before the bad one, so it is for use only
// when the result is true.
bool parse_all(const std::vector<std::string>& given, std::vector<Setting>* out, std::string* why) {
    out->clear();
    for (const auto& g : given) {
        Setting s;
        if (!parse(g, &s, why)) return false;
        out->push_back(std::move(s));
    }
    return true;
}

bool resolve(const std::string& convenio, const std::vector<Setting>& settings,
             std::vector<ParameterValue>* out, std::string* why) {
    out->clear();
    // Without settings no statement is sent, so an ordinary run pays nothing for this step.
    if (settings.empty()) return true;
    // The convenio's concepts and their policies, in code order.
    std::map<std::string, std::string> policies;
    Sql s;
    s << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(convenio);
    if (db::run(CPTV, s) != 0) stop_db("CPTV ");
    while (db::next(CPTV) == 0) policies.emplace(CPTV.CPTCNV.str(), CPTV.POL_FCT.str());
    // The loop above ends on any nonzero result, the end of the rows or a failure. Without this
    // check a list cut short would make a valid concept look unknown.
    if (db::error() != 0) stop_db("CPTV ");
    // Clipped like the codes in the settings, so that "*" and the base concept's code typed out
    // build the same key in the duplicate check.
    const std::string base = std::string(
        clip(LEERVSV("LCV:Cpto_Bas", 0, "Concepto Base Parametrizacion", "Alfanumerica", "0001")));

    // Concept and upper-cased parameter name of each setting accepted so far.
    std::set<std::pair<std::string, std::string>> seen;
    for (const Setting& g : settings) {
        const bool own = g.concept_code == "*";
        const std::string code(clip(g.concept_code));
        auto it = policies.find(code);
        // For "*" the iterator may be the end of the map, so it is dereferenced below only when
        // own is false. The base concept itself is not looked up among the CPTV rows.
        if (!own && it == policies.end()) {
            std::vector<std::string> codes;
            for (const auto& [c, p] : policies) codes.push_back(c);
            *why = codes.empty()
                       ? _f("--set {}: convenio {} has no concepts (CPTV)", g.given, convenio)
                       : _f("--set {}: convenio {} has no concept {}; its concepts are {} (or * "
                            "for the convenio's own parameters)",
                            g.given, convenio, g.concept_code, joined(codes));
            return false;
        }
        const std::vector<std::string> names =
            own ? convenio_parameter_names() : parameter_names(it->second);
        const std::string name = spelt(names, clip(g.name));
        if (name.empty()) {
            *why = own ? _f("--set {}: the convenio's own parameters (of its base concept {}) are "
                            "{}",
                            g.given, base, joined(names))
                       : _f("--set {}: concept {} ({}) reads no parameter {}; the parameters it "
                            "reads are {}",
                            g.given, code, it->second.empty() ? _("no policy") : it->second, g.name,
                            joined(names));
            return false;
        }
        // 255 characters pass and 256 are refused.
        if (chars(g.value) > 255) {
            *why = _f("--set {}: a value holds at most 255 characters (VARCPTV.VALOR)", g.given);
            return false;
        }
        const std::string concept_of = own ? base : code;
        // The key uses the resolved concept: with base 0001, "*:LCV:TIPOLIQ=P" followed by
        // "0001:lcv:tipoliq=L" is refused as set twice, even though the two texts differ.
        if (!seen.insert({concept_of, upper(name)}).second) {
            *why = _f("--set {}: the parameter {} of concept {} is set twice", g.given, name,
                      concept_of);
            return false;
        }
        // Values leave in the order given, with the list's spelling of the name. After a later
        // refusal the earlier ones remain in *out, so the caller must heed the result.
        out->push_back({convenio, concept_of, name, g.value});
    }
    return true;
}

std::string described(const std::vector<Setting>& settings) {
    std::string r;
    // Uses the text as typed, so spelling and "*" appear as given and not as resolve turned them.
    for (const auto& g : settings) r += (r.empty() ? "" : ", ") + g.given;
    return r;
}

}  // namespace liqcnv::whatif

// The convenio's selection of payroll movements: payroll periods of a span and filter criteria.
#include "platform/mlq_selection.hpp"

#include <string>

#include "liqcnv/globals.hpp"
#include "liqcnv/text.hpp"

namespace liqcnv {

namespace {

// A convenio criterion: its kind, the payroll-movement column it filters and the movement
// attribute that takes its code. "Producto" filters nothing.
struct Criterion {
    const char* kind;
    const char* column;
    // Null together with `column` for a kind that filters nothing, so `column` has to be tested
    // before this is called.
    void (*attribute)(std::string_view code);
};

// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// `attribute`; it writes straight to the global ATRIBMLC.
#define LIQ_ATTR(f) [](std::string_view c) { ATRIBMLC.f = c; }
const Criterion CRITERIA[] = {
    {"Area", "MLQ.AREA", LIQ_ATTR(MLCAREA)},
    {"Depto", "MLQ.DPTO", LIQ_ATTR(MLCDPTO)},
    {"Oficio", "MLQ.OFICIO", LIQ_ATTR(MLCOFICIO)},
    {"Ccosto", "MLQ.CCOSTO", LIQ_ATTR(MLCCCOSTO)},
    {"RelacionSindical", "MLQ.REL_SINDICAL", LIQ_ATTR(MLCREL_SINDICAL)},
    {"RelacionLaboral", "MLQ.REL_LABORAL", LIQ_ATTR(MLCREL_LABORAL)},
    {"Grupo", "MLQ.GRUPO", LIQ_ATTR(MLCGRUPO)},
    {"Subgrupo", "MLQ.SUBGRUPO", LIQ_ATTR(MLCSUBGRUPO)},
    {"Ubicacion", "MLQ.UBICACION", LIQ_ATTR(MLCUBICACION)},
    {"NIVEL", "MLQ.NIVEL", LIQ_ATTR(MLCNIVEL)},
    {"SUCURSAL", "MLQ.SUC_CIA", LIQ_ATTR(MLCSUC_CIA)},
    {"SECCION", "MLQ.SECCION", LIQ_ATTR(MLCSECCION)},
    {"Producto", nullptr, nullptr},
    {"Proyecto", "MLQ.PROYECTO", LIQ_ATTR(MLCPROYECTO)},
    {"TipoNomina", "MLQ.TIPO_NOM", LIQ_ATTR(MLCTIPO)},
    {"ClaseNomina", "MLQ.CLASE_NOM", LIQ_ATTR(MLCCLASE)},
    {"ClaseEmpleado", "MLQ.CLASE_EMP", LIQ_ATTR(MLCCLASE_EMP)},
    {"ContratoTrabajo", "MLQ.TP_CONTR", LIQ_ATTR(MLCTP_CONTR)},
    {"Division", "MLQ.DIVISION", LIQ_ATTR(MLCDIVISION)},
    {"Subdivision", "MLQ.SUBDIVISION", LIQ_ATTR(MLCSUBDIVISION)},
};
#undef LIQ_ATTR

// Returns a pointer into the static table, or null for an unknown kind. Both sides are
// upper-cased, so the table's mixed spellings don't matter.
const Criterion* criterion(std::string_view kind) {
    const std::string k = opt(kind);
    for (const Criterion& c : CRITERIA)
        if (k == upper(c.kind)) return &c;
    return nullptr;
}

}  // namespace

bool PERIODO_CONVENIO(std::string_view form, std::string_view code, Date a, Date b,
                      std::string_view run_code, Date I, Date F) {
    const std::string f = opt(form);
    if (f == "P") return code == run_code;
    // The two ends differ: for a span of 1 to 30 June, a period ending 1 June is out, while one
    // starting 30 June is in.
    if (f == "M") return a <= F && b > I;
    // A period of 1 to 30 June holds the span 1 to 15 June, but a period of 1 to 15 June fails for
    // the span 1 to 30 June.
    return a <= I && F <= b;
}

void CRITERIOS_CCOV(Sql& filter, Sql& clause, const std::vector<CCOV_t>& rows,
                    bool set_attributes) {
    for (const CCOV_t& row : rows) {
        const Criterion* c = criterion(row.INDICETRC);
        if (!c || !c->column) continue;
        clause.clear();
        clause << c->column << "=" << lit(row.CODIGO);
        // When a kind has several rows, the last code stays in the attribute, while the filter
        // keeps them all.
        if (set_attributes) c->attribute(row.CODIGO);
        // OR binds looser than AND, so a caller adding other conditions must put the finished
        // filter in parentheses, as O_BASEMLQCNV does.
        if (!filter.empty()) filter << " OR ";
        filter.append(clause);
    }
}

}  // namespace liqcnv

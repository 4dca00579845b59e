// Loading the run globals of one convenio and period, as the host window does before ZUNTAR.
#include "platform/run_setup.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/sql.hpp"
#include "platform/messages.hpp"

namespace liqcnv {

namespace {

int missing(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return RUN_SETUP_MISSING;
}

// A keyed fetch: true when found; a refused statement stops with the tag.
template <class R>
bool fetch_or_stop(R& buf, std::string_view tag) {
    if (db::fetch(buf) == 0) return true;
    if (db::error_code() != "35") stop_db(tag);
    return false;
}

// A request value must fit its global unchanged, or the run would liquidate another code.
// Widths count characters.
bool fits(const std::string& v, std::size_t width) {
    return !v.empty() && chars(v) <= width && clip(v).size() == v.size();
}

}  // namespace

int load_run_globals(const RunRequest& r, std::string* why) {
    if (!fits(r.convenio, 12)) return missing(why, _("convenio code must have 1 to 12 characters"));
    if (!fits(r.ano, 4) || !fits(r.mes, 2) || !fits(r.prd, 2))
        return missing(why, _("year, month and period must have at most 4, 2 and 2 characters"));
    if (!r.empleado.empty() && !fits(r.empleado, 20))
        return missing(why, _("employee code must have at most 20 characters"));

    CNV.clear();
    CNV.CONVENIO = r.convenio;
    if (!fetch_or_stop(CNV, "CNV "))
        return missing(why, _f("convenio {} does not exist (no CNV row)", r.convenio));

    CPV.clear();
    CPV.CONVENIO = r.convenio;
    CPV.ANO = r.ano;
    CPV.MES = r.mes;
    CPV.PERIODO = r.prd;
    if (!fetch_or_stop(CPV, "CPV "))
        return missing(why, _f("convenio {} has no period {}/{}/{} (no CPV row)", r.convenio, r.ano,
                               r.mes, r.prd));

    GLO.CONVENIO = r.convenio;
    GLO.ANO = r.ano;
    GLO.MES = r.mes;
    GLO.PRD = r.prd;
    GLO.F_INICIAL = CPV.F_INI;
    GLO.F_FINAL = CPV.F_FIN;
    GLO.NIT = CNV.NITCLIENTE;
    // Both backends concatenate texts with the standard operator.
    GLO.DRIVERPEGAR = "||";
    if (r.empleado.empty()) {
        GLO.TIPPRC = "L";
        GLO.E_D = "";
    } else {
        GLO.TIPPRC = "P";
        GLO.E_D = r.empleado;
    }

    // The concept table. The rows are read whole before the CPT fetches so that no cursor is
    // open across them, and sorted here too so both backends agree on ties whatever their
    // collation.
    std::vector<CPTV_t> rows;
    Sql s;
    s << "SELECT * FROM CPTV WHERE CPTV.CONVENIO = " << lit(r.convenio)
      << " ORDER BY CPTV.ORDEN, CPTV.CPTCNV";
    if (db::run(CPTV, s) != 0) stop_db("CPTV ");
    while (db::next(CPTV) == 0) rows.push_back(CPTV);
    if (db::error() != 0) stop_db("CPTV ");
    std::stable_sort(rows.begin(), rows.end(), [](const CPTV_t& a, const CPTV_t& b) {
        if (a.ORDEN != b.ORDEN) return a.ORDEN < b.ORDEN;
        return a.CPTCNV.str() < b.CPTCNV.str();
    });
    GLO.TAB_C.free();
    for (const auto& row : rows) {
        CPT.clear();
        CPT.CONCEPTO = row.CONCEPTO;
        bool has_cpt = fetch_or_stop(CPT, "CPT ");
        TAB_C_t& e = GLO.TAB_C.cur;
        e = TAB_C_t{};
        e.TIPO = has_cpt ? CPT.TIPO.str() : std::string();
        e.NUMERO = row.ORDEN;
        e.CONCEPTO = row.CPTCNV;
        e.DESCRIPCION = row.DESCRIPCION;
        e.FACTOR = 0;
        e.POLITICA = row.POL_FCT;
        GLO.TAB_C.add();
    }

    VSY.clear();
    if (db::run(VSY, Sql("SELECT * FROM VSY")) != 0) stop_db("VSY ");
    VSY_t row{};
    if (db::next(VSY) == 0) {
        row = VSY;
        // Read to the end so that no cursor stays open on the table.
        while (db::next(VSY) == 0) {
        }
    }
    if (db::error() != 0) stop_db("VSY ");
    VSY = row;
    return RUN_SETUP_OK;
}

std::vector<std::string> convenios_of_period(const std::string& ano, const std::string& mes,
                                             const std::string& prd) {
    Sql s;
    s << "SELECT DISTINCT CPV.CONVENIO FROM CPV WHERE CPV.ANO = " << lit(ano)
      << " AND CPV.MES = " << lit(mes) << " AND CPV.PERIODO = " << lit(prd)
      << " ORDER BY CPV.CONVENIO";
    if (db::run(WDUM, s) != 0) throw std::runtime_error(db::error_text());
    std::vector<std::string> out;
    std::set<std::string> seen;
    while (db::next(WDUM) == 0) {
        std::string c(WDUM.C1.str());
        if (seen.insert(c).second) out.push_back(c);
    }
    if (db::error() != 0) throw std::runtime_error(db::error_text());
    return out;
}

}  // namespace liqcnv

// Payroll library (first cut: direct reads; the run cache lands with the library's issue).
#include "liqcnv/payroll.hpp"

#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/sql.hpp"

namespace liqcnv {

std::string FNSQLFMT(std::string_view text) { return sql_literal(text); }

std::string VARCPTVGEN(std::string_view convenio, std::string_view concepto,
                       std::string_view nombre, uint8_t) {
    VARCPTV.clear();
    VARCPTV.CONVENIO = convenio;
    VARCPTV.CPTCNV = concepto;
    VARCPTV.NOMBRE = nombre;
    if (db::fetch(VARCPTV) != 0) return "";
    return VARCPTV.VALOR.str();
}

std::string LEERVSV(std::string_view nombre, uint8_t, std::string_view, std::string_view,
                    std::string_view defecto) {
    VSV.clear();
    VSV.NOMBRE = nombre;
    if (db::fetch(VSV) != 0) return std::string(defecto);
    return VSV.VALOR.str();
}

double LEERESSO_P(std::string_view, std::string_view, int) { return 0; }
void O_CARGARCVRV() {}
void O_CARGARCAD() {}
int O_CNSHSL() { return 1; }
int O_NOVREP(std::string_view) {
    GLO.W_VLR = GLO.W_HRS = GLO.W_VLR_P = GLO.W_HRS_P = 0;
    return 0;
}
double O_BASEMLQCNV(std::string_view, std::string_view, Date, Date, uint8_t, std::string_view) {
    return 0;
}
double O_FACTOR(std::string_view) { return 1; }
int O_LASTDAY(Date d) { return last_day_of_month(d); }
int O_TABIMP(std::string_view, double) { return 0; }
std::string O_VAREMP(std::string_view, std::string_view, std::string_view) { return ""; }
double LEERVRBTRB(int32_t) { return 0; }
uint8_t O_VACACI(Queue<GLOQVAC_t>&) { return 0; }

namespace payroll {
void load_run_cache() {}
void drop_run_cache() {}
}  // namespace payroll

}  // namespace liqcnv

// Payroll movement loading: the employee's MLQ rows of the convenio period into GLO.QMLQ.
//
// The payroll calendar (GLO.QCPR) is read once per process. For each employee the payroll
// periods that correspond to the convenio period are chosen in memory (QCPRL, by the run's
// liquidation form), and one statement reads the employee's movements over the range of those
// periods, restricted to the counted states and to the convenio's criteria; the exact period
// membership is tested against QCPRL, since the range also returns periods in between. Nothing
// of the module reads GLO.QMLQ back: the payroll library's base functions do.
#include <algorithm>
#include <string>

#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "platform/mlq_selection.hpp"
#include "run/run.hpp"

namespace liqcnv::run {

using trace::cat;
using trace::D;

namespace {

void debug(const std::string& text) {
    if (RUN->LOC.DEBUG) trace::line(text);
}

bool qcprl_less(const QCPRL_t& a, const QCPRL_t& b) {
    if (!(a.ANO == b.ANO)) return a.ANO < b.ANO;
    if (!(a.MES == b.MES)) return a.MES < b.MES;
    return a.PRD < b.PRD;
}

bool qcprl_has(const QCPRL_t& k) {
    const auto& rows = RUN->QCPRL.rows;
    return std::binary_search(rows.begin(), rows.end(), k, qcprl_less);
}

std::string period_code(const TextField& ano, const TextField& mes, const TextField& prd) {
    return ano.str() + mes.str() + prd.str();
}

}  // namespace

// GLO.QMLQ := the current employee's payroll movements of the payroll periods that correspond
// to the convenio period (QCPRL).
// Reads: the EMPV and EMP rows, GLO.F_INICIAL, GLO.F_FINAL, GLO.ANO / MES / PRD,
// GLO.DRIVERPEGAR, LOC.TIPOLIQ ("P" same period, "M" overlapping, else containing),
// LOC.LIQESP ("S" counts state "2" too), the convenio's CCOV criteria (FILTROCCOV).
// Writes: GLO.QMLQ, QCPRL, SQL1, SQL2, ATRIBMLC (criteria codes), GLO.QCPR on first use.
// An employee without payroll period writes an unconditional trace line and keeps an empty
// GLO.QMLQ. A refused statement puts it on the clipboard and stops the run with
// "MLQ <code> <text> <statement>".
void CARGAMLQ() {
    RunState& R = *RUN;
    auto& L = R.LOC;

    GLO.QMLQ.free();
    R.QCPRL.free();
    CARGACPR();
    debug(cat(" INICIO CARGAMLQ NRO DE GLO:QCPR ", GLO.QCPR.records(), " LOC:TIPOLIQ ", L.TIPOLIQ,
              " GLO:QMLQ ", GLO.QMLQ.records()));

    const std::string form = opt(L.TIPOLIQ);
    const std::string run_period = period_code(GLO.ANO, GLO.MES, GLO.PRD);
    const Date I = GLO.F_INICIAL, F = GLO.F_FINAL;
    for (const QCPR_t& c : GLO.QCPR.rows) {
        const std::string cpr_period = period_code(c.ANO, c.MES, c.PERIODO);
        debug(cat(" GLOBAL TIPO ", c.TIPO_NOM, " EMPV TIPO ", EMPV.TIPO_NOM, " GLO PERIODO ",
                  run_period, " QCPR PERIODO ", cpr_period));
        if (opt(c.TIPO_NOM) != opt(EMPV.TIPO_NOM) || opt(c.CLASE_NOM) != opt(EMPV.CLASE_NOM))
            continue;
        if (!PERIODO_CONVENIO(form, cpr_period, c.F_INI, c.F_FIN, run_period, I, F)) continue;
        QCPRL_t k;
        k.ANO = c.ANO;
        k.MES = c.MES;
        k.PRD = c.PERIODO;
        if (qcprl_has(k)) continue;
        R.QCPRL.cur = k;
        R.QCPRL.add_sorted(qcprl_less);
        debug(cat(" ADD QCPRL:ANO ", k.ANO, " QCPRL:mes ", k.MES, " QCPRL:Prd ", k.PRD));
    }

    if (R.QCPRL.empty()) {
        trace::warn(cat(" Liquidando Concepto ", GLO.TAB_C.cur.CONCEPTO, " Politica ",
                        GLO.TAB_C.cur.POLITICA,
                        " No hay registros del cpr del qcpr records(glo:QCPR) ", GLO.QCPR.records(),
                        " del ", D{I}, " al ", D{F}, " LOC:TIPOLIQ ", L.TIPOLIQ));
        return;
    }
    const QCPRL_t from = R.QCPRL.rows.front();
    const QCPRL_t to = R.QCPRL.rows.back();

    FILTROCCOV();
    debug(cat(" Lcv:LIQESP ", L.LIQESP));

    const std::string op(clip(GLO.DRIVERPEGAR.str()));
    Sql& s = R.SQL1;
    s.clear();
    s << "Select * FROM MLQ  WHERE  MLQ.EMPLEADO = " << lit(EMP.EMPLEADO) << " AND ";
    if (opt(L.LIQESP) == "S")
        s << " MLQ.ESTADO   IN (" << lit("") << "," << lit("2") << ")";
    else
        s << " MLQ.ESTADO    = " << lit("");
    s << " AND "
      << " MLQ.ANO " << op << " MLQ.MES " << op
      << " MLQ.PERIODO >= " << lit(period_code(from.ANO, from.MES, from.PRD)) << " AND "
      << " MLQ.ANO " << op << " MLQ.MES " << op
      << " MLQ.PERIODO <= " << lit(period_code(to.ANO, to.MES, to.PRD));
    if (!R.SQL2.empty()) {
        s << " AND (";
        s.append(R.SQL2);
        s << ")";
    }
    debug(cat(" FILTRADO DEL MLQ ", s.shown()));

    auto refused = [&s] {
        const std::string shown = s.shown();
        host().clipboard(shown);
        STOP("MLQ " + db::error_code() + " " + db::error_text() + " " + shown);
    };
    if (db::run(MLQ, s) != 0) refused();
    while (db::next(MLQ) == 0) {
        QCPRL_t k;
        k.ANO = MLQ.ANO;
        k.MES = MLQ.MES;
        k.PRD = MLQ.PERIODO;
        if (!qcprl_has(k)) continue;
        QMLQ_t& q = GLO.QMLQ.cur;
        q.CONCEPTO = MLQ.CONCEPTO;
        q.HORAS = MLQ.HORAS;
        q.VALOR = MLQ.VALOR;
        q.CANTIDAD = MLQ.CANTIDAD;
        GLO.QMLQ.add();
        debug(cat(" AGREGANDO QMLQ CONCEPTO ", MLQ.CONCEPTO, " HORAS ", MLQ.HORAS, " VALOR ",
                  MLQ.VALOR, " PERIODO ", MLQ.PERIODO));
    }
    if (db::error() != 0) refused();
    debug(cat(" REGISTROS DEL MLQ ", GLO.QMLQ.records(), " PARA ", s.shown()));
}

// GLO.QCPR := the whole payroll calendar, once per process (GLO.BOTON[201] "C" once loaded).
// A refused statement stops the run with "CPR <code> <text>".
void CARGACPR() {
    debug(cat(" CARGACPR, GLO:BOTON[201] ", GLO.BOTON[201]));
    if (GLO.BOTON[201] == 'C') return;
    GLO.QCPR.free();
    Sql& s = RUN->SQL1;
    s.clear();
    s << "Select * from CPR  ORDER BY CPR.TIPO_NOM,CPR.CLASE_NOM,CPR.ANO,CPR.MES,CPR.PERIODO";
    debug(cat(" FILTRADO CPR ", s.shown()));
    if (db::run(CPR, s) != 0) stop_db("CPR ");
    while (db::next(CPR) == 0) {
        QCPR_t& q = GLO.QCPR.cur;
        q.TIPO_NOM = CPR.TIPO_NOM;
        q.CLASE_NOM = CPR.CLASE_NOM;
        q.ANO = CPR.ANO;
        q.MES = CPR.MES;
        q.PERIODO = CPR.PERIODO;
        q.F_INI = CPR.F_INI;
        q.F_FIN = CPR.F_FIN;
        GLO.QCPR.add();
    }
    if (db::error() != 0) stop_db("CPR ");
    GLO.BOTON[201] = 'C';
}

// SQL2 := the convenio's criteria joined with " OR " (empty without criteria); each criterion's
// code also goes into its ATRIBMLC field, so the employee's rows carry the convenio's
// criterion. Codes travel as bound values. The criteria are the convenio's, not the
// employee's: they are read once per run into RUN->CCOVL and the filter is rebuilt from there
// for every employee. A refused statement stops the run with "CCOV <code> <text>".
void FILTROCCOV() {
    RunState& R = *RUN;
    if (!R.CCOVL_loaded) {
        Sql& s = R.SQL1;
        s.clear();
        s << "SELECT * FROM CCOV  WHERE  CCOV.CONVENIO = " << lit(GLO.CONVENIO)
          << " ORDER BY CCOV.INDICETRC,CCOV.CODIGO";
        if (db::run(CCOV, s) != 0) stop_db("CCOV ");
        R.CCOVL.free();
        while (db::next(CCOV) == 0) R.CCOVL.add(CCOV);
        if (db::error() != 0) stop_db("CCOV ");
        R.CCOVL_loaded = true;
    }
    R.SQL2.clear();
    CRITERIOS_CCOV(R.SQL2, R.SQL3, R.CCOVL.rows, true);
}

}  // namespace liqcnv::run

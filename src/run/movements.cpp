// Payroll movement loading: the employee's MLQ rows of the convenio period into GLO.QMLQ.
//
// The payroll calendar (GLO.QCPR) is read once per process. For each employee the payroll
// periods that correspond to the convenio period are chosen in memory (QCPRL, by the run's
// liquidation form), and one statement reads the employee's movements over the range of those
// periods, restricted to the counted states and to the convenio's criteria; the exact period
// membership is tested against QCPRL, since the range also returns periods in between. Nothing
// of the module reads GLO.QMLQ back: the payroll library's base functions do.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundations/ahead_columns.hpp"
#include "foundations/recorder.hpp"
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

// A line of the run's trace, composed only when the trace is on.
template <class... A>
void debug(const A&... a) {
    if (RUN->LOC.DEBUG) trace::line(cat(a...));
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

namespace {

// The payroll periods of the calendar that correspond to the convenio period for an employee
// of payroll type `tipo` and class `clase`, into `q` (sorted, each once), with the loading's
// trace lines when `lines`.
void periodos(Queue<QCPRL_t>& q, const TextField& tipo, const TextField& clase, bool lines) {
    auto& L = RUN->LOC;
    const std::string form = opt(L.TIPOLIQ);
    const std::string run_period = period_code(GLO.ANO, GLO.MES, GLO.PRD);
    const Date I = GLO.F_INICIAL, F = GLO.F_FINAL;
    q.free();
    for (const QCPR_t& c : GLO.QCPR.rows) {
        const std::string cpr_period = period_code(c.ANO, c.MES, c.PERIODO);
        if (lines)
            debug(" GLOBAL TIPO ", c.TIPO_NOM, " EMPV TIPO ", tipo, " GLO PERIODO ", run_period,
                  " QCPR PERIODO ", cpr_period);
        if (opt(c.TIPO_NOM) != opt(tipo) || opt(c.CLASE_NOM) != opt(clase)) continue;
        if (!PERIODO_CONVENIO(form, cpr_period, c.F_INI, c.F_FIN, run_period, I, F)) continue;
        QCPRL_t k;
        k.ANO = c.ANO;
        k.MES = c.MES;
        k.PRD = c.PERIODO;
        if (std::binary_search(q.rows.begin(), q.rows.end(), k, qcprl_less)) continue;
        q.cur = k;
        q.add_sorted(qcprl_less);
        if (lines) debug(" ADD QCPRL:ANO ", k.ANO, " QCPRL:mes ", k.MES, " QCPRL:Prd ", k.PRD);
    }
}

// The movements statement's conditions after the employees: the counted states and the range
// of periods from..to (by year first, which the movements' index serves, then by the joined
// codes as the range is defined, so that a month or period stored with one digit falls where
// it always did; `joined` false leaves the joined codes to the caller), and the convenio's
// criteria.
void mlq_conditions(Sql& s, const QCPRL_t& from, const QCPRL_t& to, const Sql& criteria,
                    bool joined = true) {
    const std::string op(clip(GLO.DRIVERPEGAR.str()));
    if (opt(RUN->LOC.LIQESP) == "S")
        s << " MLQ.ESTADO   IN (" << lit("") << "," << lit("2") << ")";
    else
        s << " MLQ.ESTADO    = " << lit("");
    s << " AND "
      << " MLQ.ANO >= " << lit(from.ANO) << " AND "
      << " MLQ.ANO <= " << lit(to.ANO);
    if (joined)
        s << " AND "
          << " MLQ.ANO " << op << " MLQ.MES " << op
          << " MLQ.PERIODO >= " << lit(period_code(from.ANO, from.MES, from.PRD)) << " AND "
          << " MLQ.ANO " << op << " MLQ.MES " << op
          << " MLQ.PERIODO <= " << lit(period_code(to.ANO, to.MES, to.PRD));
    if (!criteria.empty()) {
        s << " AND (";
        s.append(criteria);
        s << ")";
    }
}

// A refused movements statement: on the clipboard and in the stop's text.
[[noreturn]] void mlq_refused(const Sql& s) {
    const std::string shown = s.shown();
    host().clipboard(shown);
    STOP("MLQ " + db::error_code() + " " + db::error_text() + " " + shown);
}

// The convenio's criteria, read once per run.
void CARGACCOV() {
    RunState& R = *RUN;
    if (R.CCOVL_loaded) return;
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

// The movement in the MLQ buffer as the loading keeps it.
RunState::MOV_t movement() {
    RunState::MOV_t m;
    m.periodo.ANO = MLQ.ANO;
    m.periodo.MES = MLQ.MES;
    m.periodo.PRD = MLQ.PERIODO;
    m.mov.CONCEPTO = MLQ.CONCEPTO;
    m.mov.HORAS = MLQ.HORAS;
    m.mov.VALOR = MLQ.VALOR;
    m.mov.CANTIDAD = MLQ.CANTIDAD;
    return m;
}

// The year and the joined period code of the row just read into the MLQ buffer, as the
// database holds and joins them, into m. m.stored is false for a part that is NULL or a year
// that is no text, which the range of a statement never takes: NULL joins to NULL, and SQLite
// sorts a number before every text and a blob after.
void stored_period(RunState::MOV_t& m) {
    const TableDesc& t = desc<MLQ_t>();
    auto at = [&t](const char* name) {
        std::size_t k = 0;
        while (std::strcmp(t.columns[k].name, name) != 0) ++k;
        return k;
    };
    static const std::size_t ano = at("ANO"), mes = at("MES"), periodo = at("PERIODO");
    const db::Stored a = db::stored(t, ano), ms = db::stored(t, mes), p = db::stored(t, periodo);
    m.stored =
        a.kind == db::Stored::Text && ms.kind != db::Stored::Null && p.kind != db::Stored::Null;
    if (!m.stored) return;
    m.ano.assign(a.text);
    m.code.assign(a.text);
    m.code.append(ms.text);
    m.code.append(p.text);
}

// The period range of an employee's own statement (QCPRL's first entry to its last), as the
// statement binds it.
struct OwnRange {
    std::string from_ano, to_ano, from_code, to_code;
    OwnRange() {
        const QCPRL_t &from = RUN->QCPRL.rows.front(), &to = RUN->QCPRL.rows.back();
        from_ano = from.ANO.str();
        to_ano = to.ANO.str();
        from_code = clip(period_code(from.ANO, from.MES, from.PRD));
        to_code = clip(period_code(to.ANO, to.MES, to.PRD));
    }
    // Whether the movement falls in it, compared as the database compares: byte by byte, the
    // year and the joined code as stored against the statement's values.
    bool holds(const RunState::MOV_t& m) const {
        return m.stored && m.ano >= from_ano && m.ano <= to_ano && m.code >= from_code &&
               m.code <= to_code;
    }
};

// A movement of the employee into GLO.QMLQ when its period is one of QCPRL.
void add_movement(const RunState::MOV_t& m) {
    if (!qcprl_has(m.periodo)) return;
    GLO.QMLQ.add(m.mov);
    // The list keeps no period: an explanation notes it, to name the movement's row.
    if (auto* x = explain::on())
        x->movement(GLO.QMLQ.records(), EMPV.EMPLEADO.str(),
                    m.periodo.ANO.str() + "/" + m.periodo.MES.str() + "/" + m.periodo.PRD.str());
    debug(" AGREGANDO QMLQ CONCEPTO ", m.mov.CONCEPTO, " HORAS ", m.mov.HORAS, " VALOR ",
          m.mov.VALOR, " PERIODO ", m.periodo.PRD);
}

}  // namespace

// GLO.QMLQ := the current employee's payroll movements of the payroll periods that correspond
// to the convenio period (QCPRL).
// Reads: the EMPV and EMP rows, GLO.F_INICIAL, GLO.F_FINAL, GLO.ANO / MES / PRD,
// GLO.DRIVERPEGAR, LOC.TIPOLIQ ("P" same period, "M" overlapping, else containing),
// LOC.LIQESP ("S" counts state "2" too), the convenio's CCOV criteria (FILTROCCOV), the
// movements of the employee's batch when they were read ahead (RUN->AHEAD).
// Writes: GLO.QMLQ, QCPRL, SQL1, SQL2, ATRIBMLC (criteria codes), GLO.QCPR on first use.
// An employee without payroll period writes an unconditional trace line and keeps an empty
// GLO.QMLQ. A refused statement puts it on the clipboard and stops the run with
// "MLQ <code> <text> <statement>".
void CARGAMLQ() {
    RunState& R = *RUN;
    auto& L = R.LOC;

    GLO.QMLQ.free();
    CARGACPR();
    debug(" INICIO CARGAMLQ NRO DE GLO:QCPR ", GLO.QCPR.records(), " LOC:TIPOLIQ ", L.TIPOLIQ,
          " GLO:QMLQ ", GLO.QMLQ.records());
    periodos(R.QCPRL, EMPV.TIPO_NOM, EMPV.CLASE_NOM, true);

    if (R.QCPRL.empty()) {
        trace::warn(cat(
            " Liquidando Concepto ", GLO.TAB_C.cur.CONCEPTO, " Politica ", GLO.TAB_C.cur.POLITICA,
            " No hay registros del cpr del qcpr records(glo:QCPR) ", GLO.QCPR.records(), " del ",
            D{GLO.F_INICIAL}, " al ", D{GLO.F_FINAL}, " LOC:TIPOLIQ ", L.TIPOLIQ));
        return;
    }

    FILTROCCOV();
    debug(" Lcv:LIQESP ", L.LIQESP);

    if (R.AHEAD.on) {
        const auto& ahead = R.AHEAD.MLQ;
        if (const auto* at = ahead.find(EMP.EMPLEADO.str())) {
            const OwnRange range;
            for (std::size_t i : *at)
                if (!R.AHEAD.MLQ_own_range || range.holds(ahead.rows[i]))
                    add_movement(ahead.rows[i]);
        }
        return;
    }

    Sql& s = R.SQL1;
    s.clear();
    s << "Select * FROM MLQ  WHERE  MLQ.EMPLEADO = " << lit(EMP.EMPLEADO) << " AND ";
    mlq_conditions(s, R.QCPRL.rows.front(), R.QCPRL.rows.back(), R.SQL2);
    if (L.DEBUG) debug(" FILTRADO DEL MLQ ", s.shown());
    if (db::run(MLQ, s) != 0) mlq_refused(s);
    while (db::next(MLQ) == 0) add_movement(movement());
    if (db::error() != 0) mlq_refused(s);
    if (L.DEBUG) debug(" REGISTROS DEL MLQ ", GLO.QMLQ.records(), " PARA ", s.shown());
}

// MLQ_ADELANTE: the payroll movements of the batch's employees (RUN->AHEAD.EMPV) in one
// statement, over the range of the payroll periods any of them takes, into RUN->AHEAD.MLQ by
// employee (the columns of its read ahead); CARGAMLQ keeps each employee's own periods. Where
// GLO:DRIVERPEGAR is "||" and the database orders the period columns byte by byte (SQLite), the
// statement leaves out the joined period codes, which cost two joins and comparisons a row, and
// CARGAMLQ compares each movement's with the range of the employee's own statement instead
// (RUN->AHEAD.MLQ_own_range), as that statement would. Nothing is read when no employee of the
// batch has a payroll period. A refused statement stops the run as CARGAMLQ's does.
void MLQ_ADELANTE() {
    RunState& R = *RUN;
    auto& batch = R.AHEAD.EMPV;
    CARGACPR();
    Queue<QCPRL_t> q;
    bool any = false;
    QCPRL_t from, to;
    for (const EMPV_t& e : batch) {
        periodos(q, e.TIPO_NOM, e.CLASE_NOM, false);
        if (q.empty()) continue;
        if (!any || qcprl_less(q.rows.front(), from)) from = q.rows.front();
        if (!any || qcprl_less(to, q.rows.back())) to = q.rows.back();
        any = true;
    }
    if (!any) return;
    CARGACCOV();
    R.SQL2.clear();
    CRITERIOS_CCOV(R.SQL2, R.SQL3, R.CCOVL.rows, false);

    // Only where "||" joins the codes (the run global is the dialect's operator) and the
    // database orders them as the program would.
    const TableDesc& t = desc<MLQ_t>();
    const bool own_range = clip(GLO.DRIVERPEGAR.str()) == "||" && db::orders_bytes(t, "ANO") &&
                           db::orders_bytes(t, "MES") && db::orders_bytes(t, "PERIODO");
    R.AHEAD.MLQ_own_range = own_range;
    Sql& s = R.SQL1;
    s.clear();
    s << ahead::select(ahead::kMlq) << "  WHERE  MLQ.EMPLEADO IN (";
    for (std::size_t i = 0; i < kAhead; ++i) {
        if (i) s << ",";
        s << lit(batch[std::min(i, batch.size() - 1)].EMPLEADO);
    }
    s << ") AND ";
    mlq_conditions(s, from, to, R.SQL2, !own_range);
    if (db::run_aside(MLQ, s) != 0) mlq_refused(s);
    auto& ahead = R.AHEAD.MLQ;
    while (db::next(MLQ) == 0) {
        RunState::MOV_t& m = ahead.rows.emplace_back(movement());
        if (own_range) stored_period(m);
        ahead.of[MLQ.EMPLEADO.str()].push_back(ahead.rows.size() - 1);
    }
    if (db::error() != 0) mlq_refused(s);
}

// GLO.QCPR := the whole payroll calendar, once per process (GLO.BOTON[201] "C" once loaded).
// A refused statement stops the run with "CPR <code> <text>".
void CARGACPR() {
    debug(" CARGACPR, GLO:BOTON[201] ", GLO.BOTON[201]);
    if (GLO.BOTON[201] == 'C') return;
    GLO.QCPR.free();
    Sql& s = RUN->SQL1;
    s.clear();
    s << "Select * from CPR  ORDER BY CPR.TIPO_NOM,CPR.CLASE_NOM,CPR.ANO,CPR.MES,CPR.PERIODO";
    debug(" FILTRADO CPR ", s.shown());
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
    CARGACCOV();
    R.SQL2.clear();
    CRITERIOS_CCOV(R.SQL2, R.SQL3, R.CCOVL.rows, true);
}

}  // namespace liqcnv::run

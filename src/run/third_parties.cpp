// Third party novelty liquidation: the closing pass that bills novelties charged to a third party.
//
// Novelties of the period marked TP_TERCERO "T" (with an accounting reference in MCPCNS) belong
// to a third party of PRO, whose identifier they carry in NVNV.EMPLEADO. After the employee loop
// they are queued in QNVNV (signed by their payroll concept's kind, merged where "LCV:Sumar"
// asks for it), the third parties concerned are queued in QPRO, and each novelty is liquidated
// on its own: the whole concept table runs with that one novelty as the novelty list. QNVNV
// stays filled for the aggregate pass, which takes its novelties from it.
#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/trace.hpp"
#include "run/run.hpp"

namespace liqcnv::run {

namespace {

// The signed value of the row in NVNV: a payroll concept of kind "1" adds, any other kind (or
// a concept without CPT row, whose cleared record has no kind) subtracts.
double signed_value() {
    return CPT.TIPO == "1" ? NVNV.VALOR : -NVNV.VALOR;
}

}  // namespace

// Liquidates the period's third party novelties. A queued novelty whose third party has no PRO
// row is not liquidated here: an unconditional line names it.
// Reads: GLO.CONVENIO/ANO/MES/PRD, GLO.TAB_C and the last employee's record buffers.
// Writes: RUN->QNVNV and RUN->QPRO (left filled for the aggregate pass), RUN->QFAC (concepts
// collected for aggregation), GLO.TAB_N, QNVNVL, ATRIBMLC and MLC rows through the concept loop.
void LIQTERCEROS() {
    CARGANOVTER();
    CARGAPRO();
    for (const QNVNV_t& e : RUN->QNVNV.rows) {
        const std::string tercero = opt(e.NVNV.EMPLEADO);
        bool known = false;
        for (const PRO_t& p : RUN->QPRO.rows) known |= opt(p.IDTERCERO) == tercero;
        if (!known)
            trace::warn(trace::cat(" Tercero sin PRO, novedad no liquidada Convenio ", GLO.CONVENIO,
                                   " Concepto ", e.NVNV.CONCEPTO, " Tercero ", e.NVNV.EMPLEADO,
                                   " Valor ", e.NVNV.VALOR, " NVNVCNS ", e.NVNV.NVNVCNS));
    }
    for (std::size_t i = 1; i <= RUN->QPRO.records(); ++i) {
        RUN->QPRO.get(i);
        LIQTERCERO();
    }
}

// Queues the period's third party novelties that carry an accounting reference, in cost centre
// (descending), concept and liquidation date order. Reads and overwrites the NVNV, CPT and
// VARCPTV buffers; sets RUN->LOC.SUMAR per novelty. Stops with "NVNV 1 " when the read is
// refused, "CPT " when a concept's fetch is.
void CARGANOVTER() {
    RUN->QNVNV.free();
    Sql& s = RUN->SQL1;
    s.clear();
    s << "SELECT * FROM NVNV  WHERE NVNV.CONVENIO = " << lit(GLO.CONVENIO.str()) << "  AND "
      << "NVNV.ANO = " << lit(GLO.ANO.str()) << "  AND "
      << "NVNV.MES = " << lit(GLO.MES.str()) << "  AND "
      << "NVNV.PERIODO = " << lit(GLO.PRD.str()) << "  AND "
      << "NVNV.TP_TERCERO = " << lit("T") << "  AND "
      << "NVNV.MCPCNS <> " << lit(" ") << " ORDER BY NVNV.CCOSTO DESC,NVNV.CONCEPTO,NVNV.F_P_Liq";
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" FILTRADO NVNV ", s.shown()));
    if (db::run(NVNV, s) != 0) stop_db("NVNV 1 ");
    // A read can fail too (the end of the rows is no error).
    for (;;) {
        if (db::next(NVNV) != 0) {
            if (db::error() != 0) stop_db("NVNV 1 ");
            break;
        }
        CPT.clear();
        CPT.CONCEPTO = NVNV.CONCEPTO;
        // A concept without row keeps the cleared record: no kind. A refused fetch stops the
        // run, or the novelty would be billed with its sign turned.
        if (db::fetch(CPT) != 0 && db::error_code() != "35") stop_db("CPT ");
        // Under the convenio as stored: its parameters are kept under the code as written.
        RUN->LOC.SUMAR = VARCPTVGEN(GLO.CONVENIO.str(), opt(NVNV.CONCEPTO), "LCV:Sumar");
        SUMAQNVNV();
    }
}

// Merges the novelty in NVNV into the queued entry of the same convenio, concept, third party,
// accounting reference and "LCV:Sumar" value when that value is "S"; otherwise (or when no
// such entry exists yet) queues it as a new entry. Reads the CPT buffer for the sign.
void SUMAQNVNV() {
    if (opt(RUN->LOC.SUMAR) == "S") {
        const std::string convenio = opt(NVNV.CONVENIO), concepto = opt(NVNV.CONCEPTO),
                          idtercero = opt(NVNV.IDTERCERO), mcpcns = opt(NVNV.MCPCNS),
                          ind_suma = opt(RUN->LOC.SUMAR);
        bool found = RUN->QNVNV.find([&](const QNVNV_t& e) {
            return e.NVNV.CONVENIO == convenio && e.NVNV.CONCEPTO == concepto &&
                   e.NVNV.IDTERCERO == idtercero && e.NVNV.MCPCNS == mcpcns &&
                   e.IND_SUMA == ind_suma;
        });
        if (found) {
            RUN->QNVNV.cur.NVNV.VALOR += signed_value();
            RUN->QNVNV.put();
            if (auto* x = explain::on())
                x->queued(RUN->QNVNV.cur.NVNV.NVNVCNS.str(), NVNV, signed_value());
            return;
        }
    }
    ADDQNVNV();
}

// Appends the novelty in NVNV to QNVNV with its key fields clipped and upper-cased, a blank
// operation (the value is already signed) and the signed value. Reads the CPT buffer and
// RUN->LOC.SUMAR.
void ADDQNVNV() {
    QNVNV_t& e = RUN->QNVNV.cur;
    e.NVNV = NVNV;
    e.NVNV.NVNVCNS = opt(NVNV.NVNVCNS);
    e.NVNV.CONVENIO = opt(NVNV.CONVENIO);
    e.NVNV.CONCEPTO = opt(NVNV.CONCEPTO);
    e.NVNV.IDTERCERO = opt(NVNV.IDTERCERO);
    e.NVNV.MCPCNS = opt(NVNV.MCPCNS);
    e.IND_SUMA = opt(RUN->LOC.SUMAR);
    e.NVNV.OPERACION = " ";
    e.NVNV.VALOR = 0 + signed_value();
    RUN->QNVNV.add();
    if (auto* x = explain::on()) x->queued(e.NVNV.NVNVCNS.str(), NVNV, signed_value());
}

// Queues the third parties named by the period's novelties that carry an accounting reference.
// Overwrites the PRO buffer. Stops with "PRO " when refused.
void CARGAPRO() {
    RUN->QPRO.free();
    Sql& s = RUN->SQL1;
    s.clear();
    s << " SELECT * FROM PRO WHERE  PRO.IDTERCERO IN(SELECT DISTINCT  NVNV.EMPLEADO FROM NVNV "
         "WHERE  NVNV.CONVENIO = "
      << lit(GLO.CONVENIO.str()) << "  AND "
      << " NVNV.ANO = " << lit(GLO.ANO.str()) << "  AND "
      << " NVNV.MES = " << lit(GLO.MES.str()) << "  AND "
      << " NVNV.PERIODO = " << lit(GLO.PRD.str()) << "  AND "
      << " NVNV.MCPCNS <> " << lit(" ") << ")";
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" FILTRADO PRO ", s.shown()));
    if (db::run(PRO, s) != 0) stop_db("PRO ");
    while (db::next(PRO) == 0) RUN->QPRO.add(PRO);
    if (db::error() != 0) stop_db("PRO ");  // a read refused after the statement ran
}

// Liquidates, one by one, the queued novelties of the third party in RUN->QPRO.cur: each becomes
// the only novelty (GLO.TAB_N, QNVNVL, ATRIBMLC through ADDTABN) and the whole concept table
// runs against it in pass "1". Sorts QNVNV by third party, cost centre (descending) and concept;
// overwrites the NVNV buffer.
void LIQTERCERO() {
    RUN->QNVNV.sort([](const QNVNV_t& a, const QNVNV_t& b) {
        if (!(a.NVNV.EMPLEADO == b.NVNV.EMPLEADO)) return a.NVNV.EMPLEADO < b.NVNV.EMPLEADO;
        if (!(a.NVNV.CCOSTO == b.NVNV.CCOSTO)) return b.NVNV.CCOSTO < a.NVNV.CCOSTO;
        return a.NVNV.CONCEPTO < b.NVNV.CONCEPTO;
    });
    const std::string tercero = opt(RUN->QPRO.cur.IDTERCERO);
    // By position: the concept loop may use the queue's buffer while a novelty runs.
    for (std::size_t i = 1; i <= RUN->QNVNV.records(); ++i) {
        RUN->QNVNV.get(i);
        if (opt(RUN->QNVNV.cur.NVNV.EMPLEADO) != tercero) continue;
        GLO.N_NVN = 0;
        GLO.TAB_N.free();
        QNVNVL.free();
        NVNV = RUN->QNVNV.cur.NVNV;
        ADDTABN();
        RUN->LOC.PASADA = "1";
        if (auto* x = explain::on())
            x->third_party(RUN->QNVNV.cur.NVNV.EMPLEADO.str(), RUN->QPRO.cur.NOMBRE.str());
        RUN->third_party_novelty = true;
        LIQCONCEPTOS();
        RUN->third_party_novelty = false;
        GLO.TAB_N.free();
        QNVNVL.free();
    }
}

}  // namespace liqcnv::run

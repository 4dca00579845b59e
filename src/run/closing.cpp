// Closing passes of the run: aggregate concepts and the administration fee.
//
// Both bill concepts that belong to no single employee, after the employees and the third party
// novelties. The aggregate pass liquidates once each concept collected in QFAC (those marked
// "Lcv:Agrup_Factor" = "S" met during pass "1"); the administration pass liquidates the
// convenio's fee concept once per period, unless it is already in MLC or the convenio bills it
// as an ordinary LCV08 concept. Each concept runs through LIQCONCEPTO in pass "0" with a fresh
// current concept entry built from its own CPTV row: its own policy, a factor starting at 0 and
// the kind of its payroll concept. The concept table's entries are not touched.
#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/trace.hpp"
#include "run/run.hpp"

namespace liqcnv::run {

namespace {

// A row looked up by key: true when found. A fetch the database refuses stops the run with the
// tag, or the concept would be dropped from the invoice and the run end as done.
template <class R>
bool found(R& buf, const char* tag) {
    if (db::fetch(buf) == 0) return true;
    if (db::error_code() != "35") stop_db(tag);  // "35": no row with that key
    return false;
}

// Makes the CPTV row in the buffer the current concept entry, as the host fills a fresh entry
// of the concept table. The kind is the one of the row's payroll concept (blank without CPT
// row). Overwrites the CPT buffer; stops with "CPT " when the fetch is refused.
void fill_entry_from_cptv() {
    CPT.clear();
    CPT.CONCEPTO = CPTV.CONCEPTO;
    found(CPT, "CPT ");  // a concept without row keeps the cleared record: no kind
    TAB_C_t e;
    e.TIPO = CPT.TIPO;
    e.NUMERO = CPTV.ORDEN;
    e.CONCEPTO = CPTV.CPTCNV;
    e.DESCRIPCION = CPTV.DESCRIPCION;
    e.FACTOR = 0;
    e.POLITICA = CPTV.POL_FCT;
    GLO.TAB_C.cur = e;
}

// Sums the first column of every row of the counting statement in RUN->SQL1.
double count_rows() {
    if (db::run(WDUM, RUN->SQL1) != 0) stop_db("VERIFICAMLC MLC ");
    double n = 0;
    while (db::next(WDUM) == 0) n += decimal_value(WDUM.C1.str());
    if (db::error() != 0) stop_db("VERIFICAMLC MLC ");  // a read refused after the statement ran
    return n;
}

}  // namespace

// Liquidates once each concept collected in RUN->QFAC, in pass "0", with the last QNVNV novelty
// of its code as its novelty (the concept loop takes it from QNVNV).
// Reads: RUN->QFAC, RUN->QNVNV (sorted here by concept), GLO.CONVENIO.
// Writes: GLO.TAB_C.cur, GLO.N_CPT (1), GLO.N_NVN, GLO.TAB_N, QNVNVL, RUN->LOC.PASADA ("0"), the
// CPTV and CPT buffers, and MLC rows through the concept loop. A collected concept without CPTV
// row for the convenio is skipped; a refused fetch stops with "CPTV " or "CPT ".
void LIQAGRUPA() {
    RUN->QNVNV.sort(
        [](const QNVNV_t& a, const QNVNV_t& b) { return a.NVNV.CONCEPTO < b.NVNV.CONCEPTO; });
    for (std::size_t i = 1; i <= RUN->QFAC.records(); ++i) {
        RUN->QFAC.get(i);
        GLO.N_NVN = 0;
        GLO.TAB_N.free();
        QNVNVL.free();
        GLO.N_CPT = 1;
        GLO.TAB_C.cur.CONCEPTO = RUN->QFAC.cur.CONCEPTO;
        CPTV.clear();
        CPTV.CONCEPTO = RUN->QFAC.cur.CONCEPTO;
        CPTV.CONVENIO = GLO.CONVENIO;
        if (!found(CPTV, "CPTV ")) continue;
        fill_entry_from_cptv();
        RUN->LOC.PASADA = "0";
        if (auto* x = explain::on()) x->closing("aggregate");
        LIQCONCEPTO();
        GLO.TAB_N.free();
        QNVNVL.free();
    }
}

// Liquidates the administration fee RUN->LOC.CPTADM once for the period, in pass "0", when
// "LCV:LiqAdm" is "S", the fee is not yet in MLC for the period and the convenio does not give
// the concept the policy LCV08.
// Reads: RUN->LOC.LIQADM/CPTADM, GLO.CONVENIO/ANO/MES/PRD.
// Writes: RUN->ENCONTROMLC/ENCONTROPOL, GLO.TAB_C.cur, GLO.N_CPT (1), GLO.N_NVN, GLO.TAB_N,
// QNVNVL, RUN->LOC.PASADA ("0"), the CPTV, CPT and WDUM buffers, and MLC rows through the
// concept loop. Stops with "VERIFICAMLC MLC " when a count is refused, "CPTV " or "CPT " when a
// fetch is.
void LIQADMIN() {
    if (opt(RUN->LOC.LIQADM) != "S" || RUN->LOC.CPTADM.blank()) return;
    VERIFICAMLC();
    if (RUN->ENCONTROMLC > 0) return;  // already billed for the period
    VERIFPOL08();
    if (RUN->ENCONTROPOL > 0) return;  // billed as an ordinary LCV08 concept
    GLO.N_NVN = 0;
    GLO.TAB_N.free();
    QNVNVL.free();
    GLO.N_CPT = 1;
    GLO.TAB_C.cur.CONCEPTO = RUN->LOC.CPTADM;
    CPTV.clear();
    CPTV.CONCEPTO = RUN->LOC.CPTADM;
    CPTV.CONVENIO = GLO.CONVENIO;
    if (!found(CPTV, "CPTV ")) return;
    fill_entry_from_cptv();
    RUN->LOC.PASADA = "0";
    if (auto* x = explain::on()) x->closing("administration fee");
    LIQCONCEPTO();
    GLO.TAB_N.free();
    QNVNVL.free();
    if (RUN->LOC.DEBUGCPT)
        trace::line(trace::cat("  Para sumar administracion Convenio ", GLO.CONVENIO, " Concepto ",
                               GLO.TAB_C.cur.CONCEPTO, " QFAC:concepto ", RUN->QFAC.cur.CONCEPTO));
}

// RUN->ENCONTROMLC := number of MLC rows of the administration concept in the run's period.
void VERIFICAMLC() {
    RUN->ENCONTROMLC = 0;
    Sql& s = RUN->SQL1;
    s.clear();
    s << " SELECT COUNT(*) FROM MLC  WHERE  MLC.CONVENIO = " << lit(GLO.CONVENIO.str()) << " AND "
      << " MLC.CONCEPTO = " << lit(RUN->LOC.CPTADM.str()) << " AND "
      << " MLC.ANO = " << lit(GLO.ANO.str()) << " AND "
      << " MLC.MES = " << lit(GLO.MES.str()) << " AND "
      << " MLC.PERIODO = " << lit(GLO.PRD.str());
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" FILTRADO MLC VERIFICAMLC ", s.shown()));
    RUN->ENCONTROMLC = count_rows();
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" ENCONTROMLC$ ", RUN->ENCONTROMLC));
}

// RUN->ENCONTROPOL := number of CPTV rows of the convenio that give the administration concept
// the policy LCV08.
void VERIFPOL08() {
    RUN->ENCONTROPOL = 0;
    Sql& s = RUN->SQL1;
    s.clear();
    s << " SELECT COUNT(*) FROM CPTV  WHERE  CPTV.CONVENIO = " << lit(GLO.CONVENIO.str()) << " AND "
      << " CPTV.CONCEPTO = " << lit(RUN->LOC.CPTADM.str()) << " AND "
      << " CPTV.POL_FCT = " << lit("LCV08");
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" FILTRADO MLC VERIFPOL08 ", s.shown()));
    RUN->ENCONTROPOL = count_rows();
    if (RUN->LOC.DEBUG) trace::line(trace::cat(" ENCONTROPOL$ ", RUN->ENCONTROPOL));
}

}  // namespace liqcnv::run

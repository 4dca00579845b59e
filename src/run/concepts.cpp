// Concept loop and policy dispatch: every concept of GLO.TAB_C for the current employee (or
// third party novelty, or aggregate concept), and ADDTABN, which makes one novelty current.
//
// The loop prepares the policy context that the policies read (the cleared results, the bases
// reported by novelties), decides whether the concept is liquidated now (aggregated concepts
// wait for the aggregate pass; "Origen" "N" is never liquidated) and calls the concept's policy
// by name. Policies take no arguments and report only through the movement writer.
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/payroll.hpp"
#include "liqcnv/records.hpp"
#include "liqcnv/text.hpp"
#include "liqcnv/trace.hpp"
#include "policies/policies.hpp"
#include "run/run.hpp"

namespace liqcnv::run {

using trace::cat;

namespace {

// A line on the concept's own switch (LOC.DEBUGCPT), as the concept loop's lines use it; the
// line is composed (by `line`) only when the switch is on.
template <class F>
void debug_cpt(F line) {
    if (RUN->LOC.DEBUGCPT) trace::line(line());
}

// The policies that exist, by name. A name that is not here takes the unknown-policy path.
struct Policy {
    const char* name;
    void (*run)();
};
// One policy a line.
// clang-format off
const Policy POLICIES[] = {
    {"LCV01", LCV01},
    {"LCV02", LCV02},
    {"LCV03", LCV03},
    {"LCV04", LCV04},
    {"LCV05", LCV05},
    {"LCV06", LCV06},
    {"LCV07", LCV07},
    {"LCV08", LCV08},
};
// clang-format on

bool by_concept_tabn(const TAB_N_t& a, const TAB_N_t& b) {
    return a.CONCEPTO < b.CONCEPTO;
}
bool by_concept_nvnvl(const QNVNVL_t& a, const QNVNVL_t& b) {
    return a.CONCEPTO < b.CONCEPTO;
}

// An explanation's record of the concept, from its start to whichever return ends it.
struct ConceptRecord {
    explain::Recorder* x = explain::on();
    ConceptRecord() {
        if (x) x->concept_begin();
    }
    ~ConceptRecord() {
        if (x) x->concept_end();
    }
    ConceptRecord(const ConceptRecord&) = delete;
    ConceptRecord& operator=(const ConceptRecord&) = delete;
    void stop(explain::Words why) const {
        if (x) x->stop(std::move(why));
    }
};

// The fields of the "Inicia Convenio" line.
std::string inicia_line() {
    const auto& c = GLO.TAB_C.cur;
    return cat("--------- Inicia Convenio ", GLO.CONVENIO, " Concepto ", c.CONCEPTO, " EMPLEADO ",
               EMP.EMPLEADO, " Politica ", c.POLITICA, " Origen ", RUN->LOC.ORIGEN);
}

// The fields the lines around the policy call share after their label.
std::string context_fields(bool with_rep) {
    const auto& c = GLO.TAB_C.cur;
    std::string s = cat(GLO.CONVENIO);
    if (with_rep) s += cat(" w_Rep# ", RUN->w_Rep);
    s += cat(" Concepto ", c.CONCEPTO, " EMPLEADO ", EMP.EMPLEADO, " Politica ", c.POLITICA,
             " GLO:BASELIQ ", MODULE.BASELIQ, " MCLBASELIQ ", ATRIBMLC.MCLBASELIQ);
    return s;
}

}  // namespace

// Every entry of GLO.TAB_C, positions 1 to GLO.N_CPT, through LIQCONCEPTO.
// Reads GLO.TAB_C, GLO.N_CPT; writes GLO.VALOR_A (0), the concept counters.
void LIQCONCEPTOS() {
    RunState& R = *RUN;
    GLO.VALOR_A = 0.0;
    R.cpt_started = 0;
    R.cpt_count = static_cast<int64_t>(GLO.TAB_C.records());
    debug_cpt([&] { return cat(" CONCEPTOS glo:Tab_C ", R.cpt_count, " glo:N_Cpt ", GLO.N_CPT); });
    for (int64_t i = 1; i <= GLO.N_CPT; ++i) {
        if (!GLO.TAB_C.get(static_cast<std::size_t>(i))) break;
        LIQCONCEPTO();
    }
}

// The current GLO.TAB_C entry for the current employee or novelty.
// Reads: the entry (code, description, policy), LOC.PASADA, the concept parameters "Origen",
// "LCV:Debug" and "Lcv:Agrup_Factor", QNVNV and QNVNVL, ATRIBMLC (novelty bases).
// Writes: GLO.DSCCPT, GLO.REGCPT, GLO.HRAFNL, GLO.HRATTL, the policy context (GLO.W_VLR_LIQ,
// GLO.W_VLR_ASO, GLO.W_HRS_LIQ, GLO.W_NVP_EST, GLO.TBW, GLO:BASELIQ, GLO.MLQPRO_BASE),
// LOC.ORIGEN, LOC.DEBUGCPT, LOC.AGRUPFACTOR, w_Rep; in pass "1" QFAC; in pass "0" GLO.TAB_N,
// QNVNVL, GLO.N_NVN, the NVNV buffer (an aggregated concept: every queued novelty of its code,
// their bases summed) and ATRIBMLC (the accounting fields, MLCTP_TERCERO "T").
// Effects: the concept's policy runs (and writes its rows) unless the concept is aggregated
// in pass "1", has no policy name or has "Origen" "N".
void LIQCONCEPTO() {
    RunState& R = *RUN;
    auto& L = R.LOC;
    auto& c = GLO.TAB_C.cur;
    const ConceptRecord record;

    GLO.DSCCPT = c.DESCRIPCION;
    ++R.cpt_started;
    GLO.REGCPT = R.cpt_count > 0 ? R.cpt_started * 1000 / R.cpt_count : 0;
    GLO.HRAFNL = clock_hundredths();
    GLO.HRATTL = GLO.HRAFNL - GLO.HRAINI;
    host().redisplay();

    // Written with the switch of the previous concept: this one's is not read yet.
    debug_cpt(inicia_line);

    if (c.POLITICA.blank()) {
        record.stop(explain::words("the concept has no policy (CPTV.POL_FCT is blank)"));
        return;
    }

    GLO.W_VLR_LIQ = 0.0;
    GLO.W_VLR_ASO = 0.0;
    GLO.W_HRS_LIQ = 0.0;
    GLO.W_NVP_EST = "";
    GLO.TBW.A = "";
    GLO.TBW.B = "";
    MODULE.BASELIQ = 0.0;
    GLO.MLQPRO_BASE = 0.0;

    param::text(L.ORIGEN, "Origen");
    L.DEBUGCPT = param::byte("LCV:Debug");
    debug_cpt(inicia_line);

    param::text(L.AGRUPFACTOR, "Lcv:Agrup_Factor");
    const bool aggregated = opt(L.AGRUPFACTOR) == "S";
    const std::string code = opt(c.CONCEPTO);

    if (L.PASADA == "1") {
        // Aggregated concepts are liquidated once, by the aggregate pass.
        if (aggregated) {
            if (!R.QFAC.find([&](const QFAC_t& e) { return e.CONCEPTO == code; })) {
                R.QFAC.cur.CONCEPTO = code;
                R.QFAC.add();
            }
            debug_cpt([&] {
                return cat("  Para sumar administracion Convenio ", GLO.CONVENIO, " Concepto ",
                           c.CONCEPTO, " QFAC:concepto ", R.QFAC.cur.CONCEPTO);
            });
            record.stop(explain::words(
                "an aggregate concept (Lcv:Agrup_Factor \"S\"): billed once for the period, by "
                "the aggregate pass, with the third party novelties of its code"));
            return;
        }
    } else {
        // Pass "0": an aggregated concept takes every queued novelty of its code (the queued
        // code upper-cased, the entry's as it stands), so the policy bills their sum; their
        // bases are summed likewise into the one novelty base of the concept.
        if (aggregated) {
            GLO.N_NVN = 0;
            GLO.TAB_N.free();
            QNVNVL.free();
            QNVNVL_t sum;
            sum.CONCEPTO = clip(c.CONCEPTO.str());
            for (std::size_t i = 1; i <= R.QNVNV.records(); ++i) {
                R.QNVNV.get(i);
                if (!(c.CONCEPTO == opt(R.QNVNV.cur.NVNV.CONCEPTO))) continue;
                NVNV = R.QNVNV.cur.NVNV;
                ADDTABN();
                sum.BASE += NVNV.BASE;
                sum.PORC += NVNV.POR_BASE;
            }
            if (GLO.N_NVN > 1) {
                QNVNVL.free();
                QNVNVL.add(sum);
                ATRIBMLC.MCLBASELIQ = sum.BASE;
                ATRIBMLC.MCLMLQPRO_BASE = sum.PORC;
            }
        }
        // Rows of pass "0" belong to no employee: they are the convenio's third party rows
        // (owner CNV.NIT, the client as third party), without a novelty's accounting references.
        auto& A = ATRIBMLC;
        A.MLCTP_TERCERO = "T";
        A.MLCMCPCNS = "";
        A.MLCNROASIENTO = "";
        A.MLCREFERENCIA1 = "";
        A.MLCREFERENCIA2 = "";
        A.MLCDETALLE = "";
        A.MLCCOMPROBANTE = "";
        A.MLCDOCUMENTO = "";
        A.MLCCOD_CONTABLE = "";
        A.MLCIDTERCERO = "";
        A.MLCDB_CR = "";
        A.MLCFECHACTABLE = 0;
        A.MLCIDTERCERO = nit_without_check_digit();
    }

    R.w_Rep = O_NOVREP(c.CONCEPTO);
    debug_cpt([] { return "---------1 Convenio " + context_fields(true); });

    // A concept the novelties report is billed on the novelty's bases.
    if (R.w_Rep > 0) {
        MODULE.BASELIQ = ATRIBMLC.MCLBASELIQ;
        GLO.MLQPRO_BASE = ATRIBMLC.MCLMLQPRO_BASE;
        const std::string key(clip(c.CONCEPTO.str()));
        if (QNVNVL.find([&](const QNVNVL_t& e) { return e.CONCEPTO == key; })) {
            if (QNVNVL.cur.BASE > 0) MODULE.BASELIQ = QNVNVL.cur.BASE;
            if (QNVNVL.cur.PORC > 0) GLO.MLQPRO_BASE = QNVNVL.cur.PORC;
        }
        if (record.x && (MODULE.BASELIQ != 0 || GLO.MLQPRO_BASE != 0))
            record.x->step("base and rate of the novelty", {},
                           {{N_("base"), explain::amount(MODULE.BASELIQ)},
                            {N_("rate"), explain::number(GLO.MLQPRO_BASE)}});
    }
    debug_cpt([] { return "---------2 Convenio " + context_fields(true); });

    if (opt(L.ORIGEN) == "N") {
        record.stop(explain::words("\"Origen\" is \"N\": the concept is not liquidated"));
        return;
    }
    // A third party's novelty bills the concepts it presets or reports, nothing else: a
    // concept's own calculation works from an employee's data (a fixed allowance, a percentage
    // of billed rows), which a third party's invoice has none of.
    if (R.third_party_novelty && R.w_Rep == 0 && !(GLO.W_VLR_P > 0)) {
        if (record.x) record.x->not_carried();
        return;
    }

    EJECUTAPOL();
    debug_cpt([] { return "--------- FIN Convenio " + context_fields(false); });
}

// Calls the policy the current GLO.TAB_C entry names (compared upper-cased); an unknown name
// writes an unconditional trace line and nothing else happens.
void EJECUTAPOL() {
    const auto& c = GLO.TAB_C.cur;
    const std::string name = opt(c.POLITICA);
    for (const Policy& p : POLICIES)
        if (name == p.name) {
            p.run();
            return;
        }
    trace::warn(cat("Politica de Liquidacion de Convenios ", clip(c.POLITICA.str()),
                    "  No encontrada Liquidacion Concepto ", c.CONCEPTO));
    if (auto* x = explain::on())
        x->stop(explain::words("the policy \"{}\" is not one of LCV01 to LCV08",
                               clip(c.POLITICA.str())));
}

// The novelty in the NVNV buffer becomes current: GLO.N_NVN + 1, an entry of GLO.TAB_N and of
// QNVNVL (both kept in concept order), and its bases, attributes and accounting references in
// ATRIBMLC (MLCTIPO, MLCCLASE and MLCTP_CONTR keep theirs). Trace on the run's LOC.DEBUG.
void ADDTABN() {
    ADDTABN(NVNV);
}

// The same for a novelty row held elsewhere (the rows read ahead), which need not pass through
// the buffer on its way.
void ADDTABN(const NVNV_t& row) {
    ++GLO.N_NVN;
    if (auto* x = explain::on()) x->novelty(row, GLO.N_NVN);

    TAB_N_t& n = GLO.TAB_N.cur;
    n.CONCEPTO = row.CONCEPTO;
    n.HORAS = row.HORAS;
    n.VALOR = row.VALOR;
    n.OPERACION = row.OPERACION;
    n.F_P_LIQ = row.F_P_LIQ;
    n.F_NOVEDAD = row.F_NOVEDAD;
    GLO.TAB_N.add_sorted(by_concept_tabn);
    if (RUN->LOC.DEBUG)
        trace::line(cat(" --ADD GLO:Tab_N TBN:Concepto ", n.CONCEPTO, " TBN:Horas ", n.HORAS,
                        " TBN:Valor ", n.VALOR, " Operacion ", n.OPERACION));

    QNVNVL_t& b = QNVNVL.cur;
    b.CONCEPTO = clip(row.CONCEPTO.str());
    b.BASE = row.BASE;
    b.PORC = row.POR_BASE;
    QNVNVL.add_sorted(by_concept_nvnvl);

    auto& A = ATRIBMLC;
    A.MCLBASELIQ = row.BASE;
    A.MCLMLQPRO_BASE = row.POR_BASE;
    A.MLCCCOSTO = row.CCOSTO;
    A.MLCDPTO = row.DPTO;
    A.MLCAREA = row.AREA;
    A.MLCTURNO = row.TURNO;
    A.MLCHORARIO = row.HORARIO;
    A.MLCOFICIO = row.OFICIO;
    A.MLCGRUPO = row.GRUPO;
    A.MLCSUBGRUPO = row.SUBGRUPO;
    A.MLCUBICACION = row.UBICACION;
    A.MLCNIVEL = row.NIVEL;
    A.MLCSECCION = row.SECCION;
    A.MLCSUC_CIA = row.SUC_CIA;
    A.MLCDIVISION = row.DIVISION;
    A.MLCSUBDIVISION = row.SUBDIVISION;
    A.MLCPROYECTO = row.PROYECTO;
    A.MLCCLASE_EMP = row.CLASE_EMP;
    A.MLCREL_LABORAL = row.REL_LABORAL;
    A.MLCREL_SINDICAL = row.REL_SINDICAL;
    A.MLCCOMPANIA = row.COMPANIA;
    A.MLCMCPCNS = row.MCPCNS;
    A.MLCNROASIENTO = row.NROASIENTO;
    A.MLCTP_TERCERO = row.TP_TERCERO;
    A.MLCIDTERCERO = row.IDTERCERO;
    A.MLCREFERENCIA1 = row.REFERENCIA1;
    A.MLCREFERENCIA2 = row.REFERENCIA2;
    A.MLCFECHACTABLE = row.FECHACTABLE;
    A.MLCDETALLE = row.DETALLE;
    A.MLCCOMPROBANTE = row.COMPROBANTE;
    A.MLCDOCUMENTO = row.DOCUMENTO;
    A.MLCCOD_CONTABLE = row.COD_CONTABLE;
    A.MLCDB_CR = row.DB_CR;
    A.MLCLOTE_SUMINISTRO = row.LOTE_SUMINISTRO;
}

}  // namespace liqcnv::run

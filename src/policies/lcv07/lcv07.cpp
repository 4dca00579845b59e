// LCV07 accounting voucher sums: bills the value of the employee's debit lines of one voucher
// type and accounting concept in the run's month, restricted by the convenio's criteria.
//
// The criteria are the convenio's, read once per run; every criterion must hold (they are joined
// with " AND "), and a criterion of a kind this policy does not know is skipped, so the filter
// never ends in a dangling " AND ". The sum is the one statement of the run whose refusal does
// not stop it: the operator is shown the database's text, the concept bills 0, and the data
// layer's savepoint keeps the run's transaction usable for the statements that follow.
#include <string>
#include <vector>

#include "foundations/recorder.hpp"
#include "liqcnv/db.hpp"
#include "liqcnv/fatal.hpp"
#include "liqcnv/globals.hpp"
#include "liqcnv/host.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/sql.hpp"
#include "liqcnv/trace.hpp"
#include "policies/frame.hpp"
#include "policies/policies.hpp"
#include "policies/steps.hpp"

namespace liqcnv {

using explain::words;

namespace {

// Criterion kinds (compared upper-cased) and the clause each one adds, before the code's literal.
struct CLAUSE_t {
    const char* kind;
    const char* clause;
};
const CLAUSE_t CLAUSES[] = {
    {"Area", "  MCN.AREA     = "},
    {"Depto", "  MCN.DEPTO     = "},
    {"Oficio", "  MCN.OFICIO   = "},
    {"Ccosto", "  MCN.CCOSTO   = "},
    {"RelacionSindical", "  MCN.REL_SINDICAL  = "},
    {"RelacionLaboral", "  MCN.REL_LABORAL   = "},
    {"Grupo", "  MCN.GRUPO     = "},
    {"Subgrupo", "  MCN.SUBGRUPO     = "},
    {"Ubicacion", "  MCN.UBICACION     = "},
    {"NIVEL", "  MCN.NIVEL     = "},
    {"SUCURSAL", "  MCN.SUCURSAL     = "},
    {"SECCION", "  MCN.SECCION     = "},
    {"Proyecto", "  MCN.PROYECTO     = "},
    {"TipoNomina", "  MCN.TIPO_NOM     = "},
    {"ClaseNomina", "  MCN.CLASE_NOM     = "},
    {"ClaseEmpleado", "  MCN.CLASE_EMP     = "},
    {"ContratoTrabajo", "  MCN.TP_CONTR     = "},
    {"Division", "  MCN.DIVISION     = "},
    {"Subdivision", "  MCN.SUBDIVISION     = "},
};

// The convenio's criteria in their order: read once per run, at every call outside a run.
// A refused statement stops the run with the error code and text.
const std::vector<CCOV_t>& CRITERIOS(std::vector<CCOV_t>& own) {
    POLRUN_t* memo = POLRUN();
    std::vector<CCOV_t>& rows = memo ? memo->LCV07_criteria : own;
    if (memo && memo->LCV07_loaded) return rows;
    rows.clear();
    Sql s;
    s << "SELECT * FROM CCOV  WHERE  CCOV.CONVENIO = " << lit(GLO.CONVENIO)
      << " ORDER BY CCOV.INDICETRC,CCOV.CODIGO";
    if (db::run(CCOV, s) != 0) stop_db("");
    while (db::next(CCOV) == 0) rows.push_back(CCOV);
    if (db::error() != 0) stop_db("");
    if (memo) memo->LCV07_loaded = true;
    return rows;
}

// Explaining: the voucher lines the sum covers, as sources, read with the sum's own conditions
// (the sum gives only their totals), under a savepoint as the sum is.
void VOUCHER_LINES(const Sql& where, explain::Recorder& x) {
    Sql lines("SELECT * FROM MCN ");
    lines.append(where);
    MCN_t m;
    db::tolerated([&] {
        if (db::run(m, lines) != 0) return 1;
        while (db::next(m) == 0)
            x.source({"MCN",
                      m.EMPLEADO.str() + "/" + m.ANO.str() + "/" + m.MES.str() + "/" +
                          m.COMPROBANTE.str() + "/" + m.CONCEPTO.str(),
                      m.CONCEPTO.str(),
                      m.VALOR,
                      0,
                      {{N_("base"), explain::amount(m.BASE)}},
                      -1,
                      m.EMPLEADO.str()});
        return db::error();
    });
}

}  // namespace

// LCV07: liquidates the current concept (GLO.TAB_C.cur) of GLO.CONVENIO for the current
// employee as the sum of the MCN debit lines of GLO.ANO / GLO.MES, voucher type
// "LCV:Comprobante", accounting concept "LCV:CPTO" and the employee (EMP.EMPLEADO) that meet
// every criterion of the convenio (CCOV).
// Reads: GLO.CONVENIO, GLO.ANO, GLO.MES, GLO.TAB_C.cur, the concept parameters "LCV:LiqNeg",
// "LCV:Debug", "LCV:Npag", "LCV:Comprobante", "LCV:CPTO"; the EMP buffer; CCOV (once per run)
// and MCN; the novelty globals through O_NOVREP.
// Writes: GLO.W_VLR_LIQ (the value sum, replacing the preset), GLO.W_HRS_LIQ (0), GLO.BASELIQ
// (the base sum) when the sum runs; the CCOV and WQBS buffers; at most one MLC row through
// O_GRABAMLC(GLO.CONVENIO); trace lines when "LCV:Debug" is on.
// A refused sum shows the database's text in a message box without caption (host().message)
// and the sums stay 0; a refused CCOV statement stops the run with the error code and text.
void LCV07() {
    struct {
        uint8_t DEBUG = 0;
        Text<1> NPAG;
        Text<20> COMPROBANTE;
        Text<4> CPTO;
    } TBC;
    struct {
        Text<4> LIQNEG;
    } LOC;
    int32_t w_Rep = 0;
    Sql SQL1;  // the sum statement
    Sql SQL2;  // the criteria filter
    Sql SQL3;  // the clause of one criterion
    double valor = 0, base = 0;
    std::vector<CCOV_t> criteria;  // outside a run

    auto line = [&](const std::string& text) {
        if (TBC.DEBUG) trace::line(text);
    };
    const auto& c = GLO.TAB_C.cur;

    auto CALCULA_LCV07 = [&] {
        TBC.DEBUG = param::byte("LCV:Debug");
        line(trace::cat(" Inicia Convenio Concepto ", GLO.CONVENIO, " ", c.CONCEPTO, " EMPLEADO ",
                        EMP.EMPLEADO));

        if (NPAG_NO_LIQUIDA(TBC.NPAG, TBC.DEBUG)) return;

        param::text(TBC.COMPROBANTE, "LCV:Comprobante", 1);
        param::text(TBC.CPTO, "LCV:CPTO", 1);
        auto* x = explain::on();
        if (TBC.CPTO.blank()) {
            if (x)
                x->stop(words("LCV:CPTO is blank: no accounting concept, nothing is liquidated"));
            return;
        }
        std::string criteria_shown;  // explaining: the criteria applied

        SQL2.clear();
        for (const CCOV_t& row : CRITERIOS(criteria)) {
            SQL3.clear();
            const std::string kind = opt(row.INDICETRC);
            for (const CLAUSE_t& k : CLAUSES)
                if (kind == upper(k.kind)) {
                    SQL3 << k.clause << lit(row.CODIGO);
                    break;
                }
            if (SQL3.empty()) continue;  // a kind without clause
            if (!SQL2.empty()) SQL2 << " AND ";
            SQL2.append(SQL3);
            if (x)
                criteria_shown += (criteria_shown.empty() ? "" : ", ") + row.INDICETRC.str() + " " +
                                  row.CODIGO.str();
        }

        // The lines' conditions, apart: an explanation lists the lines the sum covers.
        Sql where;
        where << " WHERE  MCN.ANO          = " << lit(GLO.ANO) << " AND "
              << " MCN.MES          = " << lit(GLO.MES) << " AND "
              << " MCN.TIPO_PPR     = " << lit("C") << " AND "
              << " MCN.COMPROBANTE  = " << lit(TBC.COMPROBANTE) << " AND "
              << " MCN.CONCEPTO     = " << lit(TBC.CPTO) << " AND "
              << " MCN.TIPO         = " << lit("DB") << " AND "
              << " MCN.EMPLEADO     = " << lit(EMP.EMPLEADO);
        if (!SQL2.empty()) {
            where << " AND";
            where.append(SQL2);
        }
        SQL1.clear();
        SQL1 << " SELECT SUM(MCN.VALOR), SUM(MCN.BASE) FROM MCN ";
        SQL1.append(where);
        line(trace::cat(" FILTRADO MCN ", SQL1.shown()));

        const int refused = db::tolerated([&] {
            if (db::run(WQBS, SQL1) != 0) return 1;
            while (db::next(WQBS) == 0) {
                valor = WQBS.C1;
                base = WQBS.C2;
            }
            return db::error();
        });
        if (refused) {
            valor = base = 0;
            const std::string why = db::error_text();
            host().message("", why);
            if (x) x->stop(words("the voucher sum was refused by the database: {}", why));
        } else if (x) {
            VOUCHER_LINES(where, *x);
        }
        line(trace::cat(" VALOR ENCONTRADO ", valor, " BASE ENCONTRADA ", base));

        GLO.W_VLR_LIQ = valor;
        GLO.W_HRS_LIQ = 0;
        MODULE.BASELIQ = base;
        if (x)
            x->step("voucher sum (MCN)",
                    {{N_("year"), explain::text(GLO.ANO.str())},
                     {N_("month"), explain::text(GLO.MES.str())},
                     {N_("voucher type (LCV:Comprobante)"), explain::text(TBC.COMPROBANTE.str())},
                     {N_("accounting concept (LCV:CPTO)"), explain::text(TBC.CPTO.str())},
                     {N_("lines"), explain::text(words("debit (DB), kind C, of the employee"))},
                     {N_("criteria"), criteria_shown.empty() ? explain::text(words("none"))
                                                             : explain::text(criteria_shown)}},
                    {{N_("value"), explain::amount(GLO.W_VLR_LIQ)},
                     {N_("hours"), explain::hours(0)},
                     {N_("base"), explain::amount(MODULE.BASELIQ)}});
        line(trace::cat(" w_HRSLiq$ ", 0, " ValorVarTrab$ ", base, " glo:w_Vlr_Liq  ",
                        GLO.W_VLR_LIQ, " EMPLEADO ", EMP.EMPLEADO));
    };

    POLFRAME(LOC.LIQNEG, w_Rep,
             {.opened = [&] { param::text(TBC.NPAG, "LCV:Npag"); }, .calculation = CALCULA_LCV07});
}

}  // namespace liqcnv

// Run entry: ZUNTAR liquidates one convenio for one period.
//
// ZUNTAR owns the run state (RUN) for the length of the run: it starts from cleared buffers and
// lists, resets the progress globals, looks for movements already written for the period and
// asks the operator (BUSCAMLC), reads the run variables, deletes the earlier rows (BORRAMLC),
// loads the convenio's variable and grouping lists and hands over to the employee loop.
//
// The whole run, the deletion included, is one database transaction: a fatal stop rolls it
// back, so MLC holds either the old liquidation or the whole new one, never the old one
// deleted and a new one half written. A run lock keyed by convenio and period keeps two runs of
// the same period from interleaving (on SQLite the write lock taken with the transaction; on
// PostgreSQL an advisory lock released with it). The operator is asked before the transaction
// begins, so no lock is held while the question is open; once it has begun the run looks
// again, and decides again when the earlier rows changed meanwhile.
#include <string>
#include <vector>

#include "foundations/backend.hpp"
#include "foundations/recorder.hpp"
#include "liqcnv/decimal.hpp"
#include "liqcnv/liqcnv.hpp"
#include "liqcnv/params.hpp"
#include "liqcnv/text.hpp"
#include "platform/invoice.hpp"
#include "platform/messages.hpp"
#include "run/run.hpp"
#include "services/services.hpp"

namespace liqcnv {
namespace run {

RunState* RUN = nullptr;

namespace {

// The caller rolls back the next run whatever it does (rehearse).
thread_local bool REHEARSAL = false;
// Whether the run being made is rolled back whatever it does: an explanation, or a rehearsal in
// the caller's transaction. Such a run may liquidate an invoiced period and read what-if values.
thread_local bool ROLLED_BACK = false;

void trace_run(const std::string& text) {
    if (RUN->LOC.DEBUG) trace::line(text);
}

// The period's rows, the statement that BUSCAMLC and BORRAMLC share.
void period_condition(Sql& s) {
    s << " WHERE MLC.CONVENIO = " << lit(GLO.CONVENIO) << " AND MLC.ANO = " << lit(GLO.ANO)
      << " AND MLC.MES = " << lit(GLO.MES) << " AND MLC.PERIODO = " << lit(GLO.PRD);
}

bool full_run() {
    return opt(GLO.TIPPRC) == "L";
}

// Step 2: the progress globals.
void reset_progress() {
    GLO.BOTON[202] = ' ';
    GLO.NMBEMP = "Inicio Liquidacion";
    GLO.TREG = 0;
    GLO.VALORES = 0.0;
    GLO.HORAS = 0.0;
    GLO.NUMERO = 0;
    GLO.VARIABLE = 0;
    GLO.REGCPT = 0;
    GLO.HRAFNL = 0;
    GLO.HRATTL = 0;
    GLO.HRAINI = 0;
    GLO.DSCCPT = "";
    RUN->LOC.PASADA = "1";
    GLO.N_CPT = static_cast<int64_t>(GLO.TAB_C.records());
    host().redisplay();
}

// Steps 3 to 7: the run variables.
void read_run_parameters() {
    RunState& r = *RUN;
    auto& L = r.LOC;

    L.TIPOLIQ =
        LEERVSV("LCV:TIPOLIQ", 0, "Forma de Liquidacion Convenio P-Periodo ", "Alfanumerica", "N");
    L.CPTO_BAS =
        LEERVSV("LCV:Cpto_Bas", 0, "Concepto Base Parametrizacion", "Alfanumerica", "0001");
    L.DEBUG =
        param::as_byte(LEERVSV("LCV:DEBUG", 0, "Debug Liquidacion Convenio", "Numerica", "0"));
    L.LIQUIDARET =
        LEERVSV("LCV:LIQUIDARET", 0, "Liquidar Retirados en facturacion S/N ", "Alfanumerica", "S");
    L.LIQESP = LEERVSV("LCV:LIQESP", 0, "Liquida concepto en especie", "Alfanumerica", "");
    L.limiteRetiro = param::as_whole(
        LEERVSV("LCV:limiteRetiro", 0, "Dias Limites para Retiro para Provisiones/Parafiscales ",
                "Numerica", "30"));
    L.LIQADM = LEERVSV("LCV:LiqAdm", 0, "Liquida administracion ", "Alfanumerica", "N");
    L.CPTADM = LEERVSV("LCV:CPTADM", 0, "Concepto administracion ", "Alfanumerica", "");
    trace_run(trace::cat(" LOC:Cpto_Bas ", L.CPTO_BAS, " GLO:CONVENIO ", GLO.CONVENIO));

    // The base concept's parameter supersedes the first read of the run variable.
    L.TIPOLIQ = VARCPTVGEN(GLO.CONVENIO.str(), L.CPTO_BAS.str(), "LCV:TIPOLIQ", 0);
    // A year without its row keeps the minimum the host loaded: 0 would pass every minimum
    // control and cap of the run.
    bool found = false;
    const double minimo = LEERESSO_P(GLO.ANO.str(), "SALARIOS", 1, &found);
    if (found)
        VSY.SAL_MIN_LEGA = minimo;
    else
        trace::warn(trace::cat(" ESSO sin SALARIOS GLO:ANO ", GLO.ANO,
                               " VSY:SAL_MIN_LEGA se conserva ", VSY.SAL_MIN_LEGA, " Convenio ",
                               GLO.CONVENIO));
    trace_run(trace::cat(" VSY:SAL_MIN_LEGA ", VSY.SAL_MIN_LEGA, " GLO:ANO ", GLO.ANO));
    trace_run(trace::cat(" LOC:Cpto_Bas ", L.CPTO_BAS, " GLO:CONVENIO ", GLO.CONVENIO,
                         " LOC:TIPOLIQ ", L.TIPOLIQ, " TNLG:limiteRetiro ", L.limiteRetiro));

    if (L.TIPOLIQ.blank())
        L.TIPOLIQ = LEERVSV("LCV:TIPOLIQ", 0, "Forma de Liquidacion Convenio P-Periodo ",
                            "Alfanumerica", "N");
    if (opt(L.TIPOLIQ) == "N")
        L.TIPOLIQ =
            LEERVSV("LCV:TIPOCargueMLQ", 0, "Forma de Cargar MLQ para Liquidacionn P-Periodo ",
                    "Alfanumerica", "N");

    L.Indpasaplz = 0;
    L.CTROLRET = LEERVSV("liq:CtrolRet", 0, "Control de Retirados sin LQE", "Alfanumerica", "X");
    if (opt(L.CTROLRET) == "X") {
        L.AGRSALENAPLZ = LEERVSV("Lqe:AgrSalenAplz", 0,
                                 "Agrupacion de conceptos para pasar cuando esten aplazados",
                                 "Alfanumerica", "");
        if (!L.AGRSALENAPLZ.blank()) L.Indpasaplz = 1;
    }

    trace_run(trace::cat(" Antes de Buscar GLO:CONVENIO ", GLO.CONVENIO, " Glo:TipPrc ", GLO.TIPPRC,
                         " LOC:TIPOLIQ ", L.TIPOLIQ, " loc:Indpasaplz ", L.Indpasaplz,
                         " LOC:CTROLRET ", L.CTROLRET));
}

// The closing passes record their rows under the convenio's third party (CNV.NIT): the rows of
// third party novelties and those of pass "0" (the aggregate concepts of those novelties, the
// administration fee), which also name the client's tax identifier without check digit (GLO.NIT)
// as their third party. A convenio that lacks one its period needs stops here, before the
// earlier liquidation is deleted: written with a blank owner, the rows would bill no one.
void check_closing_identifiers() {
    RunState& r = *RUN;
    r.SQL1.clear();
    r.SQL1 << " SELECT COUNT(*) FROM NVNV  WHERE NVNV.CONVENIO = " << lit(GLO.CONVENIO)
           << "  AND NVNV.ANO = " << lit(GLO.ANO) << "  AND NVNV.MES = " << lit(GLO.MES)
           << "  AND NVNV.PERIODO = " << lit(GLO.PRD) << "  AND NVNV.TP_TERCERO = " << lit("T")
           << "  AND NVNV.MCPCNS <> " << lit(" ");
    if (db::run(WDUM, r.SQL1) != 0) stop_db("NVNV 1 ");
    double third_party_novelties = 0;
    while (db::next(WDUM) == 0) third_party_novelties += decimal_value(WDUM.C1.str());
    if (db::error() != 0) stop_db("NVNV 1 ");

    bool aggregated = false;
    if (third_party_novelties > 0)
        for (const auto& c : GLO.TAB_C.rows)
            // Its first character, as the concept loop reads the parameter ("Si" aggregates).
            aggregated |=
                opt(Text<1>(VARCPTVGEN(GLO.CONVENIO.str(), c.CONCEPTO.str(), "Lcv:Agrup_Factor"))
                        .str()) == "S";
    const bool fee = opt(r.LOC.LIQADM) == "S" && !r.LOC.CPTADM.blank();

    const std::string convenio = "convenio " + GLO.CONVENIO.str() + ": ";
    if ((third_party_novelties > 0 || fee) && CNV.NIT.blank())
        STOP(convenio + "the convenio's third party identifier CNV.NIT is blank, and the rows of " +
             (third_party_novelties > 0 ? "the period's third party novelties"
                                        : "the administration fee") +
             " are recorded under it");
    if ((aggregated || fee) && nit_without_check_digit().empty())
        STOP(convenio +
             "the client's tax identifier GLO:NIT (CNV.NITCLIENTE) is blank, and the rows of the " +
             (fee ? "administration fee" : "aggregate concepts") + " are recorded under it");
}

// A partial run deletes the period's rows under the client's tax identifier and writes back
// only its own employee's. The rows of a concept whose "LCV:TipoLiqTer" is "E" are all recorded
// under that identifier with nothing that tells whose they are, so the other employees' would
// be lost from the invoice: such a convenio is liquidated whole, and a partial run of it is
// refused here, before its question and before anything is deleted. An explanation runs
// the same partial run but always rolls it back, so it loses nothing and goes on.
void check_partial_run() {
    if (full_run() || explain::on()) return;
    RunState& r = *RUN;
    r.SQL1.clear();
    r.SQL1 << "SELECT * FROM CPTV  WHERE CPTV.CONVENIO = " << lit(GLO.CONVENIO)
           << " ORDER BY CPTV.CPTCNV";
    if (db::run(CPTV, r.SQL1) != 0) stop_db("CPTV ");
    std::vector<std::string> codes;
    while (db::next(CPTV) == 0)
        if (codes.empty() || codes.back() != CPTV.CPTCNV.str()) codes.push_back(CPTV.CPTCNV.str());
    if (db::error() != 0) stop_db("CPTV ");
    std::string refused;
    int n = 0;
    for (const auto& code : codes)
        if (services::bills_under_client(
                VARCPTVGEN(GLO.CONVENIO.str(), code, "LCV:TipoLiqTer", 0))) {
            refused += (n++ ? ", " : "") + code;
        }
    if (n == 0) return;
    throw RunRefused(
        _nf("concept {} bills its rows under the client (LCV:TipoLiqTer E): a "
            "partial run cannot replace them; liquidate the whole convenio",
            "concepts {} bill their rows under the client (LCV:TipoLiqTer E): a "
            "partial run cannot replace them; liquidate the whole convenio",
            static_cast<unsigned long>(n), refused));
}

// Step 9: the question about the earlier rows BUSCAMLC found, and LOC.PREVIO. False when the
// operator refused (the abort path). The deletion itself waits for the transaction.
bool decide_previous() {
    RunState& r = *RUN;
    bool ok = true;
    r.LOC.PREVIO = 0;
    if (full_run()) {
        if (r.LOC.EXISTEMLC) {
            ok = host().ask("Liquidacion de Convenios",
                            "Existe Mvto liquidado - Borrar y Continuar ?");
            if (ok) r.LOC.PREVIO = 2;
        }
    } else if (r.LOC.EXISTEMLC) {
        r.LOC.PREVIO = 1;
    } else {
        ok = host().ask("Debe hacer Una Liquidacion Completa",
                        "No Existe Mvto liquidado - Continua?");
    }
    if (!ok) {
        GLO.DSCCPT = "Proceso no Continuado";
        host().redisplay();
    }
    return ok;
}

// Steps 10 to 12 inside the run's transaction, after the question.
void run_steps() {
    if (RUN->LOC.PREVIO == 2) {
        GLO.HRAINI = clock_hundredths();
        BORRAMLC();
    }

    host().cursor(false);
    GLO.QCVR.free();
    GLO.QCAD.free();
    O_CARGARCVRV();
    O_CARGARCAD();
    GLO.QMLQ.free();

    LIQEMPLEADOS();

    GLO.NMBEMP = "Fin Liquidacion";
    GLO.QCVR.free();
    GLO.QCAD.free();
    GLO.QMLQ.free();
    host().redisplay();
}

// Transaction control failing is a fatal stop like a refused statement.
template <class F>
void transaction_step(const char* tag, F f) {
    try {
        f();
    } catch (const db::DbError& e) {
        STOP(std::string(tag) + e.code + " " + e.text);
    } catch (const FatalStop&) {
        throw;
    } catch (const std::exception& e) {
        STOP(std::string(tag) + e.what());
    }
}

// A period invoiced since the run first looked (a close that committed before the run's lock was
// taken) stops it here, under the lock, before anything is deleted.
void lock_run() {
    transaction_step("LOCK ", [] { db::lock_run(run_lock_key()); });
    if (!ROLLED_BACK) invoice::refuse_if_invoiced();
}

// What-if values reach only a run that is rolled back, and the trace says which were read.
void check_parameter_values() {
    const auto& values = parameter_values();
    if (values.empty()) return;
    if (!ROLLED_BACK)
        throw RunRefused(
            _("parameter values set for a what-if are for a run that is rolled back (a dry run "
              "or an explanation), not for one that keeps its rows"));
    for (const auto& v : values)
        trace::line(trace::cat(" --set Convenio ", v.convenio, " ", v.concepto, ":", v.nombre, "=",
                               v.valor));
}

// Steps 8 and 9 when the run owns its transaction: the question is asked before it begins
// (SQLite's BEGIN IMMEDIATE holds the database's write lock, PostgreSQL's run lock keeps the
// period's other runs waiting), then the transaction begins, the run lock is taken and the
// earlier rows are looked for again. When they appeared or went meanwhile the answer may not
// hold: the transaction is given up and the run decides again (asking only if the new state
// calls for it). False on the abort path, with no transaction open.
bool ask_then_begin() {
    for (;;) {
        BUSCAMLC();
        if (!decide_previous()) return false;
        const int32_t asked_on = RUN->LOC.EXISTEMLC;
        transaction_step("BEGIN ", [] { db::begin(); });
        lock_run();
        BUSCAMLC();
        if (RUN->LOC.EXISTEMLC == asked_on) {
            // The run's own transaction: what it reads ahead it never writes.
            db::allow_aside();
            return true;
        }
        transaction_step("ROLLBACK ", [] { db::rollback(); });
    }
}

// Steps 8 and 9 inside a transaction the caller holds: nothing can be asked before it.
bool ask_within() {
    lock_run();
    BUSCAMLC();
    return decide_previous();
}

}  // namespace

// Looks for MLC rows of the run's convenio and period (and of GLO.E_D in a partial run).
// Reads: GLO.CONVENIO, GLO.ANO, GLO.MES, GLO.PRD, GLO.TIPPRC, GLO.E_D. Writes: LOC.EXISTEMLC,
// the first statement buffer, the MLC buffer (the first row found). Refused: "MLC 1 ".
// One row is enough, and the cursor is read to its end: an open statement on SQLite would keep
// a read lock while the operator answers.
void BUSCAMLC() {
    RunState& r = *RUN;
    r.LOC.EXISTEMLC = 0;
    r.SQL1.clear();
    r.SQL1 << "SELECT * FROM MLC";
    period_condition(r.SQL1);
    if (!full_run()) r.SQL1 << " AND MLC.EMPLEADO = " << lit(GLO.E_D);
    r.SQL1 << " LIMIT 1";
    if (db::run(MLC, r.SQL1) != 0) stop_db("MLC 1 ");
    if (db::next(MLC) == 0) {
        r.LOC.EXISTEMLC = 1;
        db::next(MLC);  // the end: the row stays in the buffer
    }
    if (db::error() != 0) stop_db("MLC 1 ");
}

// Deletes the period's MLC rows: all of them in a full run; in a partial run those of GLO.E_D,
// those recorded under the client's tax identifier GLO.NIT and those under the convenio's third
// party identifier CNV.NIT, each with and without check digit. The last two hold the closing
// passes' rows, which a partial run writes again from the data as it stands.
// Reads: the run globals, CNV.NIT, the MLC buffer's concept (progress text). Writes:
// GLO.NMBEMP, LOC.NITSINDV, RUN->partial_deleted, MODULE.rows_deleted, the first statement
// buffer. Refused: "MLC 2 ".
void BORRAMLC() {
    RunState& r = *RUN;
    host().cursor(true);
    GLO.NMBEMP = "Borrando Novedades " + MLC.CONCEPTO;
    host().redisplay();

    r.LOC.NITSINDV = nit_without_check_digit();

    r.SQL1.clear();
    r.SQL1 << "DELETE FROM MLC";
    period_condition(r.SQL1);
    if (!full_run()) {
        r.SQL1 << " AND MLC.EMPLEADO IN (" << lit(GLO.E_D) << "," << lit(GLO.NIT) << ","
               << lit(r.LOC.NITSINDV) << "," << lit(CNV.NIT) << ","
               << lit(without_check_digit(CNV.NIT)) << ")";
        r.partial_deleted = true;
    }
    if (db::run(MLC, r.SQL1) != 0) stop_db("MLC 2 ");
    MODULE.rows_deleted += db::changes();
}

}  // namespace run

// The run lock's key (see liqcnv.hpp).
std::string run_lock_key() {
    return run_lock_key(GLO.CONVENIO.str(), GLO.ANO.str(), GLO.MES.str(), GLO.PRD.str());
}

std::string run_lock_key(std::string_view convenio, std::string_view ano, std::string_view mes,
                         std::string_view prd) {
    return "liqcnv run " + std::string(clip(convenio)) + " " + std::string(ano) + std::string(mes) +
           std::string(prd);
}

void rehearse(bool on) {
    run::REHEARSAL = on;
}

// The run (see liqcnv.hpp). When the caller already holds an open transaction, the run joins
// it instead of nesting (and asks inside it): the caller commits or rolls back, also after a
// fatal stop.
void ZUNTAR() {
    run::RunState state;
    const bool own_transaction = !db::in_transaction();
    run::RUN = &state;
    run::ROLLED_BACK = explain::on() || (run::REHEARSAL && !own_transaction);
    try {
        reset_for_run();
        // A partial run the convenio does not allow shows nothing, not even its start; nor does
        // a run of an invoiced period, or one that would keep rows made from what-if values.
        run::check_partial_run();
        if (!run::ROLLED_BACK) invoice::refuse_if_invoiced();
        run::check_parameter_values();
        run::reset_progress();
        // The run variables come before the question, and so does the check of the closing
        // rows' identifiers: a run that cannot record its rows asks nothing.
        run::read_run_parameters();
        run::check_closing_identifiers();
        // On the abort path nothing was written: with its own transaction the run has none open.
        if (own_transaction ? run::ask_then_begin() : run::ask_within()) {
            payroll::load_run_cache();
            services::start_run_cache();
            run::run_steps();
            services::end_run_cache();
            payroll::drop_run_cache();
            // The trace's warnings must be on disk before the rows they explain are kept.
            trace::flush();
            if (own_transaction) run::transaction_step("COMMIT ", [] { db::commit(); });
        }
    } catch (...) {
        services::end_run_cache();
        payroll::drop_run_cache();
        run::RUN = nullptr;
        host().cursor(false);
        if (own_transaction) db::rollback_open();
        try {
            trace::flush();
        } catch (const FatalStop&) {
            // The run's own stop is the one to report.
        }
        throw;
    }
    run::RUN = nullptr;
}

}  // namespace liqcnv
